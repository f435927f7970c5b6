// flipbook's --frames parser held to what a range must satisfy, not to a
// second reading of its rule: any text it takes is digits around at most one
// hyphen and says the range it gives, printed back; any text it refuses
// leaves the range untouched; and every range printed is taken back whole
// exactly when it is one, leading zeros or not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "reader/frame_range.h"

namespace {

const reader::FrameRange UNTOUCHED{-7, -9};

std::string printed(reader::FrameRange range, bool as_two) {
    char text[32];
    if (as_two)
        std::snprintf(text, sizeof text, "%d-%d", range.first, range.last);
    else
        std::snprintf(text, sizeof text, "%d", range.first);
    return text;
}

// Each hyphen-separated part of text without its leading zeros (a part of
// zeros alone keeps one).
std::string without_leading_zeros(const std::string& text) {
    std::string result;
    bool part_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        bool more_digits = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
        if (part_start && text[i] == '0' && more_digits) continue;
        part_start = text[i] == '-';
        result += text[i];
    }
    return result;
}

void check_text(const std::string& text) {
    reader::FrameRange range = UNTOUCHED;
    if (reader::parse_frame_range(text.c_str(), &range) != 0) {
        if (range.first != UNTOUCHED.first || range.last != UNTOUCHED.last) std::abort();
        return;
    }
    if (range.first < 0 || range.first > range.last) std::abort();
    bool as_two = text.find('-') != std::string::npos;
    if (!as_two && range.first != range.last) std::abort();
    if (without_leading_zeros(text) != printed(range, as_two)) std::abort();
}

// value in decimal with zeros leading zeros, behind its sign if it has one.
std::string padded(int32_t value, uint32_t zeros) {
    std::string text = std::to_string(value);
    text.insert(value < 0 ? 1 : 0, zeros, '0');
    return text;
}

// A range of any two numbers, printed with up to 15 leading zeros each, as
// "A" alone when both are equal and the input says so.
void check_printed(FuzzInput in) {
    reader::FrameRange wanted{int32_t(take_u32(&in)), int32_t(take_u32(&in))};
    uint32_t shape = take_u32(&in);
    bool as_two = wanted.first != wanted.last || (shape & 256) != 0;
    std::string text = padded(wanted.first, shape & 15);
    if (as_two) text += "-" + padded(wanted.last, shape >> 4 & 15);
    reader::FrameRange range = UNTOUCHED;
    int32_t result = reader::parse_frame_range(text.c_str(), &range);
    bool is_range = wanted.first >= 0 && wanted.first <= wanted.last;
    if (result != (is_range ? 0 : -1)) std::abort();
    reader::FrameRange expected = is_range ? wanted : UNTOUCHED;
    if (range.first != expected.first || range.last != expected.last) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The command line gives a C string: the text ends at its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    check_text(text.c_str());
    check_printed(FuzzInput{data, size});
    return 0;
}
