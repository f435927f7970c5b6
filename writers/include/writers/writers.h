// Pictures out, from two-level frames in either of their forms: an animated
// GIF by hand, one PNG or a contact sheet through libpng, PBM and page
// files by hand, at any scale (scaled_row). Each appends to a byte vector
// the caller drains as it goes, so that memory does not grow with the
// number of frames. Whether a pixel is set is
// formats::two_level_pixel's to say. Pictures in are pictures.h's.
#ifndef WRITERS_WRITERS_H
#define WRITERS_WRITERS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
    NO_VIDEO,       // libavcodec and libavformat cannot be loaded, or this build has none
    VIDEO_REFUSED,  // libavcodec or libavformat refused the video or its settings
};

const char* describe_write_error(WriteError error);
// "out of memory", "more rows than libpng writes", ...; "" for NONE.

// ---------------------------------------------------------------- scale

// The size every output draws a frame at: scale × PAGE_WIDTH by scale ×
// PAGE_HEIGHT pixels, each page pixel a square of scale × scale, so that
// SCALE_DEFAULT is the frame's FRAME_WIDTH × FRAME_HEIGHT. The contact
// sheet's thumbnails are SHEET_DEFAULT_SCALE's unless told.
constexpr int32_t SCALE_MIN = 1;
constexpr int32_t SCALE_MAX = 8;
constexpr int32_t SCALE_DEFAULT = 2;

int32_t scaled_width(int32_t scale);
int32_t scaled_height(int32_t scale);
// scale × PAGE_WIDTH and scale × PAGE_HEIGHT.

void scaled_row(const TwoLevelFrame& frame, int32_t scale, int32_t y, uint8_t set, uint8_t unset, uint8_t* row);
// Row y (below scaled_height(scale)) of the frame at scale, nearest
// neighbour, as scaled_width(scale) bytes: set where the pixel is set
// (white), else unset. Pixel (x, y) is frame pixel (2x / scale, 2y / scale),
// rounded down: a page pixel becomes a square of scale × scale, and at an
// odd scale a frame's pixels are alternately one wider and taller than the
// next. At scale 1 a frame gives the top-left pixel of each 2 × 2 block,
// which stands for the block only when it is of one level: give such a
// frame as its page (formats::frame_to_page).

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

WriteError append_frame_png(const TwoLevelFrame& frame, int32_t scale, std::vector<uint8_t>* out);
// The frame at scale (scaled_row) as encode_png writes it, set pixels white
// (255), the others black (0).

// A PNG being written a row at a time; png.cpp's.
struct PngRows;
struct PngRowsDeleter {
    void operator()(PngRows* rows) const;
};

// ---------------------------------------------------------------- contact sheet

// The contact sheet: thumbnails of the frames at a scale, in rows of
// columns, SHEET_GAP pixels of SHEET_BACKGROUND around and between them, so
// that all-white and all-black frames still show their edges. At scale 1, a
// page's size, a frame's 2 × 2 block becomes the mean of its four pixels,
// rounded to nearest: 0, 64, 128, 191 or 255 for 0 to 4 set; a page's pixel
// stays as it is. Larger thumbnails are scaled_row's, black and white.
constexpr int32_t SHEET_GAP = 4;
constexpr uint8_t SHEET_BACKGROUND = 128;
// The most frames a row of the sheet holds, and how many unless told.
constexpr int32_t SHEET_MAX_COLUMNS = 100;
constexpr int32_t SHEET_DEFAULT_COLUMNS = 10;
// Thumbnails of a page's size, a frame's blocks as their mean levels.
constexpr int32_t SHEET_DEFAULT_SCALE = 1;

int32_t sheet_width(int32_t columns, int32_t scale = SHEET_DEFAULT_SCALE);
int64_t sheet_height(int32_t frame_count, int32_t columns, int32_t scale = SHEET_DEFAULT_SCALE);
// The size in pixels of a sheet of thumbnails at scale; the height in 64
// bits, as it may be more than a PNG can have.

int32_t sheet_most_frames(int32_t columns, int32_t scale);
// The most frames a sheet in rows of columns at scale holds within
// PNG_MAX_HEIGHT rows.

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
    int32_t scale;  // the thumbnails'
    int32_t width;
    int32_t placed;             // frames taken so far
    std::vector<uint8_t> band;  // the sheet's rows of one row of thumbnails
};

void sheet_band_begin(SheetBand* sheet, int32_t frame_count, int32_t columns, int32_t scale);
// A sheet of frame_count frames (at least 1) in rows of columns (1 to
// frame_count), its thumbnails at scale.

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

void sheet_begin(SheetWriter* sheet, int32_t frame_count, int32_t columns, int32_t scale);
// A sheet of frame_count frames (at least 1, a height sheet_height allows)
// in rows of columns (1 to frame_count), its thumbnails at scale, ready to
// learn its levels.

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

WriteError append_pbm(const TwoLevelFrame& frame, int32_t scale, std::vector<uint8_t>* out);
// Appends the frame to out as one raw PBM (P4) image of it at scale
// (scaled_row), black pixels bit 1. Images appended one after another form
// a multi-image PBM stream.

// ---------------------------------------------------------------- GIF

// An animated GIF of frames being written at a scale, two colours, black
// and white. Each frame after the first is the rectangle of pixels it
// changes, drawn over the last, long stretches of it that change nothing
// transparent.
struct GifStream {
    std::vector<uint8_t>* out;
    double fps;
    int32_t scale;
    int32_t width;                // the screen, scaled_width(scale) × scaled_height(scale)
    int32_t height;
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

WriteError gif_begin(GifStream* stream, std::vector<uint8_t>* out, double fps, int32_t loop_count, int32_t scale);
// Appends the screen of the frames at scale (scaled_row), the colour table
// and, but for GIF_PLAY_ONCE, the loop extension with loop_count to out,
// where the frames go too: out must outlive the stream.

WriteError gif_add_frame(GifStream* stream, const TwoLevelFrame& frame);
// Appends a frame: the first whole, each later one as the smallest
// rectangle holding the pixels it changes (a single pixel when it changes
// none, so that every frame keeps its image and its delay). The delay is a
// whole number of centiseconds; frame i ends at round(100 · (i + 1) / fps),
// so the delays average out at exactly fps.

WriteError gif_end(GifStream* stream);
// Appends the trailer and releases the stream's buffers.

// ---------------------------------------------------------------- APNG

// An animated PNG of frames being written at a scale, by hand over zlib
// (apng.cpp says how): the same fps and loop count as a GIF's, the loop
// count stored as the number of plays, so that GIF_PLAY_ONCE writes 1.
struct Deflater;  // apng.cpp's, over zlib
struct DeflaterDeleter {
    void operator()(Deflater* deflater) const;
};

struct ApngStream {
    std::vector<uint8_t>* out;
    int32_t scale;
    int32_t width;  // scaled_width(scale) × scaled_height(scale)
    int32_t height;
    uint16_t delay_num;  // every frame's delay, delay_num / delay_den seconds
    uint16_t delay_den;
    int32_t frames;               // written so far
    uint32_t sequence;            // the next animation chunk's number
    std::vector<uint8_t> shown;   // the canvas after them, a byte a pixel, 1 set
    std::vector<uint8_t> now;     // the frame being added, the same way
    std::vector<uint8_t> rows;    // its changed rectangle's rows as filtered
    std::vector<uint8_t> packed;  // and deflated
    std::unique_ptr<Deflater, DeflaterDeleter> deflater;
};

WriteError apng_begin(ApngStream* stream, std::vector<uint8_t>* out, int32_t frame_count, double fps,
                      int32_t loop_count, int32_t scale);
// Appends the signature, the header of the frames at scale (scaled_row)
// and the animation's frame_count (the frames that will be added) and
// plays to out, where the frames go too: out must outlive the stream. fps
// is GIF_MIN_FPS to GIF_MAX_FPS, loop_count gif_begin's.

WriteError apng_add_frame(ApngStream* stream, const TwoLevelFrame& frame);
// Appends a frame: the first whole, as the PNG's own image, each later one
// as the smallest rectangle from the left edge holding the pixels it
// changes (its first pixel when it changes none), each frame of the same
// delay, 1 / fps as a fraction of 16-bit terms.

WriteError apng_end(ApngStream* stream);
// Appends the end and releases the stream's buffers.

// ---------------------------------------------------------------- WebP

// An animated WebP, lossless, of frames being written at a scale through
// libwebp's animation encoder (webp_anim.cpp), which keeps every frame it
// has encoded until the end, when the whole file is appended: a build with
// libwebp.
struct WebpAnimation;
struct WebpAnimationDeleter {
    void operator()(WebpAnimation* animation) const;
};
using WebpAnimationHandle = std::unique_ptr<WebpAnimation, WebpAnimationDeleter>;

WriteError webp_begin(WebpAnimationHandle* animation, double fps, int32_t loop_count, int32_t scale,
                      std::vector<uint8_t>* out);
// An animation of frames at scale (scaled_row) and fps (GIF_MIN_FPS to
// GIF_MAX_FPS), frame i beginning at round(1000 · i / fps) milliseconds, and
// loop_count gif_begin's, stored as the number of plays (GIF_PLAY_ONCE
// writes 1), written to out once whole (see webp_end), which must outlive
// it.

WriteError webp_add_frame(WebpAnimation* animation, const TwoLevelFrame& frame);
// Encodes the next frame.

WriteError webp_end(WebpAnimationHandle* animation);
// Appends the whole file to out, a frame for every frame added (one that
// changes nothing a single transparent pixel), and releases the animation.

// ---------------------------------------------------------------- page file

// A page file of pages being written (formats/page_file.h): its count is
// known before the first, so that nothing is gone back over.
struct PageFileStream {
    std::vector<uint8_t>* out;
    std::vector<uint8_t> previous;  // the last page added, decoded
};

WriteError page_file_begin(PageFileStream* stream, std::vector<uint8_t>* out, int32_t page_count);
// Appends the header of page_count pages to out, where the pages go too:
// out must outlive the stream.

WriteError page_file_add(PageFileStream* stream, const uint8_t* page);
// Appends the next decoded page (PAGE_BYTES) as stored against the one
// before, the first as it is: the XOR chain begins again with the first
// page added.

// ---------------------------------------------------------------- video

// A video of frames being written through libavcodec and libavformat, loaded
// for it (libav/): a scale's scaled_width × scaled_height (even at every
// scale, as yuv420p needs), a set pixel white. The formats, their encoders
// and settings are video.cpp's.
enum class VideoFormat : int32_t {
    MP4,   // H.264 (libx264), the index (moov) before the frames
    WEBM,  // VP9 (libvpx-vp9)
};

// video.cpp's, over libav; none in a build without it.
struct VideoWriter;
struct VideoWriterDeleter {
    void operator()(VideoWriter* video) const;
};
using VideoHandle = std::unique_ptr<VideoWriter, VideoWriterDeleter>;

bool video_writable(VideoFormat format, std::string* reason);
// Whether format can be written here: libavcodec and libavformat load and
// libavcodec has its encoder. When not, *reason says why in words ("MP4
// video needs libavcodec and libavformat, which cannot be loaded (...)").

WriteError video_begin(VideoHandle* video, VideoFormat format, double fps, int32_t scale, std::vector<uint8_t>* out);
// A video of format at fps frames a second and scale (SCALE_MIN to
// SCALE_MAX), written to out once whole (see video_end), which must outlive
// it. NO_VIDEO where video_writable is false.

WriteError video_add_frame(VideoWriter* video, const TwoLevelFrame& frame);
// Encodes the next frame.

WriteError video_end(VideoHandle* video);
// Encodes what the encoder holds back, appends the whole file to out and
// releases the video.

}  // namespace writers

#endif
