// A picture's size read from its header, one measuring function per kind,
// over the bytes the caller has already read of it: nothing is decoded.
#include "measure.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "fileio/printable.h"
#include "signatures.h"

namespace pictures {

namespace {

// A width and height as a header gives them; measure functions leave them
// 0 where it does not.
struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The bytes of a header: multi-byte numbers read in either order, and
// nothing read past the end.
struct Header {
    const uint8_t* bytes;
    size_t size;
    bool big_endian;
};

bool has(const Header& h, size_t at, size_t count) { return at <= h.size && count <= h.size - at; }

uint32_t number_at(const Header& h, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t byte = h.big_endian ? i : count - 1 - i;
        value = value << 8 | h.bytes[at + byte];
    }
    return value;
}

uint32_t u16(const Header& h, size_t at) { return number_at(h, at, 2); }
uint32_t u24(const Header& h, size_t at) { return number_at(h, at, 3); }
uint32_t u32(const Header& h, size_t at) { return number_at(h, at, 4); }

bool marked(const Header& h, size_t at, std::string_view mark) {
    return has(h, at, mark.size()) && std::memcmp(h.bytes + at, mark.data(), mark.size()) == 0;
}

// PNG: the header chunk, first behind the signature.
PictureSize measure_png(const Header& h) {
    constexpr size_t CHUNK_TYPE = 12;
    constexpr size_t WIDTH = 16;
    if (!marked(h, CHUNK_TYPE, "IHDR") || !has(h, WIDTH, 8)) return {};
    return {u32(h, WIDTH), u32(h, WIDTH + 4)};
}

// GIF: the logical screen, on which its frames are composed.
PictureSize measure_gif(const Header& h) {
    constexpr size_t SCREEN = 6;
    if (!has(h, SCREEN, 4)) return {};
    return {u16(h, SCREEN), u16(h, SCREEN + 2)};
}

// netpbm: the width and height behind the magic number, white space and
// comments ('#' to the end of the line) around them.
PictureSize measure_netpbm(const Header& h) {
    auto is_filler = [](uint8_t c) { return c == '#' || (c != '\0' && std::strchr(" \t\n\v\f\r", c)); };
    size_t at = 2;
    int64_t sides[2] = {};
    for (int64_t& side : sides) {
        while (at < h.size && is_filler(h.bytes[at])) {
            if (h.bytes[at] == '#')
                while (at < h.size && h.bytes[at] != '\n' && h.bytes[at] != '\r') ++at;
            else
                ++at;
        }
        size_t digits = at;
        while (at < h.size && h.bytes[at] >= '0' && h.bytes[at] <= '9' && side <= NETPBM_MAX_SIDE)
            side = side * 10 + (h.bytes[at++] - '0');
        // A number cut off by the end of the bytes is not known, nor one
        // the decoder refuses.
        if (at == digits || at == h.size || side > NETPBM_MAX_SIDE) return {};
    }
    return {sides[0], sides[1]};
}

// A TIFF's byte order at base, where its header starts (a JPEG's Exif
// holds one): true, with h's order set, for a classic TIFF's.
bool tiff_order(Header* h, size_t base) {
    if (!has(*h, base, 8)) return false;
    if (marked(*h, base, {"II*\0", 4})) h->big_endian = false;
    else if (marked(*h, base, {"MM\0*", 4})) h->big_endian = true;
    else return false;
    return true;
}

// The value of tag in the first image file directory of the TIFF whose
// header starts at base, a SHORT or a LONG: true with *value, or false.
bool tiff_tag(Header h, size_t base, uint32_t tag, uint32_t* value) {
    constexpr uint32_t SHORT = 3;
    constexpr uint32_t LONG = 4;
    constexpr size_t ENTRY_SIZE = 12;
    if (!tiff_order(&h, base)) return false;
    size_t directory = base + u32(h, base + 4);
    if (directory < base || !has(h, directory, 2)) return false;
    uint32_t entries = u16(h, directory);
    for (uint32_t i = 0; i < entries; ++i) {
        size_t entry = directory + 2 + i * ENTRY_SIZE;
        if (!has(h, entry, ENTRY_SIZE)) return false;
        if (u16(h, entry) != tag) continue;
        uint32_t type = u16(h, entry + 2);
        if ((type != SHORT && type != LONG) || u32(h, entry + 4) != 1) return false;
        // The value lies in the entry, from its first byte, in the file's order.
        *value = type == SHORT ? u16(h, entry + 8) : u32(h, entry + 8);
        return true;
    }
    return false;
}

// TIFF: its first page's ImageWidth and ImageLength.
PictureSize measure_tiff(const Header& h) {
    constexpr uint32_t IMAGE_WIDTH = 256;
    constexpr uint32_t IMAGE_LENGTH = 257;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!tiff_tag(h, 0, IMAGE_WIDTH, &width) || !tiff_tag(h, 0, IMAGE_LENGTH, &height)) return {};
    return {width, height};
}

// JPEG: the frame header (any SOFn) behind the segments ahead of it, APPn
// and tables, turned as an Exif orientation among them says.
PictureSize measure_jpeg(const Header& in) {
    const Header h{in.bytes, in.size, true};
    constexpr uint8_t APP1 = 0xe1;
    constexpr uint32_t ORIENTATION = 0x112;
    // Orientations 5 to 8 turn the picture a quarter: its sides swap.
    constexpr uint32_t FIRST_TURNED = 5;
    constexpr uint32_t LAST_ORIENTATION = 8;
    constexpr std::string_view EXIF{"Exif\0\0", 6};
    bool turned = false;
    size_t at = 2;
    for (;;) {
        if (!has(h, at, 1) || h.bytes[at] != 0xff) return {};
        while (has(h, at, 1) && h.bytes[at] == 0xff) ++at;  // a marker, behind any fill bytes
        if (!has(h, at, 3)) return {};
        uint8_t marker = h.bytes[at++];
        // Markers that stand alone: restarts, TEM.
        if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) continue;
        uint32_t length = u16(h, at);
        bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (!has(h, at, 7)) return {};
            int64_t height = u16(h, at + 3);
            int64_t width = u16(h, at + 5);
            return turned ? PictureSize{height, width} : PictureSize{width, height};
        }
        if (marker == 0xd9 || marker == 0xda || length < 2) return {};  // no frame header ahead of the data
        uint32_t orientation = 0;
        if (marker == APP1 && marked(h, at + 2, EXIF) && has(h, at, length) &&
            tiff_tag(Header{h.bytes, at + length, h.big_endian}, at + 2 + EXIF.size(), ORIENTATION, &orientation))
            turned = orientation >= FIRST_TURNED && orientation <= LAST_ORIENTATION;
        at += length;
    }
}

// WebP: a lossy picture's frame header (VP8), a lossless one's (VP8L) or
// the canvas of the extended format (VP8X), which animations take.
PictureSize measure_webp(const Header& h) {
    constexpr size_t CHUNK = 12;
    constexpr size_t DATA = CHUNK + 8;
    if (!marked(h, 8, "WEBP")) return {};
    if (marked(h, CHUNK, "VP8 ")) {
        // A key frame's tag (3 bytes), its start code, then 14-bit sides.
        if (!marked(h, DATA + 3, "\x9d\x01\x2a") || !has(h, DATA + 6, 4)) return {};
        return {u16(h, DATA + 6) & 0x3fff, u16(h, DATA + 8) & 0x3fff};
    }
    if (marked(h, CHUNK, "VP8L")) {
        // Its signature byte, then the sides less one, 14 bits each.
        if (!has(h, DATA, 5) || h.bytes[DATA] != 0x2f) return {};
        uint32_t bits = u32(h, DATA + 1);
        return {(bits & 0x3fff) + 1, (bits >> 14 & 0x3fff) + 1};
    }
    // Flags and reserved (4 bytes), then the canvas's sides less one, 24
    // bits each.
    if (!marked(h, CHUNK, "VP8X") || !has(h, DATA + 4, 6)) return {};
    return {int64_t(u24(h, DATA + 4)) + 1, int64_t(u24(h, DATA + 7)) + 1};
}

// BMP: the info header's sides, of each of its sizes; a negative height is
// a picture stored top-down.
PictureSize measure_bmp(const Header& h) {
    if (!has(h, BMP_FILE_HEADER_SIZE, 4)) return {};
    uint32_t header_size = u32(h, BMP_FILE_HEADER_SIZE);
    size_t sides = BMP_FILE_HEADER_SIZE + 4;
    if (header_size == BMP_CORE_HEADER_SIZE) {
        if (!has(h, sides, 4)) return {};
        return {u16(h, sides), u16(h, sides + 2)};
    }
    if (!has(h, sides, 8)) return {};
    int64_t width = int32_t(u32(h, sides));
    int64_t height = int32_t(u32(h, sides + 4));
    return {width, height < 0 ? -height : height};
}

// The measuring function of each kind.
struct Measure {
    SourceKind kind;
    PictureSize (*measure)(const Header& h);
};
constexpr Measure MEASURES[] = {
    {SourceKind::PNG, measure_png},   {SourceKind::GIF, measure_gif},   {SourceKind::NETPBM, measure_netpbm},
    {SourceKind::BMP, measure_bmp},   {SourceKind::JPEG, measure_jpeg},
    {SourceKind::TIFF, measure_tiff}, {SourceKind::WEBP, measure_webp},
};
static_assert(std::size(MEASURES) == size_t(SourceKind::WEBP) + 1);

}  // namespace

std::string describe_size(SourceKind kind, const uint8_t* head, size_t size) {
    // Multi-byte numbers are little-endian but where a kind says otherwise.
    const Header header{head, size, kind == SourceKind::PNG};
    for (const Measure& measure : MEASURES) {
        if (measure.kind != kind) continue;
        PictureSize sides = measure.measure(header);
        if (sides.width < 1 || sides.height < 1) return std::string();
        return fileio::format_text(", %lld × %lld", static_cast<long long>(sides.width),
                                   static_cast<long long>(sides.height));
    }
    return std::string();
}

}  // namespace pictures
