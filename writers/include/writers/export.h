// An export: the frames first to last of any source, in order, through the
// passes of one output, the bytes handed on as each frame is encoded, so
// that memory does not grow with the number of frames. flipbook export and
// the page run the same passes; each reads its frames and keeps its bytes
// its own way.
#ifndef WRITERS_EXPORT_H
#define WRITERS_EXPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "writers/writers.h"

namespace writers {

enum class ExportOutput : int32_t {
    GIF,         // an animated GIF at the plan's fps
    PNG,         // each frame's PNG (one frame: one PNG); a build with libpng
    SHEET,       // a contact sheet's PNG in the plan's columns; a build with libpng
    SHEET_ROWS,  // the contact sheet's pixels, sheet_width(columns, scale) grey levels a row, for any encoder
    PBM,         // a PBM stream
    MP4,         // H.264 video at the plan's fps, through libav (video_begin)
    WEBM,        // VP9 video, the same way
    PAGE_FILE,   // a page file of the frames, each a page (a frame file's as formats::frame_to_page draws it)
    APNG,        // an animated PNG at the plan's fps
    WEBP,        // an animated WebP, lossless, at the plan's fps; a build with libwebp
};

struct ExportPlan {
    ExportOutput output;
    int32_t first;  // the frames, both included, first <= last
    int32_t last;
    double fps;       // GIF and video
    int32_t columns;  // the sheets: 1 to the frame count
    int32_t loop_count = GIF_LOOP_FOR_EVER;  // GIF, APNG and WebP: gif_begin's
    int32_t scale = SCALE_DEFAULT;           // SCALE_MIN to SCALE_MAX; a sheet's thumbnails' SHEET_DEFAULT_SCALE unless told
    bool streamed = false;                   // the bytes go where they cannot be gone back over: a pipe, a terminal
};

ExportPlan plan_export(ExportOutput output, int32_t first, int32_t last, double fps, int32_t columns);
// The plan of output over frames first to last, a sheet's columns no more
// than its frames.

int32_t export_frame_count(const ExportPlan& plan);

// Where an export's frames come from and its bytes go. read and take return
// false to stop the export (the caller keeps why); the pass callbacks show
// progress and may be null.
struct ExportIo {
    void* context;
    bool (*read)(void* context, int32_t index, TwoLevelFrame* frame);
    bool (*take)(void* context, const std::vector<uint8_t>& bytes);
    void (*pass_begun)(void* context, int32_t frame_count);
    void (*advanced)(void* context, int32_t frames_done);
    void (*pass_ended)(void* context);
};

enum class ExportStop : int32_t {
    NONE,    // every frame exported
    UNREAD,  // io.read refused a frame
    UNTAKEN,  // io.take refused bytes
    UNENCODED,
    NOT_A_PAGE,  // a frame file's frame that must be a page (a page file, scale 1) is none
};

struct ExportResult {
    ExportStop stop;
    WriteError error;  // UNENCODED's
    int32_t frame = -1;  // NOT_A_PAGE's
};

ExportResult run_export(const ExportPlan& plan, const ExportIo& io);
// Runs plan's passes (a sheet's PNG takes its frames twice: once to learn its
// palette, once to draw), each frame read by io.read and each piece encoded
// handed to io.take.

std::string describe_unencoded(WriteError error);
// "cannot encode the image: <describe_write_error>".

}  // namespace writers

#endif
