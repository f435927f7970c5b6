#include <algorithm>

#include "formats/frame_file.h"
#include "png_rows.h"

namespace writers {

namespace {

using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

// A thumbnail with the gap to its right, and below it.
constexpr int32_t CELL_WIDTH = PAGE_WIDTH + SHEET_GAP;
constexpr int32_t CELL_HEIGHT = PAGE_HEIGHT + SHEET_GAP;

// The levels a frame's thumbnails can have beside the background: a page's
// pixels are black or white; a frame's blocks have 0 to 4 pixels set.
constexpr int32_t PAGE_LEVELS = 2;
constexpr int32_t BLOCK_LEVELS = 5;

// The mean of the 2 × 2 block of the frame that thumbnail pixel (x, y)
// stands for, rounded to nearest.
uint8_t block_level(const TwoLevelFrame& frame, int32_t x, int32_t y) {
    int32_t set = formats::two_level_pixel(frame, 2 * x, 2 * y) + formats::two_level_pixel(frame, 2 * x + 1, 2 * y) +
                  formats::two_level_pixel(frame, 2 * x, 2 * y + 1) +
                  formats::two_level_pixel(frame, 2 * x + 1, 2 * y + 1);
    return uint8_t((set * 255 + 2) / 4);
}

// The pass's next frame into its place in the band, which a new row of
// thumbnails starts as background: its gaps, its empty places at the end of
// the sheet and the SHEET_GAP rows below the thumbnails stay so.
void place_frame(SheetWriter* sheet, const TwoLevelFrame& frame) {
    int32_t column = sheet->placed % sheet->columns;
    if (column == 0) std::fill(sheet->band.begin(), sheet->band.end(), SHEET_BACKGROUND);
    uint8_t* corner = sheet->band.data() + SHEET_GAP + column * CELL_WIDTH;
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y) {
        uint8_t* row = corner + size_t(y) * size_t(sheet->width);
        for (int32_t x = 0; x < PAGE_WIDTH; ++x) row[x] = block_level(frame, x, y);
    }
    ++sheet->placed;
}

// Whether the frame placed last ends a row of thumbnails.
bool row_of_thumbnails_done(const SheetWriter* sheet) {
    return sheet->placed % sheet->columns == 0 || sheet->placed == sheet->frame_count;
}

// count of the band's rows from row first on.
WriteError write_band_rows(SheetWriter* sheet, int32_t first, int32_t count) {
    WriteError error = WriteError::NONE;
    for (int32_t y = first; y < first + count && error == WriteError::NONE; ++y)
        error = png_rows_add(sheet->png.get(), sheet->band.data() + size_t(y) * size_t(sheet->width));
    return error;
}

}  // namespace

int32_t sheet_width(int32_t columns) { return columns * CELL_WIDTH + SHEET_GAP; }

int64_t sheet_height(int32_t frame_count, int32_t columns) {
    int64_t rows = (int64_t(frame_count) + columns - 1) / columns;
    return rows * CELL_HEIGHT + SHEET_GAP;
}

int32_t sheet_most_frames(int32_t columns) { return (PNG_MAX_HEIGHT - SHEET_GAP) / CELL_HEIGHT * columns; }

void sheet_begin(SheetWriter* sheet, int32_t frame_count, int32_t columns) {
    sheet->frame_count = frame_count;
    sheet->columns = columns;
    sheet->width = sheet_width(columns);
    sheet->placed = 0;
    sheet->band.assign(size_t(CELL_HEIGHT) * size_t(sheet->width), SHEET_BACKGROUND);
    // The sheet's first pixel is background.
    sheet->levels.assign(1, SHEET_BACKGROUND);
    sheet->possible_levels = 1 + BLOCK_LEVELS;
    sheet->png.reset();
}

bool sheet_learn(SheetWriter* sheet, const TwoLevelFrame& frame) {
    // One form for all frames of a file; the background is one of a
    // frame's block levels already.
    if (sheet->placed == 0) sheet->possible_levels = frame.page ? 1 + PAGE_LEVELS : BLOCK_LEVELS;
    place_frame(sheet, frame);
    if (row_of_thumbnails_done(sheet)) {
        bool seen[256] = {};
        for (uint8_t level : sheet->levels) seen[level] = true;
        for (uint8_t level : sheet->band)
            if (!seen[level]) {
                seen[level] = true;
                sheet->levels.push_back(level);
            }
    }
    return int32_t(sheet->levels.size()) < sheet->possible_levels;
}

WriteError sheet_start(SheetWriter* sheet, std::vector<uint8_t>* out) {
    sheet->placed = 0;
    std::fill(sheet->band.begin(), sheet->band.end(), SHEET_BACKGROUND);
    auto height = int32_t(std::min<int64_t>(sheet_height(sheet->frame_count, sheet->columns), PNG_MAX_HEIGHT + 1));
    WriteError error = png_rows_begin(&sheet->png, sheet->width, height, sheet->levels.data(),
                                      int32_t(sheet->levels.size()), out);
    // The gap above the first thumbnails: rows the band has as background.
    return error == WriteError::NONE ? write_band_rows(sheet, PAGE_HEIGHT, SHEET_GAP) : error;
}

WriteError sheet_add_frame(SheetWriter* sheet, const TwoLevelFrame& frame) {
    place_frame(sheet, frame);
    return row_of_thumbnails_done(sheet) ? write_band_rows(sheet, 0, CELL_HEIGHT) : WriteError::NONE;
}

WriteError sheet_end(SheetWriter* sheet) { return png_rows_end(&sheet->png); }

}  // namespace writers
