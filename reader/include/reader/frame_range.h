// --frames A-B: a range of frames as the command line gives it. A library of
// its own, without CLI11, so that a fuzz target can link it.
#ifndef READER_FRAME_RANGE_H
#define READER_FRAME_RANGE_H

#include <cstdint>
#include <string>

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

std::string describe_frame_range_refusal(const char* text);
// "frames are A-B or A, frame numbers from 0 with A no greater than B, not
// <text>".

std::string describe_missing_frame(int32_t frame, int32_t count);
// Frame frame of a file of count frames, which it has not: "there is no
// frame <frame>; the file has frames 0 to <count - 1>" ("frame 0 only" for
// one).

}  // namespace reader

#endif
