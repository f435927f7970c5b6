// The frame file and its run-length codec.
//
// Frame file: all integers 32-bit signed little-endian.
//   offset 0   header_size   24
//          4   frame_width   320
//          8   frame_height  240
//         12   frame_count   N
//         16   format_tag    5
//         20   reserved      0
// then N RunRecords back to back; the file ends with the last record.
//
// RunRecord: code_count n, then n one-byte run codes. Codes 0 … 127 are a run
// of c + 1 pixels of class 10, codes 128 … 255 a run of c - 127 pixels of
// class 255. A pixel is of class 10 when its value is exactly 10, of class
// 255 otherwise. Runs go on across row ends and add up to width × height.
#ifndef PAGECONV_FRAME_FILE_H
#define PAGECONV_FRAME_FILE_H

#include <cstdint>

namespace pageconv {

constexpr int32_t FRAME_WIDTH = 320;
constexpr int32_t FRAME_HEIGHT = 240;
constexpr int32_t FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
constexpr int32_t FRAME_HEADER_SIZE = 24;
constexpr int32_t FRAME_FORMAT_TAG = 5;
constexpr uint8_t LOW_COLOUR = 10;    // a clear page bit
constexpr uint8_t HIGH_COLOUR = 255;  // a set page bit
constexpr int32_t MAX_RUN = 128;
// The encoder's scratch area holds one code per pixel of the largest frame.
constexpr int32_t CODE_SCRATCH_SIZE = FRAME_PIXELS;

struct FrameFileHeader {
    int32_t header_size;
    int32_t frame_width;
    int32_t frame_height;
    int32_t frame_count;
    int32_t format_tag;
    int32_t reserved;
};

// In memory a record is one heap block of 4 + n bytes laid out exactly as in
// the file: code_count little-endian, then the codes. Use the accessors below.
struct RunRecord {
    uint8_t code_count[4];
};

inline int32_t load_le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

inline void store_le32(uint8_t* p, int32_t value) {
    uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline int32_t run_record_code_count(const RunRecord* record) { return load_le32(record->code_count); }

inline const uint8_t* run_record_codes(const RunRecord* record) {
    return reinterpret_cast<const uint8_t*>(record) + sizeof(RunRecord);
}

// The header pageconv writes for a file of frame_count frames.
FrameFileHeader make_frame_file_header(int32_t frame_count);

// Serialises / parses the 24 header bytes.
void store_frame_file_header(const FrameFileHeader& header, uint8_t bytes[FRAME_HEADER_SIZE]);
FrameFileHeader load_frame_file_header(const uint8_t bytes[FRAME_HEADER_SIZE]);

int32_t encode_frame_runs(const uint8_t* pixels, int32_t width, int32_t height, void** slot);
// Run-length codes the width × height pixels into a new RunRecord (one
// malloc'd block of n + 4 bytes). Frees the block *slot held on entry (may be
// null) and stores the new record there. Returns the code count n (at least
// 1), or -1 with *slot null when the record cannot be allocated or the frame
// has no pixels or more than CODE_SCRATCH_SIZE. Not reentrant: it shares one
// module-level scratch area.

void draw_frame_runs(uint8_t* dst, int32_t dst_width, int32_t dst_height, const RunRecord* record,
                     uint8_t low_colour, uint8_t high_colour);
// Draws the record's runs from dst on as one linear run of bytes: codes
// 0 … 127 in low_colour, 128 … 255 in high_colour; a colour 0 leaves its runs'
// pixels as they were. When dst_width and dst_height are both positive the
// draw stops at dst_width × dst_height bytes, so a damaged record cannot write
// past the buffer; otherwise the caller guarantees room for every run.

}  // namespace pageconv

#endif
