// A picture's kind told by its signature, apart from the decoders and their
// libraries: the frame reader names a picture it is given by it.
#include <cstring>

#include "signatures.h"

namespace pictures {

namespace {

bool begins_with(const uint8_t* head, size_t size, std::string_view mark) {
    return size >= mark.size() && std::memcmp(head, mark.data(), mark.size()) == 0;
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

}  // namespace pictures
