// pageconv's conversion: a page file, named on the command line or held in
// memory, becomes its frame file in two passes over an in-memory page table,
// with pageconv's console messages. pageconv's driver (pageconv/main.cpp)
// and the page (web/) both call it. The formats themselves live in
// formats/.
#ifndef CONVERSION_CONVERSION_H
#define CONVERSION_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace conversion {

constexpr int32_t HEADER_BUFFER_SIZE = 64;
// Pass 2 hands each record to the frame file as soon as it is made and frees
// it; the bytes go out this many at a write. A write that fails stops the
// file there, behind the dots of the records already handed over.
constexpr int32_t OUTPUT_BUFFER_SIZE = 1 << 17;

// Console messages, Shift_JIS bytes.
constexpr char MSG_START[] = "\n\x95\xCF\x8A\xB7\x8A\x4A\x8E\x6E\n";      // "\n変換開始\n"
constexpr char MSG_ERROR[] = "error";                                     // no line break
constexpr char MSG_PAGE_COUNT[] = "\x91\x53\x83\x79\x81\x5B\x83\x57%d\n";  // "全ページ%d\n"
constexpr char MSG_PASS_1[] = "\x83\x70\x83\x58\x82\x50";                 // "パス１"
constexpr char MSG_PASS_2[] = "\n\x83\x70\x83\x58\x82\x51";               // "\nパス２"
constexpr char MSG_DOT[] = ".";
constexpr char MSG_DONE[] = "\x90\xAC\x8C\xF7\n";  // "成功\n", after every argument

// State of the conversion under way, set anew for each file. A page slot
// holds first the page's decoded bitmap (formats::PAGE_BYTES), then its
// RunRecord.
extern void** page_table;
extern uint8_t* work_image;  // formats::PAGE_WIDTH × PAGE_HEIGHT palette indices
extern int32_t work_image_width;
extern int32_t work_image_height;

int32_t convert_file(const char* path);
// Converts one page file into the frame file beside it: the path with its
// last three bytes replaced by "kdk". Returns 0, or -1 after printing "error"
// on stdout and "pageconv: <path>: <reason>" on stderr. The frame file is
// written to a temporary file that replaces the target only when complete; on
// failure the target is left as it was.

// Where a frame file made from memory goes: write takes each part of its
// bytes in order, at most OUTPUT_BUFFER_SIZE of them, as pass 2 makes them,
// and returns 0 or the errno that stops the conversion there.
struct FrameSink {
    void* context;
    int (*write)(void* context, const uint8_t* bytes, size_t size);
};

int32_t convert_bytes(std::span<const uint8_t> page_file, const char* name, const FrameSink& sink);
// Converts the page file held in page_file, named name, as convert_file
// converts a file of that name: the same console messages, the same checks
// of name and bytes, the same frame file, handed to sink instead of written
// beside it ("cannot write <frame file's name>: <reason>" when sink refuses
// a part). The pages are copied out of page_file into the page table, which
// is all the memory the conversion holds besides one part.

int32_t convert_bytes_range(std::span<const uint8_t> page_file, const char* name, int32_t first, int32_t end,
                            const FrameSink& sink);
// Of what convert_bytes hands sink, the part that holds frames first to
// end - 1 (to the last when end is 0 or past it): the header too when first
// is 0, else the records alone, so that parts converted at once, each by a
// conversion of its own, join in order into convert_bytes's frame file.
// Prints what convert_bytes prints, pass 2's dots for the part's frames
// alone. A part need not come from the whole file: page 0 of a page file of
// its own may be the decoded page before the part (see page_file_part).

int64_t page_file_part_size(int32_t first, int32_t end);
// The bytes of page_file_part's page file for pages first to end - 1.

void page_file_part(std::span<const uint8_t> page_file, int32_t first, int32_t end, uint8_t* out);
// Writes into out (page_file_part_size bytes) a page file of its own for
// pages first to end - 1 of page_file, whose header and those pages
// check_page_file found whole (0 < first < end): the decoded page first - 1
// as its page 0, then the stored pages first to end - 1, whose XOR chain
// goes on from it. Its frames from 1 on (convert_bytes_range from 1) are
// frames first to end - 1 of page_file's frame file, so that a part
// converted elsewhere takes its part of the page file alone.

void unpack_page(int32_t page_index);
// Expands the decoded bitmap in page_table[page_index] into work_image:
// 255 for a set bit, 10 for a clear one, all 19200 pixels.

void render_page(int32_t page_index, uint8_t* frame);
// Renders the decoded bitmap in page_table[page_index] into frame
// (formats::FRAME_WIDTH × FRAME_HEIGHT bytes) through work_image, as
// formats::render_bitmap does: fills frame and work image with 255,
// unpack_page, then the work image enlarged 2× with raster::blit_scaled_keyed.
// Needs work_image allocated with its width and height set.

}  // namespace conversion

#endif
