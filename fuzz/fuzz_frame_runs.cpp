// draw_frame_runs on arbitrary records into a buffer of exact size.
#include <cstdlib>
#include <cstring>

#include "formats/frame_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    int32_t width = take_int(&in, 1, 96);
    int32_t height = take_int(&in, 1, 96);
    uint8_t low = uint8_t(take_int(&in, 0, 255));
    uint8_t high = uint8_t(take_int(&in, 0, 255));
    // The record block holds the count the input claims, capped at the codes
    // actually present, so the block itself is well formed.
    int32_t claimed = int32_t(take_u32(&in));
    int32_t count = claimed < int32_t(in.size) ? claimed : int32_t(in.size);
    auto* record = static_cast<uint8_t*>(std::malloc(in.size + 4));
    formats::store_le32(record, count);
    if (in.size) std::memcpy(record + 4, in.data, in.size);
    auto* dst = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height)));
    formats::draw_frame_runs(dst, width, height, reinterpret_cast<const formats::RunRecord*>(record), low, high);
    std::free(dst);
    std::free(record);
    return 0;
}
