// Frames as Unicode braille text: each character cell holds 2 × 4 dots, a
// dot lit where the page is set. A 160 × 120 page is 80 × 30 cells; a
// smaller window gets the page scaled down to fit.
#ifndef TERMINAL_BRAILLE_H
#define TERMINAL_BRAILLE_H

#include <cstdint>
#include <string>

#include "formats/two_level.h"

namespace terminal {

using formats::TwoLevelFrame;

constexpr int32_t CELL_DOTS_X = 2;
constexpr int32_t CELL_DOTS_Y = 4;
constexpr int32_t BRAILLE_BLANK = 0x2800;  // U+2800, no dot lit
constexpr int32_t BRAILLE_UTF8_SIZE = 3;

// Where a picture goes in a window of character cells.
struct BrailleLayout {
    int32_t dots_x, dots_y;    // the picture in dots
    int32_t cells_x, cells_y;  // the picture in cells
    int32_t left, top;         // its first cell in the window, 0-based
};

BrailleLayout braille_layout(int32_t window_columns, int32_t window_rows);
// The largest picture of the page's aspect ratio that fits the window, at
// most one dot per page pixel, centred. A window too small for any picture
// gives cells_x or cells_y 0.

void frame_to_cells(const TwoLevelFrame& frame, const BrailleLayout& layout, uint8_t* cells);
// Reduces a frame, in either two-level form, to layout.cells_x × cells_y dot
// patterns (bit k of a pattern is braille dot k + 1). A dot stands for a
// block of the FRAME_WIDTH × FRAME_HEIGHT frame's pixels and is lit when at
// least half of them are set (white, as formats::two_level_pixel says); at
// full size a dot is one page pixel's 2 × 2 block. A page is read where it
// lies, each bit standing for its block, without being enlarged.

void append_cell(std::string* out, uint8_t pattern);
// Appends the UTF-8 of braille pattern U+2800 + pattern.

void append_cells_as_text(std::string* out, const uint8_t* cells, const BrailleLayout& layout);
// Appends the cells as lines of text, each ended by a line break.

}  // namespace terminal

#endif
