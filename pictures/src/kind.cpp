// A picture's kind told by its signature, and what import reads a file as,
// named, apart from the decoders and their libraries: flipbook's commands
// name a file that is no page file or frame file by it.
#include <cstring>
#include <string_view>

#include "signatures.h"

namespace pictures {

namespace {

// The kinds a picture is named by, in the order of SourceKind.
constexpr const char* KIND_NAMES[] = {"a PNG picture", "a GIF picture", "a netpbm picture"};
static_assert(std::size(KIND_NAMES) == size_t(SourceKind::NETPBM) + 1);
// A PNG that libavformat's probe takes for a container, its APNG reader's:
// import reads it as a video.
constexpr const char* ANIMATED_PNG_NAME = "an animated PNG picture";

bool begins_with(const uint8_t* head, size_t size, std::string_view mark) {
    return size >= mark.size() && std::memcmp(head, mark.data(), mark.size()) == 0;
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
    } else {
        return false;
    }
    return true;
}

std::string name_kind(const uint8_t* head, size_t size) {
    SourceKind kind;
    if (tell_picture_kind(head, size, &kind)) {
        if (kind == SourceKind::PNG && tell_video_container(head, size)) return ANIMATED_PNG_NAME;
        return KIND_NAMES[size_t(kind)];
    }
    const char* container = tell_video_container(head, size);
    return container ? std::string(article_for(container)) + " " + container + " file" : std::string();
}

}  // namespace pictures
