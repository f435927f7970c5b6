// Reading pictures for import, one at a time: PNG, animated GIF and the
// netpbm family (P1 to P6, several images in one stream), from files or
// standard input, told apart by their first bytes. Every picture comes out as
// grey levels at its own size, transparency composited over a background.
#ifndef FLIPBOOK_PICTURES_H
#define FLIPBOOK_PICTURES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GifFileType;

namespace flipbook {

constexpr size_t PICTURE_REASON_SIZE = 200;

// The largest picture read, in pixels: more than 8K video's 7680 × 4320. A
// larger one is refused before anything is allocated for it.
constexpr int64_t PICTURE_MAX_PIXELS = int64_t(1) << 25;

// Colour becomes luminance by BT.709's weights applied to the stored values
// (no gamma conversion): LUMA_RED · R + LUMA_GREEN · G + LUMA_BLUE · B, in
// ten-thousandths so that R = G = B gives exactly that level.
constexpr int32_t LUMA_RED = 2126;
constexpr int32_t LUMA_GREEN = 7152;
constexpr int32_t LUMA_BLUE = 722;
constexpr int32_t LUMA_SCALE = LUMA_RED + LUMA_GREEN + LUMA_BLUE;

// Grey levels of one picture: 0 black to 255 white, fractions kept from a
// maxval other than 255 and from compositing. The block grows as needed and
// is reused from picture to picture; release with free_picture.
struct Picture {
    int32_t width;
    int32_t height;
    float* grey;
    size_t capacity;  // in levels
};

void free_picture(Picture* picture);

enum class SourceKind : int32_t { PNG, GIF, NETPBM };

constexpr int32_t SIGNATURE_SIZE = 8;

// A source being read. Its first bytes, read to tell its kind, are served
// again before the rest of the file.
struct PictureSource {
    const char* name;  // as given; "-" is standard input
    FILE* file;
    SourceKind kind;
    uint8_t head[SIGNATURE_SIZE];
    int32_t head_size;
    int32_t head_used;
    int32_t pushed_back;  // a byte given back by the netpbm reader, -1 when none
    int read_error;       // errno of a failed read, 0 when the file only ended
    int32_t pictures;     // pictures read so far: the next one's number
    bool ended;
    // GIF: the screen as a viewer shows it, RGBA with alpha 0 or 255, and
    // what to do with the last frame's area before the next is drawn.
    GifFileType* gif;
    uint8_t* screen;
    uint8_t* saved;  // the screen before the last frame, for "restore to previous"
    uint8_t* line;   // one line of colour indices
    int32_t disposal;
    int32_t transparent;  // the next frame's transparent index, -1 when none
    int32_t area[4];      // the last frame's left, top, width, height
};

int32_t open_source(const char* name, PictureSource* source, char reason[PICTURE_REASON_SIZE]);
// Opens name (standard input for "-") and tells its kind by its signature. 0,
// or -1 with reason and nothing left open.

int32_t next_picture(PictureSource* source, uint8_t background, Picture* picture,
                     char reason[PICTURE_REASON_SIZE]);
// Reads the source's next picture into *picture, transparency composited over
// the background level. 1 with a picture, 0 at the end of the source, or -1
// with reason: for a GIF or a netpbm stream it begins with the frame or image
// (counted from 0), such as "image 7: PPM raster ends after 100 of 230400
// bytes". After -1 the source gives nothing more.

void close_source(PictureSource* source);

}  // namespace flipbook

#endif
