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

// A checked file. It points into the caller's file bytes, which must outlive
// it; free_animation releases only what parse_animation allocated.
struct Animation {
    FileKind kind;
    int32_t count;  // pages or frames
    int64_t file_size;
    const uint8_t* file;
    uint8_t* pages;           // page file: count × formats::PAGE_BYTES decoded bitmaps, the XOR chain undone
    int64_t* record_offsets;  // frame file: where each RunRecord starts in file
    int64_t trailing_bytes;   // page file: bytes behind the last page, which no reader uses
};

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
// the header itself is cut short).

void free_animation(Animation* animation);

const char* plural_ending(int64_t count);
// "" for a count of 1, "s" for any other: the ending of the noun a message
// counts with.

void render_frame(const Animation* animation, int32_t index, uint8_t* frame);
// Renders frame index into frame (FRAME_WIDTH × FRAME_HEIGHT palette indices,
// LOW_COLOUR and HIGH_COLOUR): a page goes through formats::render_bitmap, a
// record through formats::draw_frame_runs.

int32_t record_code_count(const Animation* animation, int32_t index);
// The number of run codes of record index of a frame file.

void frame_to_grey(const uint8_t* frame, uint8_t* grey, int32_t pixels);
// Palette indices to what a viewer shows: LOW_COLOUR black (0), any other
// index white (255), as the frame file's pixel classes have it.

void grey_to_page(const uint8_t* grey, uint8_t* page);
// PAGE_WIDTH × PAGE_HEIGHT grey pixels to a page: a pixel brighter than half
// (above 127) sets its bit.

}  // namespace flipbook

#endif
