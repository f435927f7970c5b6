// The frame file: pageconv's output, and its run-length codec.
//
// All integers 32-bit signed little-endian.
//   offset 0   header_size   24
//          4   frame_width   320
//          8   frame_height  240
//         12   frame_count   N
//         16   format_tag    5
//         20   reserved      0
// then N RunRecords back to back, without gaps; the file ends with the last
// record.
//
// RunRecord: code_count n, then n one-byte run codes. Codes 0 … 127 are a run
// of c + 1 pixels of class 10, codes 128 … 255 a run of c - 127 pixels of
// class 255. A pixel is of class 10 when its value is exactly 10, of class
// 255 otherwise. Runs go on across row ends and add up to width × height; a
// stretch longer than 128 pixels is coded from its start as runs of 128 for
// as long as more than 128 remain, then the rest.
#ifndef FORMATS_FRAME_FILE_H
#define FORMATS_FRAME_FILE_H

#include <cstdint>

#include "formats/little_endian.h"

namespace formats {

// ---------------------------------------------------------------- constants

constexpr int32_t FRAME_WIDTH = 320;
constexpr int32_t FRAME_HEIGHT = 240;
constexpr int32_t FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
constexpr int32_t FRAME_HEADER_SIZE = 24;
constexpr int32_t FRAME_COUNT_OFFSET = 12;
constexpr int32_t FRAME_FORMAT_TAG = 5;
constexpr int32_t FRAME_RESERVED = 0;  // the header's last word
// Offsets of the header words besides the frame count.
constexpr int32_t FRAME_HEADER_SIZE_OFFSET = 0;
constexpr int32_t FRAME_WIDTH_OFFSET = 4;
constexpr int32_t FRAME_HEIGHT_OFFSET = 8;
constexpr int32_t FRAME_FORMAT_TAG_OFFSET = 16;
constexpr int32_t FRAME_RESERVED_OFFSET = 20;
constexpr int32_t RUN_RECORD_PREFIX_SIZE = 4;  // the code count in front of the codes
constexpr uint8_t LOW_COLOUR = 10;    // a clear page bit
constexpr uint8_t HIGH_COLOUR = 255;  // a set page bit
constexpr int32_t MAX_RUN = 128;
constexpr uint8_t FIRST_HIGH_CODE = 128;
// The encoder's scratch area holds one code per pixel of the largest frame.
constexpr int32_t CODE_SCRATCH_SIZE = FRAME_PIXELS;
// A caller's codes area for encode_frame_codes: the scan stores codes a
// block at a time, so it needs room for a block beyond the last code.
constexpr int32_t FRAME_CODES_CAPACITY = CODE_SCRATCH_SIZE + 64;

// Results of check_frame_file_by.
constexpr int32_t FRAME_FILE_OK = 0;
constexpr int32_t FRAME_FILE_SHORT_HEADER = -1;   // fewer than FRAME_HEADER_SIZE bytes
constexpr int32_t FRAME_FILE_BAD_COUNT = -2;      // frame_count below 1
constexpr int32_t FRAME_FILE_MISSING_RECORD = -3; // the file ends before the record
constexpr int32_t FRAME_FILE_CUT_COUNT = -4;      // the file ends inside the record's code count
constexpr int32_t FRAME_FILE_BAD_CODE_COUNT = -5; // a code count below 1
constexpr int32_t FRAME_FILE_CUT_CODES = -6;      // the record's codes run past the end of the file
constexpr int32_t FRAME_FILE_BAD_TOTAL = -7;      // the runs do not add up to FRAME_PIXELS
constexpr int32_t FRAME_FILE_TRAILING = -8;       // bytes behind the last record
// A header word that is not its fixed value; fault->offset is the word's
// offset, fault->amount its value.
constexpr int32_t FRAME_FILE_BAD_HEADER_SIZE = -9;  // not FRAME_HEADER_SIZE
constexpr int32_t FRAME_FILE_BAD_WIDTH = -10;       // not FRAME_WIDTH
constexpr int32_t FRAME_FILE_BAD_HEIGHT = -11;      // not FRAME_HEIGHT
constexpr int32_t FRAME_FILE_BAD_FORMAT_TAG = -12;  // not FRAME_FORMAT_TAG
constexpr int32_t FRAME_FILE_BAD_RESERVED = -13;    // not FRAME_RESERVED
constexpr int32_t FRAME_FILE_UNREADABLE = -14;      // check_frame_file_by's reader gave no bytes

// The most bytes check_frame_file_by asks its reader for at once.
constexpr int64_t CHECK_CHUNK = int64_t(1) << 20;

// ---------------------------------------------------------------- records

struct FrameFileHeader {
    int32_t header_size;
    int32_t frame_width;
    int32_t frame_height;
    int32_t frame_count;
    int32_t format_tag;
    int32_t reserved;
};

// In memory a record is one heap block of RUN_RECORD_PREFIX_SIZE + n bytes
// laid out exactly as in the file: code_count little-endian, then the codes.
// Use the accessors below.
struct RunRecord {
    uint8_t code_count[RUN_RECORD_PREFIX_SIZE];
};

// The file check_frame_file_by checks, read by its caller.
struct FrameFileReader {
    // count bytes at offset, all within the file; null when they cannot be read.
    const uint8_t* (*read)(void* context, int64_t offset, int64_t count);
    // Record index, starting at offset, passed the checks.
    void (*record)(void* context, int32_t index, int64_t offset, int32_t code_count);
    void* context;
};

// Where check_frame_file_by stopped and what it found there.
struct FrameFileFault {
    int32_t frame_count;   // as declared; 0 when the header is cut short
    int32_t index;         // the faulty record; -1 for the header or the bytes behind the last record
    int64_t offset;        // where the faulty item starts in the file
    int32_t code_count;    // of the faulty record, when read
    int64_t amount;        // FRAME_FILE_CUT_CODES: bytes missing; _BAD_TOTAL: the runs' sum;
                           // _TRAILING: bytes behind the last record; a _BAD_ header word: its value
};

// ---------------------------------------------------------------- codes

inline int32_t run_length(uint8_t code) { return code >= FIRST_HIGH_CODE ? code - 127 : code + 1; }

// The code of a run of 1 … MAX_RUN pixels of class 255 (high) or 10.
inline uint8_t run_code(bool high, int32_t length) { return uint8_t(high ? length + 127 : length - 1); }

inline bool is_high_pixel(uint8_t pixel) { return pixel != LOW_COLOUR; }

inline int32_t run_record_code_count(const RunRecord* record) { return load_le32(record->code_count); }

inline const uint8_t* run_record_codes(const RunRecord* record) {
    return reinterpret_cast<const uint8_t*>(record) + sizeof(RunRecord);
}

// ---------------------------------------------------------------- header and validation

FrameFileHeader make_frame_file_header(int32_t frame_count);
// The header pageconv writes for a file of frame_count frames.

void store_frame_file_header(const FrameFileHeader& header, uint8_t bytes[FRAME_HEADER_SIZE]);
FrameFileHeader load_frame_file_header(const uint8_t bytes[FRAME_HEADER_SIZE]);
// Serialise / parse the 24 header bytes.

int32_t count_leading_frame_words(const uint8_t* head, int64_t size);
// How many of the three words a frame file begins with (24, 320, 240) stand
// in their places in the first size bytes; a word not wholly within size
// does not count. 0 … 3.

int64_t run_total(const uint8_t* codes, int32_t n);
// The number of pixels the n codes cover.

int32_t check_frame_file_by(const FrameFileReader& reader, int64_t size, FrameFileFault* fault);
// Checks a frame file of size bytes that the caller reads: the header's fixed
// words (header size, width, height, format tag, reserved word, in file
// order), then its frame count, each record's code count against the bytes
// left, each record's runs against FRAME_PIXELS, and that the file ends with
// the last record. The bytes come through reader.read, never more than
// CHECK_CHUNK at once and never beyond size, front to back; reader.record
// (when not null) is told of each record that passes, in order. Returns
// FRAME_FILE_OK, or the first fault with *fault describing it; a read that
// gives nothing ends the check with FRAME_FILE_UNREADABLE.

// ---------------------------------------------------------------- codec

int32_t encode_frame_codes(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* codes);
// Run-length codes the width × height pixels into codes, an area the caller
// owns of at least FRAME_CODES_CAPACITY bytes, whose bytes past the code
// count may be overwritten. Returns the code count n (at least 1), or -1
// when the frame has no pixels or more than CODE_SCRATCH_SIZE. Reentrant:
// it keeps nothing between calls and allocates nothing.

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

}  // namespace formats

#endif
