// The animated PNG, written by hand over zlib: libpng writes no animation
// chunks (acTL, fcTL, fdAT), and the rest of an APNG is a few chunks of
// bytes. A palette of black and white, one bit a pixel (ffmpeg's decoder
// takes a palette at that depth, not one-bit grey), rows unfiltered; each
// frame after the first is the rectangle it changes, kept in place
// (dispose none) and written as it is (blend source). Measured on the
// sample, a moving square and noise, that is the smallest: two bits a
// pixel, for a transparent entry that makes the pixels a frame leaves
// unchanged one run, drawn over the last, came out 1 to 15% larger even
// where each frame took the smaller way; and the Up filter, or each
// frame's better of it and none, no smaller.
#include <cmath>

#include <zlib.h>

#include "changed_area.h"
#include "writers/writers.h"

namespace writers {

struct Deflater {
    z_stream z;
};

void DeflaterDeleter::operator()(Deflater* deflater) const {
    deflateEnd(&deflater->z);
    delete deflater;
}

namespace {

constexpr uint8_t PNG_SIGNATURE[] = {137, 80, 78, 71, 13, 10, 26, 10};

constexpr uint8_t APNG_BLACK = 0;
constexpr uint8_t APNG_WHITE = 1;
constexpr uint8_t PALETTE[] = {0, 0, 0, 255, 255, 255};  // black, white
constexpr uint8_t BIT_DEPTH = 1;
constexpr int32_t PIXELS_PER_BYTE = 8 / BIT_DEPTH;
constexpr uint8_t COLOUR_TYPE_PALETTE = 3;

constexpr uint8_t FILTER_NONE = 0;
constexpr uint8_t DISPOSE_NONE = 0;
constexpr uint8_t BLEND_SOURCE = 0;
// The largest term of a frame's delay fraction.
constexpr uint32_t DELAY_TERM_MAX = 65535;

// zlib's best compression, with the most memory it may use for it: on the
// sample 17 times over (5100 frames) 1.6% smaller than level 7 and 2.5%
// than 6, at six and eight times their time (about 2.7 ms a frame, less
// than libwebp's lossless animation takes).
constexpr int DEFLATE_LEVEL = 9;
constexpr int DEFLATE_WINDOW_BITS = 15;
constexpr int DEFLATE_MEMORY_LEVEL = 9;

void put_be32(std::vector<uint8_t>* out, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(word >> shift));
}

void put_be16(std::vector<uint8_t>* out, uint32_t word) {
    out->push_back(uint8_t(word >> 8));
    out->push_back(uint8_t(word));
}

// A chunk of type: its length, the type, the data fill appends, and the CRC
// of type and data.
template <typename Fill>
void put_chunk(std::vector<uint8_t>* out, const char (&type)[5], Fill fill) {
    size_t start = out->size();
    put_be32(out, 0);
    out->insert(out->end(), type, type + 4);
    fill();
    auto length = uint32_t(out->size() - start - 8);
    for (int i = 0; i < 4; ++i) (*out)[start + size_t(i)] = uint8_t(length >> (24 - 8 * i));
    put_be32(out, uint32_t(crc32(0, out->data() + start + 4, uInt(length + 4))));
}

// 1 / fps as the last convergent of its continued fraction whose terms fit
// a delay's 16 bits: exactly 1 / fps whenever fps is a fraction of such
// terms, as every fps given to three decimals is.
void delay_fraction(double fps, uint16_t* num, uint16_t* den) {
    double rest = 1.0 / fps;
    uint64_t h[2] = {0, 1};  // the convergents before the next, h / k
    uint64_t k[2] = {1, 0};
    for (;;) {
        double whole = std::floor(rest);
        uint64_t next_h = uint64_t(whole) * h[1] + h[0];
        uint64_t next_k = uint64_t(whole) * k[1] + k[0];
        if (next_h > DELAY_TERM_MAX || next_k > DELAY_TERM_MAX) break;
        h[0] = h[1];
        h[1] = next_h;
        k[0] = k[1];
        k[1] = next_k;
        double fraction = rest - whole;
        // Past this the term is the double's rounding, not the fraction's.
        if (fraction < 1e-9) break;
        rest = 1.0 / fraction;
    }
    *num = uint16_t(h[1]);
    *den = uint16_t(k[1]);
}

// The area's rows of now into rows, each its filter byte and its pixels
// packed.
void take_rows(const ApngStream& stream, const Area& area, std::vector<uint8_t>* rows) {
    size_t row_bytes = (size_t(area.width) + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE;
    rows->assign((row_bytes + 1) * size_t(area.height), 0);
    uint8_t* to = rows->data();
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        *to++ = FILTER_NONE;
        const uint8_t* now = stream.now.data() + size_t(y) * size_t(stream.width) + size_t(area.left);
        for (int32_t x = 0; x < area.width; ++x)
            to[x / PIXELS_PER_BYTE] |= uint8_t(now[x] << (8 - BIT_DEPTH * (1 + x % PIXELS_PER_BYTE)));
        to += row_bytes;
    }
}

// The rows deflated into packed, replaced.
WriteError deflate_rows(ApngStream* stream) {
    std::vector<uint8_t>* packed = &stream->packed;
    z_stream* z = &stream->deflater->z;
    if (deflateReset(z) != Z_OK) return WriteError::OUT_OF_MEMORY;
    packed->resize(deflateBound(z, uLong(stream->rows.size())));
    z->next_in = stream->rows.data();
    z->avail_in = uInt(stream->rows.size());
    z->next_out = packed->data();
    z->avail_out = uInt(packed->size());
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return WriteError::OUT_OF_MEMORY;
    packed->resize(packed->size() - z->avail_out);
    return WriteError::NONE;
}

void put_frame_control(ApngStream* stream, const Area& area) {
    put_chunk(stream->out, "fcTL", [&] {
        std::vector<uint8_t>* out = stream->out;
        put_be32(out, stream->sequence++);
        put_be32(out, uint32_t(area.width));
        put_be32(out, uint32_t(area.height));
        put_be32(out, uint32_t(area.left));
        put_be32(out, uint32_t(area.top));
        put_be16(out, stream->delay_num);
        put_be16(out, stream->delay_den);
        out->push_back(DISPOSE_NONE);
        out->push_back(BLEND_SOURCE);
    });
}

}  // namespace

WriteError apng_begin(ApngStream* stream, std::vector<uint8_t>* out, int32_t frame_count, double fps,
                      int32_t loop_count, int32_t scale) {
    stream->out = out;
    stream->scale = scale;
    stream->width = scaled_width(scale);
    stream->height = scaled_height(scale);
    delay_fraction(fps, &stream->delay_num, &stream->delay_den);
    stream->frames = 0;
    stream->sequence = 0;
    size_t pixels = size_t(stream->width) * size_t(stream->height);
    stream->shown.assign(pixels, APNG_WHITE);
    stream->now.resize(pixels);
    stream->deflater.reset(new Deflater{});
    if (deflateInit2(&stream->deflater->z, DEFLATE_LEVEL, Z_DEFLATED, DEFLATE_WINDOW_BITS, DEFLATE_MEMORY_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        // deflateEnd takes a stream that never began.
        stream->deflater.reset();
        return WriteError::OUT_OF_MEMORY;
    }
    out->insert(out->end(), std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
    put_chunk(out, "IHDR", [&] {
        put_be32(out, uint32_t(stream->width));
        put_be32(out, uint32_t(stream->height));
        out->push_back(BIT_DEPTH);
        out->push_back(COLOUR_TYPE_PALETTE);
        out->push_back(0);  // deflate, adaptive filtering, not interlaced
        out->push_back(0);
        out->push_back(0);
    });
    put_chunk(out, "acTL", [&] {
        put_be32(out, uint32_t(frame_count));
        put_be32(out, uint32_t(loop_count == GIF_PLAY_ONCE ? 1 : loop_count));
    });
    put_chunk(out, "PLTE", [&] { out->insert(out->end(), std::begin(PALETTE), std::end(PALETTE)); });
    return WriteError::NONE;
}

WriteError apng_add_frame(ApngStream* stream, const TwoLevelFrame& frame) {
    int32_t width = stream->width;
    for (int32_t y = 0; y < stream->height; ++y)
        scaled_row(frame, stream->scale, y, APNG_WHITE, APNG_BLACK, stream->now.data() + size_t(y) * size_t(width));
    bool first = stream->frames == 0;
    Area area = first ? Area{0, 0, width, stream->height}
                      : changed_area(stream->shown.data(), stream->now.data(), width, stream->height);
    // ffmpeg's decoder draws a frame of less than a byte a pixel at the
    // left edge, whatever its x offset: each frame begins there, its
    // rectangle cut at the top, the bottom and the right only. (Eight bits
    // a pixel, placed anywhere, came out 4 to 44% larger.)
    area.width += area.left;
    area.left = 0;
    take_rows(*stream, area, &stream->rows);
    if (WriteError error = deflate_rows(stream); error != WriteError::NONE) return error;
    put_frame_control(stream, area);
    std::vector<uint8_t>* out = stream->out;
    const std::vector<uint8_t>& packed = stream->packed;
    // The first frame is the PNG's own image, which viewers without APNG
    // show.
    if (first) {
        put_chunk(out, "IDAT", [&] { out->insert(out->end(), packed.begin(), packed.end()); });
    } else {
        put_chunk(out, "fdAT", [&] {
            put_be32(out, stream->sequence++);
            out->insert(out->end(), packed.begin(), packed.end());
        });
    }
    stream->shown.swap(stream->now);
    ++stream->frames;
    return WriteError::NONE;
}

WriteError apng_end(ApngStream* stream) {
    put_chunk(stream->out, "IEND", [] {});
    stream->shown.clear();
    stream->now.clear();
    stream->rows.clear();
    stream->packed.clear();
    stream->deflater.reset();
    return WriteError::NONE;
}

}  // namespace writers
