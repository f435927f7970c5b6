// Reads fuzzer bytes as bounded integers. When the bytes run out every
// further value is the low end of its range, so any input is usable.
#ifndef PAGECONV_FUZZ_INPUT_H
#define PAGECONV_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
};

inline uint32_t take_u32(FuzzInput* in) {
    uint8_t bytes[4] = {};
    size_t n = in->size < 4 ? in->size : 4;
    std::memcpy(bytes, in->data, n);
    in->data += n;
    in->size -= n;
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A value in lo … hi, both inclusive.
inline int32_t take_int(FuzzInput* in, int32_t lo, int32_t hi) {
    uint64_t span = uint64_t(int64_t(hi) - lo) + 1;
    return int32_t(lo + int64_t(take_u32(in) % span));
}

#endif
