// --frames A-B: a range of frames as the command line gives it. A library of
// its own, without CLI11, so that a fuzz target can link it.
#ifndef READER_FRAME_RANGE_H
#define READER_FRAME_RANGE_H

#include <cstdint>

namespace reader {

// The largest frame number --frames and the options naming one frame take.
constexpr int32_t FRAME_NUMBER_MAX = INT32_MAX;

// Frames first to last, both included, counted from 0.
struct FrameRange {
    int32_t first;
    int32_t last;
};

int32_t parse_frame_range(const char* text, FrameRange* range);
// "A-B" (frames A to B) or "A" (frame A alone), decimal frame numbers from 0
// to FRAME_NUMBER_MAX with A <= B, into *range: digits only, leading zeros
// allowed, no sign or space. 0, or -1 with *range untouched.

}  // namespace reader

#endif
