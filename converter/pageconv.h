// pageconv: converts page files into frame files.
//
// Page file: all integers 32-bit little-endian.
//   offset 0   two header words, read and ignored
//          8   page_count N, signed
//         12   N pages of 2400 bytes, back to back; bytes after the last page
//              are never read.
// A page is 160 × 120 pixels at one bit per pixel, rows of 20 bytes top to
// bottom, the most significant bit leftmost. Stored page 0 is page 0; stored
// page i (i ≥ 1) is page i XOR page i - 1.
#ifndef PAGECONV_PAGECONV_H
#define PAGECONV_PAGECONV_H

#include <cstdint>

namespace pageconv {

constexpr int32_t PAGE_FILE_HEADER_SIZE = 12;
constexpr int32_t PAGE_WIDTH = 160;
constexpr int32_t PAGE_HEIGHT = 120;
constexpr int32_t PAGE_ROW_BYTES = PAGE_WIDTH / 8;
constexpr int32_t PAGE_BYTES = PAGE_ROW_BYTES * PAGE_HEIGHT;  // 2400
constexpr int32_t HEADER_BUFFER_SIZE = 64;

// Console messages, Shift_JIS bytes.
constexpr char MSG_START[] = "\n\x95\xCF\x8A\xB7\x8A\x4A\x8E\x6E\n";      // "\n変換開始\n"
constexpr char MSG_ERROR[] = "error";                                     // no line break
constexpr char MSG_PAGE_COUNT[] = "\x91\x53\x83\x79\x81\x5B\x83\x57%d\n";  // "全ページ%d\n"
constexpr char MSG_PASS_1[] = "\x83\x70\x83\x58\x82\x50";                 // "パス１"
constexpr char MSG_PASS_2[] = "\n\x83\x70\x83\x58\x82\x51";               // "\nパス２"
constexpr char MSG_DOT[] = ".";
constexpr char MSG_DONE[] = "\x90\xAC\x8C\xF7\n";  // "成功\n", after every argument

// State of the conversion under way, set anew for each file. A page slot
// holds first the page's decoded bitmap (PAGE_BYTES), then its RunRecord.
extern void** page_table;
extern uint8_t* work_image;  // PAGE_WIDTH × PAGE_HEIGHT palette indices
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
// (FRAME_WIDTH × FRAME_HEIGHT bytes): fills frame and work image with 255,
// unpack_page, then the work image enlarged 2× with raster::blit_scaled_keyed.
// Needs work_image allocated with its width and height set.

}  // namespace pageconv

#endif
