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

#include "formats/faults.h"
#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/two_level.h"

namespace reader {

using formats::TwoLevelFrame;

using formats::FileKind;

// What the file is.
struct FileFacts {
    FileKind kind;
    int32_t count;  // pages or frames; as declared when the file is damaged
    int64_t file_size;
    int64_t trailing_bytes;  // page file: bytes behind the last page, which no reader uses
    const char* picture;     // valid as neither kind and a picture: "a PNG picture" and the like; else null
};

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

// An open file; free_animation releases what it holds.
struct Animation {
    FileFacts facts;
    FrameCursor cursor;
    int fd;
    uint8_t* window;  // file bytes window_start … window_start + window_length
    int64_t window_start;
    int64_t window_length;
    uint8_t* page;  // page file: the page read last, decoded
    uint8_t* work;  // page file: the work image of rendering
};

// The first fault found in a file, in formats' words.
struct Fault {
    char text[formats::FAULT_TEXT_SIZE];
};

// Room for any record of a valid file and for the most the frame file check
// reads at once.
constexpr int64_t WINDOW_SIZE = formats::CHECK_CHUNK;
static_assert(WINDOW_SIZE >= formats::RUN_RECORD_PREFIX_SIZE + formats::FRAME_PIXELS);

int32_t open_animation(const char* path, Animation* animation, CodeStats* stats, Fault* fault);
// Opens the file, tells its kind (formats::tell_file_kind) and checks it
// with the formats' validators, reading it front to back once; for a frame
// file fills *stats when stats is not null. Returns 0; -1 with the fault and
// facts.kind and .count as the header declares them (count 0 when the
// header is cut short); -2 when the file cannot be read, with errno set; or
// -3 when the temporary file a stream is read into cannot be made or
// written, in fileio::temporary_directory(), with errno set.
// A file valid as neither kind that is a picture (PNG, GIF, netpbm) is a
// fault that says so.

void free_animation(Animation* animation);

const uint8_t* read_page(Animation* animation, int32_t index);
// Page file: page index decoded (PAGE_BYTES), valid until the next read.
// Pages are read in order: the next one costs one page; an earlier one
// starts again from the first. Null when the file cannot be read (errno).

const formats::RunRecord* read_record(Animation* animation, int32_t index);
// Frame file: record index as it lies in the file, valid until the next
// read, read in order as read_page reads. Null when the file cannot be read.

int32_t read_two_level(Animation* animation, int32_t index, uint8_t* frame, TwoLevelFrame* out);
// Frame index in the form the file holds it: a page file's page, read as
// read_page reads it, or a frame file's record drawn into frame
// (FRAME_WIDTH × FRAME_HEIGHT, the caller's). 0, or -1 when the file cannot
// be read (errno set).

int32_t render_frame(Animation* animation, int32_t index, uint8_t* frame);
// Frame index as FRAME_WIDTH × FRAME_HEIGHT palette indices, LOW_COLOUR and
// HIGH_COLOUR: a page as pageconv renders it (formats::render_bitmap), a
// record drawn. 0, or -1 when the file cannot be read (errno set).

}  // namespace reader

#endif
