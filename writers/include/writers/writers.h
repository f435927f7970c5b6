// Pictures out, from two-level frames in either of their forms: an animated
// GIF by hand, one PNG or a contact sheet through libpng, and PBM by
// hand. Each appends to a byte vector the caller drains as it goes, so that
// memory does not grow with the number of frames. Whether a pixel is set is
// formats::two_level_pixel's to say. Pictures in are pictures.h's.
#ifndef WRITERS_WRITERS_H
#define WRITERS_WRITERS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/page_file.h"
#include "formats/two_level.h"

namespace writers {

using formats::TwoLevelFrame;

// Why a picture could not be written. What is appended before a failure is
// of no use.
enum class WriteError : int32_t {
    NONE,
    OUT_OF_MEMORY,  // libpng or the output vector ran out of memory
    TOO_TALL,       // more than PNG_MAX_HEIGHT rows
};

const char* describe_write_error(WriteError error);
// "out of memory", or "more rows than libpng writes"; "" for NONE.

// ---------------------------------------------------------------- PNG

// The most rows libpng writes, and reads, unless a program raises its limit
// (PNG_USER_HEIGHT_MAX); most viewers built on it stop there too.
constexpr int32_t PNG_MAX_HEIGHT = 1000000;

WriteError encode_png(const uint8_t* grey, int32_t width, int32_t height, std::vector<uint8_t>* out);
// Appends a PNG of the width × height grey pixels (0 black, 255 white) to
// out, as libpng's simplified writer writes it: a palette of the grey levels
// in the order the rows meet them when there are at most 16 of them, packed
// to 1, 2 or 4 bits a pixel by the palette's size, else 8-bit greyscale;
// sRGB, default compression. TOO_TALL, with out as it was, beyond
// PNG_MAX_HEIGHT rows.

WriteError append_frame_png(const TwoLevelFrame& frame, std::vector<uint8_t>* out);
// The FRAME_WIDTH × FRAME_HEIGHT frame as encode_png writes it, set pixels
// white (255), the others black (0).

// A PNG being written a row at a time; png.cpp's.
struct PngRows;
struct PngRowsDeleter {
    void operator()(PngRows* rows) const;
};

// ---------------------------------------------------------------- contact sheet

// The contact sheet: frames halved to the page's PAGE_WIDTH × PAGE_HEIGHT,
// in rows of columns, SHEET_GAP pixels of SHEET_BACKGROUND around and
// between them, so that all-white and all-black frames still show their
// edges. A frame's 2 × 2 block becomes the mean of its four pixels, rounded
// to nearest: 0, 64, 128, 191 or 255 for 0 to 4 set; a page's pixel stays as
// it is.
constexpr int32_t SHEET_GAP = 4;
constexpr uint8_t SHEET_BACKGROUND = 128;
// The most frames a row of the sheet holds, and how many unless told.
constexpr int32_t SHEET_MAX_COLUMNS = 100;
constexpr int32_t SHEET_DEFAULT_COLUMNS = 10;

int32_t sheet_width(int32_t columns);
int64_t sheet_height(int32_t frame_count, int32_t columns);
// The sheet's size in pixels; the height in 64 bits, as it may be more than
// a PNG can have.

int32_t sheet_most_frames(int32_t columns);
// The most frames a sheet in rows of columns holds within PNG_MAX_HEIGHT
// rows.

// The sheet's pixels, drawn a row of thumbnails at a time and handed on a
// row of pixels at a time, to any encoder: each row goes to a SheetRows as
// the band's width of grey levels. Memory stays that of one row of
// thumbnails.
struct SheetRows {
    void* context;
    WriteError (*row)(void* context, const uint8_t* grey);
};

struct SheetBand {
    int32_t frame_count;
    int32_t columns;
    int32_t width;
    int32_t placed;             // frames taken so far
    std::vector<uint8_t> band;  // the sheet's rows of one row of thumbnails
};

void sheet_band_begin(SheetBand* sheet, int32_t frame_count, int32_t columns);
// A sheet of frame_count frames (at least 1) in rows of columns (1 to
// frame_count).

WriteError sheet_band_top(const SheetBand* sheet, const SheetRows& rows);
// The rows above the first thumbnails.

WriteError sheet_band_add(SheetBand* sheet, const TwoLevelFrame& frame, const SheetRows& rows);
// The sheet's next frame; each row of thumbnails, once whole (the last with
// its empty places left as background), goes to rows with the gap below
// it. After the last frame the sheet is whole.

// The sheet as a PNG, encode_png's of the whole sheet, written a row of
// thumbnails at a time: its palette lists the levels in the order the rows
// meet them, so the sheet takes its frames twice, once to learn the levels
// (sheet_learn) and once to draw them (sheet_start, sheet_add_frame,
// sheet_end).
struct SheetWriter {
    SheetBand band;
    std::vector<uint8_t> levels;   // the grey levels in the order the rows meet them
    int32_t possible_levels;       // how many the frames' form can give
    std::unique_ptr<PngRows, PngRowsDeleter> png;
};

void sheet_begin(SheetWriter* sheet, int32_t frame_count, int32_t columns);
// A sheet of frame_count frames (at least 1, a height sheet_height allows)
// in rows of columns (1 to frame_count), ready to learn its levels.

bool sheet_learn(SheetWriter* sheet, const TwoLevelFrame& frame);
// The first pass: the sheet's next frame, to learn the levels. Returns
// whether later frames can still add a level; once false, the rest of the
// pass may be skipped.

WriteError sheet_start(SheetWriter* sheet, std::vector<uint8_t>* out);
// The second pass: appends the PNG's header and palette and the rows above
// the first thumbnails to out, which must outlive the writer's PNG.

WriteError sheet_add_frame(SheetWriter* sheet, const TwoLevelFrame& frame);
// The sheet's next frame; each row of thumbnails, once whole, is appended
// to out.

WriteError sheet_end(SheetWriter* sheet);
// The PNG's end, after the last frame; releases the PNG.

// ---------------------------------------------------------------- PBM

WriteError append_pbm(const TwoLevelFrame& frame, std::vector<uint8_t>* out);
// Appends the frame to out as one raw PBM (P4) image of FRAME_WIDTH ×
// FRAME_HEIGHT, black pixels bit 1. Images appended one after another form a
// multi-image PBM stream.

// ---------------------------------------------------------------- GIF

// An animated GIF of frames being written: FRAME_WIDTH × FRAME_HEIGHT, two
// colours, black and white. Each frame after the first is the rectangle of
// pixels it changes, drawn over the last, long stretches of it that change
// nothing transparent.
struct GifStream {
    std::vector<uint8_t>* out;
    double fps;
    int32_t frames;               // written so far
    std::vector<uint8_t> shown;   // the screen after them, a colour index a pixel
    std::vector<uint8_t> now;     // the frame being added, the same way
    std::vector<uint8_t> pixels;  // its changed rectangle as coded
    std::vector<uint8_t> packed;  // the rectangle's LZW codes
    std::vector<uint16_t> codes;  // the LZW coder's table
};

constexpr double GIF_MIN_FPS = 0.1;
constexpr double GIF_MAX_FPS = 50.0;  // a GIF delay of at least 2 centiseconds
constexpr double GIF_DEFAULT_FPS = 30.0;
// The loop count of the NETSCAPE2.0 extension, a 16-bit word: 0 loops for
// ever; a GIF without the extension plays once.
constexpr int32_t GIF_LOOP_FOR_EVER = 0;
constexpr int32_t GIF_MAX_LOOP_COUNT = 65535;
constexpr int32_t GIF_PLAY_ONCE = -1;

WriteError gif_begin(GifStream* stream, std::vector<uint8_t>* out, double fps, int32_t loop_count);
// Appends the screen, the colour table and, but for GIF_PLAY_ONCE, the loop
// extension with loop_count to out, where the frames go too: out must
// outlive the stream.

WriteError gif_add_frame(GifStream* stream, const TwoLevelFrame& frame);
// Appends a frame: the first whole, each later one as the smallest
// rectangle holding the pixels it changes (a single pixel when it changes
// none, so that every frame keeps its image and its delay). The delay is a
// whole number of centiseconds; frame i ends at round(100 · (i + 1) / fps),
// so the delays average out at exactly fps.

WriteError gif_end(GifStream* stream);
// Appends the trailer and releases the stream's buffers.

}  // namespace writers

#endif
