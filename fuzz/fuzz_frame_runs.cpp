// The frame codec both ways. draw_frame_runs on arbitrary records into a
// buffer of exact size; then the same bytes, repeated to fill width × height,
// as a frame: its record must cover exactly the frame's pixels, in the
// canonical runs (a run shorter than 128 only where the class changes or
// the frame ends), and draw back to the frame's pixel classes.
#include <cstdlib>
#include <cstring>

#include "formats/frame_file.h"
#include "fuzz_input.h"

namespace {

void check_round_trip(const uint8_t* bytes, size_t size, int32_t width, int32_t height) {
    size_t pixels = size_t(width) * size_t(height);
    auto* frame = static_cast<uint8_t*>(std::malloc(pixels));
    for (size_t i = 0; i < pixels; ++i) frame[i] = size ? bytes[i % size] : 0;
    void* slot = nullptr;
    int32_t n = formats::encode_frame_runs(frame, width, height, &slot);
    if (n < 1 || size_t(n) > pixels) std::abort();
    const auto* record = static_cast<const formats::RunRecord*>(slot);
    const uint8_t* codes = formats::run_record_codes(record);
    if (formats::run_record_code_count(record) != n || formats::run_total(codes, n) != int64_t(pixels)) std::abort();
    for (int32_t i = 0; i + 1 < n; ++i) {
        bool same_class = (codes[i] >= formats::FIRST_HIGH_CODE) == (codes[i + 1] >= formats::FIRST_HIGH_CODE);
        if (same_class && formats::run_length(codes[i]) != formats::MAX_RUN) std::abort();
    }
    auto* drawn = static_cast<uint8_t*>(std::malloc(pixels));
    formats::draw_frame_runs(drawn, width, height, record, formats::LOW_COLOUR, formats::HIGH_COLOUR);
    for (size_t i = 0; i < pixels; ++i)
        if (drawn[i] != (formats::is_high_pixel(frame[i]) ? formats::HIGH_COLOUR : formats::LOW_COLOUR)) std::abort();
    std::free(drawn);
    std::free(slot);
    std::free(frame);
}

}  // namespace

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
    check_round_trip(in.data, in.size, width, height);
    return 0;
}
