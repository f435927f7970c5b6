/*
 * Checks how option texts become numbers within bounds, and how a refusal is worded. Each text is
 * read into a variable preset to -5, which shows both the value taken and that a refused text
 * leaves the variable alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/option_text.h"

using namespace formats;

namespace {

// Texts as the command line takes or refuses them, at the bounds and one
// past each: C's bases and leading spaces are taken, anything after the
// number is not.
TEST(OptionText, WholeNumbersAreReadAsTheCommandLineReadsThem) {
    struct Case {
        const char* text;
        bool taken;
        int32_t value;
    };
    // 4294967297 is 2^32 + 1 and would become 1, a value within the bounds, if it were narrowed to
    // 32 bits before being checked.
    const Case cases[] = {{"1", true, 1},       {"100", true, 100},   {"0", false, 0},    {"101", false, 0},
                          {"0x10", true, 16},   {"010", true, 8},     {" 7", true, 7},    {"+7", true, 7},
                          {"7 ", false, 0},     {"", false, 0},       {"abc", false, 0},  {"1.5", false, 0},
                          {"-1", false, 0},     {"0x0", false, 0},    {"4294967297", false, 0}};
    for (const Case& c : cases) {
        int32_t value = -5;
        EXPECT_EQ(read_whole_number(c.text, 1, 100, &value), c.taken) << c.text;
        EXPECT_EQ(value, c.taken ? c.value : -5) << c.text;
    }
}

TEST(OptionText, FramesPerSecondAreReadWithinTheirBounds) {
    struct Case {
        const char* text;
        bool taken;
        double fps;
    };
    // Both bounds are themselves taken. 1e400 is beyond the range of a double, and nan is neither
    // below nor above a bound, so a test for those two alone would let it through.
    const Case cases[] = {{"0.1", true, 0.1}, {"50", true, 50},   {"0.09", false, 0}, {"50.01", false, 0},
                          {" 7", true, 7},    {"7 ", false, 0},   {"abc", false, 0},  {"", false, 0},
                          {"1e400", false, 0}, {"nan", false, 0}, {"5/2", false, 0}};
    for (const Case& c : cases) {
        double fps = -5;
        EXPECT_EQ(read_fps(c.text, 0.1, 50, &fps), c.taken) << c.text;
        EXPECT_EQ(fps, c.taken ? c.fps : -5) << c.text;
    }
}

TEST(OptionText, RefusalsNameTheTextAndTheBounds) {
    EXPECT_EQ(describe_number_refusal("0x0", 1, 100), "Value 0x0 not in range 1 to 100");
    EXPECT_EQ(describe_fps_refusal("7 ", 0.1, 50), "frames per second must be a number from 0.1 to 50, not 7 ");
}

}  // namespace
