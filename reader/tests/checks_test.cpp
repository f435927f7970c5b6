// What info and verify find in files, and the words they give it: the same
// words whichever front end prints them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pictures/pictures.h"
#include "reader/checks.h"
#include "test_support.h"

namespace {

using reader::FileKind;
using reader::VerdictCode;
using reader::Words;

// These tests build small page files and frame files in memory, run them through reader's checks,
// and compare the finished wording whole, so a changed space or number fails a case. A check or
// verification first yields a result value, and a describe function then turns it into text,
// taking the file names separately. The table tests for info and verify go both ways, through a
// path on disk and through the bytes in memory, and expect equal words. The fixture owns a
// temporary directory that lives for one test, and expected messages are built from its path.
class Checks : public testing::Test {
protected:
    // GoogleTest constructs a new fixture for each test, so names used in two tests, such as
    // one.pag, land in different directories.
    void SetUp() override { dir = make_temp_directory(); }
    void TearDown() override { remove_tree(dir); }

    // A file of dir holding bytes; its path.
    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        write_file(path, bytes);
        return path;
    }

    // The path goes in twice: check_file opens it, and describe_check only prints it.
    Words info(const std::string& path) {
        return reader::describe_check(path.c_str(), reader::check_file(path.c_str(), pictures::name_kind));
    }

    std::string dir;
};

// The span borrows the string's bytes, so the string must outlive its use. The length comes from
// size(), so zero bytes inside a file's contents do not cut it short.
std::span<const uint8_t> bytes_of(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Pixels lie row by row, so (37, 11) is found 11 full rows and 37 pixels into the mask.
Mask one_pixel_mask(int x, int y) {
    Mask mask = blank_mask();
    mask[size_t(y * MASK_WIDTH + x)] = 1;
    return mask;
}

TEST(MessageLine, NamesTheFileEscapedOrNone) {
    // ESC becomes the two characters \e and the line break becomes \n, which keeps the message on
    // one line whatever the name holds.
    EXPECT_EQ(reader::message_line("a\x1b\n.pag", "it is cut"), "flipbook: a\\e\\n.pag: it is cut\n");
    // With a null name, the name's own colon goes too, leaving one prefix and the reason.
    EXPECT_EQ(reader::message_line(nullptr, "out of memory"), "flipbook: out of memory\n");
    // A name of any length is given whole.
    std::string long_name(5000, 'x');
    EXPECT_EQ(reader::message_line(long_name.c_str(), "why"), "flipbook: " + long_name + ": why\n");
}

// The facts on standard output, the fault or warning on standard error,
// with the file's name escaped in both; the bounds of the count declared
// (a whole header) and of the warning (more than a page behind the last).
TEST_F(Checks, InfoWordsFactsAndFaults) {
    std::string two_pages = page_file({blank_mask(), full_mask()});
    // Each uniform record takes 604 bytes, 600 of them codes, so the second starts at 24 + 604 =
    // 628 and the file ends at 24 + 2 * 604 = 1232.
    std::string frames = frame_file({uniform_record(false), uniform_record(true)}, 2);
    // The sizes follow from a 12-byte header and pages of 160 * 120 / 8 = 2400 bytes. Two pages
    // and "xyz" make 12 + 4800 + 3 = 4815. Cut at 3000, page 1 still starts at 12 + 2400 = 2412
    // and has 3000 - 2412 = 588 bytes. Two raw frames would take 2 * 320 * 240 = 153600 bytes, of
    // which 1232 is 0.8%.
    struct Case {
        const char* name;
        std::string bytes;
        std::string out;  // after the name
        // A warning leaves the file valid: the case with 2401 extra bytes fills both out and err,
        // while 2400 extra bytes, exactly a page, leave err empty.
        std::string err;  // after "flipbook: <name>: "; empty for none
    } cases[] = {
        {"a\x1b.pag", two_pages + "xyz",
         ": page file, valid\n"
         "  pages    2 of 160 x 120, 1 bit per pixel, XOR-chained\n"
         "  size     4815 bytes: 12-byte header, 2 pages of 2400\n"
         "  ignored  3 bytes behind the last page\n"
         "  frames   2 of 320 x 240 once converted\n",
         ""},
        {"one.pag", page_file({full_mask()}) + std::string(2400, 'x'),
         ": page file, valid\n"
         "  pages    1 of 160 x 120, 1 bit per pixel, XOR-chained\n"
         "  size     4812 bytes: 12-byte header, 1 page of 2400\n"
         "  ignored  2400 bytes behind the last page\n"
         "  frames   1 of 320 x 240 once converted\n",
         ""},
        {"more.pag", page_file({full_mask()}) + std::string(2401, 'x'),
         ": page file, valid\n"
         "  pages    1 of 160 x 120, 1 bit per pixel, XOR-chained\n"
         "  size     4813 bytes: 12-byte header, 1 page of 2400\n"
         "  ignored  2401 bytes behind the last page\n"
         "  frames   1 of 320 x 240 once converted\n",
         "2401 bytes behind the last page, more than a page of 2400: its page count may be wrong, or it is no page "
         "file"},
        {"a.kdk", frames,
         ": frame file, valid\n"
         "  frames   2 of 320 x 240, 8-bit palette indices, run-length coded\n"
         "  size     1232 bytes: 24-byte header, 2 records\n"
         "  codes    per frame: minimum 600, median 600, maximum 600\n"
         "  raw      153600 bytes as raw 8-bit frames; this file is 0.8% of that\n",
         ""},
        {"cut.pag", two_pages.substr(0, 3000),
         ": page file, invalid\n"
         "  pages    2 declared\n",
         "page 1 at byte 2412: file ends 588 bytes into the page's 2400"},
        {"header.pag", two_pages.substr(0, 12), ": page file, invalid\n  pages    2 declared\n",
         "page 0 at byte 12: file ends before the page (0 of 2 pages present)"},
        {"short.pag", two_pages.substr(0, 11), ": page file, invalid\n",
         "at byte 0: file is 11 bytes, shorter than the 12-byte page file header"},
        {"cut.kdk", frames.substr(0, 24), ": frame file, invalid\n  frames   2 declared\n",
         "frame 0 at byte 24: file ends before the record (0 of 2 frames present)"},
        {"a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'), ": a PNG picture\n",
         "a PNG picture, not a page file or a frame file; flipbook import makes a page file of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file(c.name, c.bytes);
        // Only the first case's name needs escaping, so its shown form is spelled out here. The
        // std::string makes == compare characters; two char pointers would compare addresses.
        std::string shown = dir + "/" + (c.name == std::string("a\x1b.pag") ? "a\\e.pag" : c.name);
        Words words = info(path);
        EXPECT_EQ(words.out, shown + c.out);
        // The prefix is added only when words are expected, since a file with nothing to report
        // must leave standard error wholly empty.
        EXPECT_EQ(words.err, c.err.empty() ? "" : "flipbook: " + shown + ": " + c.err + "\n");
        // The same file's bytes held in memory, named as the file is.
        Words held = reader::describe_check(path.c_str(), reader::check_file(bytes_of(c.bytes), pictures::name_kind));
        EXPECT_EQ(held.out, words.out);
        EXPECT_EQ(held.err, words.err);
    }
}

// info --json's object of each file: the facts known, null for the rest;
// the count declared from a whole header on (12 bytes, not 11); the warning
// from more than a page behind the last (2401 bytes, not 2400).
TEST_F(Checks, JsonOfFactsAndFaults) {
    std::string page = page_file({full_mask()});
    std::string two_pages = page_file({blank_mask(), full_mask()});
    std::string frames = frame_file({uniform_record(false), uniform_record(true)}, 2);
    // The tail shared by the cases with neither fault nor warning. It opens with a comma because
    // it continues an object already begun, and it closes that object.
    std::string no_faults = R"j(,"picture":null,"fault":null,"fault_code":null,"warning":null})j";
    struct Case {
        std::string bytes;
        // The raw strings need the delimiter j: the faults contain a parenthesis followed by a
        // quote, as in "pages present)", which would end a plain raw string early.
        std::string json;  // after {"file":"a.pag"
    } cases[] = {
        {page + std::string(2400, 'x'),
         R"j(,"kind":"page file","valid":true,"count":1,"file_size":4812,"trailing_bytes":2400,"codes":null)j" +
             no_faults},
        {page + std::string(2401, 'x'),
         R"j(,"kind":"page file","valid":true,"count":1,"file_size":4813,"trailing_bytes":2401,"codes":null,)j"
         R"j("picture":null,"fault":null,"fault_code":null,"warning":"2401 bytes behind the last page, more than a )j"
         R"j(page of 2400: its page count may be wrong, or it is no page file"})j"},
        {frames,
         R"j(,"kind":"frame file","valid":true,"count":2,"file_size":1232,"trailing_bytes":null,)j"
         R"j("codes":{"minimum":600,"median":600,"maximum":600})j" +
             no_faults},
        {two_pages.substr(0, 12),
         R"j(,"kind":"page file","valid":false,"count":2,"file_size":12,"trailing_bytes":null,"codes":null,)j"
         R"j("picture":null,"fault":"page 0 at byte 12: file ends before the page (0 of 2 pages present)",)j"
         R"j("fault_code":"page_file_fault","warning":null})j"},
        {two_pages.substr(0, 11),
         R"j(,"kind":"page file","valid":false,"count":null,"file_size":11,"trailing_bytes":null,"codes":null,)j"
         R"j("picture":null,"fault":"at byte 0: file is 11 bytes, shorter than the 12-byte page file header",)j"
         R"j("fault_code":"page_file_fault","warning":null})j"},
        {frames.substr(0, 24),
         R"j(,"kind":"frame file","valid":false,"count":2,"file_size":24,"trailing_bytes":null,"codes":null,)j"
         R"j("picture":null,"fault":"frame 0 at byte 24: file ends before the record (0 of 2 frames present)",)j"
         R"j("fault_code":"frame_file_fault","warning":null})j"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'),
         R"j(,"kind":null,"valid":false,"count":null,"file_size":null,"trailing_bytes":null,"codes":null,)j"
         R"j("picture":"a PNG picture","fault":"a PNG picture, not a page file or a frame file; flipbook import )j"
         R"j(makes a page file of it","fault_code":"picture","warning":null})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        reader::FileCheck check = reader::check_file(bytes_of(c.bytes), pictures::name_kind);
        // The name is only copied into the object. The frame file and the PNG bytes are also
        // called a.pag here, yet their kind comes out right because it is judged from the bytes.
        EXPECT_EQ(reader::describe_check_json("a.pag", check), R"j({"file":"a.pag")j" + c.json);
    }
    std::string missing = dir + "/missing.pag";
    // The object is named "m" while another path is opened, which shows that the fault holds the
    // bare reason without the path. As nothing was read, even file_size is null, whereas a file
    // cut short still reports its size.
    EXPECT_EQ(reader::describe_check_json("m", reader::check_file(missing.c_str(), pictures::name_kind)),
              R"j({"file":"m","kind":null,"valid":false,"count":null,"file_size":null,"trailing_bytes":null,)j"
              R"j("codes":null,"picture":null,"fault":"No such file or directory","fault_code":"cannot_open",)j"
              R"j("warning":null})j");
}

// A name is written as JSON takes it: quote, backslash and the C0 controls
// escaped; each byte that begins no well-formed UTF-8 sequence as U+FFFD (a
// lone continuation or lead byte, an overlong form, a surrogate, past
// U+10FFFF, a sequence cut short), the rest of UTF-8 as it is.
TEST(CheckJson, WritesNamesAsJsonStrings) {
    // Replacement goes byte by byte, not once per broken sequence. An overlong e0 9f bf gives
    // three U+FFFD, since e0 cannot be followed by 9f and the other two are then stray
    // continuation bytes; e5 8b cut short gives two. f4 8f bf bf is U+10FFFF, the last code point,
    // and passes unchanged, while f4 90 80 80 would be U+110000 and gives four. DEL (7f) stays as
    // it is, because JSON requires escapes only below 20 hex.
    struct Case {
        const char* name;
        const char* json;
    } cases[] = {
        {"q\"b\\s/", R"j(q\"b\\s/)j"},
        {"\x01\t\n\x1b\x1f\x7f", R"j(\u0001\u0009\u000a\u001b\u001f)j" "\x7f"},
        {"\xc3\xa9\xe5\x8b\x95\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xc3\xa9\xe5\x8b\x95\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {"\x80x\xffx\xc1\xbfx", "\xef\xbf\xbdx\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbdx"},
        {"\xe0\x9f\xbf|\xed\xa0\x80|\xf0\x8f\xbf\xbf|\xf4\x90\x80\x80",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|"
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe5\x8b|\xc3", "\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd"},
    };
    // Only the name's spelling matters in this test, so one check of an empty input serves for
    // every case. The temporary string lasts until the end of this statement, long enough for
    // check_file to read the span.
    reader::FileCheck check = reader::check_file(bytes_of(std::string()), pictures::name_kind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string json = reader::describe_check_json(c.name, check);
        // The search text starts with the quote that closes the name, so what is kept ends at the
        // name's last character. A quote inside a name is escaped, so it cannot be taken for that
        // closing one.
        EXPECT_EQ(json.substr(0, json.find(R"j(","kind":)j")), std::string(R"j({"file":")j") + c.json);
    }
}

// Standard output stays empty here, unlike for a damaged file: one of 11 bytes still gets its
// "page file, invalid" line.
TEST_F(Checks, InfoOfAFileThatCannotBeOpenedSaysOnlyWhy) {
    std::string missing = dir + "/missing.pag";
    reader::FileCheck check = reader::check_file(missing.c_str(), pictures::name_kind);
    EXPECT_EQ(check.error.code, reader::ReadErrorCode::CANNOT_OPEN);
    Words words = reader::describe_check(missing.c_str(), check);
    EXPECT_EQ(words.out, "");
    EXPECT_EQ(words.err, "flipbook: " + missing + ": No such file or directory\n");
}

// Each verdict and its words, the files named as given; the progress told
// of each frame compared, up to the one that differs.
TEST_F(Checks, VerdictsAndTheirWords) {
    // The middle page has one white pixel, which a converted frame shows as a 2 x 2 block. Page
    // pixel (37, 11) therefore first differs at frame pixel (74, 22).
    std::string pages = file("a.pag", page_file({blank_mask(), one_pixel_mask(37, 11), full_mask()}));
    // The blank record decodes to black (10) and the full one to white (255), matching blank_mask
    // and full_mask.
    std::vector<uint8_t> blank = uniform_record(false);
    std::vector<uint8_t> full = uniform_record(true);
    using Told = std::vector<std::pair<int32_t, int32_t>>;  // done, total
    struct Case {
        const char* name;  // of the frame file, F in err
        std::string page_path;
        std::string frames;  // the frame file's bytes
        // A differing frame outranks a differing count. In "missing", 2 frames face 3 pages, but
        // frame 1 already differs, so the verdict is DIFFERENT_FRAME; "short" has the same counts
        // with matching frames and gets DIFFERENT_COUNT.
        VerdictCode code;
        // Progress starts with 0 done, and its total is the smaller of the two counts: 2 frames
        // against 3 pages count up to 2. The differing frame is itself counted, so "differs" stops
        // at 2 of 3. When the files cannot be compared, nothing is told.
        Told told;
        std::string out;
        std::string err;
    } cases[] = {
        {"differs", pages, frame_file({blank, blank, full}, 3), VerdictCode::DIFFERENT_FRAME, {{0, 3}, {1, 3}, {2, 3}},
         "",
         "flipbook: F: frame 1 (record at byte 628) differs at pixel (74, 22), page pixel (37, 11): black (10) where "
         "the page gives white (255)\n"},
        {"missing", pages, frame_file({blank, full}, 2), VerdictCode::DIFFERENT_FRAME, {{0, 2}, {1, 2}, {2, 2}}, "",
         "flipbook: F: frame 1 (record at byte 628) differs at pixel (0, 0), page pixel (0, 0): white (255) where "
         "the page gives black (10)\n"},
        {"short", file("b.pag", page_file({blank_mask(), full_mask(), blank_mask()})), frame_file({blank, full}, 2),
         VerdictCode::DIFFERENT_COUNT, {{0, 2}, {1, 2}, {2, 2}}, "",
         "flipbook: F: has 2 frames where the page file has 3 pages; frame 2 is the first missing\n"},
        {"long", file("c.pag", page_file({blank_mask()})), frame_file({blank, full}, 2), VerdictCode::DIFFERENT_COUNT,
         {{0, 1}, {1, 1}}, "", "flipbook: F: has 2 frames where the page file has 1 page; frame 1 is the first without a page\n"},
        {"kind", pages, page_file({full_mask()}), VerdictCode::WRONG_KIND, {}, "",
         "flipbook: F: is a page file, not a frame file\n"},
        {"unreadable", dir + "/none.pag", frame_file({blank}, 1), VerdictCode::UNREADABLE, {}, "",
         "flipbook: " + dir + "/none.pag: No such file or directory\n"},
        {"two", file("t\x1bwo.pag", page_file({blank_mask(), full_mask()})), frame_file({blank, full}, 2),
         VerdictCode::MATCH, {{0, 2}, {1, 2}, {2, 2}}, "F: all 2 frames match " + dir + "/t\\ewo.pag\n", ""},
        {"one", file("one.pag", page_file({full_mask()})), frame_file({full}, 1), VerdictCode::MATCH,
         {{0, 1}, {1, 1}}, "F: its one frame matches " + dir + "/one.pag\n", ""},
    };
    // The cases are not const because their expected words are completed inside the loop.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "kind" case puts a page file's bytes under a .kdk name, so the verdict has to come
        // from the contents.
        std::string frames = file(std::string(c.name) + ".kdk", c.frames);
        Told told;
        reader::Verdict verdict =
            reader::verify_files(c.page_path.c_str(), frames.c_str(), pictures::name_kind,
                                 [&told](int32_t done, int32_t total) { told.emplace_back(done, total); });
        EXPECT_EQ(verdict.code, c.code);
        EXPECT_EQ(told, c.told);
        Words words = reader::describe_verdict(c.page_path.c_str(), frames.c_str(), verdict);
        // The list holds pointers so that the replacement changes the case's own strings. Only the
        // F is replaced and the colon stays; "unreadable" has no F because its message names the
        // page file.
        for (std::string* text : {&c.out, &c.err})
            if (text->find("F:") != std::string::npos) text->replace(text->find("F:"), 1, frames);
        EXPECT_EQ(words.out, c.out);
        EXPECT_EQ(words.err, c.err);
        // The same files' bytes held in memory, named as the files are.
        std::ifstream page_file_in(c.page_path, std::ios::binary);
        // The "unreadable" case ends here: its page file does not exist, and bytes in memory have
        // no counterpart to a failed open.
        if (!page_file_in) continue;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string page_bytes((std::istreambuf_iterator<char>(page_file_in)), std::istreambuf_iterator<char>());
        reader::Verdict held = reader::verify_files(bytes_of(page_bytes), bytes_of(c.frames), pictures::name_kind,
                                                    [](int32_t, int32_t) {});
        // Bytes in memory carry no name, so the paths are supplied only now, and the words can
        // then be compared exactly.
        Words held_words = reader::describe_verdict(c.page_path.c_str(), frames.c_str(), held);
        EXPECT_EQ(held_words.out, words.out);
        EXPECT_EQ(held_words.err, words.err);
    }
}

}  // namespace
