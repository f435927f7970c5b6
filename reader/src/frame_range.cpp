/*
 * Reads a frame range written as A or A-B and words the refusals. Parsing knows no frame count, so
 * a range past the file's end still parses; describe_missing_frame words that case.
 */
#include "reader/frame_range.h"

#include <cstdio>

namespace reader {

namespace {

// A frame number at *text: decimal digits, at most FRAME_NUMBER_MAX. Moves
// *text past it. 0, or -1.
int32_t read_frame_number(const char** text, int32_t* value) {
    const char* p = *text;
    if (*p < '0' || *p > '9') return -1;
    int64_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        // Tested after each digit, so a long digit string is refused before the 64-bit number can
        // overflow.
        if (number > FRAME_NUMBER_MAX) return -1;
    }
    *value = int32_t(number);
    *text = p;
    return 0;
}

}  // namespace

// *range is written only on success: "7" gives 7 to 7, while "3-", "5-2" and "1-2x" return -1.
int32_t parse_frame_range(const char* text, FrameRange* range) {
    FrameRange parsed{};
    if (read_frame_number(&text, &parsed.first) != 0) return -1;
    parsed.last = parsed.first;
    if (*text == '-') {
        ++text;
        if (read_frame_number(&text, &parsed.last) != 0) return -1;
    }
    if (*text != '\0' || parsed.last < parsed.first) return -1;
    *range = parsed;
    return 0;
}

std::string describe_frame_range_refusal(const char* text) {
    return "frames are A-B or A, frame numbers from 0 with A no greater than B, not " + std::string(text);
}

std::string describe_missing_frame(int32_t frame, int32_t count) {
    // The longer text with two 11-character numbers takes 68 bytes, terminator included.
    char words[96];
    if (count == 1)
        std::snprintf(words, sizeof words, "there is no frame %d; the file has frame 0 only", frame);
    else
        std::snprintf(words, sizeof words, "there is no frame %d; the file has frames 0 to %d", frame, count - 1);
    return words;
}

}  // namespace reader
