// The page file: pageconv's input and flipbook import's output.
//
// All integers 32-bit little-endian.
//   offset 0   two header words, read and ignored (written as 0)
//          8   page_count N, signed
//         12   N pages of PAGE_BYTES, back to back; bytes after the last page
//              are never read.
// A page is 160 × 120 pixels at one bit per pixel, rows of 20 bytes top to
// bottom, the most significant bit leftmost: pixel (x, y) is bit 7 - x % 8 of
// byte 20·y + x / 8. Stored page 0 is page 0; stored page i (i ≥ 1) is page i
// XOR page i - 1, so decoding goes strictly in page order.
#ifndef FORMATS_PAGE_FILE_H
#define FORMATS_PAGE_FILE_H

#include <cstdint>

namespace formats {

// ---------------------------------------------------------------- constants

constexpr int32_t PAGE_WIDTH = 160;
constexpr int32_t PAGE_HEIGHT = 120;
constexpr int32_t PAGE_ROW_BYTES = PAGE_WIDTH / 8;
constexpr int32_t PAGE_BYTES = PAGE_ROW_BYTES * PAGE_HEIGHT;  // 2400
constexpr int32_t PAGE_FILE_HEADER_SIZE = 12;
constexpr int32_t PAGE_COUNT_OFFSET = 8;
// The most pages a file holds: page_count is a signed 32-bit word.
constexpr int32_t PAGE_COUNT_MAX = INT32_MAX;

// The frame file is named after its page file: the page file's path with its
// last FRAME_FILE_SUFFIX_LENGTH bytes replaced by FRAME_FILE_SUFFIX, whatever
// they were. No extension is parsed: "scene" becomes "sckdk".
constexpr int32_t FRAME_FILE_SUFFIX_LENGTH = 3;
constexpr char FRAME_FILE_SUFFIX[] = "kdk";

// Results of check_page_file.
constexpr int32_t PAGE_FILE_OK = 0;
constexpr int32_t PAGE_FILE_SHORT_HEADER = -1;  // fewer than PAGE_FILE_HEADER_SIZE bytes
constexpr int32_t PAGE_FILE_BAD_COUNT = -2;     // page_count below 1
constexpr int32_t PAGE_FILE_TRUNCATED = -3;     // the file ends before its last page does

// ---------------------------------------------------------------- records

struct PageFileHeader {
    int32_t word_0;
    int32_t word_1;
    int32_t page_count;
};

// What check_page_file found; sizes in bytes.
struct PageFileLayout {
    int32_t page_count;      // as declared; 0 when the header is cut short
    int64_t file_size;       // as given; -1 when unknown
    int64_t expected_size;   // the header and page_count pages
    int64_t complete_pages;  // pages wholly in the file, at most page_count
    int64_t partial_bytes;   // bytes present of the first page not wholly there
    int64_t trailing_bytes;  // bytes behind the last page, which no reader uses
};

// ---------------------------------------------------------------- pixels

// Pixel (x, y) of a decoded page: true when its bit is set.
constexpr bool page_pixel(const uint8_t* page, int32_t x, int32_t y) {
    return (page[y * PAGE_ROW_BYTES + x / 8] >> (7 - x % 8) & 1) != 0;
}

// ---------------------------------------------------------------- header and validation

PageFileHeader load_page_file_header(const uint8_t bytes[PAGE_FILE_HEADER_SIZE]);

void store_page_file_header(uint8_t bytes[PAGE_FILE_HEADER_SIZE], int32_t page_count);
// The header of a page file of page_count pages: words 0, 0, page_count.

int32_t check_page_file(const uint8_t* head, int64_t file_size, PageFileLayout* layout);
// Checks a page file of file_size bytes from its first bytes, head: at least
// min(file_size, PAGE_FILE_HEADER_SIZE) of them. A file_size below 0 stands
// for a size not known in advance (a pipe): head then holds the whole header
// and only the page count is checked. Fills *layout as far as it got and
// returns PAGE_FILE_OK or the first fault: PAGE_FILE_SHORT_HEADER,
// PAGE_FILE_BAD_COUNT or PAGE_FILE_TRUNCATED. Nothing is allocated, so a
// damaged count cannot ask for memory before the size has been checked.

// ---------------------------------------------------------------- the XOR chain

void decode_page(uint8_t* page, const uint8_t* previous);
// Page i as stored into page i, in place, given the decoded page i - 1.

void decode_pages(uint8_t* pages, int32_t count);
// count stored pages, back to back, into the decoded pages, in place.

void encode_pages(uint8_t* pages, int32_t count);
// count decoded pages, back to back, into the pages as stored, in place.

void encode_page(const uint8_t* page, const uint8_t* previous, uint8_t* stored);
// Page i as stored, from the decoded pages i and i - 1 (for page 0 a blank
// page), for a writer that appends a page at a time.

// ---------------------------------------------------------------- names

char* frame_file_path(const char* page_path);
// The frame file's path for page_path (see FRAME_FILE_SUFFIX), in a block
// from malloc that the caller frees. Null when page_path is shorter than
// FRAME_FILE_SUFFIX_LENGTH bytes or memory runs out.

}  // namespace formats

#endif
