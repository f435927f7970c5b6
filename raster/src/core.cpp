// Fills, image views and scaled blits.
#include "raster/raster.h"

#include <algorithm>
#include <cstring>

namespace raster {

namespace {

// The clipped destination rectangle of a scaled blit with its fixed-point
// steps and the source position of its first pixel.
struct ScaledClip {
    int32_t c0, c1;  // destination columns, end exclusive
    int32_t r0, r1;  // destination rows, end exclusive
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
    int64_t c0 = std::max<int64_t>(image.x, 0);
    int64_t c1 = std::min<int64_t>(int64_t(image.x) + image.draw_width, dst_width);
    int64_t r0 = std::max<int64_t>(image.y, 0);
    int64_t r1 = std::min<int64_t>(int64_t(image.y) + image.draw_height, dst_height);
    if (r0 >= r1 || c0 >= c1) return false;
    clip->c0 = int32_t(c0);
    clip->c1 = int32_t(c1);
    clip->r0 = int32_t(r0);
    clip->r1 = int32_t(r1);
    clip->step_x = int32_t(step_x);
    clip->step_y = int32_t(step_y);
    clip->ax0 = int32_t((c0 - image.x) * step_x);
    clip->ay0 = int32_t((r0 - image.y) * step_y);
    return true;
}

template <bool KEYED>
inline void scaled_row(uint8_t* dst, int32_t count, const uint8_t* src, int32_t ax, int32_t step_x) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t v = src[ax >> FIXED_SHIFT];
        if (!KEYED || v != TRANSPARENT_INDEX) dst[i] = v;
        ax += step_x;
    }
}

template <bool KEYED>
void blit_scaled_any(uint8_t* dst, int32_t dst_width, int32_t dst_height, const ImageView& image) {
    ScaledClip clip;
    if (!clip_scaled(dst_width, dst_height, image, &clip)) return;
    int32_t count = clip.c1 - clip.c0;
    uint8_t* out = dst + int64_t(clip.r0) * dst_width + clip.c0;
    int32_t ay = clip.ay0;
    for (int32_t r = clip.r0; r < clip.r1; ++r) {
        const uint8_t* src = image.pixels + int64_t(ay >> FIXED_SHIFT) * image.width;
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
