#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "writers/writers.h"

namespace writers {

namespace {

using formats::PAGE_ROW_BYTES;

// The PBM bytes of a page byte's 8 pixels at each scale, for every value of
// the byte: each pixel scale bits wide, inverted, set page pixels (white)
// being PBM's 0. Built through formats' page rule, on a one-byte row.
struct PbmSpread {
    uint8_t bytes[SCALE_MAX + 1][256][SCALE_MAX];
};

constexpr PbmSpread make_pbm_spread() {
    PbmSpread spread{};
    for (int32_t scale = SCALE_MIN; scale <= SCALE_MAX; ++scale)
        for (int32_t value = 0; value < 256; ++value) {
            const uint8_t byte[1] = {uint8_t(value)};
            for (int32_t bit = 0; bit < 8 * scale; ++bit)
                if (!formats::page_pixel(byte, bit / scale, 0))
                    spread.bytes[scale][value][bit / 8] |= uint8_t(0x80 >> bit % 8);
        }
    return spread;
}

constexpr PbmSpread PBM_SPREAD = make_pbm_spread();

// Row y of the frame as PBM bits, row_bytes of them; pixels is room for the
// row a byte a pixel.
void pbm_row(const TwoLevelFrame& frame, int32_t scale, int32_t y, size_t row_bytes, uint8_t* pixels, uint8_t* out) {
    if (frame.page) {
        const uint8_t* bytes = frame.page + size_t(y / scale) * PAGE_ROW_BYTES;
        for (int32_t k = 0; k < PAGE_ROW_BYTES; ++k, out += scale)
            std::memcpy(out, PBM_SPREAD.bytes[scale][bytes[k]], size_t(scale));
        return;
    }
    scaled_row(frame, scale, y, 0, 1, pixels);
    for (size_t k = 0; k < row_bytes; ++k) {
        // Eight bytes of 0 or 1 as one word, the first lowest, gathered to
        // its top byte by one multiplication, the first byte's bit highest:
        // PBM's order.
        uint64_t word = 0;
        for (size_t bit = 0; bit < 8; ++bit) word |= uint64_t(pixels[8 * k + bit]) << (8 * bit);
        out[k] = uint8_t(word * 0x8040201008040201u >> 56);
    }
}

}  // namespace

WriteError append_pbm(const TwoLevelFrame& frame, int32_t scale, std::vector<uint8_t>* out) {
    int32_t width = scaled_width(scale);
    int32_t height = scaled_height(scale);
    // Every scale's width is whole bytes.
    size_t row_bytes = size_t(width) / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(width));
    char header[64];
    int header_size = std::snprintf(header, sizeof header, "P4\n%d %d\n", width, height);
    size_t at = out->size();
    out->resize(at + size_t(header_size) + row_bytes * size_t(height));
    uint8_t* bytes = std::copy(header, header + header_size, out->data() + at);
    for (int32_t y = 0; y < height; ++y, bytes += row_bytes) pbm_row(frame, scale, y, row_bytes, pixels.data(), bytes);
    return WriteError::NONE;
}

}  // namespace writers
