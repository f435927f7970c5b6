/*
 * Pins the exact wording of the fault messages for page files and frame files, and the rule that
 * tells the two kinds of file apart. Page faults come out of check_page_file run on a 12-byte
 * header, so the layout it fills in goes straight to the describer; frame faults are written out
 * by hand. Both are formatted into a fixed buffer and compared as strings. The last test hands
 * tell_file_kind two ready-made check results with a header and a size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/faults.h"

using namespace formats;

namespace {

// The describer returns the length of the full message, so comparing it with the string's size
// also shows that FAULT_TEXT_SIZE did not cut it.
std::string page_fault_text(int32_t result, const PageFileLayout& layout) {
    char text[FAULT_TEXT_SIZE];
    int32_t length = describe_page_file_fault(result, layout, text, sizeof text);
    EXPECT_EQ(size_t(length), std::string(text).size());
    return text;
}

// The size is needed beside the fault: a short header is reported with the file's size, while
// fault.amount is 0 there.
std::string frame_fault_text(int32_t result, const FrameFileFault& fault, int64_t size) {
    char text[FAULT_TEXT_SIZE];
    describe_frame_file_fault(result, fault, size, text, sizeof text);
    return text;
}

// Each page file fault from check_page_file itself, so that the words follow
// what the validator fills in, counts of 1 in the singular.
TEST(DescribePageFileFault, NamesWhereAndWhat) {
    // Sizes up to 7211 are claimed below while just these 12 bytes exist, so the check must decide
    // from the header and the size alone.
    std::vector<uint8_t> head(12, 0);
    auto with_count = [&](int32_t count) {
        store_le32(head.data() + 8, count);
        return head.data();
    };
    // With 3 pages and 7211 bytes, page 2 starts at 12 + 2 × 2400 = 4812, which leaves 2399 of its
    // 2400 bytes.
    struct Case {
        int32_t count;
        int64_t size;
        const char* text;
    } cases[] = {
        {1, 0, "at byte 0: file is 0 bytes, shorter than the 12-byte page file header"},
        {1, 1, "at byte 0: file is 1 byte, shorter than the 12-byte page file header"},
        {1, 11, "at byte 0: file is 11 bytes, shorter than the 12-byte page file header"},
        {0, 2412, "at byte 8: page count 0 is not positive"},
        {-1, 2412, "at byte 8: page count -1 is not positive"},
        {1, 12, "page 0 at byte 12: file ends before the page (0 of 1 page present)"},
        {3, 2412, "page 1 at byte 2412: file ends before the page (1 of 3 pages present)"},
        {3, 2413, "page 1 at byte 2412: file ends 1 byte into the page's 2400"},
        {3, 7211, "page 2 at byte 4812: file ends 2399 bytes into the page's 2400"},
    };
    for (const Case& c : cases) {
        PageFileLayout layout;
        int32_t result = check_page_file(with_count(c.count), c.size, &layout);
        ASSERT_NE(result, PAGE_FILE_OK) << c.text;
        EXPECT_EQ(page_fault_text(result, layout), c.text);
    }
}

TEST(DescribePageFileFault, CutsLikeSnprintf) {
    PageFileLayout layout{};
    layout.page_count = 0;
    // Room for nine characters and the terminator, exactly "at byte 8"; the returned length is
    // still that of the whole message, 39.
    char text[10];
    int32_t length = describe_page_file_fault(PAGE_FILE_BAD_COUNT, layout, text, sizeof text);
    EXPECT_EQ(length, int32_t(std::string("at byte 8: page count 0 is not positive").size()));
    EXPECT_STREQ(text, "at byte 8");
}

TEST(DescribeFrameFileFault, EveryFaultInWords) {
    // Faults made here declare 3 frames; the bad count case builds its own because it needs -2.
    auto fault = [](int32_t index, int64_t offset, int32_t code_count, int64_t amount) {
        return FrameFileFault{3, index, offset, code_count, amount};
    };
    // What amount holds depends on the result: the wrong header word, the bytes missing or left
    // over, or the pixel total. For 600 codes at byte 24 the record ends at 24 + 4 + 600 = 628, so
    // a 618-byte file is 10 short.
    struct Case {
        int32_t result;
        FrameFileFault fault;
        int64_t size;
        const char* text;
    } cases[] = {
        {FRAME_FILE_SHORT_HEADER, fault(-1, 0, 0, 0), 1, "at byte 0: file is 1 byte, shorter than the 24-byte frame file header"},
        {FRAME_FILE_BAD_HEADER_SIZE, fault(-1, 0, 0, 25), 100, "at byte 0: header size 25, expected 24"},
        {FRAME_FILE_BAD_WIDTH, fault(-1, 4, 0, 321), 100, "at byte 4: frame width 321, expected 320"},
        {FRAME_FILE_BAD_HEIGHT, fault(-1, 8, 0, -240), 100, "at byte 8: frame height -240, expected 240"},
        {FRAME_FILE_BAD_FORMAT_TAG, fault(-1, 16, 0, 7), 100, "at byte 16: format tag 7, expected 5"},
        {FRAME_FILE_BAD_RESERVED, fault(-1, 20, 0, 1), 100, "at byte 20: reserved word 1, expected 0"},
        {FRAME_FILE_BAD_COUNT, FrameFileFault{-2, -1, 12, 0, 0}, 100, "at byte 12: frame count -2 is not positive"},
        {FRAME_FILE_MISSING_RECORD, fault(1, 628, 0, 0), 628, "frame 1 at byte 628: file ends before the record (1 of 3 frames present)"},
        {FRAME_FILE_CUT_COUNT, fault(1, 628, 0, 0), 630, "frame 1 at byte 628: file ends inside the record's code count"},
        {FRAME_FILE_BAD_CODE_COUNT, fault(2, 900, -5, 0), 1000, "frame 2 at byte 900: code count -5 is not positive"},
        {FRAME_FILE_CUT_CODES, fault(0, 24, 1, 1), 28, "frame 0 at byte 24: record of 1 code runs 1 byte past the end of the file"},
        {FRAME_FILE_CUT_CODES, fault(0, 24, 600, 10), 618, "frame 0 at byte 24: record of 600 codes runs 10 bytes past the end of the file"},
        {FRAME_FILE_BAD_TOTAL, fault(1, 628, 599, 76672), 2000, "frame 1 at byte 628: runs add up to 76672, not 76800"},
        {FRAME_FILE_TRAILING, fault(-1, 1232, 0, 1), 1233, "at byte 1232: 1 byte behind the last frame"},
        {FRAME_FILE_TRAILING, fault(-1, 1232, 0, 5), 1237, "at byte 1232: 5 bytes behind the last frame"},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_fault_text(c.result, c.fault, c.size), c.text);
}

// The rule that tells the kinds apart, at each of its steps.
TEST(TellFileKind, FrameFileFirstThenPageFileThenTheLeadingWords) {
    std::vector<uint8_t> head(24, 0);
    store_le32(head.data(), 24);
    store_le32(head.data() + 4, 320);
    store_le32(head.data() + 8, 240);
    // Keeps just the 240 at byte 8 once the first two words are zeroed, so one word of three
    // matches.
    std::vector<uint8_t> one_word = head;
    store_le32(one_word.data() + 4, 0);
    store_le32(one_word.data(), 0);
    // A valid check settles it, the frame check first. When both fail, two matching words are
    // enough for a frame file: 8 bytes hold 24 and 320, while 7 bytes hold one whole word and give
    // a page file.
    struct Case {
        const char* what;
        int32_t frame_result, page_result;
        const std::vector<uint8_t>* head;
        int64_t size;
        FileKind kind;
    } cases[] = {
        {"valid as both", FRAME_FILE_OK, PAGE_FILE_OK, &head, 24, FileKind::FRAME_FILE},
        {"valid page file with frame words", FRAME_FILE_BAD_TOTAL, PAGE_FILE_OK, &head, 24, FileKind::PAGE_FILE},
        {"neither, three words", FRAME_FILE_BAD_TOTAL, PAGE_FILE_TRUNCATED, &head, 24, FileKind::FRAME_FILE},
        {"neither, two words in the size", FRAME_FILE_SHORT_HEADER, PAGE_FILE_TRUNCATED, &head, 8, FileKind::FRAME_FILE},
        {"neither, one word in the size", FRAME_FILE_SHORT_HEADER, PAGE_FILE_SHORT_HEADER, &head, 7, FileKind::PAGE_FILE},
        {"neither, only the third word", FRAME_FILE_BAD_HEADER_SIZE, PAGE_FILE_TRUNCATED, &one_word, 24, FileKind::PAGE_FILE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tell_file_kind(c.frame_result, c.page_result, c.head->data(), c.size), c.kind) << c.what;
}

}  // namespace
