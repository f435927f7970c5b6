// Recognising and checking page files and frame files, and rendering them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation.h"
#include "test_support.h"

namespace {

using flipbook::Animation;
using flipbook::Fault;
using flipbook::FileKind;

// The pointer looks into the string's own buffer, so it holds only while that string lives
// unchanged. Tests keep the file in a named local and call this again after appending to it,
// because an append may move the buffer. The length is passed separately, since these files
// contain zero bytes.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

Mask top_left_mask() {
    Mask mask = blank_mask();
    mask[0] = 1;
    return mask;
}

// The order is relied on by index: frame 0 is the random page, frame 1 the full one, 2 the
// top-left one and 3 the blank one. ReadsFrameFile expects its code counts in these places.
std::vector<Mask> sample_masks() { return {random_mask(1, 40), full_mask(), top_left_mask(), blank_mask()}; }

// What pageconv writes for the masks, by the encoder it uses.
std::string converted(const std::vector<Mask>& masks) {
    std::vector<std::vector<uint8_t>> records;
    for (const Mask& mask : masks) {
        Grey grey = enlarge(mask);
        std::vector<uint8_t> frame(grey.size());
        // A set pixel becomes palette index 255 and a clear one 10, the two values the rendering
        // test expects back from both kinds of file.
        for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
        void* slot = nullptr;
        int32_t n = formats::encode_frame_runs(frame.data(), 320, 240, &slot);
        // The encoder hands back a buffer through slot that the caller must free. The n codes
        // begin 4 bytes into it and are copied out before the free below, so a record here holds
        // codes alone.
        const auto* codes = static_cast<const uint8_t*>(slot) + 4;
        records.emplace_back(codes, codes + n);
        std::free(slot);
    }
    return frame_file(records, int32_t(records.size()));
}

// Page index of a page file as the reader decodes it on its way to the frame.
std::string decoded_page(Animation* animation, int32_t index) {
    // The frame itself is thrown away: what counts is that rendering leaves the decoded page in
    // animation->page, 160 x 120 bits or 2400 bytes. The string gets that length explicitly
    // because pages contain zero bytes, and being a copy it outlives free_animation. EXPECT is
    // used because ASSERT needs a function that returns void.
    std::vector<uint8_t> frame(320 * 240);
    EXPECT_EQ(flipbook::render_frame(animation, index, frame.data()), 0);
    return std::string(reinterpret_cast<const char*>(animation->page), 2400);
}

// Where record index of a frame file starts and its code count.
std::pair<int64_t, int32_t> record_at(Animation* animation, int32_t index) {
    // Rendering notes where it read in last_offset and last_code_count, and the next frame
    // rendered replaces both, so the pair is taken at once. The offset is that of the record's
    // 4-byte count, not of its first code.
    std::vector<uint8_t> frame(320 * 240);
    EXPECT_EQ(flipbook::render_frame(animation, index, frame.data()), 0);
    return {animation->last_offset, animation->last_code_count};
}

TEST(ParseAnimation, ReadsPageFile) {
    std::vector<Mask> masks = sample_masks();
    std::string file = page_file(masks) + "xyz";
    Animation animation;
    Fault fault;
    ASSERT_EQ(flipbook::parse_animation(bytes_of(file), int64_t(file.size()), &animation, &fault), 0);
    EXPECT_EQ(animation.kind, FileKind::PAGE_FILE);
    EXPECT_EQ(animation.count, 4);
    EXPECT_EQ(animation.trailing_bytes, 3);
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_EQ(decoded_page(&animation, int32_t(i)), mask_to_page(masks[i])) << "page " << i;
    flipbook::free_animation(&animation);
}

TEST(ParseAnimation, ReadsFrameFile) {
    std::string file = converted(sample_masks());
    Animation animation;
    Fault fault;
    ASSERT_EQ(flipbook::parse_animation(bytes_of(file), int64_t(file.size()), &animation, &fault), 0)
        << fault.reason;
    EXPECT_EQ(animation.kind, FileKind::FRAME_FILE);
    EXPECT_EQ(animation.count, 4);
    // The format's own example: a page whose only set pixel is the top left
    // one codes as 603 codes; blank and full pages as 600.
    EXPECT_EQ(record_at(&animation, 1).second, 600);
    // Runs go on across row ends. The pixel enlarges to 2 x 2, giving 2 white, 318 black (128 +
    // 128 + 62), 2 white, then 76478 black, which is 597 runs of 128 and one of 62: 1 + 3 + 1 +
    // 598 = 603 codes. A uniform frame is 76800 / 128 = 600.
    EXPECT_EQ(record_at(&animation, 2).second, 603);
    EXPECT_EQ(record_at(&animation, 3).second, 600);
    // The code counts the check summed up: of 600, 600, 603 and the random
    // page's, which is the largest.
    int32_t random_codes = record_at(&animation, 0).second;
    // Minimum, maximum and median below follow only if the random page codes longer than the
    // top-left one. Sorted, the counts are then 600, 600, 603 and the random one, with the median
    // (600 + 603) / 2 = 601.5.
    ASSERT_GT(random_codes, 603);
    EXPECT_EQ(animation.code_min, 600);
    EXPECT_EQ(animation.code_max, random_codes);
    EXPECT_EQ(animation.code_median, 601.5);
    // Records lie end to end behind the 24-byte header, each a 4-byte count and one byte a code.
    // The walk must finish exactly at the file's size, which shows that no gap or rest was
    // accepted.
    int64_t offset = 24;
    for (int32_t i = 0; i < 4; ++i) {
        auto [at, codes] = record_at(&animation, i);
        EXPECT_EQ(at, offset);
        offset += 4 + codes;
    }
    EXPECT_EQ(offset, int64_t(file.size()));
    flipbook::free_animation(&animation);
}

// One damaged file and the fault it must give. An index of -1 means that the fault lies in the
// header or behind the last frame, not in a page or record. For a record the offset is that of its
// code count, even when the fault is in its codes.
struct FaultCase {
    const char* name;
    std::string file;
    FileKind kind;
    int32_t index;
    int64_t offset;
    const char* reason;
};

// The codes under test go second, behind a blank record of 600 codes, so their record starts at 24
// + 4 + 600 = 628, the offset its case expects.
std::string with_codes_appended(std::vector<uint8_t> codes, std::vector<uint8_t> extra) {
    codes.insert(codes.end(), extra.begin(), extra.end());
    return frame_file({uniform_record(false), codes}, 2);
}

std::vector<FaultCase> fault_cases() {
    std::string pages = page_file({blank_mask(), full_mask(), blank_mask()});
    std::string pages_240 = page_file(std::vector<Mask>(240, blank_mask()));
    std::string frames = frame_file({uniform_record(false), uniform_record(true)}, 2);
    std::string count_minus_one = pages;
    put_le32(count_minus_one, 8, -1);
    std::string count_huge = pages;
    // With this count the pages would need far more bytes than 32 bits can express, so the case
    // also exercises the size arithmetic. The fault is still the first page not there, page 3 at
    // 12 + 3 * 2400 = 7212.
    put_le32(count_huge, 8, 0x7fffffff);
    std::vector<uint8_t> one_more = uniform_record(true);
    one_more.back() = 128;  // a run of 1 in place of 128: 76673
    std::vector<uint8_t> short_one = uniform_record(true);
    short_one.pop_back();
    std::string negative = frames;
    put_le32(negative, 628, -5);
    // Offsets come from the layout: page 2 starts at 12 + 2 * 2400 = 4812, and a file of two
    // uniform records is 24 + 2 * 604 = 1232 bytes. Read as a page file, that same file has 1232 -
    // 12 = 1220 bytes of page 0, which is where the case with two wrong header words gets its
    // number.
    return {
        {"empty file", "", FileKind::PAGE_FILE, -1, 0, "file is 0 bytes, shorter than the 12-byte page file header"},
        {"page count 0", le32(0) + le32(0) + le32(0), FileKind::PAGE_FILE, -1, 8, "page count 0 is not positive"},
        {"page count -1", count_minus_one, FileKind::PAGE_FILE, -1, 8, "page count -1 is not positive"},
        {"page cut inside", pages.substr(0, 12 + 2 * 2400 + 100), FileKind::PAGE_FILE, 2, 4812,
         "file ends 100 bytes into the page's 2400"},
        {"page cut at boundary", pages.substr(0, 12 + 2400), FileKind::PAGE_FILE, 1, 2412,
         "file ends before the page (1 of 3 pages present)"},
        {"page count beyond file", count_huge, FileKind::PAGE_FILE, 3, 7212,
         "file ends before the page (3 of 2147483647 pages present)"},
        {"frame header cut", frames.substr(0, 20), FileKind::FRAME_FILE, -1, 0,
         "file is 20 bytes, shorter than the 24-byte frame file header"},
        {"frame count 0", frame_file({}, 0), FileKind::FRAME_FILE, -1, 12, "frame count 0 is not positive"},
        {"record count cut", frames.substr(0, 628 + 2), FileKind::FRAME_FILE, 1, 628,
         "file ends inside the record's code count"},
        {"record codes cut", frames.substr(0, frames.size() - 10), FileKind::FRAME_FILE, 1, 628,
         "record of 600 codes runs 10 bytes past the end of the file"},
        {"record missing", frame_file({uniform_record(false), uniform_record(true)}, 3), FileKind::FRAME_FILE, 2,
         1232, "file ends before the record (2 of 3 frames present)"},
        {"runs add up to 76801", with_codes_appended(uniform_record(true), {128}), FileKind::FRAME_FILE, 1, 628,
         "runs add up to 76801, not 76800"},
        {"one code short", frame_file({uniform_record(false), short_one}, 2), FileKind::FRAME_FILE, 1, 628,
         "runs add up to 76672, not 76800"},
        {"run shortened", frame_file({uniform_record(false), one_more}, 2), FileKind::FRAME_FILE, 1, 628,
         "runs add up to 76673, not 76800"},
        {"code count 0", frame_file({uniform_record(false), {}}, 2), FileKind::FRAME_FILE, 1, 628,
         "code count 0 is not positive"},
        {"code count negative", negative, FileKind::FRAME_FILE, 1, 628, "code count -5 is not positive"},
        {"bytes behind the last frame", frames + "abc", FileKind::FRAME_FILE, -1, int64_t(frames.size()),
         "3 bytes behind the last frame"},
        // Header words that are not the format's: the field, its value and the
        // value it must have.
        {"header size 25", with_word(frames, 0, 25), FileKind::FRAME_FILE, -1, 0, "header size 25, expected 24"},
        {"frame width 321", with_word(frames, 4, 321), FileKind::FRAME_FILE, -1, 4, "frame width 321, expected 320"},
        {"frame height 0", with_word(frames, 8, 0), FileKind::FRAME_FILE, -1, 8, "frame height 0, expected 240"},
        {"format tag 7", with_word(frames, 16, 7), FileKind::FRAME_FILE, -1, 16, "format tag 7, expected 5"},
        {"reserved word 99", with_word(frames, 20, 99), FileKind::FRAME_FILE, -1, 20,
         "reserved word 99, expected 0"},
        // Two leading words wrong: no longer taken for a frame file, so the
        // page file reading (page count 240 in the third word) stands.
        {"header size and width wrong", with_word(with_word(frames, 0, 25), 4, 321), FileKind::PAGE_FILE, 0, 12,
         "file ends 1220 bytes into the page's 2400"},
        // A page file of 240 pages with zero header words matches one word.
        {"240 pages cut short", pages_240.substr(0, 12 + 5 * 2400 + 7), FileKind::PAGE_FILE, 5, 12012,
         "file ends 7 bytes into the page's 2400"},
        // With header words 24 and 320 as well it begins as a frame file does:
        // cut short, it is reported as one.
        {"240 pages with frame words cut short", with_word(with_word(pages_240, 0, 24), 4, 320).substr(0, 5000),
         FileKind::FRAME_FILE, -1, 16, "format tag 0, expected 5"},
        // Counts of one take the singular.
        {"1 byte", "x", FileKind::PAGE_FILE, -1, 0, "file is 1 byte, shorter than the 12-byte page file header"},
        {"8 bytes of a frame file", le32(24) + le32(320), FileKind::FRAME_FILE, -1, 0,
         "file is 8 bytes, shorter than the 24-byte frame file header"},
        {"no page of 1", le32(0) + le32(0) + le32(1), FileKind::PAGE_FILE, 0, 12,
         "file ends before the page (0 of 1 page present)"},
        {"1 byte of the page", le32(0) + le32(0) + le32(1) + "p", FileKind::PAGE_FILE, 0, 12,
         "file ends 1 byte into the page's 2400"},
        {"no record of 1", frame_file({}, 1), FileKind::FRAME_FILE, 0, 24,
         "file ends before the record (0 of 1 frame present)"},
        {"1 code missing", frame_file({}, 1) + le32(1), FileKind::FRAME_FILE, 0, 24,
         "record of 1 code runs 1 byte past the end of the file"},
        {"1 byte behind the last frame", frames + "a", FileKind::FRAME_FILE, -1, int64_t(frames.size()),
         "1 byte behind the last frame"},
    };
}

TEST(ParseAnimation, NamesTheFirstFault) {
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.name);
        Animation animation;
        Fault fault;
        // A copy of exactly the file's size, so that AddressSanitizer catches
        // any read beyond it.
        std::vector<uint8_t> exact(c.file.begin(), c.file.end());
        // For the empty file the vector may give a null pointer with size 0, so the parser has to
        // judge by the length before it reads. On failure the kind must be set as well as the
        // fault, and free_animation is called on the failed animation too.
        ASSERT_EQ(flipbook::parse_animation(exact.data(), int64_t(exact.size()), &animation, &fault), -1);
        EXPECT_EQ(animation.kind, c.kind);
        EXPECT_EQ(fault.index, c.index);
        EXPECT_EQ(fault.offset, c.offset);
        EXPECT_STREQ(fault.reason, c.reason);
        flipbook::free_animation(&animation);
    }
}

TEST(ParseAnimation, PageFileThatStartsLikeFrameFile) {
    // Header words 24 and 320 and 240 pages: the words a frame file starts with.
    std::vector<Mask> masks(240, blank_mask());
    // A single full page among blank ones shows that the XOR chain is followed: page 7 must read
    // 0xff and page 8, checked further down, must be back at 0x00.
    masks[7] = full_mask();
    std::string file = page_file(masks);
    put_le32(file, 0, 24);
    put_le32(file, 4, 320);
    Animation animation;
    Fault fault;
    ASSERT_EQ(flipbook::parse_animation(bytes_of(file), int64_t(file.size()), &animation, &fault), 0);
    EXPECT_EQ(animation.kind, FileKind::PAGE_FILE);
    EXPECT_EQ(animation.count, 240);
    EXPECT_EQ(uint8_t(decoded_page(&animation, 7)[0]), 0xff);
    flipbook::free_animation(&animation);

    // Bytes behind the last page are ignored, as pageconv ignores them: still
    // a valid page file, whatever its first words.
    file += '\0';
    ASSERT_EQ(flipbook::parse_animation(bytes_of(file), int64_t(file.size()), &animation, &fault), 0)
        << fault.reason;
    EXPECT_EQ(animation.kind, FileKind::PAGE_FILE);
    EXPECT_EQ(animation.count, 240);
    EXPECT_EQ(animation.trailing_bytes, 1);
    EXPECT_EQ(uint8_t(decoded_page(&animation, 7)[0]), 0xff);
    EXPECT_EQ(uint8_t(decoded_page(&animation, 8)[0]), 0x00);
    flipbook::free_animation(&animation);
}

TEST(ParseAnimation, ValidPageFileWithAnyHeaderWords) {
    // None of the pairs is 24 followed by 320, though two have one of those words in its place and
    // one has both swapped. The count of 2 in the third word also differs from a frame file's 240.
    const int32_t words[][2] = {{0, 0}, {24, 0}, {0, 320}, {320, 24}, {-1, 0x5a5a5a5a}};
    std::vector<Mask> masks = {full_mask(), top_left_mask()};
    for (const auto& w : words) {
        SCOPED_TRACE(testing::Message() << w[0] << " " << w[1]);
        std::string file = page_file(masks) + "tail";
        put_le32(file, 0, w[0]);
        put_le32(file, 4, w[1]);
        Animation animation;
        Fault fault;
        ASSERT_EQ(flipbook::parse_animation(bytes_of(file), int64_t(file.size()), &animation, &fault), 0)
            << fault.reason;
        EXPECT_EQ(animation.kind, FileKind::PAGE_FILE);
        EXPECT_EQ(animation.count, 2);
        EXPECT_EQ(animation.trailing_bytes, 4);
        EXPECT_EQ(decoded_page(&animation, 1), mask_to_page(top_left_mask()));
        flipbook::free_animation(&animation);
    }
}

TEST(ParseAnimation, FileValidAsBothKindsIsAFrameFile) {
    // 1000 records of 604 bytes: past the 576012 bytes a page file of 240
    // pages needs, so the page file rules accept it too.
    std::vector<std::vector<uint8_t>> records(1000, uniform_record(false));
    records[999] = uniform_record(true);
    std::string file = frame_file(records, 1000);
    formats::PageFileLayout layout;
    ASSERT_EQ(formats::check_page_file(bytes_of(file), int64_t(file.size()), &layout), formats::PAGE_FILE_OK);
    EXPECT_EQ(layout.page_count, 240);
    Animation animation;
    Fault fault;
    ASSERT_EQ(flipbook::parse_animation(bytes_of(file), int64_t(file.size()), &animation, &fault), 0)
        << fault.reason;
    EXPECT_EQ(animation.kind, FileKind::FRAME_FILE);
    EXPECT_EQ(animation.count, 1000);
    // Reaching the last record at 24 + 999 * 604 = 603420 shows that the file was indexed as
    // frames to its end, far past the 240 pages the other reading would see.
    EXPECT_EQ(record_at(&animation, 999).first, 24 + 999 * 604);
    flipbook::free_animation(&animation);
}

TEST(RenderFrame, PageFileAndItsFrameFileRenderAlike) {
    std::vector<Mask> masks = sample_masks();
    std::string pages = page_file(masks);
    std::string frames = converted(masks);
    Animation from_pages;
    Animation from_frames;
    Fault fault;
    ASSERT_EQ(flipbook::parse_animation(bytes_of(pages), int64_t(pages.size()), &from_pages, &fault), 0);
    ASSERT_EQ(flipbook::parse_animation(bytes_of(frames), int64_t(frames.size()), &from_frames, &fault), 0);
    std::vector<uint8_t> a(76800);
    std::vector<uint8_t> b(76800);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Grey expected = enlarge(masks[size_t(i)]);
        for (uint8_t& pixel : expected) pixel = pixel ? 255 : 10;
        flipbook::render_frame(&from_pages, i, a.data());
        flipbook::render_frame(&from_frames, i, b.data());
        EXPECT_EQ(a, std::vector<uint8_t>(expected.begin(), expected.end()));
        EXPECT_EQ(b, a);
    }
    flipbook::free_animation(&from_pages);
    flipbook::free_animation(&from_frames);
}

// Pixel (x, y) belongs to byte y * 20 + x / 8, leftmost pixel in the highest bit. So (8, 0) gives
// byte 1, 0x80, and (159, 119) gives byte 119 * 20 + 19 = 2399, 0x01. Grey 128 sets the bit and
// 127 does not.
TEST(GreyToPage, BrighterThanHalfSetsTheBit) {
    struct Case {
        int x;
        int y;
        uint8_t grey;
        size_t byte;
        uint8_t bits;
    };
    const Case cases[] = {
        {0, 0, 255, 0, 0x80},      {0, 0, 128, 0, 0x80},       {0, 0, 127, 0, 0x00},
        {0, 0, 0, 0, 0x00},        {7, 0, 200, 0, 0x01},       {8, 0, 200, 1, 0x80},
        {0, 1, 200, 20, 0x80},     {159, 119, 129, 2399, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " grey " << int(c.grey));
        std::vector<uint8_t> grey(19200, 0);
        grey[size_t(c.y) * 160 + size_t(c.x)] = c.grey;
        // Filled with a value that is neither clear nor expected, so a page byte left unwritten
        // shows up in the comparison.
        std::vector<uint8_t> page(2400, 0xee);
        flipbook::grey_to_page(grey.data(), page.data());
        std::vector<uint8_t> expected(2400, 0);
        expected[c.byte] = c.bits;
        EXPECT_EQ(page, expected);
    }
}

// Palette indices are classes, not brightness: 0, 9 and 11 all come out as 255, and 10 alone as 0.
// The neighbours 9 and 11 would expose a comparison by order.
TEST(FrameToGrey, OnlyIndexTenIsBlack) {
    const uint8_t frame[] = {10, 255, 0, 37, 11, 9, 10};
    uint8_t grey[7];
    flipbook::frame_to_grey(frame, grey, 7);
    const uint8_t expected[] = {0, 255, 255, 255, 255, 255, 0};
    EXPECT_EQ(std::memcmp(grey, expected, 7), 0);
}

}  // namespace
