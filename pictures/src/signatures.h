// The first bytes that tell a picture's kind, shared by the kind test and
// the stream, which looks for them behind a picture.
#ifndef PICTURES_SIGNATURES_H
#define PICTURES_SIGNATURES_H

#include <string_view>

#include "pictures/pictures.h"

namespace pictures {

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n"};
constexpr std::string_view GIF87_SIGNATURE{"GIF87a"};
constexpr std::string_view GIF89_SIGNATURE{"GIF89a"};
// A BMP's first two bytes, which alone would take other files for one (a
// page file whose first header word begins with them): a BMP is told by
// them, a known size of info header right behind its file header, and
// pixels that begin behind that header.
constexpr std::string_view BMP_SIGNATURE{"BM"};
constexpr size_t BMP_FILE_HEADER_SIZE = 14;
// The info headers read: OS/2 1.x's core header, OS/2 2.x's cut to its
// first fields and whole, and Windows' info header, with its masks (52 and
// 56 bytes), V4 and V5.
constexpr uint32_t BMP_CORE_HEADER_SIZE = 12;
constexpr uint32_t BMP_OS2_SHORT_HEADER_SIZE = 16;
constexpr uint32_t BMP_OS2_HEADER_SIZE = 64;
constexpr uint32_t BMP_INFO_HEADER_SIZES[] = {BMP_CORE_HEADER_SIZE, BMP_OS2_SHORT_HEADER_SIZE, 40, 52, 56,
                                              BMP_OS2_HEADER_SIZE, 108, 124};
// A JPEG's start-of-image marker and the marker behind it.
constexpr std::string_view JPEG_SIGNATURE{"\xff\xd8\xff"};
// A TIFF's byte order and version, little- and big-endian: 42, or BigTIFF's 43.
constexpr std::string_view TIFF_SIGNATURES[] = {{"II*\0", 4}, {"MM\0*", 4}, {"II+\0", 4}, {"MM\0+", 4}};
// A WebP's RIFF header: "RIFF", the count of the bytes behind the count
// (little-endian), and the form, "WEBP". An animated one begins with a VP8X
// chunk, whose flags say so.
constexpr std::string_view RIFF_SIGNATURE{"RIFF"};
constexpr std::string_view WEBP_FORM{"WEBP"};
constexpr size_t WEBP_FORM_AT = 8;
constexpr size_t WEBP_HEADER_SIZE = WEBP_FORM_AT + 4;
constexpr std::string_view WEBP_EXTENDED_CHUNK{"VP8X"};
constexpr size_t WEBP_FLAGS_AT = WEBP_HEADER_SIZE + 8;  // behind VP8X's chunk header
constexpr uint8_t WEBP_ANIMATION_FLAG = 0x02;

}  // namespace pictures

#endif
