#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileio/printable.h"

namespace {

struct Case {
    const char* text;
    const char* escaped;
};

// Every kind of byte: the named escapes, the hexadecimal ones at both ends of
// the control range and DEL, and bytes that pass (space, '~', UTF-8).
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
};

TEST(EscapeControls, EscapesEachControlCharacterAndNothingElse) {
    for (const Case& c : CASES) {
        char out[64];
        size_t needed = fileio::escape_controls(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.escaped) << c.escaped;
        EXPECT_EQ(needed, std::string(c.escaped).size()) << c.escaped;
    }
}

TEST(EscapeControls, CutsOnlyBetweenWholeEscapes) {
    // "ab\x01" escapes to "ab\x01" (6 bytes): each room below 7 keeps only
    // what fits whole, never half an escape.
    const struct {
        size_t room;
        const char* kept;
    } cuts[] = {{1, ""}, {2, "a"}, {3, "ab"}, {6, "ab"}, {7, "ab\\x01"}};
    for (const auto& cut : cuts) {
        char out[8];
        std::memset(out, '#', sizeof out);
        size_t needed = fileio::escape_controls("ab\x01", out, cut.room);
        EXPECT_EQ(needed, 6u);
        EXPECT_STREQ(out, cut.kept) << cut.room;
    }
    char untouched = '#';
    EXPECT_EQ(fileio::escape_controls("abc", &untouched, 0), 3u);
    EXPECT_EQ(untouched, '#');
}

TEST(PrintEscaped, WritesTheSameAsEscapeControls) {
    std::string text(3000, 'x');
    text[0] = '\x1b';
    text[2999] = '\n';
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    fileio::print_escaped(stream, text.c_str());
    std::fclose(stream);
    std::string expected = "\\e" + std::string(2998, 'x') + "\\n";
    EXPECT_EQ(std::string(buffer, size), expected);
    free(buffer);
}

}  // namespace
