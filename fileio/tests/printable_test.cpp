#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <locale.h>

#include "fileio/printable.h"

namespace {

struct Case {
    const char* text;
    const char* escaped;
};

// Every kind of byte: the named escapes, the hexadecimal ones at both ends of
// the control range and DEL, the C1 controls in UTF-8 at both ends of their
// range and beside it, and bytes that pass (space, '~', UTF-8, a lone 0x9B
// and the other bytes 0x80 to 0x9F outside a C1 control, Shift_JIS).
const Case CASES[] = {
    {"plain.pag", "plain.pag"},
    {"", ""},
    {"a\x1b]2;owned\x07.pag", "a\\e]2;owned\\a.pag"},
    {"\x1b[31mred", "\\e[31mred"},
    {"two\nlines\r\t", "two\\nlines\\r\\t"},
    {"\b\v\f", "\\b\\v\\f"},
    {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
    {" ~", " ~"},
    {"\xe5\xa4\x89\xe6\x8f\x9b.pag", "\xe5\xa4\x89\xe6\x8f\x9b.pag"},
    {"\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
    {"\xc2\x9b" "31mred", "\\u009b" "31mred"},
    {"a\xc2\x85\xc2\x9d" "b", "a\\u0085\\u009d" "b"},
    {"\xc2\x7f\xc2\xa0\xc2\xbf", "\xc2\\x7f\xc2\xa0\xc2\xbf"},
    {"\xc3\xc2\x85", "\xc3\\u0085"},
    {"end\xc2", "end\xc2"},
    {"\x9b" "31mred", "\x9b" "31mred"},
    {"\xe2\x80\x9b\x80", "\xe2\x80\x9b\x80"},
    {"\x82\xa0\x9f\x40.pag", "\x82\xa0\x9f\x40.pag"},
};

TEST(EscapeControls, EscapesEachControlCharacterAndNothingElse) {
    for (const Case& c : CASES) {
        char out[64];
        size_t needed = fileio::escape_controls(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.escaped) << c.escaped;
        EXPECT_EQ(needed, std::string(c.escaped).size()) << c.escaped;
        // What callers size their buffers by.
        EXPECT_LE(needed, std::strlen(c.text) * fileio::ESCAPED_BYTE_MAX) << c.escaped;
    }
}

TEST(EscapeControls, CutsOnlyBetweenWholeEscapes) {
    // Every room from one byte to one past the whole: each keeps only what
    // fits whole with its NUL, never half an escape, and writes nothing past
    // the room. Once cut it adds nothing more: the "b" after a cut escape
    // would fit where the escape was left out.
    const struct {
        const char* text;
        size_t room;
        const char* kept;
    } cuts[] = {
        {"ab\x01", 1, ""},
        {"ab\x01", 2, "a"},
        {"ab\x01", 3, "ab"},
        {"ab\x01", 4, "ab"},
        {"ab\x01", 5, "ab"},
        {"ab\x01", 6, "ab"},
        {"ab\x01", 7, "ab\\x01"},
        {"ab\x01", 8, "ab\\x01"},
        {"a\x01" "b", 4, "a"},
        {"a\x01" "b", 5, "a"},
        {"a\x01" "b", 6, "a\\x01"},
        {"a\x01" "b", 7, "a\\x01b"},
        {"a\nb", 3, "a"},
        {"a\nb", 4, "a\\n"},
        {"a\nb", 5, "a\\nb"},
        {"a\xc2\x85" "b", 7, "a"},
        {"a\xc2\x85" "b", 8, "a\\u0085"},
        {"a\xc2\x85" "b", 9, "a\\u0085b"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(::testing::Message() << cut.kept << " in " << cut.room);
        char out[16];
        std::memset(out, '#', sizeof out);
        size_t needed = fileio::escape_controls(cut.text, out, cut.room);
        char whole[16];
        EXPECT_EQ(needed, fileio::escape_controls(cut.text, whole, sizeof whole));
        EXPECT_STREQ(out, cut.kept);
        EXPECT_EQ(std::string(out + cut.room, sizeof out - cut.room), std::string(sizeof out - cut.room, '#'));
    }
    char untouched = '#';
    EXPECT_EQ(fileio::escape_controls("abc", &untouched, 0), 3u);
    EXPECT_EQ(untouched, '#');
}

TEST(PrintEscaped, WritesTheSameAsEscapeControls) {
    // The table's texts, and one longer than any buffer of stdio's.
    std::string text(3000, 'x');
    text[0] = '\x1b';
    text.replace(1500, 2, "\xc2\x9b");
    text[2999] = '\n';
    std::string long_escaped = "\\e" + std::string(1499, 'x') + "\\u009b" + std::string(1497, 'x') + "\\n";
    std::vector<Case> cases(std::begin(CASES), std::end(CASES));
    cases.push_back({text.c_str(), long_escaped.c_str()});
    for (const Case& c : cases) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        ASSERT_NE(stream, nullptr);
        fileio::print_escaped(stream, c.text);
        std::fclose(stream);
        EXPECT_EQ(std::string(buffer, size), c.escaped);
        free(buffer);
    }
}

// The whole escaped text however long, past any buffer sized by PATH_MAX
// (a Windows name may be far longer than its 260).
TEST(EscapeText, EscapesTheWholeText) {
    std::string name = std::string(20000, 'd') + "\x1b/in.kdk";
    EXPECT_EQ(fileio::escape_text(name.c_str()), std::string(20000, 'd') + "\\e/in.kdk");
    for (const Case& c : CASES) EXPECT_EQ(fileio::escape_text(c.text), c.escaped) << c.escaped;
}

// The bytes that fit in a number of columns: each wide character 2, a
// combining mark 0 with the character before it, a byte that is no UTF-8 1;
// never a character cut, nor one straddling the last column.
TEST(FitColumns, CutsByColumnsBetweenCharacters) {
    const char* WIDE = "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86";  // three hiragana, 3 bytes and 2 columns each
    const char* ACCENT = "e\xcc\x81x";                               // e, a combining acute, x
    const char* EMOJI = "\xf0\x9f\x98\x80!";                          // 4 bytes, 2 columns
    const struct {
        const char* text;
        size_t size;
        int32_t columns;
        size_t fits;
    } cases[] = {
        {"abcdef", 6, 4, 4},
        {"abcdef", 6, 6, 6},
        {"abcdef", 6, 7, 6},
        {"abcdef", 6, 0, 0},
        {"abcdef", 6, -1, 0},
        {"abcdef", 3, 5, 3},
        {WIDE, 9, 1, 0},
        {WIDE, 9, 2, 3},
        {WIDE, 9, 3, 3},
        {WIDE, 9, 4, 6},
        {WIDE, 9, 5, 6},
        {WIDE, 9, 6, 9},
        {WIDE, 8, 5, 7},  // the last character cut short by size: each of its bytes 1
        {"x\xe3\x81\x82", 4, 2, 1},
        {ACCENT, 4, 1, 3},
        {ACCENT, 4, 2, 4},
        {"ab\xcc\x81", 4, 2, 4},
        {"\xcc\x81" "a", 3, 1, 3},
        {EMOJI, 5, 1, 0},
        {EMOJI, 5, 2, 4},
        {EMOJI, 5, 3, 5},
        {"a\x9b" "b", 3, 2, 2},
        {"a\x9b" "b", 3, 3, 3},
        {"\xe3\x81" "a", 3, 2, 2},
        {"\xc0\x80", 2, 1, 1},          // overlong
        {"\xed\xa0\x80", 3, 2, 2},      // a surrogate
        {"\xf4\x90\x80\x80", 4, 3, 3},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileio::fit_columns(c.text, c.size, c.columns), c.fits)
            << ::testing::PrintToString(std::string(c.text, c.size)) << " in " << c.columns;
    }
    // The width table is read under C.UTF-8; the caller's locale stays.
    EXPECT_EQ(uselocale(locale_t(nullptr)), LC_GLOBAL_LOCALE);
}

}  // namespace
