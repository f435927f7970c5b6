// The formats in words: which kind a file is, and what each fault the
// validators report means, worded once for every program that names them.
#ifndef FORMATS_FAULTS_H
#define FORMATS_FAULTS_H

#include <cstddef>
#include <cstdint>

#include "formats/frame_file.h"
#include "formats/page_file.h"

namespace formats {

enum class FileKind : int32_t { PAGE_FILE, FRAME_FILE };

// A file valid as neither kind that begins with at least this many of the
// frame file's three leading words (24, 320, 240) is a damaged frame file.
// One is not enough: a page file's first two words are read by no one, and
// its third is its page count, so a page file of 240 pages matches one.
constexpr int32_t LEADING_WORDS_OF_A_FRAME_FILE = 2;

// Room for any description below.
constexpr size_t FAULT_TEXT_SIZE = 200;

FileKind tell_file_kind(int32_t frame_result, int32_t page_result, const uint8_t* head, int64_t size);
// The kind of a file from what check_frame_file_by and check_page_file
// found in it and its first min(size, FRAME_HEADER_SIZE) bytes, head. In
// this order: valid as a frame file, a frame file (its checks, every header
// word, every record and the exact end, are far stricter than the page
// file's, which a long frame file also passes: its third word, 240, reads as
// a page count its size covers); valid as a page file, a page file, whatever
// its first words; valid as neither, a damaged frame file when at least
// LEADING_WORDS_OF_A_FRAME_FILE of its leading words are a frame file's,
// else a damaged page file.

const char* file_kind_name(FileKind kind);
// "page file" or "frame file".

const char* plural_ending(int64_t count);
// "" for a count of 1, "s" for any other: the ending of the noun a count
// goes with.

int32_t describe_page_file_fault(int32_t result, const PageFileLayout& layout, char* out, size_t out_size);
// check_page_file's fault result, with the layout it filled, as one line
// without a line break, led by where it is: "at byte 8: page count 0 is not
// positive", "page 2 at byte 4812: file ends 188 bytes into the page's 2400".
// A file read as a stream says how far it got in layout.complete_pages and
// layout.partial_bytes. Like snprintf: out ends with a NUL when out_size > 0;
// returns the length the whole text needs.

int32_t describe_frame_file_fault(int32_t result, const FrameFileFault& fault, int64_t file_size, char* out,
                                  size_t out_size);
// The same for check_frame_file_by's fault result, fault and the file's size:
// "frame 0 at byte 24: record of 17284 codes runs 16312 bytes past the end
// of the file", "at byte 4: frame width 321, expected 320".

}  // namespace formats

#endif
