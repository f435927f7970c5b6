// Pictures out: PNG through libpng from 8-bit grey pixels (0 black, 255
// white), and frames as an animated GIF through giflib and as PBM by hand,
// from two-level frames in either of their forms; all into a growing buffer.
// Pictures in are pictures.h's.
#ifndef WRITERS_WRITERS_H
#define WRITERS_WRITERS_H

#include <cstddef>
#include <cstdint>

#include "formats/two_level.h"

struct GifFileType;

namespace writers {

using formats::TwoLevelFrame;

// A growing block of bytes from malloc; release with free_buffer.
struct ByteBuffer {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

int32_t append_bytes(ByteBuffer* buffer, const void* bytes, size_t size);
// 0, or -1 when the buffer cannot grow (it is left as it was).

void free_buffer(ByteBuffer* buffer);

// The most rows libpng writes, and reads, unless a program raises its limit
// (PNG_USER_HEIGHT_MAX); most viewers built on it stop there too.
constexpr int32_t PNG_MAX_HEIGHT = 1000000;

int32_t encode_png(const uint8_t* grey, int32_t width, int32_t height, ByteBuffer* out);
// Appends a PNG of the pixels to out: a palette of grey levels when there are
// at most 16 of them, else 8-bit greyscale. 0, or -1 (out of memory, or more
// than PNG_MAX_HEIGHT rows).

int32_t append_pbm(const TwoLevelFrame& frame, ByteBuffer* out);
// Appends the frame to out as one raw PBM (P4) image of FRAME_WIDTH ×
// FRAME_HEIGHT, black pixels bit 1. Images appended one after another form a
// multi-image PBM stream. 0, or -1.

// An animated GIF of frames being written into a ByteBuffer: FRAME_WIDTH ×
// FRAME_HEIGHT, two colours, black and white, looping for ever.
struct GifStream {
    GifFileType* gif;
    int32_t width;
    int32_t height;
    double fps;
    int32_t frames;  // written so far
    uint8_t* row;    // one row of colour indices
};

constexpr double GIF_MIN_FPS = 0.1;
constexpr double GIF_MAX_FPS = 50.0;  // a GIF delay of at least 2 centiseconds

int32_t gif_begin(GifStream* stream, ByteBuffer* out, double fps);
// Writes the screen, the colour table and the loop. 0, or -1 with nothing to
// release.

int32_t gif_add_frame(GifStream* stream, const TwoLevelFrame& frame);
// Appends a full frame. The delay is a whole
// number of centiseconds; frame i ends at round(100 · (i + 1) / fps), so the
// delays average out at exactly fps. 0, or -1.

int32_t gif_end(GifStream* stream);
// Writes the trailer and releases the stream, whatever happened before.
// 0, or -1.

int32_t gif_frame_delay(int32_t index, double fps);
// The delay of frame index in centiseconds.

}  // namespace writers

#endif
