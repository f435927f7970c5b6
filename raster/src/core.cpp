// Fills, image views and scaled blits.
#include "raster/raster.h"
#include "clip.h"
#include "row_kernels.h"

#include <algorithm>
#include <cstring>

namespace raster {

namespace {

// The step of an exact enlargement by 2: every source pixel covers two
// destination pixels.
constexpr int32_t DOUBLING_STEP = FIXED_ONE / 2;

// Columns of a scaled source row staged at a time.
constexpr int32_t STAGE_COLUMNS = 1024;

// The clipped destination rectangle of a scaled blit with its fixed-point
// steps and the source position of its first pixel. 64-bit: a step reaches
// 2^43 for an image far larger than its rectangle, and a position passes 2^31
// once the image is wider or taller than 2^19 pixels. The position of a
// pixel drawn stays below the image's size × 4096 (< 2^43), so the loops,
// which run at most four steps past it, stay far inside 64 bits.
struct ScaledClip : RectClip {
    int64_t step_x, step_y;
    int64_t ax0;  // source x of column c0, 12-bit fixed point
    int64_t ay0;  // source y of row r0
};

bool clip_scaled(int32_t dst_width, int32_t dst_height, const ImageView& image, ScaledClip* clip) {
    if (image.x >= dst_width || image.y >= dst_height || image.width <= 0 || image.height <= 0 ||
        image.draw_width <= 0 || image.draw_height <= 0)
        return false;
    int64_t step_x = int64_t(image.width) * FIXED_ONE / image.draw_width;
    int64_t step_y = int64_t(image.height) * FIXED_ONE / image.draw_height;
    if (step_x == 0 || step_y == 0) return false;
    if (!clip_rect(dst_width, dst_height, image.x, image.y, image.draw_width, image.draw_height, clip)) return false;
    clip->step_x = step_x;
    clip->step_y = step_y;
    clip->ax0 = (int64_t(clip->c0) - image.x) * step_x;
    clip->ay0 = (int64_t(clip->r0) - image.y) * step_y;
    return true;
}

// Whether every position the row loops compute fits 32 bits: in x up to one
// step past the last column and four steps at a time, in y one step past the
// last row. Then the 32-bit loops give the same pixels, and ordinary sizes
// keep them.
bool positions_fit_32_bits(const ScaledClip& clip) {
    int64_t columns = std::max(clip.c1 - clip.c0, 4);
    int64_t rows = clip.r1 - clip.r0;
    return clip.ax0 + columns * clip.step_x <= INT32_MAX && clip.ay0 + rows * clip.step_y <= INT32_MAX;
}

// The fast paths read source pixels ahead of the writes and reuse scaled
// rows, which gives the per-pixel result only when no write can change a
// source byte still to be read.
bool buffers_apart(const uint8_t* dst, int32_t dst_width, int32_t dst_height, const ImageView& image) {
    auto dst_begin = reinterpret_cast<uintptr_t>(dst);
    auto src_begin = reinterpret_cast<uintptr_t>(image.pixels);
    uintptr_t dst_end = dst_begin + uintptr_t(dst_width) * uintptr_t(dst_height);
    uintptr_t src_end = src_begin + uintptr_t(image.width) * uintptr_t(image.height);
    return dst_end <= src_begin || src_end <= dst_begin;
}

// Four pixels a step: their positions are independent additions to ax, so
// the loads need not wait on one another; the pixels still go in order.
// Pos is the type of the positions, int32_t or int64_t.
template <bool KEYED, typename Pos>
inline void scaled_row(uint8_t* dst, int32_t count, const uint8_t* src, Pos ax, Pos step_x) {
    const Pos step_2 = 2 * step_x, step_3 = 3 * step_x, step_4 = 4 * step_x;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, ax += step_4) {
        put<KEYED>(dst + i, src[ax >> FIXED_SHIFT]);
        put<KEYED>(dst + i + 1, src[(ax + step_x) >> FIXED_SHIFT]);
        put<KEYED>(dst + i + 2, src[(ax + step_2) >> FIXED_SHIFT]);
        put<KEYED>(dst + i + 3, src[(ax + step_3) >> FIXED_SHIFT]);
    }
    for (; i < count; ++i, ax += step_x) put<KEYED>(dst + i, src[ax >> FIXED_SHIFT]);
}

// A row at step 2048: ax is a multiple of 2048, so a row that starts on the
// second half of a source pixel shows that pixel once, then pairs follow.
template <bool KEYED>
inline void double_row(const RowKernels& kernels, uint8_t* dst, int32_t count, const uint8_t* src, int64_t ax) {
    const uint8_t* s = src + (ax >> FIXED_SHIFT);
    if (ax & DOUBLING_STEP) {
        put<KEYED>(dst++, *s++);
        --count;
    }
    int32_t pairs = count / 2;
    double_pixels<KEYED>(kernels, dst, s, pairs);
    if (count & 1) put<KEYED>(dst + 2 * pairs, s[pairs]);
}

// Each row takes its scaled pixels from a stage, built once for each source
// row; the columns go in slices of the stage.
template <bool KEYED, typename Pos>
void staged_rows(const RowKernels& kernels, uint8_t* out, int32_t dst_width, const ImageView& image,
                 const ScaledClip& clip) {
    uint8_t stage[STAGE_COLUMNS];
    int32_t count = clip.c1 - clip.c0;
    const auto step_x = Pos(clip.step_x), step_y = Pos(clip.step_y);
    for (int32_t done = 0; done < count; done += STAGE_COLUMNS) {
        int32_t part = std::min(STAGE_COLUMNS, count - done);
        auto ax = Pos(clip.ax0 + done * clip.step_x);
        auto ay = Pos(clip.ay0);
        int64_t staged = -1;
        uint8_t* row = out + done;
        for (int32_t r = clip.r0; r < clip.r1; ++r) {
            int64_t sr = ay >> FIXED_SHIFT;
            if (sr != staged) {
                scaled_row<false>(stage, part, image.pixels + sr * image.width, ax, step_x);
                staged = sr;
            }
            copy_row<KEYED>(kernels, row, stage, part);
            row += dst_width;
            ay += step_y;
        }
    }
}

template <bool KEYED, typename Pos>
void scaled_rows(uint8_t* dst, int32_t dst_width, bool apart, const ImageView& image, const ScaledClip& clip) {
    int32_t count = clip.c1 - clip.c0;
    uint8_t* out = dst + int64_t(clip.r0) * dst_width + clip.c0;
    const RowKernels& kernels = row_kernels();
    // Staged: rows that repeat a source row reuse its scaled pixels, and a
    // keyed row is gathered first and then copied without a branch per pixel.
    if (apart && (KEYED || clip.step_y < FIXED_ONE) && clip.step_x != DOUBLING_STEP && clip.step_x != FIXED_ONE) {
        staged_rows<KEYED, Pos>(kernels, out, dst_width, image, clip);
        return;
    }
    // A row is drawn afresh even when it repeats the one above: copying that
    // row back from the destination, just stored, costs more than drawing.
    const auto step_x = Pos(clip.step_x), step_y = Pos(clip.step_y);
    auto ay = Pos(clip.ay0);
    for (int32_t r = clip.r0; r < clip.r1; ++r) {
        const uint8_t* src = image.pixels + int64_t(ay >> FIXED_SHIFT) * image.width;
        if (apart && clip.step_x == DOUBLING_STEP)
            double_row<KEYED>(kernels, out, count, src, clip.ax0);
        else if (apart && clip.step_x == FIXED_ONE)
            copy_row<KEYED>(kernels, out, src + (clip.ax0 >> FIXED_SHIFT), count);
        else
            scaled_row<KEYED>(out, count, src, Pos(clip.ax0), step_x);
        out += dst_width;
        ay += step_y;
    }
}

template <bool KEYED>
void blit_scaled_any(uint8_t* dst, int32_t dst_width, int32_t dst_height, const ImageView& image) {
    ScaledClip clip;
    if (!clip_scaled(dst_width, dst_height, image, &clip)) return;
    bool apart = buffers_apart(dst, dst_width, dst_height, image);
    if (positions_fit_32_bits(clip))
        scaled_rows<KEYED, int32_t>(dst, dst_width, apart, image, clip);
    else
        scaled_rows<KEYED, int64_t>(dst, dst_width, apart, image, clip);
}

}  // namespace

void fill_pixels(uint8_t* dst, int32_t width, int32_t height, int32_t value) {
    if (width <= 0 || height <= 0) return;
    std::memset(dst, uint8_t(value), size_t(width) * size_t(height));
}

void make_image_view(uint8_t* pixels, int32_t width, int32_t height, ImageView* view) {
    view->pixels = pixels;
    view->width = width;
    view->height = height;
}

void make_image_view_from(ImageView image, ImageView* view) {
    make_image_view(image.pixels, image.width, image.height, view);
}

void blit_scaled_keyed(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image) {
    blit_scaled_any<true>(dst, dst_width, dst_height, image);
}

void blit_scaled(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image) {
    blit_scaled_any<false>(dst, dst_width, dst_height, image);
}

}  // namespace raster
