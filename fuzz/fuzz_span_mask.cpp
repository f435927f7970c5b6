// build_span_mask then draw_span_mask with arbitrary images, positions and
// destination sizes.
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "raster/raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    int32_t width = take_int(&in, -2, 64);
    int32_t height = take_int(&in, -2, 64);
    // The offsets reach past the largest side, 64, in both directions, so the image can also lie
    // wholly outside the destination.
    int32_t x = take_int(&in, -80, 80);
    int32_t y = take_int(&in, -80, 80);
    int32_t dst_width = take_int(&in, 1, 64);
    int32_t dst_height = take_int(&in, 1, 64);
    // A side of -2 to 0 gives a count of 0, before a cast could turn a negative into a huge size;
    // the extra byte below avoids malloc(0), which may return null.
    size_t pixel_count = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    auto* pixels = static_cast<uint8_t*>(std::malloc(pixel_count + 1));
    for (size_t i = 0; i < pixel_count; ++i) pixels[i] = i < in.size ? in.data[i] : 0;
    raster::ImageView image{pixels, width, height, x, y, 0, 0};
    raster::SpanMask mask{};
    auto* dst = static_cast<uint8_t*>(std::malloc(size_t(dst_width) * size_t(dst_height)));
    if (raster::build_span_mask(image, &mask) == raster::RESULT_OK)
        raster::draw_span_mask(dst, dst_width, dst_height, mask);
    // Reached after a failed build too: the mask began zeroed, and free ignores a pointer still
    // null.
    std::free(mask.starts);
    std::free(mask.ends);
    std::free(mask.aux_a);
    std::free(mask.aux_b);
    std::free(mask.pixels);
    std::free(dst);
    std::free(pixels);
    return 0;
}
