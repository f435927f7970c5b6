// --frames A-B: a range of frames as the command line gives it. A library of
// its own, without CLI11, so that a fuzz target can link it.
#ifndef READER_FRAME_RANGE_H
#define READER_FRAME_RANGE_H

#include <cstdint>

namespace reader {

// Frames first to last, both included, counted from 0.
struct FrameRange {
    int32_t first;
    int32_t last;
};

int32_t parse_frame_range(const char* text, FrameRange* range);
// "A-B" (frames A to B) or "A" (frame A alone), decimal frame numbers from 0
// to INT32_MAX with A <= B, into *range. 0, or -1 with *range untouched.

}  // namespace reader

#endif
