// Two-band fills, pixel access, vertical flip and 1:1 blits.
#include "raster/raster.h"
#include "row_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace raster {

namespace {

// The part of a 1:1 blit that lands inside the destination, and where in the
// image it starts.
struct BlitClip {
    int32_t c0, c1;     // destination columns, end exclusive, c0 < c1
    int32_t r0, r1;     // destination rows, end exclusive, r0 < r1
    int64_t src_start;  // image byte shown at (c0, r0)
};

bool clip_blit(int32_t dst_width, int32_t dst_height, const ImageView& image, BlitClip* clip) {
    // 64-bit: x + width may leave the 32-bit range for an image placed far out.
    // A width or height of 0 or less gives an empty range here.
    int64_t c0 = std::max<int64_t>(image.x, 0);
    int64_t c1 = std::min<int64_t>(int64_t(image.x) + image.width, dst_width);
    int64_t r0 = std::max<int64_t>(image.y, 0);
    int64_t r1 = std::min<int64_t>(int64_t(image.y) + image.height, dst_height);
    if (c0 >= c1 || r0 >= r1) return false;
    clip->c0 = int32_t(c0);
    clip->c1 = int32_t(c1);
    clip->r0 = int32_t(r0);
    clip->r1 = int32_t(r1);
    clip->src_start = (r0 - image.y) * image.width + (c0 - image.x);
    return true;
}

template <bool KEYED>
void blit_any(uint8_t* dst, int32_t dst_width, int32_t dst_height, const ImageView& image) {
    BlitClip clip;
    if (!clip_blit(dst_width, dst_height, image, &clip)) return;
    int32_t count = clip.c1 - clip.c0;
    int64_t out = int64_t(clip.r0) * dst_width + clip.c0;
    int64_t src = clip.src_start;
    for (int32_t r = clip.r0; r < clip.r1; ++r) {
        copy_row<KEYED>(dst + out, image.pixels + src, count);
        out += dst_width;
        src += image.width;
    }
}

}  // namespace

void fill_split(uint8_t* dst, int32_t width, int32_t height, int32_t split_row, int32_t top_value,
                int32_t bottom_value) {
    if (width <= 0 || height <= 0) return;
    int32_t split = std::clamp(split_row, 0, height);
    fill_pixels(dst, width, split, top_value);
    fill_pixels(dst + int64_t(split) * width, width, height - split, bottom_value);
}

int32_t get_pixel_address(ImageView image, int32_t x, int32_t y, uint8_t** address) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return RESULT_OUT_OF_RANGE;
    *address = image.pixels + int64_t(y) * image.width + x;
    return RESULT_OK;
}

void put_pixel(uint8_t* dst, int32_t width, int32_t height, int32_t x, int32_t y, int32_t value) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    dst[int64_t(y) * width + x] = uint8_t(value);
}

void flip_vertical(ImageView image) {
    // Fewer than two rows is already its own mirror image; no row is needed.
    if (image.width <= 0 || image.height < 2) return;
    size_t stride = size_t(image.width);
    auto* row = static_cast<uint8_t*>(std::malloc(stride));
    if (row == nullptr) return;
    uint8_t* top = image.pixels;
    uint8_t* bottom = image.pixels + size_t(image.height - 1) * stride;
    for (int32_t i = 0; i < image.height / 2; ++i) {
        std::memcpy(row, top, stride);
        std::memcpy(top, bottom, stride);
        std::memcpy(bottom, row, stride);
        top += stride;
        bottom -= stride;
    }
    std::free(row);
}

void blit_keyed(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image) {
    blit_any<true>(dst, dst_width, dst_height, image);
}

void blit(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image) {
    blit_any<false>(dst, dst_width, dst_height, image);
}

}  // namespace raster
