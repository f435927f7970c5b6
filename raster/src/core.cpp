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
// steps and the source position of its first pixel.
struct ScaledClip : RectClip {
    int32_t step_x, step_y;
    int32_t ax0;  // source x of column c0, 12-bit fixed point
    int32_t ay0;  // source y of row r0
};

bool clip_scaled(int32_t dst_width, int32_t dst_height, const ImageView& image, ScaledClip* clip) {
    if (image.x >= dst_width || image.y >= dst_height || image.width <= 0 || image.height <= 0 ||
        image.draw_width <= 0 || image.draw_height <= 0)
        return false;
    // 64-bit so that a huge image or rectangle cannot overflow before the
    // checks; every value kept fits 32 bits once the rectangle is non-empty.
    int64_t step_x = int64_t(image.width) * FIXED_ONE / image.draw_width;
    int64_t step_y = int64_t(image.height) * FIXED_ONE / image.draw_height;
    if (step_x == 0 || step_y == 0 || step_x > INT32_MAX || step_y > INT32_MAX) return false;
    if (!clip_rect(dst_width, dst_height, image.x, image.y, image.draw_width, image.draw_height, clip)) return false;
    clip->step_x = int32_t(step_x);
    clip->step_y = int32_t(step_y);
    clip->ax0 = int32_t((int64_t(clip->c0) - image.x) * step_x);
    clip->ay0 = int32_t((int64_t(clip->r0) - image.y) * step_y);
    return true;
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
template <bool KEYED>
inline void scaled_row(uint8_t* dst, int32_t count, const uint8_t* src, int32_t ax, int32_t step_x) {
    const int32_t step_2 = 2 * step_x, step_3 = 3 * step_x, step_4 = 4 * step_x;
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
inline void double_row(const RowKernels& kernels, uint8_t* dst, int32_t count, const uint8_t* src, int32_t ax) {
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
template <bool KEYED>
void staged_rows(const RowKernels& kernels, uint8_t* out, int32_t dst_width, const ImageView& image,
                 const ScaledClip& clip) {
    uint8_t stage[STAGE_COLUMNS];
    int32_t count = clip.c1 - clip.c0;
    for (int32_t done = 0; done < count; done += STAGE_COLUMNS) {
        int32_t part = std::min(STAGE_COLUMNS, count - done);
        int32_t ax = clip.ax0 + done * clip.step_x;
        int32_t ay = clip.ay0;
        int32_t staged = -1;
        uint8_t* row = out + done;
        for (int32_t r = clip.r0; r < clip.r1; ++r) {
            int32_t sr = ay >> FIXED_SHIFT;
            if (sr != staged) {
                scaled_row<false>(stage, part, image.pixels + int64_t(sr) * image.width, ax, clip.step_x);
                staged = sr;
            }
            copy_row<KEYED>(kernels, row, stage, part);
            row += dst_width;
            ay += clip.step_y;
        }
    }
}

template <bool KEYED>
void blit_scaled_any(uint8_t* dst, int32_t dst_width, int32_t dst_height, const ImageView& image) {
    ScaledClip clip;
    if (!clip_scaled(dst_width, dst_height, image, &clip)) return;
    int32_t count = clip.c1 - clip.c0;
    uint8_t* out = dst + int64_t(clip.r0) * dst_width + clip.c0;
    bool apart = buffers_apart(dst, dst_width, dst_height, image);
    const RowKernels& kernels = row_kernels();
    // Staged: rows that repeat a source row reuse its scaled pixels, and a
    // keyed row is gathered first and then copied without a branch per pixel.
    if (apart && (KEYED || clip.step_y < FIXED_ONE) && clip.step_x != DOUBLING_STEP && clip.step_x != FIXED_ONE) {
        staged_rows<KEYED>(kernels, out, dst_width, image, clip);
        return;
    }
    // A row is drawn afresh even when it repeats the one above: copying that
    // row back from the destination, just stored, costs more than drawing.
    int32_t ay = clip.ay0;
    for (int32_t r = clip.r0; r < clip.r1; ++r) {
        const uint8_t* src = image.pixels + int64_t(ay >> FIXED_SHIFT) * image.width;
        if (apart && clip.step_x == DOUBLING_STEP)
            double_row<KEYED>(kernels, out, count, src, clip.ax0);
        else if (apart && clip.step_x == FIXED_ONE)
            copy_row<KEYED>(kernels, out, src + (clip.ax0 >> FIXED_SHIFT), count);
        else
            scaled_row<KEYED>(out, count, src, clip.ax0, clip.step_x);
        out += dst_width;
        ay += clip.step_y;
    }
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
