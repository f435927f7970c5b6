// The frame reader: recognising and checking page files and frame files,
// their statistics, and reading their frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pictures/pictures.h"
#include "reader/animation.h"
#include "test_support.h"

namespace {

using reader::Animation;
using reader::AnimationHandle;
using reader::CodeStats;
using reader::FileKind;
using reader::ReadError;
using reader::ReadErrorCode;

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Each case writes its file into a directory of its own and opens it there.
class FrameReader : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_directory(); }
    void TearDown() override { remove_tree(dir); }

    // open_animation of a file holding bytes.
    AnimationHandle open_bytes(const std::string& bytes, CodeStats* stats, ReadError* error) {
        std::string path = dir + "/file";
        write_file(path, bytes);
        return reader::open_animation(path.c_str(), stats, error, pictures::name_kind);
    }

    std::string dir;
};

Mask top_left_mask() {
    Mask mask = blank_mask();
    mask[0] = 1;
    return mask;
}

std::vector<Mask> sample_masks() { return {random_mask(1, 40), full_mask(), top_left_mask(), blank_mask()}; }

// What pageconv writes for the masks, by the encoder it uses.
std::string converted(const std::vector<Mask>& masks) {
    std::vector<std::vector<uint8_t>> records;
    for (const Mask& mask : masks) {
        Grey grey = enlarge(mask);
        std::vector<uint8_t> frame(grey.size());
        for (size_t i = 0; i < grey.size(); ++i) frame[i] = grey[i] ? 255 : 10;
        void* slot = nullptr;
        int32_t n = formats::encode_frame_runs(frame.data(), 320, 240, &slot);
        const auto* codes = static_cast<const uint8_t*>(slot) + 4;
        records.emplace_back(codes, codes + n);
        std::free(slot);
    }
    return frame_file(records, int32_t(records.size()));
}

// Page index of a page file as the reader decodes it.
std::string decoded_page(Animation* animation, int32_t index) {
    std::vector<uint8_t> frame(76800);
    formats::TwoLevelFrame read{};
    ReadError error = reader::read_two_level(animation, index, frame.data(), &read);
    EXPECT_EQ(error.code, ReadErrorCode::NONE) << reader::describe_error(error);
    EXPECT_NE(read.page, nullptr);
    return read.page ? std::string(reinterpret_cast<const char*>(read.page), 2400) : std::string();
}

// Where record index of a frame file starts and its code count.
std::pair<int64_t, int32_t> record_at(Animation* animation, int32_t index) {
    const formats::RunRecord* record = nullptr;
    ReadError error = reader::read_record(animation, index, &record);
    EXPECT_EQ(error.code, ReadErrorCode::NONE) << reader::describe_error(error);
    return {animation->cursor.last_offset, record ? formats::run_record_code_count(record) : -1};
}

TEST_F(FrameReader, ReadsPageFile) {
    std::vector<Mask> masks = sample_masks();
    std::string file = page_file(masks) + "xyz";
    ReadError error;
    AnimationHandle animation = open_bytes(file, nullptr, &error);
    ASSERT_TRUE(animation) << reader::describe_error(error);
    EXPECT_EQ(animation->facts.kind, FileKind::PAGE_FILE);
    EXPECT_EQ(animation->facts.count, 4);
    EXPECT_EQ(animation->facts.trailing_bytes, 3);
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_EQ(decoded_page(animation.get(), int32_t(i)), mask_to_page(masks[i])) << "page " << i;
    // Going back starts again from the first page.
    EXPECT_EQ(decoded_page(animation.get(), 1), mask_to_page(masks[1]));
}

TEST_F(FrameReader, ReadsFrameFile) {
    std::string file = converted(sample_masks());
    CodeStats stats;
    ReadError error;
    AnimationHandle animation = open_bytes(file, &stats, &error);
    ASSERT_TRUE(animation) << reader::describe_error(error);
    EXPECT_EQ(animation->facts.kind, FileKind::FRAME_FILE);
    EXPECT_EQ(animation->facts.count, 4);
    // The format's own example: a page whose only set pixel is the top left
    // one codes as 603 codes; blank and full pages as 600.
    EXPECT_EQ(record_at(animation.get(), 1).second, 600);
    EXPECT_EQ(record_at(animation.get(), 2).second, 603);
    EXPECT_EQ(record_at(animation.get(), 3).second, 600);
    // The code counts the check summed up: of 600, 600, 603 and the random
    // page's, which is the largest.
    int32_t random_codes = record_at(animation.get(), 0).second;
    ASSERT_GT(random_codes, 603);
    EXPECT_EQ(stats.min, 600);
    EXPECT_EQ(stats.max, random_codes);
    EXPECT_EQ(stats.median, 601.5);
    int64_t offset = 24;
    for (int32_t i = 0; i < 4; ++i) {
        auto [at, codes] = record_at(animation.get(), i);
        EXPECT_EQ(at, offset);
        offset += 4 + codes;
    }
    EXPECT_EQ(offset, int64_t(file.size()));
}

struct FaultCase {
    const char* name;
    std::string file;
    FileKind kind;
    int32_t index;
    int64_t offset;
    const char* reason;
};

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
    put_le32(count_huge, 8, 0x7fffffff);
    std::vector<uint8_t> one_more = uniform_record(true);
    one_more.back() = 128;  // a run of 1 in place of 128: 76673
    std::vector<uint8_t> short_one = uniform_record(true);
    short_one.pop_back();
    std::string negative = frames;
    put_le32(negative, 628, -5);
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

// The fault as one line: where, then the reason.
std::string fault_text(const FaultCase& c) {
    std::string where = c.index < 0 ? "" : std::string(c.kind == FileKind::PAGE_FILE ? "page " : "frame ") +
                                                std::to_string(c.index) + " ";
    return where + "at byte " + std::to_string(c.offset) + ": " + c.reason;
}

TEST_F(FrameReader, NamesTheFirstFault) {
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.name);
        ReadError error;
        ASSERT_FALSE(open_bytes(c.file, nullptr, &error));
        EXPECT_EQ(error.code, c.kind == FileKind::PAGE_FILE ? ReadErrorCode::PAGE_FILE_FAULT
                                                            : ReadErrorCode::FRAME_FILE_FAULT);
        EXPECT_EQ(error.facts.kind, c.kind);
        EXPECT_EQ(error.facts.file_size, int64_t(c.file.size()));
        EXPECT_EQ(reader::describe_error(error), fault_text(c));
    }
}

TEST_F(FrameReader, PageFileThatStartsLikeFrameFile) {
    // Header words 24 and 320 and 240 pages: the words a frame file starts with.
    std::vector<Mask> masks(240, blank_mask());
    masks[7] = full_mask();
    std::string file = page_file(masks);
    put_le32(file, 0, 24);
    put_le32(file, 4, 320);
    ReadError error;
    AnimationHandle animation = open_bytes(file, nullptr, &error);
    ASSERT_TRUE(animation) << reader::describe_error(error);
    EXPECT_EQ(animation->facts.kind, FileKind::PAGE_FILE);
    EXPECT_EQ(animation->facts.count, 240);
    EXPECT_EQ(uint8_t(decoded_page(animation.get(), 7)[0]), 0xff);

    // Bytes behind the last page are ignored, as pageconv ignores them: still
    // a valid page file, whatever its first words.
    file += '\0';
    animation = open_bytes(file, nullptr, &error);
    ASSERT_TRUE(animation) << reader::describe_error(error);
    EXPECT_EQ(animation->facts.kind, FileKind::PAGE_FILE);
    EXPECT_EQ(animation->facts.count, 240);
    EXPECT_EQ(animation->facts.trailing_bytes, 1);
    EXPECT_EQ(uint8_t(decoded_page(animation.get(), 7)[0]), 0xff);
    EXPECT_EQ(uint8_t(decoded_page(animation.get(), 8)[0]), 0x00);
}

TEST_F(FrameReader, ValidPageFileWithAnyHeaderWords) {
    const int32_t words[][2] = {{0, 0}, {24, 0}, {0, 320}, {320, 24}, {-1, 0x5a5a5a5a}};
    std::vector<Mask> masks = {full_mask(), top_left_mask()};
    for (const auto& w : words) {
        SCOPED_TRACE(testing::Message() << w[0] << " " << w[1]);
        std::string file = page_file(masks) + "tail";
        put_le32(file, 0, w[0]);
        put_le32(file, 4, w[1]);
        ReadError error;
        AnimationHandle animation = open_bytes(file, nullptr, &error);
        ASSERT_TRUE(animation) << reader::describe_error(error);
        EXPECT_EQ(animation->facts.kind, FileKind::PAGE_FILE);
        EXPECT_EQ(animation->facts.count, 2);
        EXPECT_EQ(animation->facts.trailing_bytes, 4);
        EXPECT_EQ(decoded_page(animation.get(), 1), mask_to_page(top_left_mask()));
    }
}

TEST_F(FrameReader, FileValidAsBothKindsIsAFrameFile) {
    // 1000 records of 604 bytes: past the 576012 bytes a page file of 240
    // pages needs, so the page file rules accept it too.
    std::vector<std::vector<uint8_t>> records(1000, uniform_record(false));
    records[999] = uniform_record(true);
    std::string file = frame_file(records, 1000);
    formats::PageFileLayout layout;
    ASSERT_EQ(formats::check_page_file(bytes_of(file), int64_t(file.size()), &layout), formats::PAGE_FILE_OK);
    EXPECT_EQ(layout.page_count, 240);
    ReadError error;
    AnimationHandle animation = open_bytes(file, nullptr, &error);
    ASSERT_TRUE(animation) << reader::describe_error(error);
    EXPECT_EQ(animation->facts.kind, FileKind::FRAME_FILE);
    EXPECT_EQ(animation->facts.count, 1000);
    EXPECT_EQ(record_at(animation.get(), 999).first, 24 + 999 * 604);
}

// A record of n codes (600 to 76800) whose runs add up to a frame: every
// run one pixel long, then lengthened in turn to 128 until the frame is full.
std::vector<uint8_t> record_of_codes(int32_t n) {
    std::vector<int32_t> lengths(size_t(n), 1);
    int32_t left = 76800 - n;
    for (size_t i = 0; left > 0; ++i) {
        int32_t more = std::min(127, left);
        lengths[i] += more;
        left -= more;
    }
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < lengths.size(); ++i)
        codes.push_back(formats::run_code(i % 2 == 1, lengths[i]));
    return codes;
}

// The median of the records' code counts: the middle one of an odd number,
// the mean of the two middle ones of an even number, whatever the order of
// the records and however far apart their counts lie.
TEST_F(FrameReader, CodeCountMedianOfOddAndEvenCounts) {
    struct Case {
        std::vector<int32_t> counts;
        int32_t min, max;
        double median;
    } cases[] = {
        {{700}, 700, 700, 700},
        {{600, 610}, 600, 610, 605},
        {{600, 603, 900}, 600, 900, 603},
        {{900, 603, 600}, 600, 900, 603},
        {{600, 601, 603}, 600, 603, 601},
        {{600, 600, 603, 950, 951}, 600, 951, 603},
        {{600, 700, 701, 950}, 600, 950, 700.5},
        {{603, 603, 603}, 603, 603, 603},
        {{600, 76800, 40000}, 600, 76800, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.counts));
        std::vector<std::vector<uint8_t>> records;
        for (int32_t n : c.counts) records.push_back(record_of_codes(n));
        CodeStats stats;
        ReadError error;
        ASSERT_TRUE(open_bytes(frame_file(records, int32_t(records.size())), &stats, &error))
            << reader::describe_error(error);
        EXPECT_EQ(stats.min, c.min);
        EXPECT_EQ(stats.max, c.max);
        EXPECT_EQ(stats.median, c.median);
    }
}

// No valid frame file, with a picture's signature: said to be that picture;
// a container libavformat reads is named as import's probe names it; a
// single picture of its image pipes (JPEG), which import does not read, is
// not.
TEST_F(FrameReader, PicturesAndVideosAreNamedAsImportTellsThem) {
    struct Case {
        std::string bytes;
        const char* picture;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'), "a PNG picture"},
        {"GIF89a" + std::string(40, '\1'), "a GIF picture, 257 × 257"},
        {"GIF87a" + std::string(40, '\1'), "a GIF picture, 257 × 257"},
        {"P4\n160 120\n" + std::string(2400, '\0'), "a netpbm picture, 160 × 120"},
        {"P1\n1 1\n0\n", "a netpbm picture, 1 × 1"},
        {"YUV4MPEG2 W2 H2 F25:1 Ip A1:1 Cmono\nFRAME\n\x10\x20\x30\x40", "a YUV4MPEG pipe file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        ReadError error;
        ASSERT_FALSE(open_bytes(c.bytes, nullptr, &error));
        EXPECT_EQ(error.code, ReadErrorCode::PICTURE);
        EXPECT_EQ(error.facts.picture, c.picture);
        EXPECT_EQ(reader::describe_error(error),
                  std::string(c.picture) + ", not a page file or a frame file; flipbook import makes a page file of it");
    }
    // A page file as import writes it (words 0, 0, its count) is one; with
    // a picture's signature in its first words, whose page count its size
    // still covers, it is that picture first, as import reads it.
    std::string pages = page_file({full_mask()});
    ReadError error;
    AnimationHandle animation = open_bytes(pages, nullptr, &error);
    ASSERT_TRUE(animation) << reader::describe_error(error);
    EXPECT_EQ(animation->facts.picture, "");
    pages.replace(0, 4, "P4\n1");
    EXPECT_FALSE(open_bytes(pages, nullptr, &error));
    EXPECT_EQ(error.code, ReadErrorCode::PICTURE);
    EXPECT_EQ(error.facts.picture, "a netpbm picture");
}

// What the caller's NameKind is offered, and when: every file taken for a
// page file but a valid one whose header words are 0, as page files are
// written (so that opening one needs no picture reader), with as much of
// its head as the window holds; never a frame file; nothing without one.
struct Offered {
    int32_t calls = 0;
    size_t size = 0;
};
Offered offered;

std::string name_anything(const uint8_t*, size_t size) {
    ++offered.calls;
    offered.size = size;
    return "a thing";
}

TEST_F(FrameReader, OnlyFilesThatMayBeNoPageFileAreOfferedToBeNamed) {
    std::string pages = page_file({full_mask()});
    // The first page count whose file passes the window.
    int32_t long_count = int32_t((reader::WINDOW_SIZE - formats::PAGE_FILE_HEADER_SIZE) / formats::PAGE_BYTES) + 1;
    std::string long_pages = page_file(std::vector<Mask>(size_t(long_count), full_mask()));
    ASSERT_GT(int64_t(long_pages.size()), reader::WINDOW_SIZE);
    struct Case {
        const char* name;
        std::string bytes;
        bool named;
        size_t size;  // offered
    } cases[] = {
        {"page file as written", pages, false, 0},
        {"long page file as written", long_pages, false, 0},
        {"word 0 set", with_word(pages, 0, 1), true, pages.size()},
        {"word 1 set", with_word(pages, 4, 1), true, pages.size()},
        {"long, word 1 set", with_word(long_pages, 4, 1), true, size_t(reader::WINDOW_SIZE)},
        {"cut short", pages.substr(0, pages.size() - 1), true, pages.size() - 1},
        {"page count 0", with_word(pages, 8, 0), true, pages.size()},
        {"frame file", converted({full_mask()}), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/file";
        write_file(path, c.bytes);
        offered = Offered{};
        ReadError error;
        AnimationHandle animation = reader::open_animation(path.c_str(), nullptr, &error, name_anything);
        EXPECT_EQ(offered.calls, c.named ? 1 : 0);
        EXPECT_EQ(offered.size, c.size);
        EXPECT_EQ(!animation, c.named);
        if (c.named) {
            EXPECT_EQ(reader::describe_error(error),
                      "a thing, not a page file or a frame file; flipbook import makes a page file of it");
        }
        // Without a NameKind, a file is what its bytes pass for.
        animation = reader::open_animation(path.c_str(), nullptr, &error);
        EXPECT_NE(error.code, ReadErrorCode::PICTURE);
    }
}

TEST_F(FrameReader, PageFileAndItsFrameFileRenderAlike) {
    std::vector<Mask> masks = sample_masks();
    std::string pages = dir + "/a.pag";
    std::string frames = dir + "/a.kdk";
    write_file(pages, page_file(masks));
    write_file(frames, converted(masks));
    ReadError error;
    AnimationHandle from_pages = reader::open_animation(pages.c_str(), nullptr, &error);
    AnimationHandle from_frames = reader::open_animation(frames.c_str(), nullptr, &error);
    ASSERT_TRUE(from_pages && from_frames);
    std::vector<uint8_t> a(76800);
    std::vector<uint8_t> b(76800);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Grey expected = enlarge(masks[size_t(i)]);
        for (uint8_t& pixel : expected) pixel = pixel ? 255 : 10;
        EXPECT_EQ(reader::render_frame(from_pages.get(), i, a.data()).code, ReadErrorCode::NONE);
        EXPECT_EQ(reader::render_frame(from_frames.get(), i, b.data()).code, ReadErrorCode::NONE);
        EXPECT_EQ(a, std::vector<uint8_t>(expected.begin(), expected.end()));
        EXPECT_EQ(b, a);
    }
}

// A file that cannot be opened says why, in the system's words.
TEST_F(FrameReader, FileThatCannotBeOpenedSaysWhy) {
    struct Case {
        std::string path;
        int system_error;
        const char* text;
    } cases[] = {
        {dir + "/missing", ENOENT, "No such file or directory"},
        {dir, EISDIR, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ReadError error;
        EXPECT_FALSE(reader::open_animation(c.path.c_str(), nullptr, &error));
        EXPECT_EQ(error.code, ReadErrorCode::CANNOT_OPEN);
        EXPECT_EQ(error.system_error, c.system_error);
        EXPECT_EQ(reader::describe_error(error), c.text);
    }
}

// A file cut short once open: the frames still there are read, the first
// one missing is named with where it starts. Files larger than the window,
// so that the cut part has not been read with the first frames.
TEST_F(FrameReader, FileCutAfterOpeningNamesTheFrameThatIsGone) {
    ASSERT_LT(reader::WINDOW_SIZE, 600 * 2400);
    std::string pages = page_file(std::vector<Mask>(600, checker_mask(3)));
    std::vector<std::vector<uint8_t>> records(2000, uniform_record(true));
    std::string frames = frame_file(records, 2000);
    struct Case {
        const char* name;
        std::string bytes;
        int64_t cut_at;
        int32_t last_whole;  // the last frame still whole
    } cases[] = {
        {"page file cut between pages", pages, 12 + 500 * 2400, 499},
        {"page file cut inside a page", pages, 12 + 500 * 2400 + 1, 499},
        {"page file cut one byte before a page's end", pages, 12 + 501 * 2400 - 1, 499},
        {"frame file cut inside a code count", frames, 24 + 1900 * 604 + 2, 1899},
        {"frame file cut inside the codes", frames, 24 + 1900 * 604 + 4 + 300, 1899},
        {"frame file cut one code short", frames, 24 + 1901 * 604 - 1, 1899},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadError error;
        AnimationHandle animation = open_bytes(c.bytes, nullptr, &error);
        ASSERT_TRUE(animation) << reader::describe_error(error);
        std::vector<uint8_t> frame(76800);
        formats::TwoLevelFrame read{};
        ASSERT_EQ(reader::read_two_level(animation.get(), 0, frame.data(), &read).code, ReadErrorCode::NONE);
        ASSERT_EQ(truncate((dir + "/file").c_str(), c.cut_at), 0);
        EXPECT_EQ(reader::read_two_level(animation.get(), c.last_whole, frame.data(), &read).code,
                  ReadErrorCode::NONE);
        int32_t gone = c.last_whole + 1;
        error = reader::read_two_level(animation.get(), gone, frame.data(), &read);
        EXPECT_EQ(error.code, ReadErrorCode::CANNOT_READ);
        EXPECT_EQ(error.frame, gone);
        int64_t start = animation->facts.kind == FileKind::PAGE_FILE ? 12 + int64_t(gone) * 2400 : 24 + int64_t(gone) * 604;
        EXPECT_EQ(error.offset, start);
        EXPECT_EQ(error.system_error, EIO);
        EXPECT_EQ(reader::describe_error(error), "cannot read: Input/output error");
        // Earlier frames are read again from the start of the file, which is
        // still there.
        EXPECT_EQ(reader::read_two_level(animation.get(), 1, frame.data(), &read).code, ReadErrorCode::NONE);
    }
}

// Frame index as it lies decoded: a page file's page, a frame file's record.
std::string frame_bytes(Animation* animation, int32_t index) {
    if (animation->facts.kind == FileKind::PAGE_FILE) return decoded_page(animation, index);
    const formats::RunRecord* record = nullptr;
    ReadError error = reader::read_record(animation, index, &record);
    EXPECT_EQ(error.code, ReadErrorCode::NONE) << reader::describe_error(error);
    if (!record) return std::string();
    return std::string(reinterpret_cast<const char*>(record), 4 + size_t(formats::run_record_code_count(record)));
}

// Files of many more frames than checkpoints, each frame unlike the others
// (one pixel set, a different one each), and larger than the window, so
// that going back to a frame reads the file again.
struct LongFile {
    const char* name;
    std::string bytes;
};

std::vector<LongFile> long_files() {
    std::vector<Mask> masks;
    for (int32_t i = 0; i < 2000; ++i) {
        masks.push_back(blank_mask());
        masks.back()[size_t(i * 7)] = 1;
    }
    return {{"page file", page_file(std::vector<Mask>(masks.begin(), masks.begin() + 600))},
            {"frame file", converted(masks)}};
}

// Each frame of the file read front to back, once.
std::vector<std::string> frames_in_order(Animation* animation) {
    std::vector<std::string> frames;
    for (int32_t i = 0; i < animation->facts.count; ++i) frames.push_back(frame_bytes(animation, i));
    return frames;
}

// Backwards, far jumps both ways, the last frame and frame 0 after it: each
// is what reading in order gave.
TEST_F(FrameReader, FramesReadInAnyOrderAreAsReadInOrder) {
    for (const LongFile& file : long_files()) {
        SCOPED_TRACE(file.name);
        ReadError error;
        AnimationHandle animation = open_bytes(file.bytes, nullptr, &error);
        ASSERT_TRUE(animation) << reader::describe_error(error);
        int32_t n = animation->facts.count;
        ASSERT_GT(n, 4 * reader::CHECKPOINT_COUNT);
        ASSERT_GT(int64_t(file.bytes.size()), reader::WINDOW_SIZE);
        std::vector<std::string> in_order = frames_in_order(animation.get());
        for (int32_t i : {n - 1, 0, n - 1, n / 2, n / 2 - 1, n / 2 - 2, 3, n - 2, n / 4, n / 4 + 1, n / 4 + 1, 1, 0,
                          n - 1, n - 1, 0, 2 * reader::CHECKPOINT_COUNT, 2 * reader::CHECKPOINT_COUNT - 1}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frame_bytes(animation.get(), i), in_order[size_t(i)]);
        }
        // A second file read in the scattered order from the start takes its
        // checkpoints as it goes and gives the same frames.
        AnimationHandle scattered = open_bytes(file.bytes, nullptr, &error);
        ASSERT_TRUE(scattered) << reader::describe_error(error);
        for (int32_t i : {n / 2, n / 4, n - 1, n / 2 + 1, 0, n / 2 - 1, n - 1}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frame_bytes(scattered.get(), i), in_order[size_t(i)]);
        }
    }
}

// Once read, a frame far into the file is read again from the checkpoint
// nearest before it, not from the first frame: what lies before the file's
// first quarter is not read again, even when it has been overwritten since:
// checkpoints lie fewer than 2 * count / CHECKPOINT_COUNT frames apart.
TEST_F(FrameReader, GoingBackStartsFromTheNearestCheckpoint) {
    for (const LongFile& file : long_files()) {
        SCOPED_TRACE(file.name);
        ReadError error;
        AnimationHandle animation = open_bytes(file.bytes, nullptr, &error);
        ASSERT_TRUE(animation) << reader::describe_error(error);
        int32_t n = animation->facts.count;
        std::vector<std::string> in_order = frames_in_order(animation.get());
        int fd = open((dir + "/file").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::string zeros(file.bytes.size() / 4, '\0');
        EXPECT_EQ(pwrite(fd, zeros.data(), zeros.size(), 12), ssize_t(zeros.size()));
        close(fd);
        for (int32_t i : {n / 2, n - 1, n / 2 + 1, n * 3 / 4, n / 2, n - 1}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frame_bytes(animation.get(), i), in_order[size_t(i)]);
        }
    }
}

// Standard input in place of descriptor 0 while it lives.
struct StandardInputFrom {
    explicit StandardInputFrom(int fd) : saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~StandardInputFrom() {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
    int saved;
};

// "-" is standard input, a file or a pipe, and stays open once the file
// read from it is closed.
TEST_F(FrameReader, DashReadsStandardInput) {
    std::vector<Mask> masks = sample_masks();
    std::string bytes = page_file(masks);
    ASSERT_LT(bytes.size(), 65536u) << "the whole file fits in a pipe";
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "a pipe" : "a file");
        int fds[2] = {-1, -1};
        if (piped) {
            ASSERT_EQ(pipe(fds), 0);
            ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
            close(fds[1]);
        } else {
            write_file(dir + "/input", bytes);
            fds[0] = open((dir + "/input").c_str(), O_RDONLY);
        }
        StandardInputFrom input(fds[0]);
        close(fds[0]);
        EXPECT_EQ(reader::is_stream(reader::STANDARD_INPUT), piped);
        ReadError error;
        AnimationHandle animation = reader::open_animation(reader::STANDARD_INPUT, nullptr, &error);
        ASSERT_TRUE(animation) << reader::describe_error(error);
        EXPECT_EQ(animation->facts.count, int32_t(masks.size()));
        EXPECT_EQ(animation->facts.file_size, int64_t(bytes.size()));
        EXPECT_EQ(decoded_page(animation.get(), 3), mask_to_page(masks[3]));
        animation.reset();
        EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
    }
}

TEST_F(FrameReader, StreamsAreWhatIsNeitherFileNorDirectory) {
    write_file(dir + "/file", page_file({full_mask()}));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(reader::is_stream((dir + "/file").c_str()));
    EXPECT_FALSE(reader::is_stream(dir.c_str()));
    EXPECT_FALSE(reader::is_stream((dir + "/missing").c_str()));
    EXPECT_TRUE(reader::is_stream((dir + "/fifo").c_str()));
    EXPECT_TRUE(reader::is_stream("/dev/null"));
}

}  // namespace
