/*
 * Turns a two-level frame into braille text through a byte per character cell. The layout fitted
 * to the window sets the size and row stride of the caller's cell buffer, so filling the cells and
 * writing them out must use the same one. Nothing is kept between calls.
 */
#include "terminal/braille.h"

#include <algorithm>

#include "formats/frame_file.h"
#include "formats/page_file.h"

namespace terminal {

namespace {

using formats::FRAME_HEIGHT;
using formats::FRAME_WIDTH;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

// Braille numbers its dots down the left column (1, 2, 3, then 7) and then
// the right (4, 5, 6, 8); bit k of a pattern is dot k + 1.
constexpr uint8_t DOT_BIT[CELL_DOTS_Y][CELL_DOTS_X] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

}  // namespace

BrailleLayout braille_layout(int32_t window_columns, int32_t window_rows) {
    BrailleLayout layout{};
    int32_t fit_x = std::max(window_columns, 0) * CELL_DOTS_X;
    // A window of 80 × 23 cells gives fit_y 92, hence 122 × 91 dots in 61 × 23 cells, with left 9
    // and top 0.
    int32_t fit_y = std::max(window_rows, 0) * CELL_DOTS_Y;
    // The page's 4:3, no more dots than page pixels.
    layout.dots_x = std::min({PAGE_WIDTH, fit_x, fit_y * PAGE_WIDTH / PAGE_HEIGHT});
    layout.dots_y = layout.dots_x * PAGE_HEIGHT / PAGE_WIDTH;
    if (layout.dots_y == 0) layout.dots_x = 0;
    // Rounded up, so that leftover dots get a cell: 91 dots need 23 rows, the last using three of
    // its four.
    layout.cells_x = (layout.dots_x + CELL_DOTS_X - 1) / CELL_DOTS_X;
    layout.cells_y = (layout.dots_y + CELL_DOTS_Y - 1) / CELL_DOTS_Y;
    layout.left = (window_columns - layout.cells_x) / 2;
    layout.top = (window_rows - layout.cells_y) / 2;
    return layout;
}

void frame_to_cells(const TwoLevelFrame& frame, const BrailleLayout& layout, uint8_t* cells) {
    // Dots are only ORed in below, so bits of an earlier frame would stay lit.
    std::fill(cells, cells + layout.cells_x * layout.cells_y, uint8_t(0));
    for (int32_t dy = 0; dy < layout.dots_y; ++dy) {
        int32_t y0 = dy * FRAME_HEIGHT / layout.dots_y;
        // One block's end is the next one's start, so no pixel is skipped or counted twice; 91
        // dots over 240 rows take 2 rows, then 3.
        int32_t y1 = (dy + 1) * FRAME_HEIGHT / layout.dots_y;
        for (int32_t dx = 0; dx < layout.dots_x; ++dx) {
            int32_t x0 = dx * FRAME_WIDTH / layout.dots_x;
            int32_t x1 = (dx + 1) * FRAME_WIDTH / layout.dots_x;
            int32_t lit = 0;
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) lit += formats::two_level_pixel(frame, x, y);
            if (2 * lit < (y1 - y0) * (x1 - x0)) continue;
            // Dot x 3, y 5 falls in column 1, row 1 as bit 0x10.
            cells[(dy / CELL_DOTS_Y) * layout.cells_x + dx / CELL_DOTS_X] |= DOT_BIT[dy % CELL_DOTS_Y][dx % CELL_DOTS_X];
        }
    }
}

void append_cell(std::string* out, uint8_t pattern) {
    int32_t code = BRAILLE_BLANK + pattern;
    // Pattern 0xFF is U+28FF, bytes E2 A3 BF.
    const char utf8[BRAILLE_UTF8_SIZE] = {char(0xE0 | code >> 12), char(0x80 | (code >> 6 & 0x3F)),
                                          char(0x80 | (code & 0x3F))};
    out->append(utf8, sizeof utf8);
}

void append_cells_as_text(std::string* out, const uint8_t* cells, const BrailleLayout& layout) {
    out->reserve(out->size() + size_t(layout.cells_y) * (size_t(layout.cells_x) * BRAILLE_UTF8_SIZE + 1));
    for (int32_t row = 0; row < layout.cells_y; ++row) {
        for (int32_t column = 0; column < layout.cells_x; ++column)
            append_cell(out, cells[row * layout.cells_x + column]);
        out->push_back('\n');
    }
}

}  // namespace terminal
