// BMP by hand: the file header, an info header of any version (OS/2's core
// and 2.x headers, Windows' info header with or without masks, V4 and V5),
// its colour table or bit-field masks, then pixels of 1, 4, 8, 16, 24 or 32
// bits, uncompressed or run-length encoded (RLE8, RLE4). The bytes are read
// forward only, from a file or a stream of pictures alike: the gap before
// the pixels is skipped, and so are the bytes behind them that the file's
// size in its header still counts (a V5's colour profile), so that the
// next picture of a stream is met where it begins.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "decoder.h"
#include "formats/little_endian.h"
#include "signatures.h"

namespace pictures {

namespace {

// The info header's compression values read.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

constexpr size_t LARGEST_INFO_HEADER = *std::max_element(std::begin(BMP_INFO_HEADER_SIZES), std::end(BMP_INFO_HEADER_SIZES));
// Windows' info header without masks; its masks follow it, and the longer
// headers hold them from this offset on, as many as fit.
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr size_t PALETTE_SIZE = 256;

// A channel of a 16- or 32-bit pixel: where its bits lie, and its value
// where the masks give it none (alpha opaque, a colour 0).
struct Channel {
    uint32_t mask;
    int32_t shift;
    int32_t bits;
    uint8_t absent;
};

enum { RED, GREEN, BLUE, ALPHA, CHANNELS };

struct BmpLayout {
    int32_t width;
    int64_t rows;
    bool top_down;
    int32_t bits;
    uint32_t compression;
    int64_t stride;  // bytes of an uncompressed row, padded to 4
    Channel channels[CHANNELS];
    uint8_t palette[PALETTE_SIZE][CHANNELS];  // RGBA; entries the table does not give are black
    uint32_t file_size;                        // the header's: where the picture's bytes end
    uint32_t pixels_at;
};

// The picture's bytes as taken, counted from its first.
struct BmpReading {
    Decoding& decoding;
    int64_t at = 0;
};

uint32_t le16(const uint8_t* bytes) { return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8; }
uint32_t le32(const uint8_t* bytes) { return uint32_t(formats::load_le32(bytes)); }

// The source ended early: code with done the bytes taken.
int32_t fail_cut(BmpReading& reading, int64_t total, PictureErrorCode code) {
    reading.decoding.error.done = reading.at;
    reading.decoding.error.total = total;
    return fail_short(reading.decoding.bytes, reading.decoding.error, code);
}

// Takes size bytes of the headers and colour table into out: 0, or -1 when
// the source ends first.
int32_t take_header(BmpReading& reading, uint8_t* out, size_t size, const BmpLayout& layout) {
    size_t got = read_bytes(reading.decoding.bytes, out, size);
    reading.at += int64_t(got);
    return got == size ? 0 : fail_cut(reading, layout.pixels_at, PictureErrorCode::BMP_HEADER_SHORT);
}

// Passes over the bytes up to offset, or to the end of the source: whether
// offset was reached.
bool skip_to(BmpReading& reading, int64_t offset) {
    ByteSource& bytes = reading.decoding.bytes;
    while (reading.at < offset) {
        size_t have = ensure(bytes, size_t(std::min<int64_t>(offset - reading.at, int64_t(READ_BUFFER_SIZE))));
        if (have == 0) return false;
        bytes.pos += have;
        reading.at += int64_t(have);
    }
    return true;
}

// A mask as a channel: 0, or -1 when its bits are not one run within the
// pixel's, or overlap those of masks before it (taken).
int32_t set_channel(uint32_t mask, int32_t bits, uint32_t* taken, Channel* channel, PictureError& error) {
    uint64_t pixel_bits = (uint64_t(1) << bits) - 1;
    uint32_t run = mask == 0 ? 0 : mask >> std::countr_zero(mask);
    if (mask > pixel_bits || (run & (run + 1)) != 0 || (mask & *taken) != 0) {
        error.value = mask;
        error.limit = bits;
        return fail(error, PictureErrorCode::BMP_BAD_MASK);
    }
    *taken |= mask;
    channel->mask = mask;
    channel->shift = mask == 0 ? 0 : std::countr_zero(mask);
    channel->bits = std::popcount(mask);
    return 0;
}

// Whether the pairing of bits and compression is read; OS/2 2.x gives
// compressions 3 and 4 other meanings (Huffman and RLE24), not read.
bool encoding_read(int32_t bits, uint32_t compression, bool os2) {
    switch (compression) {
    case BI_RGB:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case BI_RLE8:
        return bits == 8;
    case BI_RLE4:
        return bits == 4;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        return !os2 && (bits == 16 || bits == 32);
    default:
        return false;
    }
}

// The masks of a 16- or 32-bit picture: its own for bit fields, from the
// info header where it holds them and behind it where it does not; else
// 5 bits each of 16 or 8 bits each of 32, without alpha.
int32_t read_masks(BmpReading& reading, uint32_t header_size, const uint8_t* info, BmpLayout* layout) {
    uint32_t masks[CHANNELS] = {};
    bool fields = layout->compression == BI_BITFIELDS || layout->compression == BI_ALPHABITFIELDS;
    if (fields) {
        size_t wanted = layout->compression == BI_ALPHABITFIELDS ? CHANNELS : ALPHA;
        size_t in_header = header_size > INFO_HEADER_SIZE ? std::min<size_t>((header_size - INFO_HEADER_SIZE) / 4, CHANNELS) : 0;
        uint8_t behind[CHANNELS * 4];
        size_t behind_count = wanted > in_header ? wanted - in_header : 0;
        if (take_header(reading, behind, behind_count * 4, *layout) != 0) return -1;
        for (size_t c = 0; c < std::max(wanted, in_header); ++c)
            masks[c] = le32(c < in_header ? info + INFO_HEADER_SIZE + 4 * c : behind + 4 * (c - in_header));
    } else {
        int32_t width = layout->bits == 16 ? 5 : 8;
        for (int32_t c = RED; c <= BLUE; ++c) masks[c] = ((uint32_t(1) << width) - 1) << (width * (BLUE - c));
    }
    uint32_t taken = 0;
    for (int32_t c = RED; c < CHANNELS; ++c) {
        layout->channels[c].absent = c == ALPHA ? uint8_t(BYTE_MAXVAL) : 0;
        if (set_channel(masks[c], layout->bits, &taken, &layout->channels[c], reading.decoding.error) != 0) return -1;
    }
    return 0;
}

// The headers up to the pixels, which the source then stands at: 0, or -1.
int32_t read_headers(BmpReading& reading, BmpLayout* layout) {
    PictureError& error = reading.decoding.error;
    uint8_t file[BMP_FILE_HEADER_SIZE + 4];
    // The signature test saw these bytes: the pixels lie behind the info
    // header, whose size is one read.
    read_bytes(reading.decoding.bytes, file, sizeof file);
    reading.at = sizeof file;
    layout->file_size = le32(file + 2);
    layout->pixels_at = le32(file + 10);
    uint32_t header_size = le32(file + BMP_FILE_HEADER_SIZE);
    uint8_t info[LARGEST_INFO_HEADER] = {};
    if (take_header(reading, info + 4, header_size - 4, *layout) != 0) return -1;
    bool core = header_size == BMP_CORE_HEADER_SIZE;
    bool os2 = header_size == BMP_OS2_SHORT_HEADER_SIZE || header_size == BMP_OS2_HEADER_SIZE;
    int64_t width = core ? int64_t(le16(info + 4)) : int64_t(int32_t(le32(info + 4)));
    int64_t height = core ? int64_t(le16(info + 6)) : int64_t(int32_t(le32(info + 8)));
    layout->bits = int32_t(le16(info + (core ? 10 : 14)));
    layout->compression = core ? BI_RGB : le32(info + 16);
    uint32_t colours_used = core ? 0 : le32(info + 32);
    if (!encoding_read(layout->bits, layout->compression, os2)) {
        error.value = layout->bits;
        error.limit = layout->compression;
        return fail(error, PictureErrorCode::BMP_UNSUPPORTED);
    }
    layout->top_down = height < 0;
    layout->rows = height < 0 ? -height : height;
    // Run-length pictures are drawn anywhere by their deltas, and bottom-up
    // ones come last row first: both are held whole. A top-down one goes
    // through a row at a time, at any height.
    bool whole = !layout->top_down || layout->compression == BI_RLE8 || layout->compression == BI_RLE4 ||
                 layout->rows > INT32_MAX;
    if (whole && check_whole_size(PictureErrorCode::BMP_TOO_LARGE, width, layout->rows, error) != 0) return -1;
    if (!whole && check_whole_size(PictureErrorCode::BMP_TOO_WIDE, width, 1, error) != 0) {
        error.height = layout->rows;
        return -1;
    }
    layout->width = int32_t(width);
    layout->stride = (width * layout->bits + 31) / 32 * 4;
    if (layout->bits > 8 && layout->bits != 24 && read_masks(reading, header_size, info, layout) != 0) return -1;
    int64_t entries = layout->bits > 8 ? 0 : colours_used != 0 ? colours_used : int64_t(1) << layout->bits;
    int64_t entry_size = core ? 3 : 4;
    int64_t headers_end = reading.at + entries * entry_size;
    if (layout->pixels_at < headers_end) {
        error.value = layout->pixels_at;
        error.limit = headers_end;
        return fail(error, PictureErrorCode::BMP_OFFSET_BACKWARDS);
    }
    for (auto& colour : layout->palette) colour[ALPHA] = uint8_t(BYTE_MAXVAL);
    for (int64_t i = 0; i < std::min<int64_t>(entries, PALETTE_SIZE); ++i) {
        uint8_t entry[4];
        if (take_header(reading, entry, size_t(entry_size), *layout) != 0) return -1;
        layout->palette[i][RED] = entry[2];
        layout->palette[i][GREEN] = entry[1];
        layout->palette[i][BLUE] = entry[0];
    }
    return skip_to(reading, layout->pixels_at) ? 0 : fail_cut(reading, layout->pixels_at, PictureErrorCode::BMP_HEADER_SHORT);
}

// A channel's bits widened to 8 by repeating them below themselves (5 bits
// abcde give abcdeabc), as 16-bit pixels are widened to 24 by ffmpeg and by
// browsers; a wider channel keeps its highest 8.
uint8_t channel_byte(const Channel& channel, uint32_t pixel) {
    if (channel.bits == 0) return channel.absent;
    uint32_t value = (pixel & channel.mask) >> channel.shift;
    uint64_t wide = value;
    int32_t have = channel.bits;
    for (; have < 8; have += channel.bits) wide = wide << channel.bits | value;
    return uint8_t(wide >> (have - 8));
}

// An uncompressed row as RGBA.
void row_to_rgba(const BmpLayout& layout, const uint8_t* row, uint8_t* rgba) {
    int32_t bits = layout.bits;
    for (int32_t x = 0; x < layout.width; ++x, rgba += CHANNELS) {
        if (bits <= 8) {
            size_t bit = size_t(x) * size_t(bits);
            uint32_t index = uint32_t(row[bit / 8] >> (8 - bits - int32_t(bit % 8))) & ((1u << bits) - 1);
            std::memcpy(rgba, layout.palette[index], CHANNELS);
        } else if (bits == 24) {
            const uint8_t* p = row + 3 * size_t(x);
            rgba[RED] = p[2];
            rgba[GREEN] = p[1];
            rgba[BLUE] = p[0];
            rgba[ALPHA] = uint8_t(BYTE_MAXVAL);
        } else {
            uint32_t pixel = bits == 16 ? le16(row + 2 * size_t(x)) : le32(row + 4 * size_t(x));
            for (int32_t c = RED; c < CHANNELS; ++c) rgba[c] = channel_byte(layout.channels[c], pixel);
        }
    }
}

void give_row(Decoding& decoding, const uint8_t* rgba, int32_t width) {
    samples_to_grey(rgba, width, CHANNELS, false, BYTE_MAXVAL, decoding.background, decoding.scratch.row.data());
    decoding.sink.row(decoding.sink.context, decoding.scratch.row.data());
}

int32_t out_of_memory(const BmpLayout& layout, PictureError& error) {
    error.width = layout.width;
    error.height = layout.rows;
    return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
}

// Uncompressed pixels: a top-down picture a row at a time, a bottom-up one
// read whole first.
int32_t read_uncompressed(BmpReading& reading, const BmpLayout& layout, std::vector<uint8_t>& rgba) {
    Decoding& decoding = reading.decoding;
    PictureError& error = decoding.error;
    auto stride = size_t(layout.stride);
    int64_t total = layout.stride * layout.rows;
    int64_t begun = reading.at;
    std::vector<uint8_t>& whole = decoding.scratch.raw;
    // Held in steps that double, so that a file cut short of the size it
    // states takes memory for the bytes it has, not for that size.
    for (size_t have = 0; !layout.top_down && have < size_t(total);) {
        size_t step = std::min(size_t(total) - have, std::max(have, READ_BUFFER_SIZE));
        if (!fit_size(whole, have + step)) return out_of_memory(layout, error);
        size_t got = read_bytes(decoding.bytes, whole.data() + have, step);
        reading.at += int64_t(got);
        have += got;
        if (got < step) {
            error.done = int64_t(have);
            error.total = total;
            return fail_short(decoding.bytes, error, PictureErrorCode::BMP_PIXELS_SHORT);
        }
    }
    if (begin_picture(decoding, layout.width, int32_t(layout.rows)) != 0) return -1;
    for (int64_t y = 0; y < layout.rows; ++y) {
        const uint8_t* row = nullptr;
        if (!layout.top_down) {
            row = whole.data() + size_t(layout.rows - 1 - y) * stride;
        } else {
            size_t got = 0;
            row = take_bytes(decoding.bytes, stride, &got);
            reading.at += int64_t(got);
            if (!row) {
                error.total = layout.stride;
                return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_ROW);
            }
            if (got < stride) {
                error.done = reading.at - begun;
                error.total = total;
                return fail_short(decoding.bytes, error, PictureErrorCode::BMP_PIXELS_SHORT);
            }
        }
        row_to_rgba(layout, row, rgba.data());
        give_row(decoding, rgba.data(), layout.width);
    }
    return 1;
}

// Run-length pixels, drawn as RGBA on the rows as stored: pixels that its
// deltas and line ends pass over are left transparent, showing the
// background, as browsers show them. Rows are only ever drawn on from the
// first stored on, so that they are held as the drawing reaches them, and
// those it never reaches are transparent without being held. A run or a
// move past the picture's edge is damage.
struct RunLengths {
    BmpReading& reading;
    const BmpLayout& layout;
    std::vector<uint8_t>& rows_drawn;  // the stored rows reached, in their order
    size_t row_bytes;
    int64_t x = 0;
    int64_t y = 0;  // the stored row
    int64_t code_at = 0;  // the code being drawn, counted from the data's first byte
};

int32_t next_code_byte(RunLengths& runs) {
    int32_t c = read_byte(runs.reading.decoding.bytes);
    if (c >= 0) {
        ++runs.reading.at;
        return c;
    }
    PictureError& error = runs.reading.decoding.error;
    error.done = runs.reading.at - runs.layout.pixels_at;
    return fail_short(runs.reading.decoding.bytes, error, PictureErrorCode::BMP_RLE_SHORT);
}

int32_t outside(RunLengths& runs) {
    PictureError& error = runs.reading.decoding.error;
    error.done = runs.code_at;
    error.width = runs.layout.width;
    error.height = runs.layout.rows;
    return fail(error, PictureErrorCode::BMP_RLE_OUTSIDE);
}

// Room for count pixels from x on, the row held: 0, or -1 when they reach
// past the row or memory runs out. Rows newly held are transparent.
int32_t make_room(RunLengths& runs, int64_t count) {
    if (runs.y >= runs.layout.rows || runs.x + count > runs.layout.width) return outside(runs);
    size_t reached = (size_t(runs.y) + 1) * runs.row_bytes;
    if (runs.rows_drawn.size() < reached && !fit_size(runs.rows_drawn, reached))
        return out_of_memory(runs.layout, runs.reading.decoding.error);
    return 0;
}

void put_index(RunLengths& runs, uint32_t index) {
    std::memcpy(runs.rows_drawn.data() + size_t(runs.y) * runs.row_bytes + size_t(runs.x) * CHANNELS,
                runs.layout.palette[index], CHANNELS);
    ++runs.x;
}

// A byte's indices, the high half first at 4 bits.
void put_pair(RunLengths& runs, uint32_t byte, int64_t i) {
    put_index(runs, runs.layout.bits == 8 ? byte : i % 2 == 0 ? byte >> 4 : byte & 15);
}

// Draws codes to the end-of-bitmap mark: 0, or -1.
int32_t draw_runs(RunLengths& runs) {
    const bool four = runs.layout.bits == 4;
    for (;;) {
        runs.code_at = runs.reading.at - runs.layout.pixels_at;
        int32_t count = next_code_byte(runs);
        int32_t value = count < 0 ? -1 : next_code_byte(runs);
        if (value < 0) return -1;
        if (count > 0) {
            if (make_room(runs, count) != 0) return -1;
            for (int64_t i = 0; i < count; ++i) put_pair(runs, uint32_t(value), i);
        } else if (value == 0) {
            if (runs.y >= runs.layout.rows) return outside(runs);
            runs.x = 0;
            ++runs.y;
        } else if (value == 1) {
            return 0;
        } else if (value == 2) {
            int32_t dx = next_code_byte(runs);
            int32_t dy = dx < 0 ? -1 : next_code_byte(runs);
            if (dy < 0) return -1;
            runs.x += dx;
            runs.y += dy;
            if (runs.x > runs.layout.width || runs.y > runs.layout.rows) return outside(runs);
        } else {
            // An absolute run of value pixels, its bytes padded to a 16-bit word.
            if (make_room(runs, value) != 0) return -1;
            int64_t bytes = four ? (value + 1) / 2 : value;
            int32_t byte = 0;
            for (int64_t i = 0; i < value; ++i) {
                if (!four || i % 2 == 0) byte = next_code_byte(runs);
                if (byte < 0) return -1;
                put_pair(runs, uint32_t(byte), i);
            }
            if (bytes % 2 != 0 && next_code_byte(runs) < 0) return -1;
        }
    }
}

// blank: a transparent row, for the rows not reached.
int32_t read_run_lengths(BmpReading& reading, const BmpLayout& layout, const std::vector<uint8_t>& blank) {
    Decoding& decoding = reading.decoding;
    std::vector<uint8_t>& drawn = decoding.scratch.raw;
    drawn.clear();
    RunLengths runs{reading, layout, drawn, size_t(layout.width) * CHANNELS};
    if (draw_runs(runs) != 0 || begin_picture(decoding, layout.width, int32_t(layout.rows)) != 0) return -1;
    for (int64_t y = 0; y < layout.rows; ++y) {
        auto stored = size_t(layout.top_down ? y : layout.rows - 1 - y);
        bool reached = (stored + 1) * runs.row_bytes <= drawn.size();
        give_row(decoding, reached ? drawn.data() + stored * runs.row_bytes : blank.data(), layout.width);
    }
    return 1;
}

}  // namespace

int32_t decode_bmp(Decoding& decoding) {
    BmpReading reading{decoding};
    BmpLayout layout{};
    if (read_headers(reading, &layout) != 0) return -1;
    // A row as RGBA: an uncompressed row converted, or a run-length
    // picture's row that its data does not reach, transparent.
    std::vector<uint8_t> row;
    if (!fit_size(row, size_t(layout.width) * CHANNELS)) return out_of_memory(layout, decoding.error);
    bool run_lengths = layout.compression == BI_RLE8 || layout.compression == BI_RLE4;
    int32_t result = run_lengths ? read_run_lengths(reading, layout, row) : read_uncompressed(reading, layout, row);
    // What the file's size still counts behind the pixels belongs to the
    // picture; a size short of them, or 0, as some writers leave it, counts
    // nothing more, and a file that ends before it has lost nothing read.
    if (result > 0) skip_to(reading, layout.file_size);
    return result;
}

}  // namespace pictures
