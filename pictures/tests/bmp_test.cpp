// Reading BMPs: the kinds ffmpeg writes, read as ffmpeg's own decode of
// them to PPM reads; the kinds no tool at hand writes (OS/2's headers, 4-bit,
// top-down, run-length encoded, V4 and V5 bit fields with alpha), written
// here from a known picture and read as that picture's PPM or PNG reads;
// BMPs in a stream; damaged and cut ones refused in words with the amounts.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <csetjmp>
#include <csignal>
#include <string>
#include <vector>

#include <png.h>

#include "picture_reading.h"
#include "pictures/pictures.h"
#include "test_support.h"

namespace {

using Rgba = std::array<uint8_t, 4>;

// Compression values of the info header.
constexpr uint32_t RGB = 0;
constexpr uint32_t RLE8 = 1;
constexpr uint32_t RLE4 = 2;
constexpr uint32_t BITFIELDS = 3;
constexpr uint32_t ALPHABITFIELDS = 6;

// The background transparent pixels are read over.
constexpr uint8_t BACKGROUND = 170;

// A known picture, top row first: its colours, and for a palette picture
// the indices and the table they point into. Alpha 0 marks the pixels that
// run-length data passes over.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;
    std::vector<uint8_t> indices;
    std::vector<Rgba> palette;
};

// Channels that 4 bits keep exactly: multiples of 17.
uint8_t nibble_level(int v) { return uint8_t(v % 16 * 17); }

Picture indexed_picture(int width, int height, int colours) {
    Picture picture{width, height, {}, {}, {}};
    for (int i = 0; i < colours; ++i)
        picture.palette.push_back({uint8_t(i * 53 % 256), uint8_t(i * 97 % 256), uint8_t(255 - i * 29 % 256), 255});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto index = uint8_t((x * 3 + y * 5 + x * y) % colours);
            picture.indices.push_back(index);
            picture.pixels.push_back(picture.palette[index]);
        }
    return picture;
}

Picture direct_picture(int width, int height, bool alpha) {
    Picture picture{width, height, {}, {}, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back({nibble_level(x * 5 + y), nibble_level(x + y * 7), nibble_level(x * y + 3),
                                      alpha ? nibble_level(x * 3 + y * 11) : uint8_t(255)});
    return picture;
}

// A picture of runs, distinct stretches, alternating pairs and transparent
// parts: a row's head, middle and tail, whole rows, and the rows at the top,
// which run-length data leaves with its end-of-bitmap mark.
Picture run_picture() {
    Picture picture = indexed_picture(29, 9, 16);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            size_t i = size_t(y * picture.width + x);
            int index = x < 12 ? (x / 4 * 3 + y) % 16 : x < 19 ? (x * 7 + y) % 16 : x % 2 != 0 ? 3 : 9;
            bool transparent = y == 0 || y == 6 || (y == 1 && x >= 20) || (y == 2 && x < 22) ||
                               (y == 4 && x >= 5 && x < 10) || (y == 8 && x < 3);
            picture.indices[i] = uint8_t(index);
            picture.pixels[i] = picture.palette[size_t(index)];
            if (transparent) picture.pixels[i][3] = 0;
        }
    return picture;
}

void put16(std::string& out, uint32_t value) {
    out += char(value & 255);
    out += char(value >> 8 & 255);
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// How a BMP is written.
struct Shape {
    uint32_t header_size = 40;
    int bits = 24;
    uint32_t compression = RGB;
    bool top_down = false;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha, for bit fields
    uint32_t colours_used = 0;        // 0: the whole table
    uint32_t gap = 0;                 // bytes between the table and the pixels
    uint32_t trailing = 0;            // bytes behind the pixels that the file's size counts
};

// Run-length data of a palette picture, with every escape: runs, absolute
// stretches (padded to a word), alternating pairs at 4 bits, deltas along a
// row and down to the next, line ends and the end of the bitmap, before its
// last rows where they are transparent.
std::string run_lengths(const Picture& p, int bits, bool top_down) {
    std::string out;
    auto at = [&](int x, int s) { return size_t((top_down ? s : p.height - 1 - s) * p.width + x); };
    auto opaque = [&](int x, int s) { return p.pixels[at(x, s)][3] != 0; };
    auto index = [&](int x, int s) { return p.indices[at(x, s)]; };
    auto leading_transparent = [&](int s) {
        int x = 0;
        while (x < p.width && !opaque(x, s)) ++x;
        return x;
    };
    auto rest_transparent = [&](int x, int s) {
        for (; s < p.height; ++s, x = 0)
            for (; x < p.width; ++x)
                if (opaque(x, s)) return false;
        return true;
    };
    int x = 0;
    for (int s = 0; s < p.height;) {
        if (rest_transparent(x, s)) break;
        if (x == p.width) {
            out += std::string{0, 0};
            x = 0;
            ++s;
            continue;
        }
        if (!opaque(x, s)) {
            int run = 0;
            while (x + run < p.width && !opaque(x + run, s)) ++run;
            int lead = s + 1 < p.height ? leading_transparent(s + 1) : 0;
            if (x + run < p.width) {
                out += std::string{0, 2, char(run), 0};
                x += run;
            } else if (lead >= x && lead < p.width) {
                out += std::string{0, 2, char(lead - x), 1};
                x = lead;
                ++s;
            } else {
                x = p.width;
            }
            continue;
        }
        int end = x;
        while (end < p.width && opaque(end, s)) ++end;
        auto run_at = [&](int at) {
            int k = 1;
            while (at + k < end && index(at + k, s) == index(at + (bits == 4 ? k % 2 : 0), s)) ++k;
            return k;
        };
        while (x < end) {
            int k = run_at(x);
            if (k >= 3 || end - x < 3) {
                uint8_t value = bits == 8 ? index(x, s) : uint8_t(index(x, s) << 4 | (k > 1 ? index(x + 1, s) : 0));
                out += std::string{char(k), char(value)};
                x += k;
                continue;
            }
            int n = 3;
            while (x + n < end && run_at(x + n) < 3) ++n;
            std::string data;
            for (int i = 0; i < n; ++i) {
                if (bits == 8)
                    data += char(index(x + i, s));
                else if (i % 2 == 0)
                    data += char(index(x + i, s) << 4);
                else
                    data.back() = char(data.back() | index(x + i, s));
            }
            if (data.size() % 2 != 0) data += '\0';
            out += std::string{0, char(n)} + data;
            x += n;
        }
    }
    return out + std::string{0, 1};
}

// A channel byte into a mask's bits, from its highest.
uint32_t into_mask(uint8_t byte, uint32_t mask) {
    if (mask == 0) return 0;
    return uint32_t(byte >> (8 - std::popcount(mask))) << std::countr_zero(mask);
}

std::string uncompressed_rows(const Picture& p, const Shape& shape) {
    std::string out;
    size_t stride = (size_t(p.width) * size_t(shape.bits) + 31) / 32 * 4;
    for (int s = 0; s < p.height; ++s) {
        int y = shape.top_down ? s : p.height - 1 - s;
        std::string row;
        for (int x = 0; x < p.width; ++x) {
            size_t i = size_t(y * p.width + x);
            const Rgba& c = p.pixels[i];
            if (shape.bits <= 8) {
                size_t bit = size_t(x) * size_t(shape.bits);
                if (bit % 8 == 0) row += '\0';
                row.back() = char(row.back() | p.indices[i] << (8 - shape.bits - int(bit % 8)));
            } else if (shape.bits == 24) {
                row += std::string{char(c[2]), char(c[1]), char(c[0])};
            } else if (shape.compression == RGB) {
                // The fourth byte of a pixel without masks is no alpha.
                row += std::string{char(c[2]), char(c[1]), char(c[0]), char(0x5a)};
            } else {
                uint32_t pixel = 0;
                for (size_t k = 0; k < 4; ++k) pixel |= into_mask(c[k], shape.masks[k]);
                (shape.bits == 16 ? put16 : put32)(row, pixel);
            }
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

std::string write_bmp(const Picture& p, const Shape& shape) {
    std::string info;
    bool core = shape.header_size == 12;
    put32(info, shape.header_size);
    if (core) {
        put16(info, uint32_t(p.width));
        put16(info, uint32_t(p.height));
    } else {
        put32(info, uint32_t(p.width));
        put32(info, uint32_t(shape.top_down ? -p.height : p.height));
    }
    put16(info, 1);
    put16(info, uint32_t(shape.bits));
    if (shape.header_size > 16) {
        put32(info, shape.compression);
        put32(info, 0);
        put32(info, 2835);
        put32(info, 2835);
        put32(info, shape.colours_used);
        put32(info, 0);
    }
    bool fields = shape.compression == BITFIELDS || shape.compression == ALPHABITFIELDS;
    size_t masks = shape.compression == ALPHABITFIELDS ? 4 : 3;
    if (shape.header_size > 40) {
        for (uint32_t mask : shape.masks) put32(info, mask);
        info.resize(shape.header_size, '\0');
    } else if (fields) {
        for (size_t k = 0; k < masks; ++k) put32(info, shape.masks[k]);
    }
    if (!core && shape.header_size <= 40) info.resize(shape.header_size + (fields ? 4 * masks : 0), '\0');
    std::string table;
    size_t entries = shape.bits > 8 ? 0 : shape.colours_used != 0 ? shape.colours_used : size_t(1) << shape.bits;
    for (size_t i = 0; i < entries; ++i) {
        Rgba c = i < p.palette.size() ? p.palette[i] : Rgba{};
        table += std::string{char(c[2]), char(c[1]), char(c[0])};
        if (!core) table += '\0';
    }
    std::string pixels = shape.compression == RLE8 || shape.compression == RLE4 ? run_lengths(p, shape.bits, shape.top_down)
                                                                              : uncompressed_rows(p, shape);
    size_t pixels_at = 14 + info.size() + table.size() + shape.gap;
    size_t file_size = pixels_at + pixels.size() + shape.trailing;
    std::string out = "BM";
    put32(out, uint32_t(file_size));
    put32(out, 0);
    put32(out, uint32_t(pixels_at));
    return out + info + table + std::string(shape.gap, '\x77') + pixels + std::string(shape.trailing, '\x88');
}

void append_written(png_structp png, png_bytep bytes, size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(bytes), size);
}

// The picture as a PPM where it is opaque, else as an RGBA PNG: what the
// BMP is read against.
std::string reference_of(const Picture& p) {
    bool opaque = std::all_of(p.pixels.begin(), p.pixels.end(), [](const Rgba& c) { return c[3] == 255; });
    std::string out;
    if (opaque) {
        out = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
        for (const Rgba& c : p.pixels) out += std::string{char(c[0]), char(c[1]), char(c[2])};
        return out;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_written, nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(p.pixels.data() + size_t(y) * size_t(p.width)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct BmpFiles : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = make_temp_directory();
        ASSERT_FALSE(dir.empty());
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override { remove_tree(dir); }
    Read read_bytes(const std::string& bytes) const { return read_file_and_pipe(dir + "/in.bmp", bytes, BACKGROUND); }
    Read read_reference(const Picture& picture) const {
        write_file(dir + "/reference", reference_of(picture));
        return read_path(dir + "/reference", BACKGROUND);
    }
};

void expect_same(const Read& read, const Read& reference) {
    ASSERT_EQ(read.last, 0) << read.reason;
    ASSERT_EQ(reference.last, 0) << reference.reason;
    ASSERT_EQ(read.pictures.size(), 1u);
    EXPECT_EQ(read.widths, reference.widths);
    EXPECT_EQ(read.heights, reference.heights);
    EXPECT_EQ(read.pictures, reference.pictures);
}

// Every kind ffmpeg's encoder writes (bottom-up, with 1, 8, 16, 24 and 32
// bits, palettes and 16-bit masks), at a width that pads its rows, reads
// exactly as ffmpeg's own decode of it to 8-bit RGB: both widen 5- and 6-bit
// channels by repeating their bits, and the rest are the same bytes. Not
// rgb444le: ffmpeg widens 4 bits by shifting alone (15 becomes 240, not
// white); the 4-bit masks are read against their picture below.
TEST_F(BmpFiles, WhatFfmpegWritesReadsAsItsDecodeToPpm) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    for (const char* format : {"bgr24", "bgra", "rgb565le", "rgb555le", "pal8", "rgb4_byte", "gray", "monob"}) {
        SCOPED_TRACE(format);
        std::string bmp = dir + "/" + format + ".bmp";
        std::string ppm = dir + "/" + format + ".ppm";
        RunResult made = run_program("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48",
                                                "-vf", std::string("scale=37:23,format=") + format, "-frames:v", "1", bmp});
        ASSERT_EQ(made.status, 0) << made.err;
        RunResult decoded = run_program("ffmpeg", {"-y", "-loglevel", "error", "-i", bmp, "-pix_fmt", "rgb24", ppm});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        expect_same(read_bytes(read_file(bmp)), read_path(ppm, BACKGROUND));
    }
}

struct Variant {
    const char* name;
    Picture picture;
    Shape shape;
};

// Each header, depth, order and compression, read as the picture it was
// written from; alpha composited over the background as a PNG's is, and
// pixels that run-length data passes over showing it.
TEST_F(BmpFiles, EveryHeaderDepthAndCompressionReadsAsItsPicture) {
    const std::array<uint32_t, 4> argb_4444{0x0f00, 0x00f0, 0x000f, 0xf000};
    const std::array<uint32_t, 4> rgba_8888{0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff};
    const Variant variants[] = {
        {"OS/2 core, 24 bits", direct_picture(13, 7, false), {.header_size = 12}},
        {"OS/2 core, 8 bits", indexed_picture(13, 7, 256), {.header_size = 12, .bits = 8}},
        {"OS/2 core, 1 bit", indexed_picture(13, 7, 2), {.header_size = 12, .bits = 1}},
        {"OS/2 2.x short, 24 bits", direct_picture(13, 7, false), {.header_size = 16}},
        {"OS/2 2.x, 4 bits", indexed_picture(13, 7, 16), {.header_size = 64, .bits = 4}},
        {"4 bits", indexed_picture(13, 7, 16), {.bits = 4}},
        {"4 bits top-down", indexed_picture(13, 7, 16), {.bits = 4, .top_down = true}},
        {"1 bit top-down", indexed_picture(13, 7, 2), {.bits = 1, .top_down = true}},
        {"8 bits, a table of 5 and a gap", indexed_picture(13, 7, 5), {.bits = 8, .colours_used = 5, .gap = 9}},
        {"24 bits top-down", direct_picture(13, 7, false), {.top_down = true}},
        {"32 bits, no masks", direct_picture(13, 7, false), {.bits = 32}},
        {"32 bits top-down, no masks", direct_picture(13, 7, false), {.bits = 32, .top_down = true}},
        {"RLE8", run_picture(), {.bits = 8, .compression = RLE8}},
        {"RLE4", run_picture(), {.bits = 4, .compression = RLE4}},
        {"RLE8 top-down", run_picture(), {.bits = 8, .compression = RLE8, .top_down = true}},
        {"16 bits, 4444 masks behind the header", direct_picture(13, 7, true),
         {.bits = 16, .compression = ALPHABITFIELDS, .masks = argb_4444}},
        {"16 bits, 444 masks in a 52-byte header", direct_picture(13, 7, false),
         {.header_size = 52, .bits = 16, .compression = BITFIELDS, .masks = {0x0f00, 0x00f0, 0x000f, 0}}},
        {"V4, 32 bits with alpha", direct_picture(13, 7, true),
         {.header_size = 108, .bits = 32, .compression = BITFIELDS, .masks = rgba_8888}},
        {"V5, 16 bits with alpha, top-down", direct_picture(13, 7, true),
         {.header_size = 124, .bits = 16, .compression = BITFIELDS, .top_down = true, .masks = argb_4444}},
        {"V5, 32 bits, colour profile behind the pixels", direct_picture(13, 7, true),
         {.header_size = 124, .bits = 32, .compression = BITFIELDS, .masks = rgba_8888, .trailing = 40}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        expect_same(read_bytes(write_bmp(v.picture, v.shape)), read_reference(v.picture));
    }
}

// BMPs in a stream, with other kinds: a gap before a BMP's pixels and the
// bytes its size counts behind them are passed over, so that the next
// picture is met where it begins.
TEST_F(BmpFiles, StreamGivesEachBmpAndWhatFollowsIt) {
    const Variant parts[] = {
        {"gap and profile", direct_picture(13, 7, true),
         {.header_size = 124, .bits = 32, .compression = BITFIELDS, .masks = {0xff0000, 0xff00, 0xff, 0xff000000},
          .gap = 5, .trailing = 11}},
        {"RLE4", run_picture(), {.bits = 4, .compression = RLE4}},
        {"top-down", indexed_picture(3, 2, 2), {.bits = 1, .top_down = true, .trailing = 3}},
    };
    std::string stream;
    Read expected;
    for (const Variant& v : parts) {
        stream += write_bmp(v.picture, v.shape) + reference_of(indexed_picture(2, 2, 4));
        for (const Picture& p : {v.picture, indexed_picture(2, 2, 4)}) {
            Read one = read_reference(p);
            expected.pictures.push_back(one.pictures.at(0));
        }
    }
    Read read = read_bytes(stream);
    ASSERT_EQ(read.last, 0) << read.reason;
    EXPECT_EQ(read.pictures, expected.pictures);
}

void put_at(std::string& bytes, size_t at, uint32_t value) {
    std::string word;
    put32(word, value);
    bytes.replace(at, 4, word);
}

struct Damage {
    const char* name;
    std::string bytes;
    std::string reason;
};

// Offsets in a BMP with Windows' info header.
constexpr size_t PIXELS_AT = 10;
constexpr size_t WIDTH_AT = 18;
constexpr size_t HEIGHT_AT = 22;
constexpr size_t BITS_AT = 28;
constexpr size_t COMPRESSION_AT = 30;
constexpr size_t COLOURS_AT = 46;

std::string with(std::string bytes, size_t at, uint32_t value) {
    put_at(bytes, at, value);
    return bytes;
}

// Damaged and cut BMPs are refused with what is wrong and the amounts, the
// one in a stream named by its number, before a byte of a picture held whole
// goes to the sink.
TEST_F(BmpFiles, DamagedAndCutBmpsAreRefusedWithTheAmounts) {
    const std::string grey = write_bmp(indexed_picture(13, 7, 256), {.bits = 8});  // pixels at 1078, 16 bytes a row
    const std::string rle = write_bmp(run_picture(), {.bits = 8, .compression = RLE8});
    const std::string top_down = write_bmp(direct_picture(13, 7, false), {.top_down = true});  // 40 bytes a row
    const std::string top_down_bits = write_bmp(indexed_picture(13, 7, 2), {.bits = 1, .top_down = true});
    const std::string fields = write_bmp(direct_picture(13, 7, false),
                                         {.bits = 16, .compression = BITFIELDS, .masks = {0xf00, 0xf0, 0xf, 0}});
    const std::string rle_data = rle.substr(1078);
    std::string run_too_long = rle.substr(0, 1078) + std::string{30, 1, 0, 1};
    std::string delta_too_far = rle.substr(0, 1078) + std::string{0, 2, 0, 10, 0, 1};
    std::string line_past_top = rle.substr(0, 1078);
    for (int i = 0; i < 10; ++i) line_past_top += std::string{0, 0};
    const int64_t limit = pictures::PICTURE_MAX_PIXELS;
    const Damage cases[] = {
        {"cut in the info header", grey.substr(0, 30), "BMP ends after 30 bytes, inside its headers and colour table of 1078"},
        {"cut in the colour table", grey.substr(0, 100),
         "BMP ends after 100 bytes, inside its headers and colour table of 1078"},
        {"cut before the pixels", grey.substr(0, 1077),
         "BMP ends after 1077 bytes, inside its headers and colour table of 1078"},
        {"cut in the pixels", grey.substr(0, 1078 + 100), "BMP pixels end after 100 of 112 bytes"},
        {"one byte short", grey.substr(0, grey.size() - 1), "BMP pixels end after 111 of 112 bytes"},
        {"top-down, cut", top_down.substr(0, 54 + 95), "BMP pixels end after 95 of 280 bytes"},
        {"run-length data cut", rle.substr(0, rle.size() - 1),
         "BMP run-length data ends after " + std::to_string(rle_data.size() - 1) +
             " bytes, before its end-of-bitmap mark"},
        {"a run past the row", run_too_long, "BMP run-length data at byte 0 reaches past the picture of 29 x 9"},
        {"a delta past the top", delta_too_far, "BMP run-length data at byte 0 reaches past the picture of 29 x 9"},
        {"a line end past the top", line_past_top, "BMP run-length data at byte 18 reaches past the picture of 29 x 9"},
        {"2 bits", with(grey, BITS_AT, 2), "BMP of 2 bits a pixel in compression 0, which flipbook does not read"},
        {"RLE8 at 24 bits", with(with(grey, BITS_AT, 24), COMPRESSION_AT, RLE8),
         "BMP of 24 bits a pixel in compression 1, which flipbook does not read"},
        {"JPEG inside", with(grey, COMPRESSION_AT, 4), "BMP of 8 bits a pixel in compression 4, which flipbook does not read"},
        {"masks that overlap", with(fields, 58, 0xff0),
         "BMP bit field 0xff0 is not one run of bits within the 16 of a pixel, apart from the others"},
        {"a mask in two runs", with(fields, 54, 0xf0f),
         "BMP bit field 0xf0f is not one run of bits within the 16 of a pixel, apart from the others"},
        {"a mask past the pixel", with(fields, 54, 0x1f000),
         "BMP bit field 0x1f000 is not one run of bits within the 16 of a pixel, apart from the others"},
        {"a table past the pixels", with(grey, COLOURS_AT, 257),
         "BMP pixels said to begin at byte 1078, inside its headers and colour table of 1082"},
        {"masks past the pixels", with(fields, PIXELS_AT, 65),
         "BMP pixels said to begin at byte 65, inside its headers and colour table of 66"},
        {"no width", with(grey, WIDTH_AT, 0), "picture is 0 x 7, without pixels"},
        {"no height", with(grey, HEIGHT_AT, 0), "picture is 13 x 0, without pixels"},
        {"bottom-up, one pixel too many", with(with(grey, WIDTH_AT, uint32_t(limit + 1)), HEIGHT_AT, 1),
         "BMP is " + std::to_string(limit + 1) + " x 1, more than the " + std::to_string(limit) +
             " pixels flipbook reads for one stored bottom-up or run-length encoded, which is held whole"},
        {"bottom-up, as many pixels as are read", with(with(grey, WIDTH_AT, uint32_t(limit / 2)), HEIGHT_AT, 2),
         "BMP pixels end after 112 of " + std::to_string(limit) + " bytes"},
        {"top-down, one pixel too wide", with(top_down_bits, WIDTH_AT, uint32_t(limit + 1)),
         "BMP is " + std::to_string(limit + 1) + " x 7, wider than the " + std::to_string(limit) +
             " pixels flipbook reads a row of"},
        {"top-down, as wide as is read", with(top_down_bits, WIDTH_AT, uint32_t(limit)),
         "BMP pixels end after 28 of " + std::to_string(limit / 8 * 7) + " bytes"},
        {"in a stream", reference_of(indexed_picture(2, 2, 4)) + grey.substr(0, 1100),
         "image 1: BMP pixels end after 22 of 112 bytes"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        Read read = read_bytes(c.bytes);
        EXPECT_EQ(read.last, -1);
        EXPECT_EQ(read.reason, c.reason);
        EXPECT_EQ(read.pictures.size(), c.reason.starts_with("image 1") ? 1u : 0u);
    }
}

// "BM" alone tells no BMP: an info header of a size read must follow, and
// the pixels lie behind it. Other files, a page file among them, may begin
// with those letters.
TEST_F(BmpFiles, TwoLettersAloneAreNoBmp) {
    const std::string grey = write_bmp(indexed_picture(13, 7, 2), {.bits = 1});
    for (uint32_t size : {11u, 20u, 41u, 125u}) {
        SCOPED_TRACE(size);
        std::string bytes = with(grey, 14, size);
        pictures::SourceKind kind;
        EXPECT_FALSE(pictures::tell_picture_kind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &kind));
        EXPECT_EQ(pictures::name_kind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
    }
    for (uint32_t at : {0u, 53u}) {
        std::string bytes = with(grey, PIXELS_AT, at);
        EXPECT_EQ(pictures::name_kind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
    }
    std::string bytes = with(grey, PIXELS_AT, 54);
    EXPECT_TRUE(pictures::name_kind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).starts_with("a BMP picture"));
    EXPECT_EQ(pictures::name_kind(reinterpret_cast<const uint8_t*>(bytes.data()), 17), "");
}

}  // namespace
