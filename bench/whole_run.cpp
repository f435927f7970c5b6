// Whole runs: pageconv on the sample, on a 5100-page file made from it and
// on a 100 000-page one (made for the run and removed after it), each against
// a copy of the same bytes (reading the input, writing a file as large as
// pageconv's output) run the same way: as a process of its own, timed from
// spawn to exit, in alternating order. The copy runs with a 128 KiB buffer
// (cp's) and a 1 MiB one; the faster median is the floor. flipbook info and
// verify run on the same files, and info's start-up on the sample against
// flipbook as it was before it read video. Reports every program's peak resident memory
// against its budget, and, to show what page faults still cost, pageconv
// once more with glibc's whole heap on transparent huge pages
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), which no target counts.
//
//   whole_run [rounds]      the benchmark (default 15 rounds; the largest
//                           file gets a third of them, at least 3)
//   whole_run --copy IN OUT BYTES BUFFER
//                           the copy: reads IN once through a BUFFER-byte
//                           buffer and writes BYTES bytes to OUT
//   whole_run --page-file OUT PAGES
//                           writes the page file of PAGES pages the run
//                           makes, for the page's benchmark to convert
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_data.h"
#include "formats/page_file.h"

extern char** environ;

namespace {

constexpr size_t COPY_BUFFERS[] = {128 << 10, 1 << 20};
constexpr int32_t DEFAULT_ROUNDS = 15;
// pageconv may hold its input and this much more.
constexpr int64_t PAGECONV_ALLOWANCE = int64_t(16) << 20;
// flipbook reads its files as streams: its memory must not grow with them.
constexpr int64_t FLIPBOOK_BUDGET = int64_t(64) << 20;
// flipbook verify renders every page as pageconv does and draws every record.
constexpr double VERIFY_TARGET = 1.5;
// flipbook info on the sample, a start-up above all, against the build before
// flipbook read video: as long at most this many times, in this much memory.
constexpr double STARTUP_TARGET = 1.3;
constexpr int64_t STARTUP_BUDGET = int64_t(16) << 20;
// Each start-up is a few milliseconds: this many runs a round.
constexpr int32_t STARTUP_RUNS = 20;

// The files, and how long pageconv may take on each against the copy.
struct Case {
    const char* name;
    int32_t pages;  // 0: the sample as it is
    double time_target;
    bool fewer_rounds;
};

constexpr Case CASES[] = {
    {"sample", 0, 1.6, false},
    {"long", 5100, 4.0, false},
    {"huge", 100000, 6.0, true},
};

bool write_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, bytes, size);
        if (done < 0) return false;
        bytes += done;
        size -= size_t(done);
    }
    return true;
}

// Reads the input once, a buffer at a time, and writes what it read, the
// last buffer again and again when the output is the larger, until `size`
// bytes are out.
int copy_bytes(const char* in_path, const char* out_path, int64_t size, size_t buffer_size) {
    int in = open(in_path, O_RDONLY);
    int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    auto* buffer = static_cast<uint8_t*>(std::malloc(buffer_size));
    bool ok = in >= 0 && out >= 0 && buffer != nullptr && buffer_size > 0;
    bool input_left = true;
    size_t filled = 0;
    while (ok && size > 0) {
        if (input_left) {
            ssize_t got = read(in, buffer, buffer_size);
            ok = got >= 0;
            input_left = got > 0;
            if (got > 0) filled = size_t(got);
        }
        if (!ok || filled == 0) break;
        size_t part = size_t(std::min<int64_t>(size, int64_t(filled)));
        ok = write_all(out, buffer, part);
        size -= int64_t(part);
    }
    std::free(buffer);
    if (in >= 0) close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    return ok && size == 0 ? 0 : 1;
}

struct Run {
    double seconds;
    double cpu_seconds;  // user + system
    long max_rss_kib;
    bool ok;
};

constexpr char HUGE_PAGES_SETTING[] = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";

struct Command {
    std::vector<std::string> argv;
    bool huge_pages;  // with HUGE_PAGES_SETTING in the environment
};

// Spawns the command with its standard output on /dev/null and waits for it.
Run run_process(const Command& command) {
    const std::vector<std::string>& argv = command.argv;
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!command.huge_pages || std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) env.push_back(*e);
    if (command.huge_pages) env.push_back(const_cast<char*>(HUGE_PAGES_SETTING));
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    Run run{0, 0, 0, false};
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
        int status = 0;
        struct rusage usage;
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
            run.max_rss_kib = usage.ru_maxrss;
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int64_t file_size(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : -1;
}

struct Result {
    const Case* what;
    int32_t pages;
    int64_t in_bytes, out_bytes;
    double pageconv_ms, pageconv_cpu_ms;
    double copy_ms[std::size(COPY_BUFFERS)];
    long pageconv_rss_kib;
    double huge_pages_ms;
    long huge_pages_rss_kib;
    double info_ms, verify_ms;
    long info_rss_kib, verify_rss_kib;
};

// The commands of one case, run round-robin.
enum : size_t { PAGECONV, COPY_SMALL, COPY_LARGE, PAGECONV_HUGE_PAGES, INFO, VERIFY, COMMAND_COUNT };

bool make_input(const Case& c, const bench::Bytes& decoded, const std::string& input) {
    if (c.pages == 0) return bench::write_file(input.c_str(), bench::page_file_bytes(decoded));
    return bench::write_ping_pong_page_file(input.c_str(), decoded, c.pages);
}

bool measure(const char* self, const Case& c, const bench::Bytes& decoded, int32_t rounds, Result* result) {
    std::string dir = WHOLE_RUN_DIR;
    std::string input = dir + "/" + c.name + ".pag";
    char* frame_path = formats::frame_file_path(input.c_str());
    std::string output = frame_path;
    std::free(frame_path);
    std::string copy = dir + "/" + c.name + ".copy";
    if (!make_input(c, decoded, input)) {
        std::fprintf(stderr, "cannot write %s\n", input.c_str());
        return false;
    }
    if (!run_process({{PAGECONV_PATH, input}, false}).ok) {
        std::fprintf(stderr, "pageconv failed on %s\n", input.c_str());
        return false;
    }
    int64_t out_bytes = file_size(output);
    std::vector<Command> commands(COMMAND_COUNT);
    commands[PAGECONV] = {{PAGECONV_PATH, input}, false};
    commands[COPY_SMALL] = {{self, "--copy", input, copy, std::to_string(out_bytes), std::to_string(COPY_BUFFERS[0])}, false};
    commands[COPY_LARGE] = {{self, "--copy", input, copy, std::to_string(out_bytes), std::to_string(COPY_BUFFERS[1])}, false};
    commands[PAGECONV_HUGE_PAGES] = {{PAGECONV_PATH, input}, true};
    commands[INFO] = {{FLIPBOOK_PATH, "info", input, output}, false};
    commands[VERIFY] = {{FLIPBOOK_PATH, "verify", input, output}, false};
    std::vector<std::vector<double>> times(COMMAND_COUNT);
    std::vector<double> convert_cpu;
    std::vector<long> rss(COMMAND_COUNT, 0);
    // One untimed round first, so that every command starts from a warm
    // cache; then each round starts with the next command in turn.
    for (int32_t round = -1; round < rounds; ++round) {
        for (size_t k = 0; k < COMMAND_COUNT; ++k) {
            size_t which = (size_t(round + 1) + k) % COMMAND_COUNT;
            Run run = run_process(commands[which]);
            if (!run.ok) {
                std::fprintf(stderr, "a run on %s failed: %s\n", input.c_str(), commands[which].argv[0].c_str());
                return false;
            }
            if (round < 0) continue;
            times[which].push_back(run.seconds);
            rss[which] = std::max(rss[which], run.max_rss_kib);
            if (which == PAGECONV) convert_cpu.push_back(run.cpu_seconds);
        }
    }
    *result = Result{&c,
                     0,
                     file_size(input),
                     out_bytes,
                     median(times[PAGECONV]) * 1e3,
                     median(convert_cpu) * 1e3,
                     {median(times[COPY_SMALL]) * 1e3, median(times[COPY_LARGE]) * 1e3},
                     rss[PAGECONV],
                     median(times[PAGECONV_HUGE_PAGES]) * 1e3,
                     rss[PAGECONV_HUGE_PAGES],
                     median(times[INFO]) * 1e3,
                     median(times[VERIFY]) * 1e3,
                     rss[INFO],
                     rss[VERIFY]};
    result->pages = int32_t((result->in_bytes - formats::PAGE_FILE_HEADER_SIZE) / formats::PAGE_BYTES);
    unlink(copy.c_str());
    // The large files are made for the run alone.
    if (c.pages > 0) {
        unlink(input.c_str());
        unlink(output.c_str());
    }
    return true;
}

const char* verdict(bool met, int32_t* missed) {
    *missed += !met;
    return met ? "met" : "MISSED";
}

// flipbook info of the sample, this build's and the one before video's, in
// turn: median wall time and peak memory of each.
struct Startup {
    double ms[2];
    long rss_kib[2];
};

bool measure_startup(int32_t rounds, Startup* startup) {
    const Command commands[2] = {{{FLIPBOOK_PATH, "info", SAMPLE_PAGE_FILE}, false},
                                 {{BEFORE_VIDEO_FLIPBOOK_PATH, "info", SAMPLE_PAGE_FILE}, false}};
    std::vector<double> times[2];
    *startup = Startup{};
    for (int32_t run = -STARTUP_RUNS; run < rounds * STARTUP_RUNS; ++run) {
        for (size_t k = 0; k < 2; ++k) {
            size_t which = (size_t(run + STARTUP_RUNS) + k) % 2;
            Run done = run_process(commands[which]);
            if (!done.ok) {
                std::fprintf(stderr, "%s info failed\n", commands[which].argv[0].c_str());
                return false;
            }
            if (run < 0) continue;
            times[which].push_back(done.seconds);
            startup->rss_kib[which] = std::max(startup->rss_kib[which], done.max_rss_kib);
        }
    }
    for (size_t k = 0; k < 2; ++k) startup->ms[k] = median(times[k]) * 1e3;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--copy") == 0)
        return copy_bytes(argv[2], argv[3], std::atoll(argv[4]), size_t(std::atoll(argv[5])));
    bench::Bytes decoded = bench::load_decoded_pages(SAMPLE_PAGE_FILE);
    if (decoded.empty()) {
        std::fprintf(stderr, "cannot read the sample %s\n", SAMPLE_PAGE_FILE);
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--page-file") == 0)
        return bench::write_ping_pong_page_file(argv[2], decoded, std::atoi(argv[3])) ? 0 : 1;
    int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : DEFAULT_ROUNDS;
    mkdir(WHOLE_RUN_DIR, 0777);
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = '\0';

    Result results[std::size(CASES)];
    for (size_t i = 0; i < std::size(CASES); ++i) {
        int32_t case_rounds = CASES[i].fewer_rounds ? std::max(3, rounds / 3) : rounds;
        if (!measure(self, CASES[i], decoded, case_rounds, &results[i])) return 1;
    }
    Startup startup;
    if (!measure_startup(rounds, &startup)) return 1;

    int32_t missed = 0;
    std::printf("whole conversions, median of %d rounds (the largest file %d), wall clock from spawn to exit\n",
                rounds, std::max(3, rounds / 3));
    std::printf("%-8s %6s %10s %10s %12s %10s %10s %10s %7s %7s\n", "input", "pages", "in bytes", "out bytes",
                "pageconv ms", "(cpu ms)", "copy128K", "copy1M", "ratio", "target");
    for (const Result& r : results) {
        double ratio = r.pageconv_ms / std::min(r.copy_ms[0], r.copy_ms[1]);
        std::printf("%-8s %6d %10lld %10lld %12.2f %10.2f %10.2f %10.2f %7.2f  <=%.1f %s\n", r.what->name, r.pages,
                    static_cast<long long>(r.in_bytes), static_cast<long long>(r.out_bytes), r.pageconv_ms,
                    r.pageconv_cpu_ms, r.copy_ms[0], r.copy_ms[1], ratio, r.what->time_target,
                    verdict(ratio <= r.what->time_target, &missed));
    }
    std::printf("\npeak resident memory (largest of all runs), budget: pageconv its input + 16 MiB, flipbook 64 MiB\n");
    std::printf("%-8s %14s %14s %14s %14s\n", "input", "pageconv KiB", "budget KiB", "info KiB", "verify KiB");
    for (const Result& r : results) {
        long budget = long((r.in_bytes + PAGECONV_ALLOWANCE) / 1024);
        long flipbook_budget = long(FLIPBOOK_BUDGET / 1024);
        std::printf("%-8s %14ld %14ld %14ld %14ld  pageconv %s, info %s, verify %s\n", r.what->name,
                    r.pageconv_rss_kib, budget, r.info_rss_kib, r.verify_rss_kib,
                    verdict(r.pageconv_rss_kib <= budget, &missed), verdict(r.info_rss_kib <= flipbook_budget, &missed),
                    verdict(r.verify_rss_kib <= flipbook_budget, &missed));
    }
    std::printf("\nflipbook on the same files, median ms\n");
    std::printf("%-8s %10s %10s %16s %7s\n", "input", "info", "verify", "verify/pageconv", "target");
    for (const Result& r : results) {
        double ratio = r.verify_ms / r.pageconv_ms;
        std::printf("%-8s %10.2f %10.2f %16.2f  <=%.1f %s\n", r.what->name, r.info_ms, r.verify_ms, ratio,
                    VERIFY_TARGET, verdict(ratio <= VERIFY_TARGET, &missed));
    }
    std::printf("\nflipbook info of the sample, start-up, median of %d runs, against the build before video (%s)\n",
                rounds * STARTUP_RUNS, BEFORE_VIDEO_COMMIT);
    double startup_ratio = startup.ms[0] / startup.ms[1];
    long startup_budget = long(STARTUP_BUDGET / 1024);
    std::printf("%10s %10s %7s %7s %10s %10s %10s\n", "this ms", "before ms", "ratio", "target", "this KiB",
                "before KiB", "budget KiB");
    std::printf("%10.2f %10.2f %7.2f  <=%.1f %10ld %10ld %10ld  time %s, memory %s\n", startup.ms[0], startup.ms[1],
                startup_ratio, STARTUP_TARGET, startup.rss_kib[0], startup.rss_kib[1], startup_budget,
                verdict(startup_ratio <= STARTUP_TARGET, &missed),
                verdict(startup.rss_kib[0] <= startup_budget, &missed));
    std::printf("\nnot a target: pageconv with glibc's whole heap on huge pages (%s)\n", HUGE_PAGES_SETTING);
    for (const Result& r : results)
        std::printf("%-8s %8.2f ms, %7.2f x the copy, peak %ld KiB\n", r.what->name, r.huge_pages_ms,
                    r.huge_pages_ms / std::min(r.copy_ms[0], r.copy_ms[1]), r.huge_pages_rss_kib);
    std::printf("%d target(s) missed\n", missed);
    return 0;
}
