// End-to-end runs of the built pageconv: exact console bytes, exact files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "conversion/conversion.h"
#include "run_program.h"

namespace {

// The console texts, Shift_JIS.
const std::string START = "\n\x95\xCF\x8A\xB7\x8A\x4A\x8E\x6E\n";
const std::string COUNT = "\x91\x53\x83\x79\x81\x5B\x83\x57";
const std::string PASS_1 = "\x83\x70\x83\x58\x82\x50";
const std::string PASS_2 = "\n\x83\x70\x83\x58\x82\x51";
const std::string DONE = "\x90\xAC\x8C\xF7\n";
const std::string FAILED = START + "error" + DONE;

std::string converted_output(int pages) {
    return START + COUNT + std::to_string(pages) + "\n" + PASS_1 + std::string(size_t(pages - 1), '.') + PASS_2 +
           std::string(size_t(pages), '.') + DONE;
}

std::string le32(int32_t v) {
    uint32_t u = uint32_t(v);
    return {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}

// A page file from stored (already XOR-chained) pages; count may differ from
// the pages given.
std::string page_file(int32_t count, const std::vector<std::string>& stored_pages) {
    std::string bytes = le32(0) + le32(0) + le32(count);
    for (const std::string& page : stored_pages) bytes += page;
    return bytes;
}

std::string blank_page() { return std::string(2400, '\0'); }

std::string frame_header(int32_t frames) { return le32(24) + le32(320) + le32(240) + le32(frames) + le32(5) + le32(0); }

std::string record(const std::string& codes) { return le32(int32_t(codes.size())) + codes; }

// The record a decoded page defines, worked out pixel by pixel: every page
// pixel a 2 × 2 block, runs counted one pixel at a time, closed at 128
// pixels or a change of class.
std::string expected_record(const std::string& page) {
    std::string codes;
    int run = 0;
    bool run_set = false;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            bool set = uint8_t(page[size_t(y / 2) * 20 + size_t(x / 16)]) >> (7 - x / 2 % 8) & 1;
            if (run > 0 && (set != run_set || run == 128)) {
                codes += char(run_set ? run + 127 : run - 1);
                run = 0;
            }
            run_set = set;
            ++run;
        }
    codes += char(run_set ? run + 127 : run - 1);
    return record(codes);
}

// The frame file that a page file's pages define. Long fixtures repeat
// their pages, so each distinct page is worked out once.
std::string expected_frame_file(const std::string& pages) {
    auto count = int32_t(uint8_t(pages[8]) | uint8_t(pages[9]) << 8 | uint8_t(pages[10]) << 16 |
                         uint32_t(uint8_t(pages[11])) << 24);
    std::string out = frame_header(count);
    std::string page(2400, '\0');
    std::map<std::string, std::string> records;
    for (int32_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < page.size(); ++k) page[k] = char(page[k] ^ pages[12 + size_t(i) * 2400 + k]);
        auto known = records.find(page);
        if (known == records.end()) known = records.emplace(page, expected_record(page)).first;
        out += known->second;
    }
    return out;
}

// The pages of a page file, decoded, back to back.
std::string decoded_pages(const std::string& file) {
    std::string pages = file.substr(12);
    for (size_t k = 2400; k < pages.size(); ++k) pages[k] = char(pages[k] ^ pages[k - 2400]);
    return pages;
}

// A page file of count pages taken from the sample's: forward, backward,
// forward … so that every page differs from the one before it.
std::string long_page_file(const std::string& sample, int32_t count) {
    std::string pages = decoded_pages(sample);
    auto sample_pages = int32_t(pages.size() / 2400);
    std::string out = le32(0) + le32(0) + le32(count);
    std::string previous(2400, '\0');
    for (int32_t i = 0, page = 0, step = 1; i < count; ++i) {
        std::string current = pages.substr(size_t(page) * 2400, 2400);
        for (size_t k = 0; k < current.size(); ++k) out += char(current[k] ^ previous[k]);
        previous = current;
        if (page + step < 0 || page + step >= sample_pages) step = -step;
        page += step;
    }
    return out;
}

// Writes bytes into the FIFO at path once a reader has opened it, in pieces
// of at most piece bytes with a pause between them, so that the reader sees
// many short reads. Gives up after ten seconds without a reader.
void feed_fifo(const std::string& path, const std::string& bytes, size_t piece) {
    for (int tries = 0; tries < 1000; ++tries) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            usleep(10000);
            continue;
        }
        fcntl(fd, F_SETFL, 0);
        for (size_t done = 0; done < bytes.size(); done += piece) {
            size_t size = std::min(piece, bytes.size() - done);
            EXPECT_EQ(write(fd, bytes.data() + done, size), ssize_t(size));
            if (piece < bytes.size()) usleep(200);
        }
        close(fd);
        return;
    }
    ADD_FAILURE() << "nobody opened " << path;
}

// Whether process pid has a file open below dir.
bool has_file_open_in(pid_t pid, const std::string& dir) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (!file_exists(fds)) return false;
    for (const std::string& fd : list_directory(fds)) {
        char target[4096];
        ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, size_t(length)).rfind(dir + "/", 0) == 0) return true;
    }
    return false;
}

// The program under test: this build's, or the one PAGECONV_PROGRAM names
// (the Windows build's pageconv.exe, run through PAGECONV_WRAPPER's wine).
std::string pageconv_program() {
    const char* named = std::getenv("PAGECONV_PROGRAM");
    return named && *named ? named : PAGECONV_PATH;
}

class PageconvRun : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_directory(); }
    void TearDown() override { remove_tree(dir); }

    RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
        if (options.directory.empty()) options.directory = dir;
        return run_program(pageconv_program(), args, options);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// What holds on POSIX alone, so that the Windows build's pageconv is run
// through PageconvRun only (the suite labelled windows in CMakeLists.txt):
// FIFOs, symbolic links, modes, users and /dev/full, which Windows does not
// have; limits of the address space and SIGINT, which wine would take; a
// directory as input (Windows refuses to open it, so the reason differs) and
// names with control characters (Windows forbids them).
class PageconvPosixRun : public PageconvRun {};

TEST_F(PageconvRun, NoArgumentsPrintsNothing) {
    RunResult r = run({});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(list_directory(dir).empty());
}

// The bundled sample through every fast path the processor offers (the
// suite runs under each RASTER_CPU level): the same bytes each time.
TEST_F(PageconvRun, SampleGivesTheFramesItsPagesDefine) {
    std::string pages = read_file(SAMPLE_PAGE_FILE);
    ASSERT_GT(pages.size(), 12u);
    write_file(path("life.pag"), pages);
    RunResult r = run({"life.pag"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, converted_output(300));
    EXPECT_TRUE(read_file(path("life.kdk")) == expected_frame_file(pages));
}

TEST_F(PageconvRun, OneBlankPageGivesThe628ByteFile) {
    write_file(path("one.pag"), page_file(1, {blank_page()}));
    RunResult r = run({"one.pag"});
    EXPECT_EQ(r.out, converted_output(1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string expected = frame_header(1) + record(std::string(600, char(127)));
    ASSERT_EQ(expected.size(), 628u);
    EXPECT_EQ(read_file(path("one.kdk")), expected);
}

TEST_F(PageconvRun, XorChainAndTopLeftPixelRecord) {
    // Page 0 has only the top-left pixel set; page 1 is stored as zeros, so it
    // is a copy; page 2 stores the same bit again, which clears it.
    std::string top_left = blank_page();
    top_left[0] = char(0x80);
    write_file(path("three.dat"), page_file(3, {top_left, blank_page(), top_left}) + "trailing bytes are ignored");
    RunResult r = run({"three.dat"});
    EXPECT_EQ(r.out, converted_output(3));
    EXPECT_EQ(r.status, 0);

    std::string dot_record = record(std::string("\x81\x7f\x7f\x3d\x81", 5) + std::string(597, char(127)) + "\x3d");
    std::string blank_record = record(std::string(600, char(127)));
    std::string file = read_file(path("three.kdk"));
    EXPECT_EQ(file.substr(0, 24), std::string("\x18\0\0\0\x40\x01\0\0\xF0\0\0\0\x03\0\0\0\x05\0\0\0\0\0\0\0", 24));
    EXPECT_EQ(file, frame_header(3) + dot_record + dot_record + blank_record);
}

TEST_F(PageconvRun, OutputNameReplacesTheLastThreeBytes) {
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    struct Case {
        std::string input, output;
    } cases[] = {{"scene.dat", "scene.kdk"}, {"scene", "sckdk"}, {"dir/a.b", "dir/kdk"}, {"a.b", "kdk"}};
    for (const Case& c : cases) {
        write_file(path(c.input), page_file(1, {blank_page()}));
        RunResult r = run({c.input});
        EXPECT_EQ(r.out, converted_output(1)) << c.input;
        EXPECT_EQ(read_file(path(c.output)).size(), 628u) << c.input << " -> " << c.output;
    }
}

TEST_F(PageconvRun, InputEndingInKdkIsReplacedByItsFrameFile) {
    write_file(path("movie.kdk"), page_file(2, {blank_page(), blank_page()}));
    RunResult r = run({"movie.kdk"});
    EXPECT_EQ(r.out, converted_output(2));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("movie.kdk")), frame_header(2) + record(std::string(600, char(127))) +
                                                record(std::string(600, char(127))));
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"movie.kdk"});
}

TEST_F(PageconvPosixRun, NewFileGetsPermissionsOfAPlainCreate) {
    write_file(path("p.pag"), page_file(1, {blank_page()}));
    mode_t old_mask = umask(022);
    RunResult r = run({"p.pag"});
    umask(old_mask);
    ASSERT_EQ(r.status, 0);
    struct stat info;
    ASSERT_EQ(stat(path("p.kdk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Each row: a fixture, the exact console output, the stderr reason, and what
// the directory holds afterwards. A frame file already present under the
// target name must come through byte-identical.
struct Fault {
    const char* what;
    std::string argument;            // relative to the test directory
    std::string content;             // written to the argument's path unless empty and not create
    bool create;                     // whether to create the input file
    std::string reason;              // after "pageconv: <argument>: "
};

TEST_F(PageconvRun, FaultsStopThatFileAndLeaveTheOldFrameFile) {
    const std::string old_frame = "an older frame file that must survive";
    Fault faults[] = {
        {"empty file", "empty.pag", "", true, "at byte 0: file is 0 bytes, shorter than the 12-byte page file header"},
        {"5-byte file", "five.pag", "12345", true, "at byte 0: file is 5 bytes, shorter than the 12-byte page file header"},
        {"count 0", "zero.pag", page_file(0, {blank_page()}), true, "at byte 8: page count 0 is not positive"},
        {"count -1", "neg.pag", page_file(-1, {blank_page()}), true, "at byte 8: page count -1 is not positive"},
        {"huge count", "huge.pag", page_file(0x7fffffff, {blank_page(), blank_page(), blank_page()}), true,
         "page 3 at byte 7212: file ends before the page (3 of 2147483647 pages present)"},
        {"last page one byte short", "short.pag", page_file(2, {blank_page(), blank_page()}).substr(0, 4811), true,
         "page 1 at byte 2412: file ends 2399 bytes into the page's 2400"},
        {"missing file", "missing.pag", "", false, "No such file or directory"},
        {"path of 2 bytes", "ab", page_file(1, {blank_page()}), true,
         "path is shorter than 3 bytes, so it names no frame file"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        if (f.create) write_file(path(f.argument), f.content);
        std::string target = f.argument.size() >= 3 ? f.argument.substr(0, f.argument.size() - 3) + "kdk" : "";
        if (!target.empty()) write_file(path(target), old_frame);
        std::vector<std::string> before = list_directory(dir);

        RunResult r = run({f.argument});
        EXPECT_EQ(r.out, FAILED);
        EXPECT_EQ(r.err, "pageconv: " + f.argument + ": " + f.reason + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(list_directory(dir), before);
        if (!target.empty()) {
            EXPECT_EQ(read_file(path(target)), old_frame);
        }
    }
}

TEST_F(PageconvRun, FailingInputEndingInKdkIsLeftAsItWas) {
    std::string damaged = page_file(3, {blank_page()});
    write_file(path("bad.kdk"), damaged);
    RunResult r = run({"bad.kdk"});
    EXPECT_EQ(r.out, FAILED);
    EXPECT_EQ(r.err, "pageconv: bad.kdk: page 1 at byte 2412: file ends before the page (1 of 3 pages present)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("bad.kdk")), damaged);
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"bad.kdk"});
}

// A pipe has no size to check up front, so the short read itself must stop
// the file.
TEST_F(PageconvPosixRun, PipeThatEndsEarlyStopsAtTheMissingPage) {
    ASSERT_EQ(mkfifo(path("short.pag").c_str(), 0600), 0);
    std::string bytes = page_file(3, {blank_page(), blank_page()});
    std::thread writer([&] { feed_fifo(path("short.pag"), bytes, bytes.size()); });
    RunResult r = run({"short.pag"});
    writer.join();
    EXPECT_EQ(r.out, START + COUNT + "3\n" + PASS_1 + "." + "error" + DONE);
    EXPECT_EQ(r.err, "pageconv: short.pag: page 2 at byte 4812: file ends before the page (2 of 3 pages present)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"short.pag"});
}

// A pipe that ends inside the header: the message counts the bytes read.
TEST_F(PageconvPosixRun, PipeThatEndsInsideTheHeader) {
    ASSERT_EQ(mkfifo(path("cut.pag").c_str(), 0600), 0);
    std::string bytes = le32(0) + le32(0);
    std::thread writer([&] { feed_fifo(path("cut.pag"), bytes, bytes.size()); });
    RunResult r = run({"cut.pag"});
    writer.join();
    EXPECT_EQ(r.out, FAILED);
    EXPECT_EQ(r.err, "pageconv: cut.pag: at byte 0: file is 8 bytes, shorter than the 12-byte page file header\n");
    EXPECT_EQ(r.status, 1);
}

// The sample through a pipe in pieces that cut pages anywhere: every short
// read must land where the one before it ended.
TEST_F(PageconvPosixRun, PipeInSmallPiecesGivesTheExactFrameFile) {
    std::string sample = read_file(SAMPLE_PAGE_FILE);
    ASSERT_EQ(mkfifo(path("life.pag").c_str(), 0600), 0);
    std::thread writer([&] { feed_fifo(path("life.pag"), sample, 997); });
    RunResult r = run({"life.pag"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, converted_output(300));
    EXPECT_TRUE(read_file(path("life.kdk")) == expected_frame_file(sample));
}

// More pages than one read batch takes (1024): the XOR chain goes on across
// the batches' boundaries.
TEST_F(PageconvRun, ChainRunsAcrossReadBatches) {
    std::string pages = long_page_file(read_file(SAMPLE_PAGE_FILE), 2100);
    write_file(path("long.pag"), pages);
    RunResult r = run({"long.pag"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, converted_output(2100));
    EXPECT_TRUE(read_file(path("long.kdk")) == expected_frame_file(pages));
}

// A stream's pages are held as they arrive, whatever its header declares.
// One that declares more pages than memory holds and then ends is stopped
// by its end, the true reason, in an address space far below what the
// declared count would take (2 147 483 647 page slots alone are 16 GiB);
// one that sends all it declares, across read batches of 1024 pages, gives
// the exact frame file. Under AddressSanitizer or a wrapper (valgrind, qemu)
// an address space limit does not work: there the messages show it.
TEST_F(PageconvPosixRun, StreamIsHeldAsItsPagesArrive) {
    long address_space_limit = std::getenv("PAGECONV_WRAPPER") ? -1 : 64L << 20;
#if defined(__SANITIZE_ADDRESS__)
    address_space_limit = -1;
#endif
    const std::string sample = read_file(SAMPLE_PAGE_FILE);
    struct Case {
        const char* what;
        int32_t declared;
        int32_t sent;
    } cases[] = {
        {"the most a count says, no page sent", INT32_MAX, 0},
        {"50 000 000 declared, 3 sent", 50000000, 3},
        {"the most a count says, one page past a read batch", INT32_MAX, 1025},
        {"2100 declared and sent", 2100, 2100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(mkfifo(path("in.pag").c_str(), 0600), 0);
        std::string bytes = long_page_file(sample, c.sent).replace(8, 4, le32(c.declared));
        std::thread writer([&] { feed_fifo(path("in.pag"), bytes, 1 << 16); });
        RunOptions options;
        options.address_space_limit = address_space_limit;
        RunResult r = run({"in.pag"}, options);
        writer.join();
        if (c.sent == c.declared) {
            EXPECT_EQ(r.out, converted_output(c.declared));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(read_file(path("in.kdk")) == expected_frame_file(bytes));
            continue;
        }
        std::string declared = std::to_string(c.declared), sent = std::to_string(c.sent);
        EXPECT_EQ(r.out, START + COUNT + declared + "\n" + PASS_1 + std::string(size_t(std::max(c.sent - 1, 0)), '.') +
                             "error" + DONE);
        EXPECT_EQ(r.err, "pageconv: in.pag: page " + sent + " at byte " + std::to_string(12 + int64_t(c.sent) * 2400) +
                             ": file ends before the page (" + sent + " of " + declared + " pages present)\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(list_directory(dir), std::vector<std::string>{"in.pag"});
    }
}

// Ctrl-C while the frame file is being written: pageconv ends by the signal,
// the frame file already there is untouched and nothing else is left.
TEST_F(PageconvPosixRun, InterruptDuringTheWriteLeavesNothingBehind) {
    if (std::getenv("PAGECONV_WRAPPER")) GTEST_SKIP() << "the wrapper, not pageconv, would take the signal";
    write_file(path("big.pag"), long_page_file(read_file(SAMPLE_PAGE_FILE), 12000));
    write_file(path("big.kdk"), "the old frame file");
    bool interrupted = false;
    for (int attempt = 0; attempt < 3 && !interrupted; ++attempt) {
        RunOptions options;
        options.directory = dir;
        RunningProgram running = start_program(pageconv_program(), {"big.pag"}, options);
        while (!has_file_open_in(running.pid, dir) && kill(running.pid, 0) == 0) usleep(200);
        kill(running.pid, SIGINT);
        RunResult r = finish_program(&running);
        interrupted = r.status == 128 + SIGINT;
        if (interrupted) {
            EXPECT_EQ(read_file(path("big.kdk")), "the old frame file");
        }
        EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"big.kdk", "big.pag"}));
        write_file(path("big.kdk"), "the old frame file");
    }
    EXPECT_TRUE(interrupted) << "pageconv finished each time before the signal";
}

// Writing to a name updates what it names: a link to a private frame file
// elsewhere stays a link, and the file keeps its permissions.
TEST_F(PageconvPosixRun, FrameFileBehindASymbolicLink) {
    ASSERT_EQ(mkdir(path("store").c_str(), 0700), 0);
    write_file(path("store/real.kdk"), "old");
    ASSERT_EQ(chmod(path("store/real.kdk").c_str(), 0600), 0);
    ASSERT_EQ(symlink("store/real.kdk", path("scene.kdk").c_str()), 0);
    write_file(path("scene.pag"), page_file(1, {blank_page()}));
    RunResult r = run({"scene.pag"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat info;
    ASSERT_EQ(lstat(path("scene.kdk").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read_file(path("store/real.kdk")).size(), 628u);
    ASSERT_EQ(stat(path("store/real.kdk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(list_directory(path("store")), std::vector<std::string>{"real.kdk"});
}

// A name of the longest legal length: the temporary file needs no room of
// its own in it.
TEST_F(PageconvRun, LongestLegalNameCanBeWritten) {
    std::string name = std::string(251, 'n') + ".pag";
    std::string frame_name = std::string(251, 'n') + ".kdk";
    write_file(path(name), page_file(1, {blank_page()}));
    RunResult r = run({name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path(frame_name)).size(), 628u);
}

// The console messages are the report: if they cannot be written the run
// fails, though the frame files it made stay made.
TEST_F(PageconvPosixRun, UnwritableStandardOutputFailsTheRun) {
    write_file(path("p.pag"), page_file(1, {blank_page()}));
    struct Case {
        const char* what;
        std::string stdout_path;
        bool closed;
        std::string err;
    } cases[] = {
        {"full disk", "/dev/full", false, "pageconv: write error: No space left on device\n"},
        {"closed", "", true, "pageconv: write error: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        std::remove(path("p.kdk").c_str());
        RunOptions options;
        options.stdout_path = c.stdout_path;
        options.stdout_closed = c.closed;
        RunResult r = run({"p.pag"}, options);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(read_file(path("p.kdk")).size(), 628u) << c.what;
    }
    RunOptions closed;
    closed.stdout_closed = true;
    EXPECT_EQ(run({}, closed).status, 0) << "nothing to write, nothing lost";
}

TEST_F(PageconvPosixRun, DirectoryAsInput) {
    ASSERT_EQ(mkdir(path("pages.pag").c_str(), 0755), 0);
    RunResult r = run({"pages.pag"});
    EXPECT_EQ(r.out, FAILED);
    EXPECT_EQ(r.err, "pageconv: pages.pag: cannot read: Is a directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"pages.pag"});
}

TEST_F(PageconvPosixRun, DiskFullDuringTheWriteKeepsTheOldFile) {
    std::string pages;
    for (int i = 0; i < 40; ++i) pages += std::string(2400, char(i % 2 ? 0xAA : 0x55));
    write_file(path("big.pag"), page_file(40, {pages}));
    write_file(path("big.kdk"), "old");
    RunOptions options;
    options.file_size_limit = 100000;  // the frame file needs about 0.8 MB
    RunResult r = run({"big.pag"}, options);
    // The pages decode to 0x55, 0xFF, 0xAA, 0x00, … : records of 38404, 604,
    // 38404, 604, … bytes. Each is handed to the file as soon as it is made,
    // and the bytes go out OUTPUT_BUFFER_SIZE at a write: the dots stop at the
    // record whose write reaches past the limit.
    const size_t sizes[2] = {38404, 604};
    size_t written = 0, buffered = 24;
    int dots = 0;
    for (int i = 0; written <= 100000; ++i, ++dots) {
        if (buffered + sizes[i % 2] > size_t(conversion::OUTPUT_BUFFER_SIZE)) {
            written += buffered;
            buffered = 0;
            if (written > 100000) break;
        }
        buffered += sizes[i % 2];
    }
    ASSERT_GT(dots, 0);
    ASSERT_LT(dots, 40);
    std::string pass_1 = START + COUNT + "40\n" + PASS_1 + std::string(39, '.') + PASS_2;
    EXPECT_EQ(r.out, pass_1 + std::string(size_t(dots), '.') + "error" + DONE);
    EXPECT_EQ(r.err, "pageconv: big.pag: cannot write big.kdk: File too large\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("big.kdk")), "old");
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"big.kdk", "big.pag"}));
}

TEST_F(PageconvPosixRun, OutputDirectoryWithoutWritePermission) {
    if (geteuid() != 0 && access(dir.c_str(), W_OK) == 0 && chmod(dir.c_str(), 0555) != 0)
        GTEST_SKIP() << "cannot take write permission away";
    write_file(path("in.pag"), page_file(1, {blank_page()}));
    RunOptions options;
    if (geteuid() == 0) {
        // root writes anywhere: run as nobody, who may read and enter the
        // directory but not write in it.
        const uid_t nobody = 65534;
        options.user = nobody;
        if (chmod(dir.c_str(), 0755) != 0 || access(pageconv_program().c_str(), X_OK) != 0)
            GTEST_SKIP() << "cannot prepare a run as an unprivileged user";
    } else {
        chmod(dir.c_str(), 0555);
    }
    RunResult r = run({"in.pag"}, options);
    chmod(dir.c_str(), 0755);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run pageconv as an unprivileged user here: " << r.err;
    // The frame file is opened as pass 2 begins, so no page is coded.
    EXPECT_EQ(r.out, START + COUNT + "1\n" + PASS_1 + PASS_2 + "error" + DONE);
    EXPECT_EQ(r.err, "pageconv: in.pag: cannot write in.kdk: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"in.pag"});
}

TEST_F(PageconvPosixRun, RunningOutOfMemoryStopsTheFileCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit does not work under AddressSanitizer";
#endif
    if (std::getenv("PAGECONV_WRAPPER")) GTEST_SKIP() << "an address space limit does not work under a wrapper";
    const int pages = 20000;  // 48 MB of pages against a 24 MiB address space
    write_file(path("huge.pag"), page_file(pages, {std::string(size_t(pages) * 2400, '\0')}));
    RunOptions options;
    options.address_space_limit = 24L << 20;
    RunResult r = run({"huge.pag"}, options);
    std::string head = START + COUNT + std::to_string(pages) + "\n" + PASS_1;
    ASSERT_GT(r.out.size(), head.size() + FAILED.size());
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - 5 - DONE.size()), "error" + DONE);
    EXPECT_EQ(r.err.rfind("pageconv: huge.pag: out of memory at page ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_directory(dir), std::vector<std::string>{"huge.pag"});
}

TEST_F(PageconvRun, SeveralArgumentsGoOnPastFailures) {
    write_file(path("a.pag"), page_file(1, {blank_page()}));
    write_file(path("c.pag"), page_file(2, {blank_page(), blank_page()}));
    write_file(path("d.pag"), page_file(0, {}));
    RunResult r = run({"a.pag", "missing.pag", "c.pag", "d.pag"});
    EXPECT_EQ(r.out, converted_output(1) + FAILED + converted_output(2) + FAILED);
    EXPECT_EQ(r.err,
              "pageconv: missing.pag: No such file or directory\n"
              "pageconv: d.pag: at byte 8: page count 0 is not positive\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("a.kdk")).size(), 628u);
    EXPECT_EQ(read_file(path("c.kdk")).size(), 24u + 2 * 604);
    EXPECT_FALSE(file_exists(path("d.kdk")));
}


// Reads a FIFO opened without waiting (O_NONBLOCK) until its writer closes
// it, or up to `limit` bytes, then closes it. Gives up after 20 s without a
// writer, so that a FIFO pageconv never opens fails the test instead of
// hanging it.
std::string drain_fifo(int fd, size_t limit) {
    std::string bytes;
    while (bytes.size() < limit) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 20000) <= 0) {
            bytes += "[no writer]";
            break;
        }
        char chunk[65536];
        ssize_t got = read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (got == 0) break;
        if (got > 0) bytes.append(chunk, size_t(got));
    }
    close(fd);
    return bytes;
}

// A frame file name that holds a device, a FIFO, a directory or a socket:
// the device and the FIFO are written where they stand (the FIFO's reader
// gets the whole frame file, sent once it is complete, so a reader that quits
// stops it after pass 2), the directory and the socket are named in the
// error; each stays what it was. The file after it is converted all the same.
TEST_F(PageconvPosixRun, FrameFileNameThatIsNotARegularFile) {
    const std::string sample = read_file(SAMPLE_PAGE_FILE);
    const std::string one_page = page_file(1, {blank_page()});
    const std::string stopped = START + COUNT + "1\n" + PASS_1 + PASS_2 + "error" + DONE;
    const std::string sent_then_stopped =
        START + COUNT + "300\n" + PASS_1 + std::string(299, '.') + PASS_2 + std::string(300, '.') + "error" + DONE;
    struct Case {
        const char* what;
        mode_t kind;
        std::string pages;
        size_t read_limit;  // how much the FIFO's reader takes before it closes
        std::string out, err;
    } cases[] = {
        {"character device", S_IFCHR, sample, 0, converted_output(300), ""},
        {"FIFO read to its end", S_IFIFO, sample, SIZE_MAX, converted_output(300), ""},
        {"FIFO whose reader quits", S_IFIFO, sample, 20, sent_then_stopped, "pageconv: in.pag: cannot write in.kdk: Broken pipe\n"},
        {"directory", S_IFDIR, one_page, 0, stopped, "pageconv: in.pag: cannot write in.kdk: Is a directory\n"},
        {"socket", S_IFSOCK, one_page, 0, stopped,
         "pageconv: in.pag: cannot write in.kdk: No such device or address\n"},
    };
    bool devices_made = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        write_file(path("in.pag"), c.pages);
        write_file(path("next.pag"), one_page);
        std::string node = path("in.kdk");
        int held = -1;  // the FIFO's reader or the socket
        if (c.kind == S_IFCHR) {
            // The numbers of /dev/null, under another name.
            if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                devices_made = false;
                continue;
            }
        } else if (c.kind == S_IFIFO) {
            ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
            // Not inherited: pageconv would be a reader of its own output.
            held = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (c.kind == S_IFDIR) {
            ASSERT_EQ(mkdir(node.c_str(), 0700), 0);
        } else {
            held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(node.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, node.c_str());
            ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        }
        std::string fifo_bytes;
        std::thread reader;
        if (c.kind == S_IFIFO) reader = std::thread([&] { fifo_bytes = drain_fifo(held, c.read_limit); });

        RunResult r = run({"in.pag", "next.pag"});

        if (reader.joinable()) reader.join();
        if (c.kind == S_IFSOCK) close(held);
        EXPECT_EQ(r.out, c.out + converted_output(1));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        struct stat info;
        ASSERT_EQ(lstat(node.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, c.kind);
        if (c.kind == S_IFCHR) {
            EXPECT_EQ(info.st_rdev, makedev(1, 3));
        }
        if (c.kind == S_IFIFO) {
            std::string frames = expected_frame_file(sample);
            EXPECT_TRUE(fifo_bytes == frames.substr(0, std::min(c.read_limit, frames.size())))
                << fifo_bytes.size() << " bytes";
        }
        EXPECT_EQ(read_file(path("next.kdk")).size(), 628u);
        EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"in.kdk", "in.pag", "next.kdk", "next.pag"}));
    }
    if (!devices_made) GTEST_SKIP() << "mknod is not allowed here: the device row was left out";
}

// A frame file name that is a link to /dev/fd/3 or /proc/self/fd/3, which
// the shell has made a pipe: the link /proc holds there reads "pipe:[...]",
// which names no file, and the pipe is written where it stands, as `cat >
// in.kdk` writes it. Its reader gets the whole frame file.
TEST_F(PageconvPosixRun, FrameFileNameLinkedToAPipe) {
    const std::string sample = read_file(SAMPLE_PAGE_FILE);
    write_file(path("in.pag"), sample);
    const char* wrapper = std::getenv("PAGECONV_WRAPPER");
    for (const char* link : {"/dev/fd/3", "/proc/self/fd/3"}) {
        SCOPED_TRACE(link);
        std::remove(path("in.kdk").c_str());
        ASSERT_EQ(symlink(link, path("in.kdk").c_str()), 0);
        // Descriptor 3 is the pipe to cat; standard output stays the test's.
        // The wrapper, split into its words, goes in front of pageconv.
        RunOptions options;
        options.directory = dir;
        options.wrapped = false;
        RunResult r = run_program(
            "/bin/sh", {"-c", "{ $1 \"$0\" in.pag 3>&1 1>&4 | cat > got.kdk; } 4>&1", pageconv_program(), wrapper ? wrapper : ""},
            options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, converted_output(300));
        EXPECT_TRUE(read_file(path("got.kdk")) == expected_frame_file(sample)) << read_file(path("got.kdk")).size();
        struct stat info;
        ASSERT_EQ(lstat(path("in.kdk").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"got.kdk", "in.kdk", "in.pag"}));
    }
}

// What goes to a FIFO is staged in $TMPDIR: the frame file, larger than a
// pipe holds, waits there for its reader.
TEST_F(PageconvPosixRun, FrameFileForAFifoIsStagedInTmpdir) {
    if (std::getenv("PAGECONV_WRAPPER")) GTEST_SKIP() << "the wrapper's own files would be looked at";
    const std::string sample = read_file(SAMPLE_PAGE_FILE);
    write_file(path("in.pag"), sample);
    ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(path("in.kdk").c_str(), 0600), 0);
    int reader = open(path("in.kdk").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunOptions options;
    options.directory = dir;
    options.environment = {"TMPDIR=" + path("tmp")};
    RunningProgram running = start_program(pageconv_program(), {"in.pag"}, options);
    bool staged_there = false;
    for (int i = 0; i < 20000 && !staged_there && kill(running.pid, 0) == 0; ++i) {
        staged_there = has_file_open_in(running.pid, path("tmp"));
        usleep(500);
    }
    std::string frames = drain_fifo(reader, SIZE_MAX);
    RunResult r = finish_program(&running);
    EXPECT_TRUE(staged_there) << "no file open in $TMPDIR";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, converted_output(300));
    EXPECT_TRUE(frames == expected_frame_file(sample)) << frames.size() << " bytes";
    EXPECT_EQ(list_directory(path("tmp")), std::vector<std::string>{});
}

// When the temporary file that stages a FIFO's frame file fails, the message
// says so and where, so that it is not taken for the FIFO's fault; the
// FIFO's reader gets nothing.
TEST_F(PageconvPosixRun, TemporaryFileFailureNamesTmpdir) {
    if (std::getenv("PAGECONV_WRAPPER")) GTEST_SKIP() << "the wrapper may keep files of its own in $TMPDIR, as valgrind does";
    const std::string one_page = page_file(1, {blank_page()});
    struct Case {
        const char* what;
        std::string tmpdir;  // relative to the test directory
        std::string shown;
        long size_limit;     // -1: none; above what the console and the message take
        std::string dots;    // of pass 2, before the failure
        std::string reason;
    } cases[] = {
        {"TMPDIR names nothing", "missing", "missing", -1, "", "No such file or directory"},
        {"TMPDIR names a file", "in.pag", "in.pag", -1, "", "Not a directory"},
        {"temporary file over the size limit", "tmp", "tmp", 300, ".", "File too large"},
        {"TMPDIR with a control character", "no\x1bwhere", "no\\ewhere", -1, "", "No such file or directory"},
    };
    ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
    write_file(path("in.pag"), one_page);
    ASSERT_EQ(mkfifo(path("in.kdk").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int reader = open(path("in.kdk").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        RunOptions options;
        options.environment = {"TMPDIR=" + c.tmpdir};
        options.file_size_limit = c.size_limit;
        RunResult r = run({"in.pag"}, options);
        EXPECT_EQ(drain_fifo(reader, SIZE_MAX), "");
        EXPECT_EQ(r.out, START + COUNT + "1\n" + PASS_1 + PASS_2 + c.dots + "error" + DONE);
        EXPECT_EQ(r.err, "pageconv: in.pag: cannot write the temporary file for in.kdk in " + c.shown + ": " +
                             c.reason + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(list_directory(path("tmp")), std::vector<std::string>{});
    }
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"in.kdk", "in.pag", "tmp"}));
}

void ignore_signal(int) {}

// pageconv file … | head -c 20: the reader goes away after 20 bytes, in the
// middle of the files. Every file is still converted, and the lost report is
// the run's one error, as with a full disk. The second file comes through a
// FIFO fed only once the reader has gone, so that its 2 100 pages' dots
// (more than standard output's buffer) meet the closed pipe.
TEST_F(PageconvPosixRun, ReaderOfStandardOutputThatQuitsEarly) {
    // A handler, not SIG_IGN, which pageconv would inherit: our own writes
    // into a FIFO pageconv has stopped reading then fail instead of killing
    // the test, while pageconv starts with the default action.
    auto* previous = std::signal(SIGPIPE, ignore_signal);
    const std::string many_pages = page_file(2100, {std::string(size_t(2100) * 2400, '\0')});
    write_file(path("a.pag"), page_file(1, {blank_page()}));
    ASSERT_EQ(mkfifo(path("b.pag").c_str(), 0600), 0);
    write_file(path("c.pag"), page_file(2, {blank_page(), blank_page()}));
    ASSERT_EQ(mkfifo(path("out").c_str(), 0600), 0);
    std::string head;
    std::thread reader([&] {
        int fd = open(path("out").c_str(), O_RDONLY);
        while (head.size() < 20) {
            char bytes[20];
            ssize_t got = read(fd, bytes, 20 - head.size());
            if (got <= 0) break;
            head.append(bytes, size_t(got));
        }
        close(fd);
        feed_fifo(path("b.pag"), many_pages, many_pages.size());
    });
    RunOptions options;
    options.stdout_path = path("out");
    RunResult r = run({"a.pag", "b.pag", "c.pag"}, options);
    reader.join();
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(head, converted_output(1).substr(0, 20));
    EXPECT_EQ(r.err, "pageconv: write error: Broken pipe\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(path("a.kdk")) == expected_frame_file(page_file(1, {blank_page()})));
    EXPECT_TRUE(read_file(path("b.kdk")) == expected_frame_file(many_pages));
    EXPECT_TRUE(read_file(path("c.kdk")) == expected_frame_file(page_file(2, {blank_page(), blank_page()})));
}

// A name is written to standard error with its control characters escaped,
// never raw: a name that would retitle the window, recolour the text or
// break the line.
TEST_F(PageconvPosixRun, NamesInMessagesAreEscaped) {
    struct Case {
        std::string name, shown, reason;
        bool create;
    } cases[] = {
        {"red\x1b[31m\nline.pag", "red\\e[31m\\nline.pag", "No such file or directory", false},
        {"\x1b]2;title\x07.pag", "\\e]2;title\\a.pag", "at byte 8: page count 0 is not positive", true},
        {"tab\tdel\x7f.pag", "tab\\tdel\\x7f.pag", "No such file or directory", false},
        {"\xe5\xa4\x89.pag", "\xe5\xa4\x89.pag", "No such file or directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.create) write_file(path(c.name), page_file(0, {}));
        RunResult r = run({c.name});
        EXPECT_EQ(r.out, FAILED);
        EXPECT_EQ(r.err, "pageconv: " + c.shown + ": " + c.reason + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
