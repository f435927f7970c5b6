// flipbook's view of the two file kinds: recognising a page file or a frame
// file by its content, checking its structure, and rendering its frames the
// way pageconv does.
#ifndef FLIPBOOK_ANIMATION_H
#define FLIPBOOK_ANIMATION_H

#include <cstddef>
#include <cstdint>

#include "formats/frame_file.h"
#include "formats/page_file.h"

namespace flipbook {

enum class FileKind : int32_t { PAGE_FILE, FRAME_FILE };

constexpr int32_t FAULT_REASON_SIZE = 160;

// The first fault found in a file.
struct Fault {
    int32_t index;   // page or frame index, -1 for the header or the bytes behind the last item
    int64_t offset;  // where the faulty item starts in the file
    char reason[FAULT_REASON_SIZE];
};

// A checked file, read frame by frame through a window of at most
// WINDOW_SIZE of its bytes, so that memory does not grow with the file. It
// reads either an open file or bytes in memory, which must outlive it;
// free_animation releases what it holds.
struct Animation {
    FileKind kind;
    int32_t count;  // pages or frames
    int64_t file_size;
    int64_t trailing_bytes;  // page file: bytes behind the last page, which no reader uses
    // Frame file: the code counts of its records, found by the check.
    int32_t code_min, code_max;
    double code_median;
    // The frame render_frame read last, and where the next one starts.
    int32_t next;
    int64_t next_offset;
    int64_t last_offset;      // where the last frame's page or record starts
    int32_t last_code_count;  // frame file: the last record's code count
    uint8_t* page;            // page file: the last page read, decoded
    // Where the bytes come from.
    int fd;                  // -1 when they are in memory
    const uint8_t* memory;
    uint8_t* window;          // file bytes window_start … window_start + window_length
    int64_t window_start;
    int64_t window_length;
    uint8_t* work;  // page file: the work image of rendering
};

// Room for any record of a valid file and for the most the frame file check
// reads at once.
constexpr int64_t WINDOW_SIZE = formats::CHECK_CHUNK;
static_assert(WINDOW_SIZE >= formats::RUN_RECORD_PREFIX_SIZE + formats::FRAME_PIXELS);

int32_t open_animation(const char* path, Animation* animation, Fault* fault);
// Opens the file, recognises and checks it as parse_animation does, reading
// it front to back once. Returns 0; -1 with the fault; or -2 when the file
// cannot be read, with errno set.

int32_t parse_animation(const uint8_t* file, int64_t size, Animation* animation, Fault* fault);
// Recognises the file by its content and checks its structure with the
// formats' validators. The kind, in this order:
//   - valid as a frame file: a frame file (its checks, every header word,
//     every record's runs and the exact end, are far stricter than the page
//     file's, which a long frame file also passes: its third word, 240, is
//     read as a page count its size covers);
//   - valid as a page file, bytes behind the last page allowed as pageconv
//     allows them: a page file, whatever its first words;
//   - valid as neither: a damaged frame file when at least two of its first
//     three words are the frame file's 24, 320, 240, else a damaged page file.
// Returns 0 with animation filled, or -1 with the first fault in *fault and
// animation->kind and ->count set to what the header declares (count 0 when
// the header itself is cut short). The size bytes of the file are in memory.

void free_animation(Animation* animation);

const char* plural_ending(int64_t count);
// "" for a count of 1, "s" for any other: the ending of the noun a message
// counts with.

int32_t render_frame(Animation* animation, int32_t index, uint8_t* frame);
// Renders frame index into frame (FRAME_WIDTH × FRAME_HEIGHT palette indices,
// LOW_COLOUR and HIGH_COLOUR): a page through formats::render_bitmap, a
// record through formats::draw_frame_runs. Frames are read in order: the
// next one costs one page or record; an earlier one starts again from the
// first. A null frame only steps over it. Returns 0, or -1 when the file
// cannot be read (errno set).

const formats::RunRecord* frame_record(Animation* animation, int32_t index);
// Record index of a frame file, as it lies in the file, read as render_frame
// reads it but not drawn; valid until the next read. Null when the file
// cannot be read (errno set).

void frame_to_grey(const uint8_t* frame, uint8_t* grey, int32_t pixels);
// Palette indices to what a viewer shows: LOW_COLOUR black (0), any other
// index white (255), as the frame file's pixel classes have it.

void grey_to_page(const uint8_t* grey, uint8_t* page);
// PAGE_WIDTH × PAGE_HEIGHT grey pixels to a page: a pixel brighter than half
// (above 127) sets its bit.

}  // namespace flipbook

#endif
