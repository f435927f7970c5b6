// The contact sheet as a PNG: sheet_band.cpp's pixels through png_rows.
#include <algorithm>

#include "png_rows.h"

namespace writers {

namespace {

// The levels a frame's thumbnails can have beside the background: a page's
// pixels are black or white; a frame's blocks have 0 to 4 pixels set.
constexpr int32_t PAGE_LEVELS = 2;
constexpr int32_t BLOCK_LEVELS = 5;

// A row of the first pass: its levels not seen before, in the order met.
WriteError learn_row(void* context, const uint8_t* grey) {
    auto* sheet = static_cast<SheetWriter*>(context);
    bool seen[256] = {};
    for (uint8_t level : sheet->levels) seen[level] = true;
    for (int32_t x = 0; x < sheet->band.width; ++x)
        if (!seen[grey[x]]) {
            seen[grey[x]] = true;
            sheet->levels.push_back(grey[x]);
        }
    return WriteError::NONE;
}

WriteError png_row(void* context, const uint8_t* grey) { return png_rows_add(static_cast<PngRows*>(context), grey); }

}  // namespace

void sheet_begin(SheetWriter* sheet, int32_t frame_count, int32_t columns, int32_t scale) {
    sheet_band_begin(&sheet->band, frame_count, columns, scale);
    // The sheet's first pixel is background.
    sheet->levels.assign(1, SHEET_BACKGROUND);
    sheet->possible_levels = 1 + BLOCK_LEVELS;
    sheet->png.reset();
}

bool sheet_learn(SheetWriter* sheet, const TwoLevelFrame& frame) {
    // One form for all frames of a file; the background is one of a
    // frame's block levels already. Thumbnails larger than a page are black
    // and white whatever the form.
    bool two_levels = frame.page || sheet->band.scale > 1;
    if (sheet->band.placed == 0) sheet->possible_levels = two_levels ? 1 + PAGE_LEVELS : BLOCK_LEVELS;
    sheet_band_add(&sheet->band, frame, SheetRows{sheet, learn_row});
    return int32_t(sheet->levels.size()) < sheet->possible_levels;
}

WriteError sheet_start(SheetWriter* sheet, std::vector<uint8_t>* out) {
    SheetBand& band = sheet->band;
    sheet_band_begin(&band, band.frame_count, band.columns, band.scale);
    auto height =
        int32_t(std::min<int64_t>(sheet_height(band.frame_count, band.columns, band.scale), PNG_MAX_HEIGHT + 1));
    WriteError error =
        png_rows_begin(&sheet->png, band.width, height, sheet->levels.data(), int32_t(sheet->levels.size()), out);
    return error == WriteError::NONE ? sheet_band_top(&band, SheetRows{sheet->png.get(), png_row}) : error;
}

WriteError sheet_add_frame(SheetWriter* sheet, const TwoLevelFrame& frame) {
    return sheet_band_add(&sheet->band, frame, SheetRows{sheet->png.get(), png_row});
}

WriteError sheet_end(SheetWriter* sheet) { return png_rows_end(&sheet->png); }

}  // namespace writers
