#include <algorithm>
#include <cstdio>

#include "formats/frame_file.h"
#include "writers/writers.h"

namespace writers {

namespace {

using formats::FRAME_HEIGHT;
using formats::FRAME_WIDTH;
using formats::PAGE_ROW_BYTES;

constexpr size_t PBM_ROW_BYTES = FRAME_WIDTH / 8;

// The PBM bytes of a page byte's 8 pixels, each a 2-pixel-wide block, for
// every value of the byte: each pixel doubled and inverted, set page pixels
// (white) being PBM's 0. Built through formats' page rule, on a one-byte row.
struct PbmSpread {
    uint8_t bytes[256][2];
};

constexpr PbmSpread make_pbm_spread() {
    PbmSpread spread{};
    for (int32_t value = 0; value < 256; ++value) {
        const uint8_t byte[1] = {uint8_t(value)};
        uint32_t doubled = 0;
        for (int32_t x = 0; x < 8; ++x) doubled = doubled << 2 | (formats::page_pixel(byte, x, 0) ? 0u : 3u);
        spread.bytes[value][0] = uint8_t(doubled >> 8);
        spread.bytes[value][1] = uint8_t(doubled);
    }
    return spread;
}

constexpr PbmSpread PBM_SPREAD = make_pbm_spread();

// Row y of the frame as PBM bits.
void pbm_row(const TwoLevelFrame& frame, int32_t y, uint8_t* out) {
    if (frame.page) {
        const uint8_t* bytes = frame.page + size_t(y / 2) * PAGE_ROW_BYTES;
        for (int32_t k = 0; k < PAGE_ROW_BYTES; ++k) {
            out[2 * k] = PBM_SPREAD.bytes[bytes[k]][0];
            out[2 * k + 1] = PBM_SPREAD.bytes[bytes[k]][1];
        }
        return;
    }
    for (size_t k = 0; k < PBM_ROW_BYTES; ++k) {
        uint8_t packed = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            packed = uint8_t(packed << 1 | (formats::two_level_pixel(frame, int32_t(8 * k) + bit, y) ? 0 : 1));
        out[k] = packed;
    }
}

}  // namespace

WriteError append_pbm(const TwoLevelFrame& frame, std::vector<uint8_t>* out) {
    char header[64];
    int header_size = std::snprintf(header, sizeof header, "P4\n%d %d\n", FRAME_WIDTH, FRAME_HEIGHT);
    size_t at = out->size();
    out->resize(at + size_t(header_size) + PBM_ROW_BYTES * FRAME_HEIGHT);
    uint8_t* bytes = out->data() + at;
    bytes = std::copy(header, header + header_size, bytes);
    for (int32_t y = 0; y < FRAME_HEIGHT; ++y, bytes += PBM_ROW_BYTES) pbm_row(frame, y, bytes);
    return WriteError::NONE;
}

}  // namespace writers
