// flipbook export: a page file or frame file as an animated GIF, one PNG, a
// contact sheet or a PBM stream.
#ifndef FLIPBOOK_EXPORT_H
#define FLIPBOOK_EXPORT_H

#include <cstdint>
#include <optional>

#include "frame_range.h"

namespace flipbook {

// The most frames a row of the contact sheet holds.
constexpr int32_t SHEET_MAX_COLUMNS = 100;

struct ExportOptions {
    const char* path;
    const char* out_path;
    std::optional<double> fps;         // GIF frames per second (30)
    std::optional<int32_t> frame;      // the frame of a single-frame PNG (frame 0)
    std::optional<FrameRange> frames;  // the frames to export (every frame)
    bool sheet;                        // PNG: a contact sheet of the frames
    std::optional<int32_t> columns;    // contact sheet columns (10)
};

int32_t run_export(const ExportOptions* options);
// Renders a page file or frame file to out_path, whose ending (.gif, .png,
// .pbm, in any case) picks the output: options->frames or every frame, or for
// a single-frame PNG the one frame of options->frame or of options->frames
// (giving both is a usage error). Options that do not fit the output, an
// unknown ending, a frame the file does not have or a contact sheet taller
// than PNG_MAX_HEIGHT give EXIT_USAGE.

}  // namespace flipbook

#endif
