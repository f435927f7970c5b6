// --frames A-B as the command line gives it: what parse_frame_range takes,
// what it refuses, and that a refusal leaves the range as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "reader/frame_range.h"

namespace {

using reader::FrameRange;

struct Case {
    std::string text;
    bool valid;
    int32_t first;
    int32_t last;
};

const Case CASES[] = {
    // One frame or two, the bounds included.
    {"0", true, 0, 0},
    {"7", true, 7, 7},
    {"0-0", true, 0, 0},
    {"3-5", true, 3, 5},
    {"5-5", true, 5, 5},
    {"0-2147483647", true, 0, INT32_MAX},
    {"2147483647", true, INT32_MAX, INT32_MAX},
    {"2147483646-2147483647", true, INT32_MAX - 1, INT32_MAX},
    {"2147483647-2147483647", true, INT32_MAX, INT32_MAX},
    // Leading zeros count for nothing, however many.
    {"007", true, 7, 7},
    {"000-0002", true, 0, 2},
    {"00000000000000000000", true, 0, 0},
    {"0000000000002147483647", true, INT32_MAX, INT32_MAX},
    {"1-0000000000002147483647", true, 1, INT32_MAX},
    // Past INT32_MAX, just or far, wrapping to a small number in 32 or 64
    // bits, or hidden behind zeros.
    {"2147483648", false, 0, 0},
    {"0-2147483648", false, 0, 0},
    {"02147483648", false, 0, 0},
    {"4294967296", false, 0, 0},
    {"4294967303-4294967304", false, 0, 0},
    {"18446744073709551617", false, 0, 0},
    {"99999999999", false, 0, 0},
    {"0-99999999999", false, 0, 0},
    // A after B.
    {"2-1", false, 0, 0},
    {"2147483647-0", false, 0, 0},
    {"10-9", false, 0, 0},
    // A half missing, or nothing.
    {"", false, 0, 0},
    {"-", false, 0, 0},
    {"1-", false, 0, 0},
    {"-1", false, 0, 0},
    {"--1", false, 0, 0},
    // Signs, spaces and other characters, anywhere.
    {"+1", false, 0, 0},
    {"1-+2", false, 0, 0},
    {"-1-2", false, 0, 0},
    {"1--2", false, 0, 0},
    {"1-2-3", false, 0, 0},
    {" 1", false, 0, 0},
    {"1 ", false, 0, 0},
    {"1 -2", false, 0, 0},
    {"1- 2", false, 0, 0},
    {"\t1-2", false, 0, 0},
    {"1-2\n", false, 0, 0},
    {"x", false, 0, 0},
    {"1x", false, 0, 0},
    {"0x10", false, 0, 0},
    {"1.5", false, 0, 0},
    {"1,2", false, 0, 0},
    {"1e3", false, 0, 0},
    {"1:2", false, 0, 0},
    {"\xef\xbc\x91", false, 0, 0},  // a fullwidth digit one
};

TEST(ParseFrameRange, TakesDecimalRangesAndRefusesTheRestUntouched) {
    for (const Case& c : CASES) {
        SCOPED_TRACE("\"" + c.text + "\"");
        FrameRange range{-7, -9};
        int32_t result = reader::parse_frame_range(c.text.c_str(), &range);
        if (c.valid) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.last, c.last);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(range.first, -7);
            EXPECT_EQ(range.last, -9);
        }
    }
}

// The refusals' words, which flipbook's options and the page's fields give
// alike: the text as it came, and a missing frame against the file's last.
TEST(FrameRangeWords, RefusalsNameTheTextAndTheFramesThereAre) {
    EXPECT_EQ(reader::describe_frame_range_refusal(" 7 "),
              "frames are A-B or A, frame numbers from 0 with A no greater than B, not  7 ");
    EXPECT_EQ(reader::describe_missing_frame(1, 1), "there is no frame 1; the file has frame 0 only");
    EXPECT_EQ(reader::describe_missing_frame(2, 2), "there is no frame 2; the file has frames 0 to 1");
    EXPECT_EQ(reader::describe_missing_frame(300, 300), "there is no frame 300; the file has frames 0 to 299");
}

}  // namespace
