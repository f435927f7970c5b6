#include "frame_file.h"

#include <cstdlib>
#include <cstring>

namespace pageconv {

namespace {

uint8_t code_scratch[CODE_SCRATCH_SIZE];

inline bool is_high(uint8_t pixel) { return pixel != LOW_COLOUR; }

inline uint8_t run_code(bool high, int32_t length) {
    return uint8_t(high ? length + 127 : length - 1);
}

}  // namespace

FrameFileHeader make_frame_file_header(int32_t frame_count) {
    return FrameFileHeader{FRAME_HEADER_SIZE, FRAME_WIDTH, FRAME_HEIGHT, frame_count, FRAME_FORMAT_TAG, 0};
}

void store_frame_file_header(const FrameFileHeader& header, uint8_t bytes[FRAME_HEADER_SIZE]) {
    store_le32(bytes + 0, header.header_size);
    store_le32(bytes + 4, header.frame_width);
    store_le32(bytes + 8, header.frame_height);
    store_le32(bytes + 12, header.frame_count);
    store_le32(bytes + 16, header.format_tag);
    store_le32(bytes + 20, header.reserved);
}

FrameFileHeader load_frame_file_header(const uint8_t bytes[FRAME_HEADER_SIZE]) {
    return FrameFileHeader{load_le32(bytes + 0),  load_le32(bytes + 4),  load_le32(bytes + 8),
                           load_le32(bytes + 12), load_le32(bytes + 16), load_le32(bytes + 20)};
}

int32_t encode_frame_runs(const uint8_t* pixels, int32_t width, int32_t height, void** slot) {
    std::free(*slot);
    *slot = nullptr;
    if (width <= 0 || height <= 0 || int64_t(width) * height > CODE_SCRATCH_SIZE) return -1;
    int32_t total = width * height;

    int32_t n = 0;
    bool current = is_high(pixels[0]);
    int32_t counter = 1;
    for (int32_t i = 1; i < total; ++i) {
        bool c = is_high(pixels[i]);
        if (c == current) {
            if (++counter == MAX_RUN + 1) {
                code_scratch[n++] = run_code(current, MAX_RUN);
                counter = 1;
            }
        } else {
            code_scratch[n++] = run_code(current, counter);
            counter = 1;
            current = c;
        }
    }
    code_scratch[n++] = run_code(current, counter);

    auto* record = static_cast<uint8_t*>(std::malloc(size_t(n) + sizeof(RunRecord)));
    if (!record) return -1;
    store_le32(record, n);
    std::memcpy(record + sizeof(RunRecord), code_scratch, size_t(n));
    *slot = record;
    return n;
}

void draw_frame_runs(uint8_t* dst, int32_t dst_width, int32_t dst_height, const RunRecord* record,
                     uint8_t low_colour, uint8_t high_colour) {
    int32_t n = run_record_code_count(record);
    const uint8_t* codes = run_record_codes(record);
    bool bounded = dst_width > 0 && dst_height > 0;
    int64_t room = bounded ? int64_t(dst_width) * dst_height : INT64_MAX;
    int64_t cursor = 0;
    for (int32_t i = 0; i < n && cursor < room; ++i) {
        uint8_t c = codes[i];
        bool high = c >= 128;
        int64_t length = high ? c - 127 : c + 1;
        if (length > room - cursor) length = room - cursor;
        uint8_t colour = high ? high_colour : low_colour;
        if (colour != 0) std::memset(dst + cursor, colour, size_t(length));
        cursor += length;
    }
}

}  // namespace pageconv
