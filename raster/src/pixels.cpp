// Two-band fills, pixel access, vertical flip and 1:1 blits.
#include "raster/raster.h"
#include "clip.h"
#include "row_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace raster {

namespace {

// The part of a 1:1 blit that lands inside the destination, and where in the
// image it starts.
struct BlitClip : RectClip {
    int64_t src_start;  // image byte shown at (c0, r0)
};

// On false, src_start is left unset, so the caller must stop there.
bool clip_blit(int32_t dst_width, int32_t dst_height, const ImageView& image, BlitClip* clip) {
    if (!clip_rect(dst_width, dst_height, image.x, image.y, image.width, image.height, clip)) return false;
    // Widened before subtracting, so a far-off image position cannot overflow. With x = -2, y =
    // -1, width 5 and the clip starting at (0, 0), this gives 1 * 5 + 2 = 7.
    clip->src_start = (int64_t(clip->r0) - image.y) * image.width + (int64_t(clip->c0) - image.x);
    return true;
}

// Clips once, then copies row by row with no further bounds checks. The image must not overlap
// dst, as the row copies require.
template <bool KEYED>
void blit_any(uint8_t* dst, int32_t dst_width, int32_t dst_height, const ImageView& image) {
    BlitClip clip;
    if (!clip_blit(dst_width, dst_height, image, &clip)) return;
    int32_t count = clip.c1 - clip.c0;
    int64_t out = int64_t(clip.r0) * dst_width + clip.c0;
    int64_t src = clip.src_start;
    const RowKernels& kernels = row_kernels();
    for (int32_t r = clip.r0; r < clip.r1; ++r) {
        copy_row<KEYED>(kernels, dst + out, image.pixels + src, count);
        // Both offsets advance by a full row, not by count, so the clipped-off columns are stepped
        // over.
        out += dst_width;
        src += image.width;
    }
}

}  // namespace

void fill_split(uint8_t* dst, int32_t width, int32_t height, int32_t split_row, int32_t top_value,
                int32_t bottom_value) {
    if (width <= 0 || height <= 0) return;
    // Clamping keeps both bands inside the buffer: with height 10, a split_row of 12 gives 10 rows
    // on top and 0 below.
    int32_t split = std::clamp(split_row, 0, height);
    fill_pixels(dst, width, split, top_value);
    fill_pixels(dst + int64_t(split) * width, width, height - split, bottom_value);
}

// On failure *address is not written, so check the result before using it.
int32_t get_pixel_address(ImageView image, int32_t x, int32_t y, uint8_t** address) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return RESULT_OUT_OF_RANGE;
    *address = image.pixels + int64_t(y) * image.width + x;
    return RESULT_OK;
}

void put_pixel(uint8_t* dst, int32_t width, int32_t height, int32_t x, int32_t y, int32_t value) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // Only the low byte of value is kept: 256 stores 0.
    dst[int64_t(y) * width + x] = uint8_t(value);
}

void flip_vertical(ImageView image) {
    // Fewer than two rows is already its own mirror image; no row is needed.
    if (image.width <= 0 || image.height < 2) return;
    size_t stride = size_t(image.width);
    auto* row = static_cast<uint8_t*>(std::malloc(stride));
    // Without the spare row the image stays unflipped, and the caller is not told.
    if (row == nullptr) return;
    uint8_t* top = image.pixels;
    uint8_t* bottom = image.pixels + size_t(image.height - 1) * stride;
    // Halving rounds down, so an odd middle row stays put: height 5 swaps rows 0 and 4, then 1 and
    // 3.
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
