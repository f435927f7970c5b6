// A PNG of grey pixels written a row at a time through libpng's row
// interface, with the settings of libpng's simplified writer, so that a
// picture written in rows has the bytes of the same picture written whole.
// Shared by the single PNG and the contact sheet.
#ifndef WRITERS_PNG_ROWS_H
#define WRITERS_PNG_ROWS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "writers/writers.h"

namespace writers {

using PngRowsHandle = std::unique_ptr<PngRows, PngRowsDeleter>;

// A picture of at most this many grey levels is a palette PNG.
constexpr int32_t PNG_MAX_PALETTE_LEVELS = 16;

WriteError png_rows_begin(PngRowsHandle* rows, int32_t width, int32_t height, const uint8_t* levels,
                          int32_t level_count, std::vector<uint8_t>* out);
// Appends the signature, the header, the palette of the level_count grey
// levels in their order when level_count is at most PNG_MAX_PALETTE_LEVELS
// (1, 2 or 4 bits a pixel by its size; else 8-bit greyscale and levels
// unread) and the sRGB chunk to out, which must outlive *rows. TOO_TALL
// beyond PNG_MAX_HEIGHT rows.

WriteError png_rows_add(PngRows* rows, const uint8_t* grey);
// The next row of width grey pixels, each one of the palette's levels.
// Compressed rows reach out as libpng fills its buffer.

WriteError png_rows_end(PngRowsHandle* rows);
// After the last row: the rest of the image data and the end; releases
// *rows whatever happens.

}  // namespace writers

#endif
