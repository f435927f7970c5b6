// expand_wildcards on Windows, run under wine: the names a pattern matches,
// in the order dir lists them, behind the pattern's directory as typed; a
// pattern that matches nothing and a word without one left as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/command_line.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

fs::path from_utf8(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

class ExpandWildcards : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder a test: ctest runs the tests side by side.
        dir = fs::temp_directory_path() /
              (std::string("fileio-wildcards-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        // Case, scripts, and a character past U+FFFF (two UTF-16 units, which
        // sort before U+E000 to U+FFFF as NTFS sorts, after them by code point).
        for (const char* name : {"b.pag", "A.pag", "C.PAG", "\xe5\xa4\x89\xe6\x8f\x9b.pag", "\xe3\x81\xaa\xe3\x81\x84.pag",
                                 "\xf0\x9f\x98\x80.pag", "\xef\xbd\xb1.pag", "a.txt", "ab.txt", "sub/x.pag"})
            std::ofstream(dir / from_utf8(name)) << name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The words the command line "prog WORDS..." becomes.
    static std::vector<std::string> expanded(const std::vector<std::string>& words) {
        fileio::CommandLine line;
        line.words = words;
        fileio::expand_wildcards(&line);
        EXPECT_EQ(line.argv.size(), line.words.size() + 1);
        for (size_t i = 0; i < line.words.size() && i < line.argv.size(); ++i) EXPECT_EQ(line.argv[i], line.words[i].data());
        EXPECT_EQ(line.argv.back(), nullptr);
        return line.words;
    }

    fs::path dir;
};

TEST_F(ExpandWildcards, ReplacesAPatternByTheNamesItMatchesInDirsOrder) {
    const std::string d = utf8(dir) + "\\";
    struct Case {
        std::string word;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {d + "*.pag",
         {d + "A.pag", d + "b.pag", d + "C.PAG", d + "\xe3\x81\xaa\xe3\x81\x84.pag", d + "\xe5\xa4\x89\xe6\x8f\x9b.pag",
          d + "\xf0\x9f\x98\x80.pag", d + "\xef\xbd\xb1.pag"}},
        {d + "?.txt", {d + "a.txt"}},
        {d + "a?.txt", {d + "ab.txt"}},
        // The directory stays as typed, either separator; only the last part
        // is a pattern.
        {d + "sub/*", {d + "sub/x.pag"}},
        {d + "s*\\x.pag", {d + "s*\\x.pag"}},
        // "." and ".." are no names a pattern means; a directory is.
        {d + "s*", {d + "sub"}},
        {d + "zz*.pag", {d + "zz*.pag"}},
        {d + "plain.pag", {d + "plain.pag"}},
        {"--frames", {"--frames"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want = {"prog"};
        want.insert(want.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(expanded({"prog", c.word}), want) << c.word;
    }
}

// The program's own name is never expanded; the words keep their order
// around an expanded pattern.
TEST_F(ExpandWildcards, KeepsTheProgramsNameAndTheOrderOfWords) {
    const std::string d = utf8(dir) + "\\";
    EXPECT_EQ(expanded({d + "*.txt", "info", d + "*.txt", "-"}),
              (std::vector<std::string>{d + "*.txt", "info", d + "a.txt", d + "ab.txt", "-"}));
}

}  // namespace
