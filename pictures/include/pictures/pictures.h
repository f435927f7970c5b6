// Reading pictures for import, one at a time: PNG, animated GIF and the
// netpbm family (P1 to P6), each also as a stream of pictures one behind the
// other, from files, standard input or bytes in memory, told apart by their
// first bytes. Every picture comes out row by row as grey levels at its own
// size, transparency composited over a background.
#ifndef PICTURES_PICTURES_H
#define PICTURES_PICTURES_H

#include <cstddef>
#include <cstdint>

struct GifFileType;

namespace pictures {

constexpr size_t PICTURE_REASON_SIZE = 200;

// The largest picture held whole, in pixels: a GIF's screen, on which its
// frames are composed, and an interlaced PNG, whose rows come in seven
// passes. More than 8K video's 7680 × 4320; a larger one is refused before
// anything is allocated for it. Other pictures go through a row at a time,
// at any size.
constexpr int64_t PICTURE_MAX_PIXELS = int64_t(1) << 25;

// The longest side of a netpbm image: far above any real one, far below
// overflow.
constexpr int32_t NETPBM_MAX_SIDE = 1 << 24;

// Colour becomes luminance by BT.709's weights applied to the stored values
// (no gamma conversion): LUMA_RED · R + LUMA_GREEN · G + LUMA_BLUE · B, in
// ten-thousandths so that R = G = B gives exactly that level.
constexpr int32_t LUMA_RED = 2126;
constexpr int32_t LUMA_GREEN = 7152;
constexpr int32_t LUMA_BLUE = 722;
constexpr int32_t LUMA_SCALE = LUMA_RED + LUMA_GREEN + LUMA_BLUE;

// Where a picture's rows go: begin once with its size (0, or -1 when memory
// runs out), then row once for each row, top to bottom, with width grey
// levels from 0 black to 255 white (fractions kept from a maxval other than
// 255 and from compositing), readable during the call only.
struct PictureSink {
    void* context;
    int32_t (*begin)(void* context, int32_t width, int32_t height);
    void (*row)(void* context, const float* grey);
};

enum class SourceKind : int32_t { PNG, GIF, NETPBM };

constexpr int32_t SIGNATURE_SIZE = 8;

bool tell_picture_kind(const uint8_t* head, size_t size, SourceKind* kind);
// The kind of the picture whose first size bytes are head (SIGNATURE_SIZE
// are enough), told by its signature: true with *kind, or false when it
// begins no picture flipbook reads.

// A source being read. Its bytes come through one buffer, from a file or
// from a caller's memory, so that both take the same road.
struct PictureSource {
    const char* name;  // as given; "-" is standard input
    int fd;            // -1 for bytes in memory
    bool owns_fd;
    uint8_t* buffer;      // the file's bytes as read, or null
    const uint8_t* data;  // buffer, or the caller's bytes
    size_t pos;           // the next byte of data
    size_t end;           // behind the last byte of data
    bool drained;         // the file gave its last byte
    int read_error;       // errno of a failed read, 0 when the file only ended
    SourceKind kind;
    int32_t pictures;  // pictures read so far: the next one's number
    bool ended;
    float* row;  // one row of grey levels
    size_t row_capacity;
    uint8_t* raw;  // samples that were not in the buffer whole; a whole interlaced PNG
    size_t raw_capacity;
    // GIF: the screen as a viewer shows it, RGBA with alpha 0 or 255, and
    // what to do with the last frame's area before the next is drawn.
    GifFileType* gif;
    uint8_t* screen;
    uint8_t* saved;  // the screen before the last frame, for "restore to previous"
    uint8_t* line;   // one line of colour indices
    int32_t disposal;
    int32_t transparent;  // the next frame's transparent index, -1 when none
};

int32_t open_source(const char* name, PictureSource* source, char reason[PICTURE_REASON_SIZE]);
// Opens name (standard input for "-") and tells its kind by its signature. 0,
// or -1 with reason and nothing left open.

int32_t open_source_bytes(const char* name, const uint8_t* bytes, size_t size, PictureSource* source,
                          char reason[PICTURE_REASON_SIZE]);
// The same for size bytes the caller owns and keeps until close_source.

int32_t next_picture(PictureSource* source, uint8_t background, const PictureSink* sink,
                     char reason[PICTURE_REASON_SIZE]);
// Reads the source's next picture into sink, transparency composited over
// the background level. 1 with a picture, 0 at the end of the source, or -1
// with reason: for a GIF or a stream it begins with the frame or image
// (counted from 0), such as "image 7: PPM raster ends after 100 of 230400
// bytes". After -1 the source gives nothing more; a picture may have gone to
// the sink in part.

void close_source(PictureSource* source);

}  // namespace pictures

#endif
