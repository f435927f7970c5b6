// The encoder's ways through a frame, named so that the tests can hold each
// against the definition: all give the same codes, they differ in speed and
// in what the processor must offer. encode_frame_runs takes the fastest the
// processor has.
#ifndef PAGECONV_FRAME_SCAN_H
#define PAGECONV_FRAME_SCAN_H

#include <cstdint>

namespace pageconv {

// 64-pixel class masks (SSE2, or a word at a time), then the codes one by
// one. Available everywhere.
constexpr int32_t SCAN_BLOCKS = 0;
// 64-pixel blocks whose codes are made all at once with AVX-512 (BW, VBMI,
// VBMI2). Available on x86-64 processors that have it, unless built with
// RASTER_PORTABLE.
constexpr int32_t SCAN_WIDE = 1;

bool scan_available(int32_t path);

// encode_frame_runs through the given path, which must be available.
int32_t encode_frame_runs_by(int32_t path, const uint8_t* pixels, int32_t width, int32_t height, void** slot);

}  // namespace pageconv

#endif
