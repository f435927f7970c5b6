#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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
    return fileio::replace_file_via(path.c_str(), write_content, &content, kind).error;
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

// The caller's own file, in its own group: every bit is kept, the special
// ones too.
TEST_P(ReplaceFile, ExistingFileKeepsItsPermissions) {
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444), mode_t(0755), mode_t(04755), mode_t(02755),
                        mode_t(01644), mode_t(06711)}) {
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

// As many links in a row as the kernel itself follows (40) are followed;
// one more is a loop, and nothing is written.
TEST_P(ReplaceFile, ChainOfLinksUpToTheKernelsLimit) {
    write_file(path("real"), "old");
    std::string next = "real";
    for (int links = 1; links <= 41; ++links) {
        std::string name = "link" + std::to_string(links);
        ASSERT_EQ(symlink(next.c_str(), path(name).c_str()), 0);
        next = name;
        if (links < 40) continue;
        SCOPED_TRACE(links);
        EXPECT_EQ(replace(path(name), "through " + name, GetParam()), links == 40 ? 0 : ELOOP);
        EXPECT_EQ(read_file(path("real")), "through link40");
        EXPECT_EQ(list_directory(dir).size(), size_t(links) + 1);
    }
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
    EXPECT_EQ(fileio::replace_file_via(path("kept").c_str(), write_content, &content, GetParam()).error, ENOSPC);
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
    EXPECT_EQ(fileio::replace_file_via((dir + "/f").c_str(), write_content, &content, TEMP_NAMED).error, 0);
    EXPECT_EQ(read_file(dir + "/f"), "survived");
    EXPECT_EQ(std::signal(SIGHUP, previous), SIG_IGN);
    remove_tree(dir);
}


// The ids of an unprivileged user, for the runs as another user.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;  // with the special bits
};

Owner owner_of(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return Owner{uid_t(-1), gid_t(-1), mode_t(-1)};
    return Owner{info.st_uid, info.st_gid, info.st_mode & 07777};
}

// replace() as nobody, in a child process with nobody's ids alone (no
// supplementary groups); the child's exit status is the result.
int replace_as_nobody(const std::string& path, const std::string& bytes, int32_t kind) {
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) _exit(126);
        _exit(replace(path, bytes, kind));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What a replaced file's mode becomes, by who writes it and whose file it
// was. Setuid and setgid go with the owner and the group they were set for;
// the rest of the mode, sticky bit included, is kept whoever writes.
TEST_P(ReplaceFile, SpecialModeBitsFollowTheOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "the fixtures need files of other owners";
    // nobody may enter the test directory and write in its "shared" folder.
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(path("shared").c_str(), 0755), 0);
    ASSERT_EQ(chown(path("shared").c_str(), NOBODY, NOGROUP), 0);
    struct Case {
        const char* what;
        bool as_nobody;
        Owner before, after;
    } cases[] = {
        {"root: setuid", false, {0, 0, 04755}, {0, 0, 04755}},
        {"root: setgid", false, {0, 0, 02755}, {0, 0, 02755}},
        {"root: setgid without group execute", false, {0, 0, 02644}, {0, 0, 02644}},
        {"root: sticky", false, {0, 0, 01644}, {0, 0, 01644}},
        {"root: setuid and setgid", false, {0, 0, 06755}, {0, 0, 06755}},
        {"root: all twelve bits", false, {0, 0, 07777}, {0, 0, 07777}},
        {"root: special bits alone", false, {0, 0, 07000}, {0, 0, 07000}},
        {"root: another user's file", false, {NOBODY, NOGROUP, 06750}, {NOBODY, NOGROUP, 06750}},
        {"nobody: own setuid", true, {NOBODY, NOGROUP, 04755}, {NOBODY, NOGROUP, 04755}},
        {"nobody: own setgid", true, {NOBODY, NOGROUP, 02755}, {NOBODY, NOGROUP, 02755}},
        {"nobody: own, every bit", true, {NOBODY, NOGROUP, 07777}, {NOBODY, NOGROUP, 07777}},
        {"nobody: own, setuid without execute", true, {NOBODY, NOGROUP, 04644}, {NOBODY, NOGROUP, 04644}},
        {"nobody: root's file", true, {0, 0, 07755}, {NOBODY, NOGROUP, 01755}},
        {"nobody: own file in root's group", true, {NOBODY, 0, 06755}, {NOBODY, NOGROUP, 04755}},
        {"nobody: root's file in nobody's group", true, {0, NOGROUP, 06755}, {NOBODY, NOGROUP, 02755}},
    };
    std::string target = path("shared/file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(target, "old content");
        ASSERT_EQ(chown(target.c_str(), c.before.uid, c.before.gid), 0);
        ASSERT_EQ(chmod(target.c_str(), c.before.mode), 0);
        ASSERT_EQ(owner_of(target).mode, c.before.mode);
        int result = c.as_nobody ? replace_as_nobody(target, "new content", GetParam())
                                 : replace(target, "new content", GetParam());
        ASSERT_EQ(result, 0);
        EXPECT_EQ(read_file(target), "new content");
        Owner after = owner_of(target);
        EXPECT_EQ(after.uid, c.after.uid);
        EXPECT_EQ(after.gid, c.after.gid);
        EXPECT_EQ(after.mode, c.after.mode) << std::oct << after.mode << " for " << c.after.mode;
        EXPECT_EQ(list_directory(path("shared")), std::vector<std::string>{"file"});
    }
}

// Whatever a FIFO's writers wrote until the last of them closed it, read
// from a descriptor opened without waiting; gives up after 20 s without a
// writer, so that a FIFO nobody writes fails the test instead of hanging it.
std::string drain_fifo(int fd) {
    std::string bytes;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 20000) <= 0) return bytes + "[no writer]";
        char chunk[4096];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0) return bytes;
        if (got > 0) bytes.append(chunk, size_t(got));
        if (got < 0 && errno != EAGAIN && errno != EINTR) return bytes + "[read failed]";
    }
}

// A node that is not a regular file is written where it stands (a device, a
// FIFO) or refused (a directory, a socket), and stays what it was; a link to
// one is followed. No temporary file is left in any case.
TEST_P(ReplaceFile, NodesThatAreNotRegularFilesStayWhatTheyAre) {
    struct Case {
        const char* what;
        mode_t kind;
        bool through_link;
        int expected;
    } cases[] = {
        {"character device", S_IFCHR, false, 0},
        {"link to a character device", S_IFCHR, true, 0},
        {"FIFO", S_IFIFO, false, 0},
        {"link to a FIFO", S_IFIFO, true, 0},
        {"directory", S_IFDIR, false, EISDIR},
        {"link to a directory", S_IFDIR, true, EISDIR},
        {"socket", S_IFSOCK, false, ENXIO},
        {"link to a socket", S_IFSOCK, true, ENXIO},
    };
    bool devices_made = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        std::string node = path("node");
        int held = -1;  // the FIFO's reader or the socket
        if (c.kind == S_IFCHR) {
            // The numbers of /dev/null: it takes every byte and keeps none.
            if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                devices_made = false;
                continue;
            }
            ASSERT_EQ(chmod(node.c_str(), 0666), 0);
        } else if (c.kind == S_IFIFO) {
            ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
            held = open(node.c_str(), O_RDONLY | O_NONBLOCK);
        } else if (c.kind == S_IFDIR) {
            ASSERT_EQ(mkdir(node.c_str(), 0700), 0);
            write_file(node + "/inside", "kept");
        } else {
            held = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(node.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, node.c_str());
            ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        }
        std::vector<std::string> names = {"node"};
        std::string name = node;
        if (c.through_link) {
            ASSERT_EQ(symlink("node", path("link").c_str()), 0);
            names.push_back("link");
            name = path("link");
        }

        EXPECT_EQ(replace(name, "frame file bytes", GetParam()), c.expected);

        struct stat info;
        ASSERT_EQ(lstat(node.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, c.kind);
        if (c.kind == S_IFCHR) {
            EXPECT_EQ(info.st_rdev, makedev(1, 3));
            EXPECT_EQ(info.st_mode & 07777, mode_t(0666));
        }
        if (c.kind == S_IFIFO) {
            EXPECT_EQ(drain_fifo(held), "frame file bytes");
        }
        if (c.kind == S_IFDIR) {
            EXPECT_EQ(read_file(node + "/inside"), "kept");
        }
        if (c.through_link) {
            EXPECT_TRUE(lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(list_directory(dir), names);
        if (held >= 0) close(held);
    }
    if (!devices_made) GTEST_SKIP() << "mknod is not allowed here: the device rows were left out";
}

// In place, a writer's failure is the result; a FIFO's reader gets nothing
// of a failed content, and the node stays a node.
TEST_P(ReplaceFile, FailedWriteIntoAFifoIsReported) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Content content{"half of this", 0, EIO};
    fileio::ReplaceResult result = fileio::replace_file_via(path("fifo").c_str(), write_content, &content, GetParam());
    EXPECT_EQ(result.error, EIO);
    EXPECT_TRUE(result.in_temporary_file) << "the content went into the staging file";
    EXPECT_EQ(drain_fifo(reader), "");
    close(reader);
    struct stat info;
    ASSERT_EQ(lstat(path("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"fifo"});
}

// Writes a count of 0, the body, then goes back and puts the body's length
// in front, as a writer that learns its header last does.
int write_header_last(int fd, void* context) {
    const auto* body = static_cast<const std::string*>(context);
    uint8_t count = 0;
    int error = fileio::write_all(fd, &count, 1);
    if (error == 0) error = fileio::write_all(fd, reinterpret_cast<const uint8_t*>(body->data()), body->size());
    count = uint8_t(body->size());
    if (error == 0 && pwrite(fd, &count, 1, 0) != 1) error = errno;
    return error;
}

// A FIFO cannot seek, yet a writer that goes back reaches it whole, larger
// than a pipe holds at once and copied in more than one piece.
TEST_P(ReplaceFile, WriterThatGoesBackReachesAFifoWhole) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string body(200001, 'b');
    body[0] = 'f';
    body.back() = 'l';
    std::string got;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(fileio::replace_file_via(path("fifo").c_str(), write_header_last, &body, GetParam()).error);
    got = drain_fifo(reader);
    int status = 0;
    waitpid(child, &status, 0);
    close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, std::string(1, char(uint8_t(body.size()))) + body);
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"fifo"});
}

// Runs with the file size limited to limit bytes (as a full disk would stop
// a write there): a write that reaches past it is cut short at the limit and
// the next one fails with EFBIG.
template <typename Body>
void with_file_size_limit(rlim_t limit, Body body) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    body();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

// A write stopped at every byte of the new content, the last one and the
// first included: the old file stays whole and nothing is left beside it;
// stopped just past the end it is not stopped at all.
TEST_P(ReplaceFile, WriteStoppedAtEveryByteKeepsTheOldFile) {
    const std::string bytes = "0123456789abcdef!";
    for (size_t limit = 0; limit <= bytes.size(); ++limit) {
        SCOPED_TRACE(limit);
        write_file(path("target"), "old");
        int result = -1;
        with_file_size_limit(rlim_t(limit), [&] { result = replace(path("target"), bytes, GetParam()); });
        EXPECT_EQ(result, limit == bytes.size() ? 0 : EFBIG);
        EXPECT_EQ(read_file(path("target")), limit == bytes.size() ? bytes : "old");
        EXPECT_EQ(list_directory(dir), std::vector<std::string>{"target"});
    }
}

// Runs with TMPDIR set to value (null: unset), then puts it back.
template <typename Body>
void with_tmpdir(const char* value, Body body) {
    const char* saved = std::getenv("TMPDIR");
    std::string kept = saved ? saved : "";
    if (value)
        setenv("TMPDIR", value, 1);
    else
        unsetenv("TMPDIR");
    body();
    if (saved)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// What /proc shows of descriptor fd: the path it was opened by, with
// " (deleted)" once no name reaches it.
std::string descriptor_link(int fd) {
    char link[PATH_MAX];
    ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return length > 0 ? std::string(link, size_t(length)) : "[unreadable]";
}

// The pipes, sockets and files behind the links of /proc: /dev/stdout and
// /dev/fd/N are such links, and so is what a shell's >(...) hands over.
// Their text reads "pipe:[...]", "socket:[...]" or a deleted file's name,
// which no lookup reaches: what the path names is written where it stands,
// a pipe getting the whole content though the writer goes back. A file its
// link's text still names is replaced as any file is.
TEST_P(ReplaceFile, LinksOfProcAreOpenedWhereTheyLead) {
    enum Node { PIPE, DELETED_FILE, NAMED_FILE, SOCKET };
    enum Form { DEV_FD, PROC_SELF_FD, LINK_TO_DEV_FD };
    struct Case {
        const char* what;
        Node node;
        Form form;
        int expected;
    } cases[] = {
        {"pipe through /dev/fd", PIPE, DEV_FD, 0},
        {"pipe through /proc/self/fd", PIPE, PROC_SELF_FD, 0},
        {"pipe through a link to /dev/fd", PIPE, LINK_TO_DEV_FD, 0},
        {"deleted file", DELETED_FILE, PROC_SELF_FD, 0},
        {"file its link still names", NAMED_FILE, DEV_FD, 0},
        {"socket", SOCKET, DEV_FD, ENXIO},
    };
    std::string body(300, 'b');
    const std::string whole = std::string(1, char(body.size())) + body;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        int ends[2] = {-1, -1};  // [0] read back, [1] the descriptor the path leads to
        if (c.node == PIPE) {
            ASSERT_EQ(pipe(ends), 0);
        } else if (c.node == SOCKET) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        } else {
            write_file(path("file"), "an older and longer content");
            ends[1] = open(path("file").c_str(), O_RDWR);
            ASSERT_GE(ends[1], 0);
            if (c.node == DELETED_FILE) {
                ASSERT_EQ(unlink(path("file").c_str()), 0);
            }
        }
        std::string target = (c.form == PROC_SELF_FD ? "/proc/self/fd/" : "/dev/fd/") + std::to_string(ends[1]);
        std::vector<std::string> names;
        if (c.node == NAMED_FILE) names.push_back("file");
        if (c.form == LINK_TO_DEV_FD) {
            ASSERT_EQ(symlink(target.c_str(), path("link").c_str()), 0);
            target = path("link");
            names.push_back("link");
        }

        EXPECT_EQ(fileio::replace_file_via(target.c_str(), write_header_last, &body, GetParam()).error, c.expected);

        if (c.node == PIPE) {
            close(ends[1]);
            EXPECT_EQ(drain_fifo(ends[0]), whole);
        } else if (c.node == DELETED_FILE) {
            // Truncated and written in place, as a shell redirection writes.
            char got[64] = {};
            ssize_t length = pread(ends[1], got, sizeof got, 0);
            EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(length, 0))), whole.substr(0, sizeof got));
            struct stat info;
            ASSERT_EQ(fstat(ends[1], &info), 0);
            EXPECT_EQ(info.st_size, off_t(whole.size()));
        } else if (c.node == NAMED_FILE) {
            // Replaced by name: the old file, still open, keeps its content.
            EXPECT_EQ(read_file(path("file")), whole);
            char got[64] = {};
            EXPECT_EQ(pread(ends[1], got, sizeof got, 0), ssize_t(std::strlen("an older and longer content")));
        }
        for (int fd : ends)
            if (fd >= 0) close(fd);
        EXPECT_EQ(list_directory(dir), names);
    }
}

// A directory that may be written in and searched but not read (0733, a
// drop box) takes a file as it takes a shell's `cat > drop/x`: a new one and
// one already there. root is stopped by no permission, so the replace runs
// as nobody; any other user takes read permission from the owner too.
TEST_P(ReplaceFile, DirectoryWithoutReadPermissionTakesTheFile) {
    bool as_root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    std::string drop = path("drop");
    ASSERT_EQ(mkdir(drop.c_str(), 0755), 0);
    write_file(drop + "/existing", "old content");
    for (const char* name : {"new", "existing"}) {
        SCOPED_TRACE(name);
        std::string target = drop + "/" + name;
        ASSERT_EQ(chmod(drop.c_str(), as_root ? 0733 : 0333), 0);
        int result = as_root ? replace_as_nobody(target, "dropped", GetParam()) : replace(target, "dropped", GetParam());
        ASSERT_EQ(chmod(drop.c_str(), 0755), 0);
        EXPECT_EQ(result, 0) << std::strerror(result);
        EXPECT_EQ(read_file(target), "dropped");
    }
    EXPECT_EQ(list_directory(drop), (std::vector<std::string>{"existing", "new"}));
}

// Records where write_content was asked to write: the descriptor's path as
// /proc shows it and its link count.
struct Staging {
    std::string body;
    std::string where;
    nlink_t links;
    int close_first;  // a descriptor to close before writing (the FIFO's reader), or -1
};

int write_and_look(int fd, void* context) {
    auto* staging = static_cast<Staging*>(context);
    staging->where = descriptor_link(fd);
    struct stat info;
    staging->links = fstat(fd, &info) == 0 ? info.st_nlink : nlink_t(-1);
    if (staging->close_first >= 0) close(staging->close_first);
    return fileio::write_all(fd, reinterpret_cast<const uint8_t*>(staging->body.data()), staging->body.size());
}

// What goes to a FIFO is staged in $TMPDIR, or /tmp when TMPDIR is unset or
// empty, in a file that no name reaches while it is written.
TEST_P(ReplaceFile, FifoContentIsStagedInTmpdirWithoutAName) {
    ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
    const std::string tmp = path("tmp");
    struct Case {
        const char* what;
        const char* tmpdir;
        std::string expected_dir;
    } cases[] = {
        {"TMPDIR set", tmp.c_str(), tmp},
        {"TMPDIR empty", "", "/tmp"},
        {"TMPDIR unset", nullptr, "/tmp"},
    };
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Staging staging{"staged bytes", "", 0, -1};
        fileio::ReplaceResult result{-1, true};
        with_tmpdir(c.tmpdir, [&] {
            result = fileio::replace_file_via(path("fifo").c_str(), write_and_look, &staging, GetParam());
        });
        EXPECT_EQ(result.error, 0);
        EXPECT_FALSE(result.in_temporary_file);
        EXPECT_EQ(drain_fifo(reader), "staged bytes");
        close(reader);
        EXPECT_EQ(staging.where.rfind(c.expected_dir + "/", 0), 0u) << staging.where;
        EXPECT_EQ(staging.where.substr(std::max(staging.where.size(), size_t(10)) - 10), " (deleted)") << staging.where;
        EXPECT_EQ(staging.links, nlink_t(0));
    }
    EXPECT_EQ(list_directory(tmp), std::vector<std::string>{});
}

// A failure of the temporary file that stages a FIFO's content is told from
// a failure of the FIFO itself; either way the reader gets nothing of a
// content that did not arrive whole, and no file is left.
TEST_P(ReplaceFile, TemporaryFileFailuresAreToldFromTheTargets) {
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
    write_file(path("file"), "not a directory");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string tmpdir;
        rlim_t size_limit;  // RLIM_INFINITY: none
        bool reader_quits;  // before anything is sent
        int expected;
        bool in_temporary_file;
    } cases[] = {
        {"TMPDIR names nothing", path("missing"), RLIM_INFINITY, false, ENOENT, true},
        {"TMPDIR names a file", path("file"), RLIM_INFINITY, false, ENOTDIR, true},
        {"temporary file stopped at its 4th byte", path("tmp"), 4, false, EFBIG, true},
        {"FIFO's reader gone", path("tmp"), RLIM_INFINITY, true, EPIPE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Staging staging{"content of 23 bytes ...", "", 0, c.reader_quits ? reader : -1};
        fileio::ReplaceResult result{-1, false};
        with_tmpdir(c.tmpdir.c_str(), [&] {
            with_file_size_limit(c.size_limit, [&] {
                result = fileio::replace_file_via(path("fifo").c_str(), write_and_look, &staging, GetParam());
            });
        });
        EXPECT_EQ(result.error, c.expected) << std::strerror(result.error);
        EXPECT_EQ(result.in_temporary_file, c.in_temporary_file);
        if (!c.reader_quits) {
            EXPECT_EQ(drain_fifo(reader), "");
            close(reader);
        }
        EXPECT_EQ(list_directory(path("tmp")), std::vector<std::string>{});
    }
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"fifo", "file", "tmp"}));
    std::signal(SIGPIPE, previous);
}

// The temporary file a program keeps for itself (flipbook's copy of a
// stream): in $TMPDIR, readable after it is written, reached by no name; or
// the reason it cannot be made there.
TEST(OpenTemporaryFile, InTmpdirWithoutAName) {
    std::string dir = make_temp_directory();
    write_file(dir + "/file", "");
    struct Case {
        std::string tmpdir;
        int expected;
    } cases[] = {{dir, 0}, {dir + "/missing", ENOENT}, {dir + "/file", ENOTDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        int fd = -2;
        int error = -1;
        with_tmpdir(c.tmpdir.c_str(), [&] { error = fileio::open_temporary_file(&fd); });
        EXPECT_EQ(error, c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(fd, -1);
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(descriptor_link(fd).rfind(dir + "/", 0), 0u) << descriptor_link(fd);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        struct stat info;
        ASSERT_EQ(fstat(fd, &info), 0);
        EXPECT_EQ(info.st_nlink, nlink_t(0));
        EXPECT_EQ(info.st_size, 0);
        const uint8_t bytes[] = {1, 2, 3};
        EXPECT_EQ(fileio::write_all(fd, bytes, sizeof bytes), 0);
        uint8_t back[4] = {};
        EXPECT_EQ(pread(fd, back, sizeof back, 0), ssize_t(sizeof bytes));
        EXPECT_EQ(back[2], 3);
        close(fd);
    }
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"file"});
    remove_tree(dir);
}

TEST(WriteAll, ShortWriteAtEveryPositionIsAnError) {
    std::string dir = make_temp_directory();
    const std::string bytes = "0123456789abcdef!";
    for (size_t limit = 0; limit <= bytes.size() + 1; ++limit) {
        SCOPED_TRACE(limit);
        int fd = open((dir + "/f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        int result = -1;
        with_file_size_limit(rlim_t(limit), [&] {
            result = fileio::write_all(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        });
        close(fd);
        EXPECT_EQ(result, limit >= bytes.size() ? 0 : EFBIG);
        EXPECT_EQ(read_file(dir + "/f"), bytes.substr(0, limit));
    }
    remove_tree(dir);
}

// Nothing to write is no write at all: not even a device that refuses every
// write (/dev/full) or a closed descriptor fails it. One byte reaches it.
TEST(WriteAll, ZeroBytesMakeNoCall) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(fileio::write_all(full, nullptr, 0), 0);
    const uint8_t one = 1;
    EXPECT_EQ(fileio::write_all(full, &one, 1), ENOSPC);
    close(full);
    EXPECT_EQ(fileio::write_all(-1, nullptr, 0), 0);
    EXPECT_EQ(fileio::write_all(-1, &one, 1), EBADF);
}

volatile sig_atomic_t signals_handled = 0;

void count_signal(int) { signals_handled = signals_handled + 1; }

// The byte count of the write() that thread tid sleeps in, from the kernel's
// view of its system call; -1 while it runs or is in no write.
long blocked_write_size(pid_t tid) {
    std::string call = read_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    unsigned long fd = 0, buffer = 0, size = 0;
    if (std::sscanf(call.c_str(), "%ld %lx %lx %lx", &number, &fd, &buffer, &size) != 4 || number != SYS_write)
        return -1;
    return long(size);
}

// A write into a full pipe that a signal interrupts returns what it wrote so
// far, or fails with EINTR when that is nothing: every byte must still
// arrive once, in order. The pipe holds one page. Each time the writer
// sleeps on it full, it is signalled twice: the first signal ends the write
// that filled the pipe (a short write), the second the next one, which could
// copy nothing (EINTR).
TEST(WriteAll, GoesOnAfterShortAndInterruptedWrites) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int capacity = 4096;
    ASSERT_EQ(fcntl(ends[1], F_SETPIPE_SZ, capacity), capacity);
    struct sigaction action{}, saved{};
    action.sa_handler = count_signal;  // no SA_RESTART: the write returns
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    std::string bytes;
    for (int i = 0; i < 7 * capacity + 3; ++i) bytes += char(i * 7 + i / 251);
    std::atomic<bool> done{false};
    std::atomic<pid_t> writer_tid{0};
    int result = -1;
    std::thread writer([&] {
        writer_tid = gettid();
        result = fileio::write_all(ends[1], reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        done = true;
        close(ends[1]);
    });
    // Until the writer sleeps in a write with the pipe full (or has ended);
    // that write's size, or -1. Gives up after ten seconds.
    auto wait_for_full_pipe = [&] {
        for (int i = 0; i < 100000 && !done; ++i) {
            int queued = 0;
            long size = blocked_write_size(writer_tid);
            if (size >= 0 && ioctl(ends[0], FIONREAD, &queued) == 0 && queued == capacity) return size;
            usleep(100);
        }
        return -1L;
    };
    auto signal_writer = [&] {
        sig_atomic_t before = signals_handled;
        pthread_kill(writer.native_handle(), SIGUSR1);
        while (signals_handled == before) usleep(100);
    };
    while (writer_tid == 0) usleep(100);
    std::string got;
    std::vector<long> cut_sizes;  // the sizes of the writes that were cut short
    for (;;) {
        long filling = wait_for_full_pipe();
        if (filling >= 0) {
            signal_writer();
            long next = wait_for_full_pipe();
            if (next >= 0) {
                cut_sizes.push_back(filling - next);
                signal_writer();
            }
        }
        char chunk[8192];
        ssize_t n = read(ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(chunk, size_t(n));
    }
    writer.join();
    close(ends[0]);
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(got == bytes) << got.size() << " bytes of " << bytes.size();
    // Every page went in by a write that was then cut short.
    EXPECT_EQ(cut_sizes, std::vector<long>(7, capacity));
}

}  // namespace
