/*
 * Checks the page file helpers on buffers in memory: writing and loading the header, judging a
 * size against the declared page count, the XOR chain between pages, and the frame file name made
 * from a page file name. Page contents come from a fixed random seed, so a failure repeats. The
 * whole-buffer and single-page chain functions are held to the same bytes, so either can work on
 * what the other stored.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "formats/little_endian.h"
#include "formats/page_file.h"

using namespace formats;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header_of(int32_t count) {
    Bytes header(PAGE_FILE_HEADER_SIZE);
    store_page_file_header(header.data(), count);
    return header;
}

TEST(PageFileHeader, WordsZeroZeroCount) {
    Bytes header = header_of(300);
    // The count sits in the last word, low byte first: 300 is 1 * 256 + 44, so 0x2c comes before
    // 0x01.
    EXPECT_EQ(header, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x2c, 0x01, 0, 0}));
    // Different values in the first two words show that each is loaded from its own offset with
    // its sign, and that the count stays as it was.
    store_le32(header.data(), 7);
    store_le32(header.data() + 4, -9);
    PageFileHeader back = load_page_file_header(header.data());
    EXPECT_EQ(back.word_0, 7);
    EXPECT_EQ(back.word_1, -9);
    EXPECT_EQ(back.page_count, 300);
}

TEST(CheckPageFile, SizeAgainstTheDeclaredCount) {
    const int64_t one_page = PAGE_FILE_HEADER_SIZE + PAGE_BYTES;
    struct Case {
        const char* what;
        int32_t count;
        int64_t size;
        int32_t result;
        int64_t complete;
        int64_t partial;
        int64_t trailing;
    } cases[] = {
        {"one page", 1, one_page, PAGE_FILE_OK, 1, 0, 0},
        {"bytes behind", 2, one_page + PAGE_BYTES + 7, PAGE_FILE_OK, 2, 0, 7},
        {"empty file", 1, 0, PAGE_FILE_SHORT_HEADER, 0, 0, 0},
        {"cut header", 1, 11, PAGE_FILE_SHORT_HEADER, 0, 0, 0},
        {"zero pages", 0, one_page, PAGE_FILE_BAD_COUNT, 0, 0, 0},
        {"negative count", -3, one_page, PAGE_FILE_BAD_COUNT, 0, 0, 0},
        {"ends before page 1", 2, one_page, PAGE_FILE_TRUNCATED, 1, 0, 0},
        {"ends inside page 1", 3, one_page + 100, PAGE_FILE_TRUNCATED, 1, 100, 0},
        {"header only", 1, PAGE_FILE_HEADER_SIZE, PAGE_FILE_TRUNCATED, 0, 0, 0},
        {"huge count", INT32_MAX, one_page, PAGE_FILE_TRUNCATED, 1, 0, 0},
        {"size unknown", 5, -1, PAGE_FILE_OK, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes header = header_of(c.count);
        PageFileLayout layout;
        // The buffer holds the header alone, so the verdict must come from the header and the size
        // without reading page data. The three counts below must be right even when the file is
        // refused.
        EXPECT_EQ(check_page_file(header.data(), c.size, &layout), c.result) << c.what;
        EXPECT_EQ(layout.complete_pages, c.complete) << c.what;
        EXPECT_EQ(layout.partial_bytes, c.partial) << c.what;
        EXPECT_EQ(layout.trailing_bytes, c.trailing) << c.what;
        if (c.result != PAGE_FILE_SHORT_HEADER) {
            EXPECT_EQ(layout.page_count, c.count) << c.what;
        }
        if (c.result == PAGE_FILE_TRUNCATED) {
            // Widened before the multiplication, because INT32_MAX pages go far past 32 bits.
            EXPECT_EQ(layout.expected_size, PAGE_FILE_HEADER_SIZE + int64_t(c.count) * PAGE_BYTES) << c.what;
        }
    }
}

TEST(PageChain, EncodesAndDecodes) {
    std::mt19937 rng(2);
    Bytes pages(size_t(3) * PAGE_BYTES);
    for (size_t i = 0; i < size_t(2) * PAGE_BYTES; ++i) pages[i] = uint8_t(rng());
    // Page 2 repeats page 1, so it is stored as zeros.
    std::copy(pages.begin() + PAGE_BYTES, pages.begin() + 2 * PAGE_BYTES, pages.begin() + 2 * PAGE_BYTES);
    Bytes stored = pages;
    // Works in place, yet each page must be XORed with the plain page before it: overwriting page
    // 1 too early would spoil the zeros of page 2.
    encode_pages(stored.data(), 3);
    for (size_t k = 0; k < size_t(PAGE_BYTES); ++k) {
        ASSERT_EQ(stored[k], pages[k]) << k;
        ASSERT_EQ(stored[PAGE_BYTES + k], pages[k] ^ pages[PAGE_BYTES + k]) << k;
        ASSERT_EQ(stored[2 * PAGE_BYTES + k], 0) << k;
    }
    // A page at a time, as a streaming writer stores them.
    Bytes blank(PAGE_BYTES, 0), each(PAGE_BYTES);
    for (size_t i = 0; i < 3; ++i) {
        // Page 0 has no page before it, and XOR with zeros leaves it unchanged.
        const uint8_t* previous = i == 0 ? blank.data() : pages.data() + (i - 1) * PAGE_BYTES;
        encode_page(pages.data() + i * PAGE_BYTES, previous, each.data());
        EXPECT_EQ(each, Bytes(stored.begin() + long(i) * PAGE_BYTES, stored.begin() + long(i + 1) * PAGE_BYTES)) << i;
    }
    Bytes decoded = stored;
    // Here the page before must already be decoded: page 2 is stored as zeros and comes back only
    // from the plain page 1.
    decode_pages(decoded.data(), 3);
    EXPECT_EQ(decoded, pages);
    // Page by page, as a reader that holds only the page before does it.
    Bytes one(stored.begin() + PAGE_BYTES, stored.begin() + 2 * PAGE_BYTES);
    decode_page(one.data(), pages.data());
    EXPECT_EQ(one, Bytes(pages.begin() + PAGE_BYTES, pages.begin() + 2 * PAGE_BYTES));
}

TEST(FrameFilePath, ReplacesTheLastThreeBytes) {
    struct Case {
        const char* page_path;
        const char* frame_path;
    } cases[] = {
        {"scene.dat", "scene.kdk"}, {"scene", "sckdk"},     {"a.b", "kdk"},
        {"dir/a.b", "dir/kdk"},     {"x.kdk", "x.kdk"},     {"abc", "kdk"},
    };
    for (const Case& c : cases) {
        // The last three bytes go whether or not a dot precedes them, so "scene" keeps "sc" and
        // becomes "sckdk". The caller frees the result.
        char* out = frame_file_path(c.page_path);
        ASSERT_NE(out, nullptr) << c.page_path;
        EXPECT_STREQ(out, c.frame_path);
        std::free(out);
    }
    // With fewer than three bytes there is nothing to replace, and the result is null.
    EXPECT_EQ(frame_file_path("ab"), nullptr);
    EXPECT_EQ(frame_file_path(""), nullptr);
}

}  // namespace
