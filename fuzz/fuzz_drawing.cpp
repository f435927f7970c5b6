// The drawing operations into small buffers of exact size. Operations 0 … 9
// keep their arguments inside the documented limits, with images up to
// 16 × 16; operations 10 … 15 take images of up to a few MB, sizes and
// coordinates from the whole int32_t range. The blits' results are checked
// against their per-pixel definitions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "raster/raster.h"

namespace {

constexpr int32_t LINE_LIMIT = 16383;       // coordinates and their differences × 4096 fit 32 bits
constexpr int32_t TRIANGLE_LIMIT = 131071;  // likewise for the triangle's differences

// A huge image has up to 2^22 bytes; past 2^19 pixels in a row or column the
// blits' positions × 4096 pass 2^31.
constexpr int32_t HUGE_IMAGE_SHIFT = 22;
constexpr int32_t SQUARE_SIDE_MAX = 1 << (HUGE_IMAGE_SHIFT / 2);
// Building a span mask takes a pass over every byte and flipping a block
// copy per row: only for images up to these sizes, to keep each input quick.
constexpr size_t SPAN_MASK_BYTES_MAX = size_t(1) << 20;
constexpr int32_t FLIP_ROWS_MAX = 1 << 12;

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

int32_t take_any(FuzzInput* in) {
    return int32_t(take_u32(in));
}

int32_t clamp_to_int32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// An image of its exact size from the heap, so that a read past it shows:
// one very wide row, one very tall column, or a square. Its bytes are a
// pattern with zeros in it, doubled out from a small block to keep the
// filling quick.
raster::ImageView take_huge_image(FuzzInput* in) {
    int32_t length = take_int(in, 1, int32_t(1) << take_int(in, 0, HUGE_IMAGE_SHIFT));
    int32_t width = length, height = 1;
    switch (take_int(in, 0, 2)) {
    case 0: break;
    case 1: std::swap(width, height); break;
    default: width = height = std::min(length, SQUARE_SIDE_MAX); break;
    }
    size_t bytes = size_t(width) * size_t(height);
    auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    size_t filled = std::min<size_t>(bytes, 4093);
    for (size_t i = 0; i < filled; ++i) pixels[i] = uint8_t(i * 0x9E3779B1u >> 24);
    for (; filled < bytes; filled *= 2) std::memcpy(pixels + filled, pixels, std::min(filled, bytes - filled));
    return raster::ImageView{pixels, width, height, 0, 0, 0, 0};
}

// A rectangle side for an image side: anything, tiny (steps up to 2^43),
// a ratio of the image side, or about the image side.
int32_t take_extent(FuzzInput* in, int32_t image_side) {
    switch (take_int(in, 0, 3)) {
    case 0: return take_any(in);
    case 1: return take_int(in, -2, 8);
    case 2: return clamp_to_int32(int64_t(image_side) * take_int(in, 1, 4096) / take_int(in, 1, 4096));
    default: return clamp_to_int32(int64_t(image_side) + take_int(in, -3, 3));
    }
}

// A position for a rectangle side: anything, near the destination, or with
// the far end of the side near the destination.
int32_t take_position(FuzzInput* in, int32_t extent) {
    switch (take_int(in, 0, 2)) {
    case 0: return take_any(in);
    case 1: return take_int(in, -70, 70);
    default: return clamp_to_int32(-int64_t(extent) + take_int(in, -70, 70));
    }
}

void place_huge(FuzzInput* in, raster::ImageView* view) {
    view->draw_width = take_extent(in, view->width);
    view->draw_height = take_extent(in, view->height);
    view->x = take_position(in, view->draw_width);
    view->y = take_position(in, view->draw_height);
}

// The source byte a blit shows at destination (c, r), or -1 for none,
// straight from the definitions in 64-bit arithmetic.
int32_t defined_source(const raster::ImageView& image, bool scaled, int64_t c, int64_t r) {
    if (image.width <= 0 || image.height <= 0) return -1;
    int64_t sc = c - image.x, sr = r - image.y;
    if (scaled) {
        if (image.draw_width <= 0 || image.draw_height <= 0) return -1;
        if (sc < 0 || sr < 0 || sc >= image.draw_width || sr >= image.draw_height) return -1;
        int64_t step_x = int64_t(image.width) * raster::FIXED_ONE / image.draw_width;
        int64_t step_y = int64_t(image.height) * raster::FIXED_ONE / image.draw_height;
        if (step_x == 0 || step_y == 0) return -1;
        sc = sc * step_x >> raster::FIXED_SHIFT;
        sr = sr * step_y >> raster::FIXED_SHIFT;
    } else if (sc < 0 || sr < 0 || sc >= image.width || sr >= image.height) {
        return -1;
    }
    return image.pixels[sr * image.width + sc];
}

// Aborts on any pixel of dst, filled with 1s before the drawing, that
// differs from the definition.
void check_drawn(const uint8_t* dst, int32_t w, int32_t h, const raster::ImageView& image, bool scaled, bool keyed) {
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            int32_t source = defined_source(image, scaled, c, r);
            uint8_t expected = source < 0 || (keyed && source == 0) ? 1 : uint8_t(source);
            if (dst[r * w + c] != expected) std::abort();
        }
}

// Operations 0 … 3: the scaled blits keyed and not, then the 1:1 blits.
void blit_checked(int32_t operation, uint8_t* dst, int32_t w, int32_t h, const raster::ImageView& image) {
    using Blit = void (*)(uint8_t*, int32_t, int32_t, raster::ImageView);
    const Blit blits[] = {raster::blit_scaled_keyed, raster::blit_scaled, raster::blit_keyed, raster::blit};
    blits[operation](dst, w, h, image);
    check_drawn(dst, w, h, image, operation < 2, operation % 2 == 0);
}

// The spans hold exactly the non-zero pixels, so a span mask draws what the
// keyed 1:1 blit draws.
void span_mask_checked(uint8_t* dst, int32_t w, int32_t h, const raster::ImageView& image) {
    raster::SpanMask mask{};
    if (raster::build_span_mask(image, &mask) == raster::RESULT_OK) {
        raster::fill_pixels(dst, w, h, 1);
        raster::draw_span_mask(dst, w, h, mask);
        check_drawn(dst, w, h, image, false, true);
    }
    std::free(mask.starts);
    std::free(mask.ends);
    std::free(mask.aux_a);
    std::free(mask.aux_b);
    std::free(mask.pixels);
}

void draw_within_limits(FuzzInput* in, int32_t operation, uint8_t* dst, int32_t w, int32_t h, int32_t value) {
    uint8_t image[16 * 16];
    for (int i = 0; i < 256; ++i) image[i] = uint8_t(i % 3);
    switch (operation) {
    case 0:
    case 1:
    case 2:
    case 3: blit_checked(operation, dst, w, h, take_view(in, image)); break;
    case 4: {
        int32_t c[4];
        for (int32_t& v : c) v = take_int(in, -LINE_LIMIT / 2, LINE_LIMIT / 2);
        raster::draw_line(dst, w, h, c[0], c[1], c[2], c[3], value);
        break;
    }
    case 5: {
        int32_t c[4];
        for (int32_t& v : c) v = take_int(in, -LINE_LIMIT / 4, LINE_LIMIT / 4);
        raster::draw_rect_outline(dst, w, h, c[0], c[1], c[2], c[3], take_int(in, -3, 40), value);
        break;
    }
    case 6: {
        int32_t x = take_int(in, -100, 100), y = take_int(in, -100, 100);
        int32_t rw = take_int(in, -10, 200), rh = take_int(in, -10, 200);
        raster::fill_rect_strided(dst, w, h, x, y, rw, rh, value, int32_t(take_u32(in)));
        break;
    }
    case 7: {
        int32_t c[6];
        for (int32_t& v : c) v = take_int(in, -TRIANGLE_LIMIT / 2, TRIANGLE_LIMIT / 2);
        if (take_int(in, 0, 1))
            for (int32_t& v : c) v %= 100;
        raster::fill_triangle(dst, w, h, c[0], c[1], c[2], c[3], c[4], c[5], value);
        break;
    }
    case 8: raster::fill_split(dst, w, h, int32_t(take_u32(in)), value, ~value); break;
    default: {
        raster::ImageView view = take_view(in, image);
        uint8_t* address = nullptr;
        if (raster::get_pixel_address(view, take_int(in, -20, 20), take_int(in, -20, 20), &address) == 0)
            *address ^= 1;
        raster::put_pixel(dst, w, h, take_int(in, -70, 70), take_int(in, -70, 70), value);
        break;
    }
    }
}

// Operations 10 … 13 are the four blits of a huge image, some followed by
// its span mask; 14 … 15 the other operations with every coordinate from the
// whole int32_t range.
void draw_at_extremes(FuzzInput* in, int32_t operation, uint8_t* dst, int32_t w, int32_t h, int32_t value) {
    if (operation <= 13) {
        raster::ImageView image = take_huge_image(in);
        place_huge(in, &image);
        blit_checked(operation - 10, dst, w, h, image);
        if (take_int(in, 0, 3) == 0 && size_t(image.width) * size_t(image.height) <= SPAN_MASK_BYTES_MAX)
            span_mask_checked(dst, w, h, image);
        uint8_t* address = nullptr;
        if (raster::get_pixel_address(image, take_any(in), take_any(in), &address) == 0) *address ^= 1;
        if (take_int(in, 0, 7) == 0 && image.height <= FLIP_ROWS_MAX) raster::flip_vertical(image);
        std::free(image.pixels);
        return;
    }
    int32_t c[6];
    for (int32_t& v : c) v = take_any(in);
    if (operation == 14) {
        raster::draw_line(dst, w, h, c[0], c[1], c[2], c[3], value);
        raster::draw_rect_outline(dst, w, h, c[0], c[1], c[2], c[3], take_any(in), value);
        raster::fill_rect_strided(dst, w, h, c[0], c[1], c[4], c[5], value, take_int(in, 1, 127));
        raster::put_pixel(dst, w, h, c[4], c[5], value);
        return;
    }
    raster::fill_triangle(dst, w, h, c[0], c[1], c[2], c[3], c[4], c[5], value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    int32_t operation = take_int(&in, 0, 15);
    int32_t w = take_int(&in, 1, 64);
    int32_t h = take_int(&in, 1, 64);
    auto* dst = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h)));
    raster::fill_pixels(dst, w, h, 1);
    int32_t value = int32_t(take_u32(&in));
    if (operation < 10)
        draw_within_limits(&in, operation, dst, w, h, value);
    else
        draw_at_extremes(&in, operation, dst, w, h, value);
    std::free(dst);
    return 0;
}
