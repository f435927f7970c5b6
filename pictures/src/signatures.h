// The first bytes that tell a picture's kind, shared by the kind test and
// the stream, which looks for them behind a picture.
#ifndef PICTURES_SIGNATURES_H
#define PICTURES_SIGNATURES_H

#include <string_view>

#include "pictures/pictures.h"

namespace pictures {

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", SIGNATURE_SIZE};
constexpr std::string_view GIF87_SIGNATURE{"GIF87a"};
constexpr std::string_view GIF89_SIGNATURE{"GIF89a"};

}  // namespace pictures

#endif
