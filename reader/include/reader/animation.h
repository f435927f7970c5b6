// The frame reader: a page file or a frame file recognised by its content,
// checked, and read frame by frame through a window of at most WINDOW_SIZE
// of its bytes, so that memory does not grow with the file. A file that
// cannot seek (a pipe, a device) is read once, front to back, into an
// unnamed temporary file in $TMPDIR or /tmp (fileio::open_temporary_file)
// and read from there.
#ifndef READER_ANIMATION_H
#define READER_ANIMATION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fileio/descriptor.h"
#include "formats/faults.h"
#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/two_level.h"

namespace reader {

using formats::FileKind;
using formats::TwoLevelFrame;

// The name that stands for standard input.
constexpr char STANDARD_INPUT[] = "-";

// What the file is.
struct FileFacts {
    FileKind kind;
    int32_t count;  // pages or frames; as declared when the file is damaged
    int64_t file_size;
    int64_t trailing_bytes;  // page file: bytes behind the last page, which no reader uses
    std::string picture;     // valid as neither kind but what the caller's NameKind names: "a PNG picture",
                             // "a QuickTime / MOV file" and the like; else empty
};

// What a file taken for a page file may be instead, as the caller knows it:
// the name of what a file whose first size bytes are head is ("a PNG
// picture"), or empty for none. flipbook's is pictures::name_kind, which
// names what import reads.
using NameKind = std::string (*)(const uint8_t* head, size_t size);

// What info says of a frame file's records.
struct CodeStats {
    int32_t min, max;
    double median;
};

// Where reading stands: the frame read last and where the next one starts.
struct FrameCursor {
    int32_t next;
    int64_t next_offset;
    int64_t last_offset;      // where the last frame read starts
    int32_t last_code_count;  // frame file: the last record's code count
};

// Why a file could not be opened or a frame of it read.
enum class ReadErrorCode : int32_t {
    NONE,
    CANNOT_OPEN,       // opening, measuring, copying or checking it failed: system_error
    TEMPORARY_FILE,    // the temporary file a stream is copied into cannot be made or written: system_error
    CANNOT_READ,       // once open, frame `frame` could not be read: system_error, offset
    PAGE_FILE_FAULT,   // taken for a page file, it is damaged: format_result, page_layout
    FRAME_FILE_FAULT,  // taken for a frame file, it is damaged: format_result, frame_fault
    PICTURE,           // valid as neither kind, it is what NameKind names: facts.picture
};

// The error and where and what it is. facts holds, for the three faults,
// the kind the file is taken for, its count as its header declares it (0
// when the header is cut short), its size and the picture it is.
struct ReadError {
    ReadErrorCode code;
    int system_error;  // errno
    int32_t frame;     // CANNOT_READ: the frame being read
    int64_t offset;    // CANNOT_READ: where the bytes that could not be read start
    FileFacts facts;
    int32_t format_result;  // the validator's fault result (formats' PAGE_FILE_ and FRAME_FILE_ codes)
    formats::PageFileLayout page_layout;
    formats::FrameFileFault frame_fault;
};

std::string describe_error(const ReadError& error);
// The error as one line, as flipbook's messages give it after the file's
// name: the system's reason for CANNOT_OPEN ("No such file or directory"),
// "cannot read: <reason>" for CANNOT_READ, "cannot write the temporary file
// in <directory>: <reason>" for TEMPORARY_FILE (the directory of
// fileio::temporary_directory(), its controls escaped), formats' description of a fault
// ("page 2 at byte 4812: file ends 188 bytes into the page's 2400"), or "a
// PNG picture, not a page file or a frame file; flipbook import makes a page
// file of it". Empty for NONE.

// Where reading may start again without going back to the first frame:
// frame i * spacing for each i, where it starts and, for a page file, the
// page decoded (PAGE_BYTES each, back to back), since a page needs every
// page before it. A frame file's are taken as its check walks its records,
// a page file's as its pages are first decoded. At most CHECKPOINT_COUNT:
// when they are all taken, every other one goes and the spacing doubles.
struct Checkpoints {
    int32_t spacing;
    std::vector<int64_t> offsets;
    std::vector<uint8_t> pages;
};

constexpr int32_t CHECKPOINT_COUNT = 128;

// An open file; everything it holds goes with it.
struct Animation {
    FileFacts facts;
    FrameCursor cursor;
    fileio::Descriptor file;
    const uint8_t* memory = nullptr;  // a file held in memory, the caller's, read in place: else null
    std::vector<uint8_t> window;  // file bytes window_start … window_start + window_length
    int64_t window_start;
    int64_t window_length;
    std::vector<uint8_t> page;  // page file: the page read last, decoded
    std::vector<uint8_t> work;  // page file: the work image of rendering
    Checkpoints checkpoints;
};

using AnimationHandle = std::unique_ptr<Animation>;

// Room for any record of a valid file and for the most the frame file check
// reads at once.
constexpr int64_t WINDOW_SIZE = formats::CHECK_CHUNK;
static_assert(WINDOW_SIZE >= formats::RUN_RECORD_PREFIX_SIZE + formats::FRAME_PIXELS);

AnimationHandle open_animation(const char* path, CodeStats* stats, ReadError* error, NameKind name_kind = nullptr,
                               std::span<const uint8_t> read_ahead = {});
// Opens the file, STANDARD_INPUT for standard input, tells its kind
// (formats::tell_file_kind) and checks it with the formats' validators,
// reading it front to back once, and its last byte; for a frame file fills
// *stats when stats is not null. Returns the open file, or null with *error
// saying why: CANNOT_OPEN (a directory is EISDIR, memory running out
// ENOMEM), TEMPORARY_FILE, a PAGE_FILE_FAULT or FRAME_FILE_FAULT, or PICTURE for a file
// that is no valid frame file and is what name_kind names (up to
// WINDOW_SIZE of its first bytes given), even where its bytes pass the page
// file's check (an FLV's bytes 8 to 11 read as a count of 9 pages). A valid
// page file whose header words are 0, as page files are written, is not
// offered to name_kind, nor is any file when name_kind is null. read_ahead
// is what the caller has already read of a stream (is_stream) to tell what
// it is: the bytes it begins with, ahead of those still to be read.

AnimationHandle open_animation(std::span<const uint8_t> file, CodeStats* stats, ReadError* error,
                               NameKind name_kind = nullptr);
// open_animation of a file held in memory, file, which must outlive the
// handle: its bytes are read where they lie, through no window, and the
// same kinds, facts and faults come of them as of a file with those bytes.

bool trails_past_a_page(const FileFacts& facts);
// Whether a page file has more than a page's worth of bytes
// (formats::PAGE_BYTES) behind its last page. No writer leaves them: its
// count may be wrong, or it may be some other file whose bytes happen to
// pass the page file's check. info reports it, and import replaces it only
// with --force.

bool is_stream(const char* path);
// Whether path (STANDARD_INPUT for standard input) can only be read once,
// front to back: neither a regular file nor a directory. False when it
// cannot be looked at; opening it then says why.

ReadError read_record(Animation* animation, int32_t index, const formats::RunRecord** record);
// Frame file: record index as it lies in the file into *record, valid until
// the next read. Records are read in order, on from the record read last or
// from the checkpoint nearest at or before index, whichever is nearer.
// code NONE, or CANNOT_READ
// (the file has shrunk since it was opened: EIO).

ReadError read_two_level(Animation* animation, int32_t index, uint8_t* frame, TwoLevelFrame* out);
// Frame index in the form the file holds it: a page file's page decoded
// (read in order, as read_record reads records; valid until the next read),
// or a frame file's record drawn into frame (FRAME_WIDTH × FRAME_HEIGHT, the
// caller's). code NONE, or CANNOT_READ.

ReadError render_frame(Animation* animation, int32_t index, uint8_t* frame);
// Frame index as FRAME_WIDTH × FRAME_HEIGHT palette indices, LOW_COLOUR and
// HIGH_COLOUR: a page as pageconv renders it (formats::render_bitmap), a
// record drawn. code NONE, or CANNOT_READ.

}  // namespace reader

#endif
