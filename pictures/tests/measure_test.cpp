// A picture's size read from its header, as name_kind names it: every
// header kind of each format, both byte orders, and headers that say no
// size, damaged or lying beyond the bytes given.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pictures/pictures.h"

namespace {

std::string name_of(const std::string& bytes) {
    return pictures::name_kind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string le16(uint32_t v) { return {char(v & 255), char(v >> 8 & 255)}; }
std::string be16(uint32_t v) { return {char(v >> 8 & 255), char(v & 255)}; }
std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

std::string png(uint32_t width, uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x00\x00\x00\x00", 5);
}

// A BMP's file header and an info header of header_size bytes whose first
// words are the sides, 16 bits each in the core header and 32 elsewhere.
std::string bmp(uint32_t header_size, int32_t width, int32_t height) {
    std::string sides = header_size == 12 ? le16(uint32_t(width)) + le16(uint32_t(height))
                                          : le32(uint32_t(width)) + le32(uint32_t(height));
    std::string info = le32(header_size) + sides;
    info.resize(header_size, '\0');
    return "BM" + le32(0) + le32(0) + le32(14 + header_size) + info;
}

// A classic TIFF of one directory whose entries are ImageWidth and
// ImageLength, SHORT (3) or LONG (4), in the order big or little.
std::string tiff(bool big, uint32_t type, uint32_t width, uint32_t height) {
    auto u16 = big ? be16 : le16;
    auto u32 = big ? be32 : le32;
    auto value = [&](uint32_t v) { return type == 3 ? u16(v) + u16(0) : u32(v); };
    return std::string(big ? "MM\0*" : "II*\0", 4) + u32(8) + u16(2) + u16(256) + u16(type) + u32(1) + value(width) +
           u16(257) + u16(type) + u32(1) + value(height) + u32(0);
}

// A JPEG's start, the segments given, then a baseline frame header.
std::string jpeg(const std::string& segments, uint32_t width, uint32_t height) {
    return "\xff\xd8" + segments + "\xff\xc0" + be16(17) + "\x08" + be16(height) + be16(width) + "\x03";
}

std::string segment(uint8_t marker, const std::string& data) {
    return std::string{char(0xff), char(marker)} + be16(uint32_t(data.size() + 2)) + data;
}

// An Exif segment whose first directory holds the orientation, in the
// order big or little.
std::string exif(bool big, uint32_t orientation) {
    auto u16 = big ? be16 : le16;
    auto u32 = big ? be32 : le32;
    std::string tiff_header = std::string(big ? "MM\0*" : "II*\0", 4) + u32(8) + u16(1) + u16(0x112) + u16(3) +
                              u32(1) + u16(orientation) + u16(0) + u32(0);
    return segment(0xe1, std::string("Exif\0\0", 6) + tiff_header);
}

std::string riff(const std::string& chunk, const std::string& data) {
    return "RIFF" + le32(uint32_t(4 + 8 + data.size())) + "WEBP" + chunk + le32(uint32_t(data.size())) + data;
}

TEST(MeasurePictures, EveryKindIsNamedWithTheSizeItsHeaderSays) {
    // VP8L: the signature, then width - 1 and height - 1 in 14 bits each.
    uint32_t lossless_sides = (65 - 1) | (47 - 1) << 14;
    struct Case {
        const char* name;
        std::string bytes;
        std::string named;
    } cases[] = {
        {"PNG", png(64, 48), "a PNG picture, 64 × 48"},
        {"PNG at the largest sides", png(0x7fffffff, 1), "a PNG picture, 2147483647 × 1"},
        {"GIF", "GIF89a" + le16(300) + le16(2) + std::string(3, '\0'), "a GIF picture, 300 × 2"},
        {"raw PGM", "P5 65 47 255\n", "a netpbm picture, 65 × 47"},
        {"plain PBM, comments between", "P1#c\n 3\t#w\n#h\n2\n", "a netpbm picture, 3 × 2"},
        {"BMP info header", bmp(40, 65, 47), "a BMP picture, 65 × 47"},
        {"BMP stored top-down", bmp(40, 65, -47), "a BMP picture, 65 × 47"},
        {"BMP core header", bmp(12, 65, 47), "a BMP picture, 65 × 47"},
        {"BMP OS/2 2.x short header", bmp(16, 65, 47), "a BMP picture, 65 × 47"},
        {"BMP V4 header", bmp(108, 65, -47), "a BMP picture, 65 × 47"},
        {"BMP V5 header", bmp(124, 65, 47), "a BMP picture, 65 × 47"},
        {"TIFF, little-endian, SHORT", tiff(false, 3, 65, 47), "a TIFF picture, 65 × 47"},
        {"TIFF, big-endian, SHORT", tiff(true, 3, 65, 47), "a TIFF picture, 65 × 47"},
        {"TIFF, big-endian, LONG", tiff(true, 4, 70000, 47), "a TIFF picture, 70000 × 47"},
        {"TIFF, little-endian, LONG", tiff(false, 4, 65, 70000), "a TIFF picture, 65 × 70000"},
        {"JPEG", jpeg(segment(0xe0, "JFIF"), 65, 47), "a JPEG picture, 65 × 47"},
        {"JPEG, tables and fill bytes ahead", jpeg(segment(0xdb, std::string(65, '\1')) + "\xff\xff", 65, 47),
         "a JPEG picture, 65 × 47"},
        {"JPEG turned, Exif big-endian", jpeg(exif(true, 6), 65, 47), "a JPEG picture, 47 × 65"},
        {"JPEG turned, Exif little-endian", jpeg(exif(false, 8), 65, 47), "a JPEG picture, 47 × 65"},
        {"JPEG turned and flipped", jpeg(exif(false, 5), 65, 47), "a JPEG picture, 47 × 65"},
        {"JPEG flipped", jpeg(exif(false, 4), 65, 47), "a JPEG picture, 65 × 47"},
        {"JPEG of an orientation that is none", jpeg(exif(false, 9), 65, 47), "a JPEG picture, 65 × 47"},
        {"WebP, lossy", riff("VP8 ", std::string("\x10\x02\x00\x9d\x01\x2a", 6) + le16(65) + le16(47)),
         "a WebP picture, 65 × 47"},
        {"WebP, lossy, scaling bits",
         riff("VP8 ", std::string("\x10\x02\x00\x9d\x01\x2a", 6) + le16(0xc041) + le16(0x402f)),
         "a WebP picture, 65 × 47"},
        {"WebP, lossless", riff("VP8L", "\x2f" + le32(lossless_sides)), "a WebP picture, 65 × 47"},
        {"WebP, extended", riff("VP8X", le32(0) + le32(64).substr(0, 3) + le32(46).substr(0, 3)),
         "a WebP picture, 65 × 47"},
        {"WebP, animated", riff("VP8X", le32(2) + le32(0xffffff).substr(0, 3) + le32(0).substr(0, 3)),
         "an animated WebP picture, 16777216 × 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_of(c.bytes), c.named);
    }
}

TEST(MeasurePictures, HeaderThatSaysNoSizeNamesTheKindAlone) {
    std::string jfif = jpeg(segment(0xe0, "JFIF"), 65, 47);
    std::string big_tiff = std::string("MM\0+", 4) + be16(8) + be16(0) + std::string(8, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string named;
    } cases[] = {
        {"PNG without its header chunk", png(64, 48).replace(12, 4, "IDAT"), "a PNG picture"},
        {"PNG of no pixels", png(0, 48), "a PNG picture"},
        {"GIF cut in its screen", "GIF89a" + le16(300) + "\x02", "a GIF picture"},
        {"netpbm cut in its height", "P5 65 47", "a netpbm picture"},
        {"netpbm without a height", "P5 65 x\n", "a netpbm picture"},
        {"netpbm wider than is read", "P5 16777217 1\n", "a netpbm picture"},
        {"BMP of a negative width", bmp(40, -65, 47), "a BMP picture"},
        {"BigTIFF", big_tiff, "a TIFF picture"},
        {"TIFF without its length", tiff(false, 3, 65, 47).replace(22, 2, le16(258)), "a TIFF picture"},
        {"TIFF whose directory lies beyond", tiff(false, 3, 65, 47).substr(0, 25), "a TIFF picture"},
        {"JPEG of no height (DNL)", jpeg(segment(0xe0, "JFIF"), 65, 0), "a JPEG picture"},
        {"JPEG whose scan comes first", "\xff\xd8" + segment(0xda, "x") + jfif.substr(2), "a JPEG picture"},
        {"JPEG of no marker behind a segment", jfif.substr(0, 10) + std::string(1, '\0') + jfif.substr(10),
         "a JPEG picture"},
        {"WebP, lossy, no start code", riff("VP8 ", std::string("\x10\x02\x00\x9d\x01\x2b", 6) + le16(65) + le16(47)),
         "a WebP picture"},
        {"WebP, lossless, no signature", riff("VP8L", "\x2e" + le32(0)), "a WebP picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_of(c.bytes), c.named);
    }
}

TEST(MeasurePictures, JpegFrameHeaderIsReadWithinTheBytesGiven) {
    // Segments ahead of the frame header, as many as a phone's Exif and
    // colour profile: the frame header's last byte of the sides is the last
    // of those given, or one behind it.
    std::string padding;
    for (int i = 0; i < 4; ++i) padding += segment(0xe2, std::string(65533, char(i)));
    std::string whole = jpeg(padding, 65, 47);
    size_t sides_end = whole.size() - 1;  // behind the width, before the components
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(whole.data());
    EXPECT_EQ(pictures::name_kind(bytes, sides_end), "a JPEG picture, 65 × 47");
    EXPECT_EQ(pictures::name_kind(bytes, sides_end - 1), "a JPEG picture");
}

}  // namespace
