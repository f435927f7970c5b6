// A picture's kind told by its signature, and what import reads a file as,
// named, apart from the decoders and their libraries: flipbook's commands
// name a file that is no page file or frame file by it.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "formats/little_endian.h"
#include "measure.h"
#include "signatures.h"

namespace pictures {

namespace {

// The kinds a picture is named by, in the order of SourceKind.
constexpr const char* KIND_NAMES[] = {"a PNG picture", "a GIF picture", "a netpbm picture", "a BMP picture",
                                      "a JPEG picture", "a TIFF picture", "a WebP picture"};
static_assert(std::size(KIND_NAMES) == size_t(SourceKind::WEBP) + 1);
// The formats of each kind, as import lists what it reads, in the order of
// SourceKind.
constexpr const char* KIND_FORMATS[] = {"PNG", "GIF", "PBM, PGM, PPM", "BMP", "JPEG", "TIFF", "WebP"};
static_assert(std::size(KIND_FORMATS) == std::size(KIND_NAMES));
// A PNG that libavformat's probe takes for a container, its APNG reader's:
// import reads it as a video.
constexpr const char* ANIMATED_PNG_NAME = "an animated PNG picture";
constexpr const char* ANIMATED_WEBP_NAME = "an animated WebP picture";

bool begins_with(const uint8_t* head, size_t size, std::string_view mark) {
    return size >= mark.size() && std::memcmp(head, mark.data(), mark.size()) == 0;
}

// A BMP's file header and the size of the info header behind it (see
// BMP_SIGNATURE): its two letters, a size read, and the offset of its
// pixels at or behind the end of that header.
bool begins_bmp(const uint8_t* head, size_t size) {
    if (size < BMP_FILE_HEADER_SIZE + 4 || !begins_with(head, size, BMP_SIGNATURE)) return false;
    auto header_size = uint32_t(formats::load_le32(head + BMP_FILE_HEADER_SIZE));
    auto pixels_at = uint32_t(formats::load_le32(head + BMP_FILE_HEADER_SIZE - 4));
    return std::find(std::begin(BMP_INFO_HEADER_SIZES), std::end(BMP_INFO_HEADER_SIZES), header_size) !=
               std::end(BMP_INFO_HEADER_SIZES) &&
           pixels_at >= BMP_FILE_HEADER_SIZE + header_size;
}

// The article a container's name takes: "an" before a vowel, and before a
// name spelt out letter by letter (two capital consonants) whose first
// letter's name begins with one, as "an FLV", "an MPEG-TS"; else "a".
const char* article_for(std::string_view name) {
    auto is_vowel = [](char c) { return std::strchr("AEIOUaeiou", c) != nullptr; };
    auto is_capital_consonant = [&](char c) { return c >= 'A' && c <= 'Z' && !is_vowel(c); };
    if (name.empty()) return "a";
    if (is_vowel(name[0])) return "an";
    bool spelt = name.size() >= 2 && is_capital_consonant(name[0]) && is_capital_consonant(name[1]);
    return spelt && std::strchr("FHLMNRSX", name[0]) ? "an" : "a";
}

}  // namespace

bool tell_picture_kind(const uint8_t* head, size_t size, SourceKind* kind) {
    if (begins_with(head, size, PNG_SIGNATURE)) {
        *kind = SourceKind::PNG;
    } else if (begins_with(head, size, GIF87_SIGNATURE) || begins_with(head, size, GIF89_SIGNATURE)) {
        *kind = SourceKind::GIF;
    } else if (size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        *kind = SourceKind::NETPBM;
    } else if (begins_bmp(head, size)) {
        *kind = SourceKind::BMP;
    } else if (begins_with(head, size, JPEG_SIGNATURE)) {
        *kind = SourceKind::JPEG;
    } else if (std::any_of(std::begin(TIFF_SIGNATURES), std::end(TIFF_SIGNATURES),
                           [&](std::string_view mark) { return begins_with(head, size, mark); })) {
        *kind = SourceKind::TIFF;
    } else if (begins_with(head, size, RIFF_SIGNATURE) && size >= WEBP_HEADER_SIZE &&
               begins_with(head + WEBP_FORM_AT, size - WEBP_FORM_AT, WEBP_FORM)) {
        *kind = SourceKind::WEBP;
    } else {
        return false;
    }
    return true;
}

std::string list_formats(const char* last_joint) {
    std::string list;
    for (const char* formats : KIND_FORMATS) list += std::string(list.empty() ? "" : ", ") + formats;
    size_t last = list.rfind(", ");
    return list.replace(last, 2, last_joint);
}

std::string name_kind(const uint8_t* head, size_t size) {
    SourceKind kind;
    if (tell_picture_kind(head, size, &kind)) {
        if (kind == SourceKind::PNG && tell_video_container(head, size)) return ANIMATED_PNG_NAME;
        if (kind == SourceKind::WEBP && size > WEBP_FLAGS_AT &&
            begins_with(head + WEBP_HEADER_SIZE, size - WEBP_HEADER_SIZE, WEBP_EXTENDED_CHUNK) &&
            (head[WEBP_FLAGS_AT] & WEBP_ANIMATION_FLAG))
            return ANIMATED_WEBP_NAME + describe_size(kind, head, size);
        return KIND_NAMES[size_t(kind)] + describe_size(kind, head, size);
    }
    const char* container = tell_video_container(head, size);
    return container ? std::string(article_for(container)) + " " + container + " file" : std::string();
}

}  // namespace pictures
