// pageconv's driver and conversion pipeline: every page file named on the
// command line becomes a frame file beside it, in two passes over an
// in-memory page table. The formats themselves live in formats/.
#ifndef PAGECONV_PIPELINE_H
#define PAGECONV_PIPELINE_H

#include <cstdint>

namespace pageconv {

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

int32_t run_pageconv(int argc, char** argv);
// The program: converts argv[1 …] in order, each between MSG_START and
// MSG_DONE. Returns the exit status: 0 when every argument was converted (or
// none was given), 1 when any failed.

int32_t convert_file(const char* path);
// Converts one page file into the frame file beside it: the path with its
// last three bytes replaced by "kdk". Returns 0, or -1 after printing "error"
// on stdout and "pageconv: <path>: <reason>" on stderr. The frame file is
// written to a temporary file that replaces the target only when complete; on
// failure the target is left as it was.

void unpack_page(int32_t page_index);
// Expands the decoded bitmap in page_table[page_index] into work_image:
// 255 for a set bit, 10 for a clear one, all 19200 pixels.

void render_page(int32_t page_index, uint8_t* frame);
// Renders the decoded bitmap in page_table[page_index] into frame
// (formats::FRAME_WIDTH × FRAME_HEIGHT bytes) through work_image, as
// formats::render_bitmap does: fills frame and work image with 255,
// unpack_page, then the work image enlarged 2× with raster::blit_scaled_keyed.
// Needs work_image allocated with its width and height set.

}  // namespace pageconv

#endif
