#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fileio/replace_file.h"
#include "replace_file_internal.h"
#include "run_program.h"

using fileio::TEMP_NAMED;
using fileio::TEMP_UNNAMED;

namespace {

// What the writer writes, and the signal it raises halfway (0: none).
struct Content {
    std::string bytes;
    int signal_halfway;
    int error;  // returned instead of finishing
};

int write_content(int fd, void* context) {
    const auto* content = static_cast<const Content*>(context);
    size_t half = content->bytes.size() / 2;
    const auto* bytes = reinterpret_cast<const uint8_t*>(content->bytes.data());
    int error = fileio::write_all(fd, bytes, half);
    if (error != 0) return error;
    if (content->signal_halfway != 0) raise(content->signal_halfway);
    if (content->error != 0) return content->error;
    return fileio::write_all(fd, bytes + half, content->bytes.size() - half);
}

int replace(const std::string& path, const std::string& bytes, int32_t kind) {
    Content content{bytes, 0, 0};
    return fileio::replace_file_via(path.c_str(), write_content, &content, kind);
}

mode_t mode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

class ReplaceFile : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { dir = make_temp_directory(); }
    void TearDown() override { remove_tree(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

INSTANTIATE_TEST_SUITE_P(BothTemporaryKinds, ReplaceFile, ::testing::Values(TEMP_UNNAMED, TEMP_NAMED),
                         [](const auto& info) { return info.param == TEMP_UNNAMED ? "Unnamed" : "Named"; });

TEST_P(ReplaceFile, NewFileGetsThePlainCreateMode) {
    mode_t mask = umask(022);
    ASSERT_EQ(replace(path("new"), "fresh", GetParam()), 0);
    umask(mask);
    EXPECT_EQ(read_file(path("new")), "fresh");
    EXPECT_EQ(mode_of(path("new")), mode_t(0644));
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"new"});
}

TEST_P(ReplaceFile, ExistingFileKeepsItsPermissions) {
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444), mode_t(0755)}) {
        write_file(path("old"), "old content");
        ASSERT_EQ(chmod(path("old").c_str(), mode), 0);
        ASSERT_EQ(replace(path("old"), "new content", GetParam()), 0) << std::oct << mode;
        EXPECT_EQ(read_file(path("old")), "new content");
        EXPECT_EQ(mode_of(path("old")), mode) << std::oct << mode;
    }
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"old"});
}

// Writing to a link's name updates the file it names, in that file's
// directory; the links stay links.
TEST_P(ReplaceFile, SymbolicLinksAreFollowed) {
    ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
    write_file(path("real/data"), "old");
    ASSERT_EQ(chmod(path("real/data").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/data", path("relative").c_str()), 0);
    ASSERT_EQ(symlink(path("relative").c_str(), path("chain").c_str()), 0);
    ASSERT_EQ(symlink("real/missing", path("dangling").c_str()), 0);
    struct Case {
        const char* name;
        const char* target;
    } cases[] = {{"relative", "real/data"}, {"chain", "real/data"}, {"dangling", "real/missing"}};
    for (const Case& c : cases) {
        std::string bytes = std::string("through ") + c.name;
        ASSERT_EQ(replace(path(c.name), bytes, GetParam()), 0) << c.name;
        struct stat info;
        ASSERT_EQ(lstat(path(c.name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.name;
        EXPECT_EQ(read_file(path(c.target)), bytes) << c.name;
    }
    EXPECT_EQ(mode_of(path("real/data")), mode_t(0600));
    EXPECT_EQ(list_directory(path("real")), (std::vector<std::string>{"data", "missing"}));
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"chain", "dangling", "real", "relative"}));
}

TEST_P(ReplaceFile, HardLinkedTargetIsSplitFromItsOtherNames) {
    write_file(path("one"), "shared");
    ASSERT_EQ(link(path("one").c_str(), path("two").c_str()), 0);
    ASSERT_EQ(replace(path("one"), "new", GetParam()), 0);
    EXPECT_EQ(read_file(path("one")), "new");
    EXPECT_EQ(read_file(path("two")), "shared");
}

// The temporary file's name does not grow with the target's: a name of 255
// bytes and a path of PATH_MAX - 1 bytes can be written.
TEST_P(ReplaceFile, LongestLegalNamesCanBeWritten) {
    std::string longest_name(NAME_MAX, 'n');
    ASSERT_EQ(replace(path(longest_name), "long name", GetParam()), 0);
    EXPECT_EQ(read_file(path(longest_name)), "long name");

    std::string deep = dir;
    while (deep.size() + 1 + 200 + 1 + 40 < PATH_MAX - 1) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    std::string longest_path = deep + "/" + std::string(PATH_MAX - 2 - deep.size(), 'p');
    ASSERT_EQ(longest_path.size(), size_t(PATH_MAX - 1));
    ASSERT_EQ(replace(longest_path, "long path", GetParam()), 0);
    EXPECT_EQ(read_file(longest_path), "long path");
    EXPECT_EQ(list_directory(deep).size(), 1u);
}

TEST_P(ReplaceFile, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
    write_file(path("kept"), "old content");
    Content content{"new content", 0, ENOSPC};
    EXPECT_EQ(fileio::replace_file_via(path("kept").c_str(), write_content, &content, GetParam()), ENOSPC);
    EXPECT_EQ(read_file(path("kept")), "old content");
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"kept"});
    EXPECT_EQ(replace(path("no-such-dir/x"), "x", GetParam()), ENOENT);
}

// A terminating signal in the middle of the write: the process ends by that
// signal, the old target is intact and no temporary file is left. The
// unnamed file survives even SIGKILL, which no handler sees.
TEST_P(ReplaceFile, InterruptedWriteLeavesNothingBehind) {
    std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
    if (GetParam() == TEMP_UNNAMED) signals.push_back(SIGKILL);
    for (int signal_number : signals) {
        write_file(path("target"), "old content");
        pid_t child = fork();
        if (child == 0) {
            Content content{std::string(1 << 20, 'x'), signal_number, 0};
            fileio::replace_file_via(path("target").c_str(), write_content, &content, GetParam());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
        EXPECT_EQ(read_file(path("target")), "old content") << signal_number;
        EXPECT_EQ(list_directory(dir), std::vector<std::string>{"target"}) << signal_number;
    }
}

// A process that ignores a signal (as under nohup) keeps ignoring it.
TEST(ReplaceFileSignals, IgnoredSignalStaysIgnored) {
    std::string dir = make_temp_directory();
    auto* previous = std::signal(SIGHUP, SIG_IGN);
    Content content{"survived", SIGHUP, 0};
    EXPECT_EQ(fileio::replace_file_via((dir + "/f").c_str(), write_content, &content, TEMP_NAMED), 0);
    EXPECT_EQ(read_file(dir + "/f"), "survived");
    EXPECT_EQ(std::signal(SIGHUP, previous), SIG_IGN);
    remove_tree(dir);
}

}  // namespace
