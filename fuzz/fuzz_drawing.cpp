// The drawing operations with arguments inside their documented limits and
// random buffer sizes, each into a buffer of exact size.
#include <cstdlib>

#include "fuzz_input.h"
#include "raster/raster.h"

namespace {

constexpr int32_t LINE_LIMIT = 16383;       // coordinates and their differences × 4096 fit 32 bits
constexpr int32_t TRIANGLE_LIMIT = 131071;  // likewise for the triangle's differences

raster::ImageView take_view(FuzzInput* in, uint8_t* pixels) {
    raster::ImageView view{};
    raster::make_image_view(pixels, take_int(in, -2, 16), take_int(in, -2, 16), &view);
    view.x = take_int(in, -100000, 100000);
    view.y = take_int(in, -100000, 100000);
    view.draw_width = take_int(in, -5, 5000);
    view.draw_height = take_int(in, -5, 5000);
    if (take_int(in, 0, 1)) {  // mostly near the destination
        view.x %= 80;
        view.y %= 80;
        view.draw_width %= 200;
        view.draw_height %= 200;
    }
    return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    int32_t operation = take_int(&in, 0, 9);
    int32_t w = take_int(&in, 1, 64);
    int32_t h = take_int(&in, 1, 64);
    auto* dst = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h)));
    raster::fill_pixels(dst, w, h, 1);
    uint8_t image[16 * 16];
    for (int i = 0; i < 256; ++i) image[i] = uint8_t(i % 3);
    int32_t value = int32_t(take_u32(&in));
    switch (operation) {
    case 0: raster::blit_scaled_keyed(dst, w, h, take_view(&in, image)); break;
    case 1: raster::blit_scaled(dst, w, h, take_view(&in, image)); break;
    case 2: raster::blit_keyed(dst, w, h, take_view(&in, image)); break;
    case 3: raster::blit(dst, w, h, take_view(&in, image)); break;
    case 4: {
        int32_t c[4];
        for (int32_t& v : c) v = take_int(&in, -LINE_LIMIT / 2, LINE_LIMIT / 2);
        raster::draw_line(dst, w, h, c[0], c[1], c[2], c[3], value);
        break;
    }
    case 5: {
        int32_t c[4];
        for (int32_t& v : c) v = take_int(&in, -LINE_LIMIT / 4, LINE_LIMIT / 4);
        raster::draw_rect_outline(dst, w, h, c[0], c[1], c[2], c[3], take_int(&in, -3, 40), value);
        break;
    }
    case 6: {
        int32_t x = take_int(&in, -100, 100), y = take_int(&in, -100, 100);
        int32_t rw = take_int(&in, -10, 200), rh = take_int(&in, -10, 200);
        raster::fill_rect_strided(dst, w, h, x, y, rw, rh, value, int32_t(take_u32(&in)));
        break;
    }
    case 7: {
        int32_t c[6];
        for (int32_t& v : c) v = take_int(&in, -TRIANGLE_LIMIT / 2, TRIANGLE_LIMIT / 2);
        if (take_int(&in, 0, 1))
            for (int32_t& v : c) v %= 100;
        raster::fill_triangle(dst, w, h, c[0], c[1], c[2], c[3], c[4], c[5], value);
        break;
    }
    case 8: raster::fill_split(dst, w, h, int32_t(take_u32(&in)), value, ~value); break;
    default: {
        raster::ImageView view = take_view(&in, image);
        uint8_t* address = nullptr;
        if (raster::get_pixel_address(view, take_int(&in, -20, 20), take_int(&in, -20, 20), &address) == 0)
            *address ^= 1;
        raster::put_pixel(dst, w, h, take_int(&in, -70, 70), take_int(&in, -70, 70), value);
        break;
    }
    }
    std::free(dst);
    return 0;
}
