// A picture's size, read from the header in its first bytes, as flipbook
// names a file by its kind and size.
#ifndef PICTURES_MEASURE_H
#define PICTURES_MEASURE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "pictures/pictures.h"

namespace pictures {

std::string describe_size(SourceKind kind, const uint8_t* head, size_t size);
// ", 64 × 48": the width and height of the picture of kind whose first
// size bytes are head, as its header in them says and as import takes it
// (a JPEG turned by its Exif orientation, a BMP stored bottom-up or
// top-down alike, a GIF's screen, a TIFF's first page, a netpbm stream's
// first image); empty when they do not say it, damaged or beyond them (a
// JPEG whose frame header lies behind more than size bytes of other
// segments, a BigTIFF). May throw std::bad_alloc.

}  // namespace pictures

#endif
