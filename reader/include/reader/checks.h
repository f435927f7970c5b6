// What flipbook info and verify find in files, as records, and the words
// they are given: made here once, so that the program and the page say the
// same of the same files. A finding is worded as what goes to standard
// output and then what goes to standard error, in that order.
#ifndef READER_CHECKS_H
#define READER_CHECKS_H

#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string>

#include "reader/animation.h"

namespace reader {

// The words of a finding: standard output's text, then standard error's
// message lines (message_line), either of them empty.
struct Words {
    std::string out;
    std::string err;
};

std::string message_line(const char* file, const std::string& reason);
// "flipbook: <file>: <reason>\n", the file's control characters escaped as
// fileio::escape_controls escapes them, however long it is; "flipbook:
// <reason>\n" when file is null.

// What info finds of a file: its facts when it opens, or why it does not.
struct FileCheck {
    ReadError error;  // code NONE when the file is a valid page file or frame file
    FileFacts facts;  // the file's, or error.facts when it did not open
    CodeStats stats;  // a valid frame file's
};

FileCheck check_file(const char* path, NameKind name_kind);
// open_animation of path (STANDARD_INPUT for standard input) with its
// statistics, the file closed again.

FileCheck check_file(std::span<const uint8_t> file, NameKind name_kind);
// The same of a file held in memory (open_animation of file).

Words describe_check(const char* path, const FileCheck& check);
// flipbook info's words of the file named path. On standard output the
// heading ("<path>: page file, valid") and the facts; for a file that did
// not open, the picture it is, or a damaged file's kind and, once its header
// is whole, the count it declares. On standard error the fault
// (describe_error), or, for a valid page file with more than a page behind
// its last (trails_past_a_page), that its count may be wrong.

std::string describe_check_json(const char* path, const FileCheck& check);
// flipbook info --json's object of the file named path, one JSON text (RFC
// 8259) on one line, the fields of docs/info.schema.json: "file" (path, its
// bytes that begin no well-formed UTF-8 sequence each written as U+FFFD,
// since a JSON text is UTF-8; quote, backslash and the C0 controls escaped),
// "kind" ("page file", "frame file", or null when the file is neither),
// "valid", "count" (declared, when a damaged file's header is whole; else
// null), "file_size", "trailing_bytes" (a valid page file's), "codes" (a
// valid frame file's minimum, median and maximum), "picture" (what
// NameKind named), "fault" (describe_error's words) and "fault_code" (the
// ReadErrorCode's name, as READ_ERROR_CODE_NAMES holds it), and "warning"
// (describe_check's warning of a valid file); null where a file has none.

// The names of the ReadErrorCodes after NONE, as describe_check_json gives
// them, by the value of the code.
constexpr const char* READ_ERROR_CODE_NAMES[] = {nullptr,           "cannot_open",      "temporary_file",
                                                 "cannot_read",     "page_file_fault",  "frame_file_fault",
                                                 "picture"};
static_assert(std::size(READ_ERROR_CODE_NAMES) == size_t(ReadErrorCode::PICTURE) + 1);

// What verify found, comparing a page file's frames with a frame file's.
enum class VerdictCode : int32_t {
    MATCH,            // every frame matches, and the counts do
    UNREADABLE,       // the file did not open, or a frame of it could not be read: error
    WRONG_KIND,       // the file is a `found`, not the kind its place takes
    DIFFERENT_FRAME,  // frame `frame` differs, first at pixel (x, y)
    DIFFERENT_COUNT,  // the counts differ, every frame of both matching
};

// The verdict and where it lies. file names the file faulted by the kind
// its place takes: PAGE_FILE for the page file, FRAME_FILE for the frame
// file.
struct Verdict {
    VerdictCode code;
    FileKind file;
    ReadError error;          // UNREADABLE
    FileKind found;           // WRONG_KIND: what the file is
    int32_t page_count;       // once both are open
    int32_t frame_count;
    int32_t frame;            // DIFFERENT_FRAME: the frame; DIFFERENT_COUNT: the first the other file lacks
    int64_t record_offset;    // DIFFERENT_FRAME: where the frame's record starts
    int32_t x, y;             // DIFFERENT_FRAME: the first pixel differing, in the frame
    uint8_t actual;           // its palette index as the record draws it
    uint8_t expected;         // and as pageconv renders the page
};

// Told how many frames of total have been compared: with 0 before the
// first, once both files are open.
using VerifyProgress = std::function<void(int32_t done, int32_t total)>;

Verdict verify_files(const char* page_path, const char* frame_path, NameKind name_kind,
                     const VerifyProgress& progress);
// Opens the page file and then the frame file (either may be
// STANDARD_INPUT, not both) as open_animation does and compares their
// frames in order: each page as pageconv renders it (render_frame) with the
// record drawn, up to the first that differs, and then their counts.

Verdict verify_files(std::span<const uint8_t> page_file, std::span<const uint8_t> frame_file, NameKind name_kind,
                     const VerifyProgress& progress);
// The same of two files held in memory.

Words describe_verdict(const char* page_path, const char* frame_path, const Verdict& verdict);
// flipbook verify's words: "<frame_path>: all 3 frames match <page_path>"
// on standard output for a match, else the fault on standard error, named
// by the file it lies in.

}  // namespace reader

#endif
