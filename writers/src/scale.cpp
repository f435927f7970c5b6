// Frames drawn at a scale, nearest neighbour, a row at a time, for every
// output.
#include <cstring>

#include "formats/frame_file.h"
#include "writers/writers.h"

namespace writers {

using formats::PAGE_HEIGHT;
using formats::PAGE_ROW_BYTES;
using formats::PAGE_WIDTH;

int32_t scaled_width(int32_t scale) { return scale * PAGE_WIDTH; }

int32_t scaled_height(int32_t scale) { return scale * PAGE_HEIGHT; }

void scaled_row(const TwoLevelFrame& frame, int32_t scale, int32_t y, uint8_t set, uint8_t unset, uint8_t* row) {
    if (frame.page) {
        // A page pixel's run of scale bytes (at most SCALE_MAX, 8) as one
        // store of eight, the next run written over its rest: the exports'
        // hot loop, where a call of memset a pixel took most of the time.
        // The runs within eight bytes of the row's end go a byte at a time.
        static_assert(SCALE_MAX <= int32_t(sizeof(uint64_t)));
        const uint64_t set_bytes = 0x0101010101010101u * set;
        const uint64_t unset_bytes = 0x0101010101010101u * unset;
        const uint8_t* bytes = frame.page + size_t(y / scale) * PAGE_ROW_BYTES;
        const uint8_t* end = row + scaled_width(scale);
        int32_t x = 0;
        for (; end - row >= ptrdiff_t(sizeof set_bytes); ++x, row += scale)
            std::memcpy(row, formats::page_pixel(bytes, x, 0) ? &set_bytes : &unset_bytes, sizeof set_bytes);
        for (; x < PAGE_WIDTH; ++x)
            for (int32_t k = 0; k < scale; ++k) *row++ = formats::page_pixel(bytes, x, 0) ? set : unset;
        return;
    }
    int32_t source_y = 2 * y / scale;
    for (int32_t x = 0; x < scaled_width(scale); ++x)
        row[x] = formats::two_level_pixel(frame, 2 * x / scale, source_y) ? set : unset;
}

}  // namespace writers
