/*
 * Expands a page bitmap of one bit per pixel into a work image of one byte per pixel, then has the
 * raster library scale that image into the frame. The expansion copies eight pixels per bitmap
 * byte from a table built at compile time.
 */
#include "formats/render.h"

#include <cstring>

#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "raster/raster.h"

namespace formats {

namespace {

// Bitmap byte → 8 work image pixels, most significant bit first.
struct UnpackTable {
    uint8_t pixels[256][8];
};

constexpr UnpackTable make_unpack_table() {
    UnpackTable table{};
    // Byte 0x80 gives HIGH_COLOUR followed by seven LOW_COLOUR pixels.
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            table.pixels[byte][bit] = (byte >> (7 - bit)) & 1 ? HIGH_COLOUR : LOW_COLOUR;
    return table;
}

constexpr UnpackTable UNPACK_TABLE = make_unpack_table();

}  // namespace

void unpack_bitmap(const uint8_t* bitmap, uint8_t* work) {
    // Writes 8 * PAGE_BYTES bytes, which work must have room for.
    for (int32_t k = 0; k < PAGE_BYTES; ++k, work += 8) std::memcpy(work, UNPACK_TABLE.pixels[bitmap[k]], 8);
}

void render_bitmap(const uint8_t* bitmap, uint8_t* work, uint8_t* frame) {
    raster::fill_pixels(frame, FRAME_WIDTH, FRAME_HEIGHT, HIGH_COLOUR);
    raster::fill_pixels(work, PAGE_WIDTH, PAGE_HEIGHT, HIGH_COLOUR);
    unpack_bitmap(bitmap, work);
    raster::ImageView view;
    raster::make_image_view(work, PAGE_WIDTH, PAGE_HEIGHT, &view);
    // The draw rectangle spans the whole frame, so the page is stretched from PAGE_WIDTH by
    // PAGE_HEIGHT to the frame's size.
    view.x = 0;
    view.y = 0;
    view.draw_width = FRAME_WIDTH;
    view.draw_height = FRAME_HEIGHT;
    raster::blit_scaled_keyed(frame, FRAME_WIDTH, FRAME_HEIGHT, view);
}

}  // namespace formats
