#include "formats/frame_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame_scan.h"

namespace formats {

namespace {

// draw_frame_runs stores runs this many bytes at a time.
constexpr int64_t DRAW_BLOCK = 16;

static_assert(FRAME_CODES_CAPACITY >= CODE_SCRATCH_SIZE + SCAN_BLOCK);

// The codes of one frame, before they are copied into the record's block.
uint8_t code_scratch[FRAME_CODES_CAPACITY];

int32_t set_fault(FrameFileFault* fault, int32_t result, int32_t index, int64_t offset) {
    fault->index = index;
    fault->offset = offset;
    return result;
}

// A header word whose value never changes, and the fault when it differs.
struct FixedWord {
    int32_t offset;
    int32_t value;
    int32_t fault;
};

// In file order; the first LEADING_WORDS are the words a frame file begins
// with, which tell it from a page file.
constexpr FixedWord FIXED_WORDS[] = {
    {FRAME_HEADER_SIZE_OFFSET, FRAME_HEADER_SIZE, FRAME_FILE_BAD_HEADER_SIZE},
    {FRAME_WIDTH_OFFSET, FRAME_WIDTH, FRAME_FILE_BAD_WIDTH},
    {FRAME_HEIGHT_OFFSET, FRAME_HEIGHT, FRAME_FILE_BAD_HEIGHT},
    {FRAME_FORMAT_TAG_OFFSET, FRAME_FORMAT_TAG, FRAME_FILE_BAD_FORMAT_TAG},
    {FRAME_RESERVED_OFFSET, FRAME_RESERVED, FRAME_FILE_BAD_RESERVED},
};
constexpr int32_t LEADING_WORDS = 3;
constexpr int64_t WORD_SIZE = 4;

// The fixed words of a header of at least FRAME_HEADER_SIZE bytes.
int32_t check_fixed_words(const uint8_t* file, FrameFileFault* fault) {
    for (const FixedWord& word : FIXED_WORDS) {
        int32_t value = load_le32(file + word.offset);
        if (value != word.value) {
            fault->amount = value;
            return set_fault(fault, word.fault, -1, word.offset);
        }
    }
    return FRAME_FILE_OK;
}

// The header of a file of size bytes, at least FRAME_HEADER_SIZE of them.
int32_t check_header(const uint8_t* head, FrameFileFault* fault) {
    fault->frame_count = load_frame_file_header(head).frame_count;
    int32_t header = check_fixed_words(head, fault);
    if (header != FRAME_FILE_OK) return header;
    if (fault->frame_count < 1) return set_fault(fault, FRAME_FILE_BAD_COUNT, -1, FRAME_COUNT_OFFSET);
    return FRAME_FILE_OK;
}

// Record index at offset: its code count against the bytes left, then the
// sum of its runs, its codes read CHECK_CHUNK at a time, since a damaged
// count may cover far more than a reader holds.
int32_t check_record(const FrameFileReader& reader, int32_t index, int64_t offset, int64_t size,
                     FrameFileFault* fault) {
    int64_t left = size - offset;
    if (left == 0) return set_fault(fault, FRAME_FILE_MISSING_RECORD, index, offset);
    if (left < RUN_RECORD_PREFIX_SIZE) return set_fault(fault, FRAME_FILE_CUT_COUNT, index, offset);
    const uint8_t* head = reader.read(reader.context, offset, RUN_RECORD_PREFIX_SIZE);
    if (!head) return set_fault(fault, FRAME_FILE_UNREADABLE, index, offset);
    int32_t n = load_le32(head);
    fault->code_count = n;
    if (n < 1) return set_fault(fault, FRAME_FILE_BAD_CODE_COUNT, index, offset);
    if (n > left - RUN_RECORD_PREFIX_SIZE) {
        fault->amount = n - (left - RUN_RECORD_PREFIX_SIZE);
        return set_fault(fault, FRAME_FILE_CUT_CODES, index, offset);
    }
    int64_t total = 0;
    for (int64_t done = 0; done < n;) {
        int64_t part = std::min<int64_t>(n - done, CHECK_CHUNK);
        const uint8_t* codes = reader.read(reader.context, offset + RUN_RECORD_PREFIX_SIZE + done, part);
        if (!codes) return set_fault(fault, FRAME_FILE_UNREADABLE, index, offset);
        total += run_total(codes, int32_t(part));
        done += part;
    }
    if (total == FRAME_PIXELS) return FRAME_FILE_OK;
    fault->amount = total;
    return set_fault(fault, FRAME_FILE_BAD_TOTAL, index, offset);
}

}  // namespace

FrameFileHeader make_frame_file_header(int32_t frame_count) {
    return FrameFileHeader{FRAME_HEADER_SIZE, FRAME_WIDTH,      FRAME_HEIGHT,
                           frame_count,       FRAME_FORMAT_TAG, FRAME_RESERVED};
}

void store_frame_file_header(const FrameFileHeader& header, uint8_t bytes[FRAME_HEADER_SIZE]) {
    store_le32(bytes + FRAME_HEADER_SIZE_OFFSET, header.header_size);
    store_le32(bytes + FRAME_WIDTH_OFFSET, header.frame_width);
    store_le32(bytes + FRAME_HEIGHT_OFFSET, header.frame_height);
    store_le32(bytes + FRAME_COUNT_OFFSET, header.frame_count);
    store_le32(bytes + FRAME_FORMAT_TAG_OFFSET, header.format_tag);
    store_le32(bytes + FRAME_RESERVED_OFFSET, header.reserved);
}

FrameFileHeader load_frame_file_header(const uint8_t bytes[FRAME_HEADER_SIZE]) {
    return FrameFileHeader{load_le32(bytes + FRAME_HEADER_SIZE_OFFSET), load_le32(bytes + FRAME_WIDTH_OFFSET),
                           load_le32(bytes + FRAME_HEIGHT_OFFSET),      load_le32(bytes + FRAME_COUNT_OFFSET),
                           load_le32(bytes + FRAME_FORMAT_TAG_OFFSET),  load_le32(bytes + FRAME_RESERVED_OFFSET)};
}

int32_t count_leading_frame_words(const uint8_t* head, int64_t size) {
    int32_t count = 0;
    for (int32_t i = 0; i < LEADING_WORDS; ++i) {
        const FixedWord& word = FIXED_WORDS[i];
        if (size >= word.offset + WORD_SIZE && load_le32(head + word.offset) == word.value) ++count;
    }
    return count;
}

int64_t run_total(const uint8_t* codes, int32_t n) {
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += run_length(codes[i]);
    return total;
}

int32_t check_frame_file_by(const FrameFileReader& reader, int64_t size, FrameFileFault* fault) {
    *fault = FrameFileFault{0, -1, 0, 0, 0};
    if (size < FRAME_HEADER_SIZE) return FRAME_FILE_SHORT_HEADER;
    const uint8_t* head = reader.read(reader.context, 0, FRAME_HEADER_SIZE);
    if (!head) return FRAME_FILE_UNREADABLE;
    int32_t result = check_header(head, fault);
    int64_t offset = FRAME_HEADER_SIZE;
    for (int32_t i = 0; i < fault->frame_count && result == FRAME_FILE_OK; ++i) {
        result = check_record(reader, i, offset, size, fault);
        if (result != FRAME_FILE_OK) break;
        if (reader.record) reader.record(reader.context, i, offset, fault->code_count);
        offset += RUN_RECORD_PREFIX_SIZE + fault->code_count;
    }
    if (result != FRAME_FILE_OK || offset == size) return result;
    fault->amount = size - offset;
    return set_fault(fault, FRAME_FILE_TRAILING, -1, offset);
}

int32_t encode_frame_codes(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* codes) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > CODE_SCRATCH_SIZE) return -1;
    return scan_runs(pixels, width * height, codes);
}

int32_t encode_frame_runs(const uint8_t* pixels, int32_t width, int32_t height, void** slot) {
    std::free(*slot);
    *slot = nullptr;
    int32_t n = encode_frame_codes(pixels, width, height, code_scratch);
    if (n < 0) return -1;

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
    int32_t i = 0;
    // With both colours drawn and the buffer's size known, each run is stored
    // in whole blocks, the last running on into the next run's pixels, which
    // that run then overwrites: no call and no tail per run. A run that could
    // reach past the buffer goes the exact way below.
    if (bounded && low_colour != 0 && high_colour != 0) {
        uint8_t fill[2][DRAW_BLOCK];
        std::memset(fill[0], low_colour, DRAW_BLOCK);
        std::memset(fill[1], high_colour, DRAW_BLOCK);
        for (; i < n && cursor + MAX_RUN + DRAW_BLOCK <= room; ++i) {
            uint8_t c = codes[i];
            int64_t length = run_length(c);
            const uint8_t* block = fill[c >= FIRST_HIGH_CODE];
            // Most runs are short: two blocks without a branch on the length.
            uint8_t* out = dst + cursor;
            std::memcpy(out, block, DRAW_BLOCK);
            std::memcpy(out + DRAW_BLOCK, block, DRAW_BLOCK);
            for (int64_t k = 2 * DRAW_BLOCK; k < length; k += DRAW_BLOCK) std::memcpy(out + k, block, DRAW_BLOCK);
            cursor += length;
        }
    }
    for (; i < n && cursor < room; ++i) {
        uint8_t c = codes[i];
        int64_t length = run_length(c);
        if (length > room - cursor) length = room - cursor;
        uint8_t colour = c >= FIRST_HIGH_CODE ? high_colour : low_colour;
        if (colour != 0) std::memset(dst + cursor, colour, size_t(length));
        cursor += length;
    }
}

}  // namespace formats
