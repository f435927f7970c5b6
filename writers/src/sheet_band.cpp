// The contact sheet's pixels; sheet.cpp makes them a PNG.
#include <algorithm>

#include "writers/writers.h"

namespace writers {

namespace {

// A thumbnail with the gap to its right, and below it.
int32_t cell_width(int32_t scale) { return scaled_width(scale) + SHEET_GAP; }
int32_t cell_height(int32_t scale) { return scaled_height(scale) + SHEET_GAP; }

// The mean of the 2 × 2 block of the frame that thumbnail pixel (x, y)
// stands for, rounded to nearest.
uint8_t block_level(const TwoLevelFrame& frame, int32_t x, int32_t y) {
    int32_t set = formats::two_level_pixel(frame, 2 * x, 2 * y) + formats::two_level_pixel(frame, 2 * x + 1, 2 * y) +
                  formats::two_level_pixel(frame, 2 * x, 2 * y + 1) +
                  formats::two_level_pixel(frame, 2 * x + 1, 2 * y + 1);
    return uint8_t((set * 255 + 2) / 4);
}

// count of the band's rows from row first on.
WriteError give_band_rows(const SheetBand* sheet, int32_t first, int32_t count, const SheetRows& rows) {
    WriteError error = WriteError::NONE;
    for (int32_t y = first; y < first + count && error == WriteError::NONE; ++y)
        error = rows.row(rows.context, sheet->band.data() + size_t(y) * size_t(sheet->width));
    return error;
}

}  // namespace

int32_t sheet_width(int32_t columns, int32_t scale) { return columns * cell_width(scale) + SHEET_GAP; }

int64_t sheet_height(int32_t frame_count, int32_t columns, int32_t scale) {
    int64_t rows = (int64_t(frame_count) + columns - 1) / columns;
    return rows * cell_height(scale) + SHEET_GAP;
}

int32_t sheet_most_frames(int32_t columns, int32_t scale) {
    return (PNG_MAX_HEIGHT - SHEET_GAP) / cell_height(scale) * columns;
}

void sheet_band_begin(SheetBand* sheet, int32_t frame_count, int32_t columns, int32_t scale) {
    sheet->frame_count = frame_count;
    sheet->columns = columns;
    sheet->scale = scale;
    sheet->width = sheet_width(columns, scale);
    sheet->placed = 0;
    sheet->band.assign(size_t(cell_height(scale)) * size_t(sheet->width), SHEET_BACKGROUND);
}

WriteError sheet_band_top(const SheetBand* sheet, const SheetRows& rows) {
    // The gap below the thumbnails, which stays background.
    return give_band_rows(sheet, scaled_height(sheet->scale), SHEET_GAP, rows);
}

WriteError sheet_band_add(SheetBand* sheet, const TwoLevelFrame& frame, const SheetRows& rows) {
    // A new row of thumbnails starts as background: its gaps, its empty
    // places at the end of the sheet and the SHEET_GAP rows below the
    // thumbnails stay so.
    int32_t column = sheet->placed % sheet->columns;
    if (column == 0) std::fill(sheet->band.begin(), sheet->band.end(), SHEET_BACKGROUND);
    uint8_t* corner = sheet->band.data() + SHEET_GAP + column * cell_width(sheet->scale);
    for (int32_t y = 0; y < scaled_height(sheet->scale); ++y) {
        uint8_t* row = corner + size_t(y) * size_t(sheet->width);
        if (sheet->scale > 1) {
            scaled_row(frame, sheet->scale, y, 255, 0, row);
            continue;
        }
        for (int32_t x = 0; x < formats::PAGE_WIDTH; ++x) row[x] = block_level(frame, x, y);
    }
    ++sheet->placed;
    bool row_done = sheet->placed % sheet->columns == 0 || sheet->placed == sheet->frame_count;
    return row_done ? give_band_rows(sheet, 0, cell_height(sheet->scale), rows) : WriteError::NONE;
}

}  // namespace writers
