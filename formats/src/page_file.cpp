/*
 * Checks a page file's header against the file's size and converts pages between plain and stored
 * form, in which each page after the first is XOR-ed with its predecessor. Both directions need
 * the predecessor in plain form, so whole-file decoding runs forwards and encoding backwards, each
 * in place. It also derives a frame file's path from a page file's path.
 */
#include "formats/page_file.h"

#include <cstdlib>
#include <cstring>

#include "formats/little_endian.h"

namespace formats {

namespace {

// Stored page i is page i XOR page i - 1: one rule, both ways.
void xor_page(uint8_t* page, const uint8_t* other) {
    for (int32_t k = 0; k < PAGE_BYTES; ++k) page[k] ^= other[k];
}

}  // namespace

PageFileHeader load_page_file_header(const uint8_t bytes[PAGE_FILE_HEADER_SIZE]) {
    return PageFileHeader{load_le32(bytes), load_le32(bytes + 4), load_le32(bytes + PAGE_COUNT_OFFSET)};
}

void store_page_file_header(uint8_t bytes[PAGE_FILE_HEADER_SIZE], int32_t page_count) {
    store_le32(bytes, 0);
    store_le32(bytes + 4, 0);
    store_le32(bytes + PAGE_COUNT_OFFSET, page_count);
}

// A negative file_size means the size is unknown: then only the page count is checked, and the
// fields that compare sizes stay zero.
int32_t check_page_file(const uint8_t* head, int64_t file_size, PageFileLayout* layout) {
    *layout = PageFileLayout{};
    layout->file_size = file_size;
    if (file_size >= 0 && file_size < PAGE_FILE_HEADER_SIZE) return PAGE_FILE_SHORT_HEADER;
    int32_t count = load_page_file_header(head).page_count;
    layout->page_count = count;
    if (count < 1) return PAGE_FILE_BAD_COUNT;
    // Widened to 64 bits before multiplying, since a damaged count can be as large as an int32_t
    // holds.
    layout->expected_size = PAGE_FILE_HEADER_SIZE + int64_t(count) * PAGE_BYTES;
    if (file_size < 0) return PAGE_FILE_OK;
    int64_t body = file_size - PAGE_FILE_HEADER_SIZE;
    if (file_size < layout->expected_size) {
        // With a count of 3 and a body of 2 * PAGE_BYTES + 5 bytes, this gives 2 complete pages
        // and 5 partial bytes.
        layout->complete_pages = body / PAGE_BYTES;
        layout->partial_bytes = body % PAGE_BYTES;
        return PAGE_FILE_TRUNCATED;
    }
    layout->complete_pages = count;
    // Extra bytes do not fail the check; the caller learns of them only here.
    layout->trailing_bytes = file_size - layout->expected_size;
    return PAGE_FILE_OK;
}

void decode_page(uint8_t* page, const uint8_t* previous) { xor_page(page, previous); }

void decode_pages(uint8_t* pages, int32_t count) {
    // Page 0 is stored as it is, so counts of 0 and 1 change nothing.
    for (int32_t i = 1; i < count; ++i) {
        uint8_t* page = pages + size_t(i) * PAGE_BYTES;
        decode_page(page, page - PAGE_BYTES);
    }
}

void encode_pages(uint8_t* pages, int32_t count) {
    // From the last page back, so that each page is XOR-ed with the page
    // before it while that one is still decoded.
    for (int32_t i = count - 1; i >= 1; --i) {
        uint8_t* page = pages + size_t(i) * PAGE_BYTES;
        xor_page(page, page - PAGE_BYTES);
    }
}

// Leaves page untouched, so it can serve as previous for the next one; previous must be the
// decoded page.
void encode_page(const uint8_t* page, const uint8_t* previous, uint8_t* stored) {
    std::memcpy(stored, page, PAGE_BYTES);
    xor_page(stored, previous);
}

// Replaces the path's last FRAME_FILE_SUFFIX_LENGTH characters without looking at them. The caller
// frees the result, which is null for a shorter path or when memory runs out.
char* frame_file_path(const char* page_path) {
    size_t length = std::strlen(page_path);
    if (length < size_t(FRAME_FILE_SUFFIX_LENGTH)) return nullptr;
    auto* out = static_cast<char*>(std::malloc(length + 1));
    if (!out) return nullptr;
    std::memcpy(out, page_path, length - FRAME_FILE_SUFFIX_LENGTH);
    std::memcpy(out + length - FRAME_FILE_SUFFIX_LENGTH, FRAME_FILE_SUFFIX, FRAME_FILE_SUFFIX_LENGTH + 1);
    return out;
}

}  // namespace formats
