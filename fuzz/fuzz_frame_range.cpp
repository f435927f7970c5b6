// flipbook's --frames parser on arbitrary text, held against a plain reading
// of what it accepts: digits, optionally a hyphen and digits, each number at
// most INT32_MAX, the first no greater than the second.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/frame_range.h"

namespace {

// The number of digits text[*at …], at most INT32_MAX; -1 when there are no
// digits or it is larger.
int64_t read_number(const std::string& text, size_t* at) {
    size_t start = *at;
    int64_t value = 0;
    for (; *at < text.size() && text[*at] >= '0' && text[*at] <= '9'; ++*at) {
        value = value * 10 + (text[*at] - '0');
        if (value > INT32_MAX) value = INT64_C(1) << 40;  // stays too large however many digits follow
    }
    return *at == start || value > INT32_MAX ? -1 : value;
}

bool expected_range(const std::string& text, reader::FrameRange* range) {
    size_t at = 0;
    int64_t first = read_number(text, &at);
    int64_t last = first;
    if (first < 0) return false;
    if (at < text.size() && text[at] == '-') {
        ++at;
        last = read_number(text, &at);
        if (last < 0) return false;
    }
    if (at != text.size() || last < first) return false;
    *range = reader::FrameRange{int32_t(first), int32_t(last)};
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The command line gives a C string: the text ends at its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    reader::FrameRange untouched{-7, -9};
    reader::FrameRange parsed = untouched;
    reader::FrameRange expected{};
    bool valid = expected_range(text, &expected);
    int32_t result = reader::parse_frame_range(text.c_str(), &parsed);
    if (result != (valid ? 0 : -1)) std::abort();
    if (!valid && (parsed.first != untouched.first || parsed.last != untouched.last)) std::abort();
    if (valid && (parsed.first != expected.first || parsed.last != expected.last)) std::abort();
    return 0;
}
