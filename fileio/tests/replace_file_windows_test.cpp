// replace_file and open_file on Windows, run under wine: the temporary file
// beside the target, the old file kept on failure, nothing left behind, and
// names outside the ANSI code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/input.h"
#include "fileio/replace_file.h"

namespace {

namespace fs = std::filesystem;

// What a test's write_content does: writes its bytes, notes what the
// target's directory holds meanwhile, then fails with `error` or succeeds.
struct Writer {
    std::string bytes;
    int error;
    fs::path directory;
    std::vector<std::string> seen;  // the directory's names while writing
};

// Paths in UTF-8, as fileio takes them.
fs::path from_utf8(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

std::string utf8(const fs::path& path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

int write_bytes(int fd, void* context) {
    auto* writer = static_cast<Writer*>(context);
    int error = fileio::write_all(fd, reinterpret_cast<const uint8_t*>(writer->bytes.data()), writer->bytes.size());
    writer->seen = names_in(writer->directory);
    return error != 0 ? error : writer->error;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all_to(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ReplaceFileWindows : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("fileio-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

// Each row: the name written to (UTF-8), whether an old file stands there,
// and whether the content fails. Bytes that text mode would change (LF, CR
// LF, Ctrl-Z) must arrive as they are.
TEST_F(ReplaceFileWindows, ReplacesWholeOrNotAtAll) {
    const std::string NEW_BYTES = std::string("\x18\0\0\0\n\r\n\x1a", 8) + std::string(100000, '\x7f');
    const struct {
        const char* what;
        std::string name;
        bool old;
        int error;
    } cases[] = {
        {"new file", "scene.kdk", false, 0},
        {"replaced", "scene.kdk", true, 0},
        {"failure keeps the old file", "scene.kdk", true, EIO},
        {"failure leaves no new file", "scene.kdk", false, ENOSPC},
        {"a Japanese name", "\xE5\xA4\x89\xE6\x8F\x9B.kdk", true, 0},
        {"Greek and an emoji, outside every ANSI code page", "\xCE\xB1\xCE\xB2\xF0\x9F\x98\x80.kdk", false, 0},
        {"failure under a name outside the code page", "\xCE\xB1\xCE\xB2.kdk", true, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        fs::path target = dir / from_utf8(c.name);
        if (c.old) write_all_to(target, "the old file");
        std::vector<std::string> before = names_in(dir);
        Writer writer{NEW_BYTES, c.error, dir, {}};
        fileio::ReplaceResult result = fileio::replace_file(utf8(target).c_str(), write_bytes, &writer);
        EXPECT_EQ(result.error, c.error);
        EXPECT_FALSE(result.in_temporary_file);
        // While it was written the new file stood beside the target under a
        // temporary name of its own.
        ASSERT_EQ(writer.seen.size(), before.size() + 1);
        std::vector<std::string> temporary;
        std::set_difference(writer.seen.begin(), writer.seen.end(), before.begin(), before.end(),
                            std::back_inserter(temporary));
        ASSERT_EQ(temporary.size(), 1u);
        EXPECT_EQ(temporary[0].rfind(".tmp", 0), 0u) << temporary[0];
        if (c.error != 0) {
            EXPECT_EQ(names_in(dir), before);
            if (c.old) {
                EXPECT_EQ(read_all(target), "the old file");
            }
            continue;
        }
        EXPECT_EQ(names_in(dir), std::vector<std::string>{c.name});
        EXPECT_TRUE(read_all(target) == NEW_BYTES);
    }
}

TEST_F(ReplaceFileWindows, RefusesWhatItCannotReplace) {
    fs::create_directory(dir / "frames.kdk");
    const struct {
        const char* what;
        fs::path target;
        int error;
    } cases[] = {
        {"a directory", dir / "frames.kdk", EISDIR},
        {"a name ending in a separator", dir / "", EISDIR},
        {"a missing directory", dir / "missing" / "a.kdk", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Writer writer{"bytes", 0, dir, {}};
        fileio::ReplaceResult result = fileio::replace_file(utf8(c.target).c_str(), write_bytes, &writer);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"frames.kdk"});
    }
    EXPECT_EQ(fileio::replace_file("\xff.kdk", write_bytes, nullptr).error, EILSEQ) << "no valid UTF-8";
}

TEST(OpenFileWindows, OpensByUtf8NameInBinaryMode) {
    fs::path dir = fs::temp_directory_path() / "fileio-open-test";
    fs::remove_all(dir);
    fs::create_directories(dir / "sub.pag");
    const std::string name = "\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8\xCE\xB1.pag";  // ページα
    const std::string bytes("\r\n\x1a\n\0z", 6);
    write_all_to(dir / from_utf8(name), bytes);

    FILE* file = fileio::open_file(utf8(dir / from_utf8(name)).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    int64_t size = 0;
    EXPECT_EQ(fileio::file_size(file, &size), 0);
    EXPECT_EQ(size, int64_t(bytes.size()));
    // Two blocks, the second longer than what is left: it is trimmed.
    char first[4], second[8];
    fileio::Block blocks[] = {{first, sizeof first}, {second, sizeof second}};
    int error = 0;
    EXPECT_EQ(fileio::read_blocks(file, blocks, 2, &error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::string(first, 4) + std::string(second, 2), bytes);
    EXPECT_EQ(blocks[1].size, 6u);
    std::fclose(file);

    errno = 0;
    EXPECT_EQ(fileio::open_file(utf8(dir / "sub.pag").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(fileio::open_file(utf8(dir / "missing.pag").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    fs::remove_all(dir);
}

}  // namespace
