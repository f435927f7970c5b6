// Calls every operation of the installed library and checks a few results,
// so that a missing symbol, header or link flag fails the build or the run.
//
//   consumer static       the library must be linked in: no libraster.so.1
//                         is loaded
//   consumer shared DIR   libraster.so.1 must be loaded, from DIR
//
// On Windows the library is libraster.dll (linkage_windows.cpp).
//
// Built with -DCONSUMER_AFTER_CXX20 it must compile as a standard after
// C++20: nothing the library's build flags bring may pin the standard.
#include <raster/raster.h>

#include "linkage.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef CONSUMER_AFTER_CXX20
static_assert(__cplusplus > 202002L, "compiled as C++20 or earlier despite a later -std");
#endif

int main(int argc, char** argv) {
    using namespace raster;
    int failures = check_linkage(argc, argv);
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::printf("consumer: %s failed\n", what);
            ++failures;
        }
    };

    uint8_t image[4 * 4];
    fill_pixels(image, 4, 4, 9);
    put_pixel(image, 4, 4, 1, 1, 0);
    ImageView view{};
    make_image_view(image, 4, 4, &view);
    ImageView copy{};
    make_image_view_from(view, &copy);
    check(copy.pixels == image && copy.width == 4, "make_image_view_from");

    uint8_t dst[16 * 16];
    fill_split(dst, 16, 16, 8, 1, 2);
    check(dst[0] == 1 && dst[16 * 15] == 2, "fill_split");
    view.x = 2;
    view.y = 3;
    view.draw_width = 8;
    view.draw_height = 8;
    blit_scaled_keyed(dst, 16, 16, view);
    blit_scaled(dst, 16, 16, view);
    blit_keyed(dst, 16, 16, view);
    blit(dst, 16, 16, view);
    check(dst[3 * 16 + 2] == 9 && dst[4 * 16 + 3] == 0, "blit");
    uint8_t* address = nullptr;
    check(get_pixel_address(view, 3, 3, &address) == 0 && address == image + 15, "get_pixel_address");
    flip_vertical(view);

    draw_line(dst, 16, 16, 1, 1, 10, 5, 3);
    draw_rect_outline(dst, 16, 16, 2, 2, 8, 8, 2, 4);
    fill_rect_strided(dst, 16, 16, 0, 0, 16, 16, 5, 3);
    fill_triangle(dst, 16, 16, 1, 1, 14, 2, 6, 14, 6);
    int32_t y = 0, x = 0, a = 7, b = 3;
    check(interp_y_at_x(5, &y, 0, 0, 10, 3) == 0 && y == 1, "interp_y_at_x");
    check(interp_x_at_y(&x, 3, 2, 0, 12, 5) == 0 && x == 8, "interp_x_at_y");
    order_ints(&a, &b);
    check(a == 3 && b == 7, "order_ints");
    swap_ints(&a, &b);
    check(a == 7 && b == 3, "swap_ints");

    SpanMask mask{};
    check(build_span_mask(view, &mask) == RESULT_OK, "build_span_mask");
    draw_span_mask(dst, 16, 16, mask);
    std::free(mask.starts);
    std::free(mask.ends);
    std::free(mask.aux_a);
    std::free(mask.aux_b);
    std::free(mask.pixels);

    palette_init();
    check(palette_set(5, PaletteEntry{1, 2, 3}) == 0, "palette_set");
    palette_gradient(PALETTE_GRADIENT_GREY_RAMP);
    PaletteEntry e = palette_get(5);
    check(e.r == 1 && e.g == 2 && e.b == 3, "palette_get");
    check(palette_get(245).r == 254, "palette_gradient");
    palette_free();
    check(cpu_level() >= CPU_PORTABLE && cpu_level() <= CPU_AVX512, "cpu_level");

    if (failures == 0) std::printf("consumer: every raster operation linked and ran\n");
    return failures == 0 ? 0 : 1;
}
