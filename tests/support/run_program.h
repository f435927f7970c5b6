// Runs a built program in a child process for the end-to-end tests and
// collects its exact output; files and folders for the fixtures.
#ifndef TESTS_SUPPORT_RUN_PROGRAM_H
#define TESTS_SUPPORT_RUN_PROGRAM_H

#include <cstdio>
#include <string>
#include <vector>

#include <sys/types.h>

struct RunOptions {
    std::string directory;        // working directory; empty keeps ours
    long file_size_limit = -1;    // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1 leaves it
    long address_space_limit = -1;  // RLIMIT_AS in bytes; -1 leaves it
    uid_t user = uid_t(-1);       // run as this user, in its own group alone; -1 keeps ours
    bool stderr_on_terminal = false;  // standard error a pseudo-terminal, read into err
    int time_limit_seconds = 120;     // then the child is killed and err says so
    std::string stdout_path;          // standard output to this file instead of out (such as /dev/full)
    bool stdout_closed = false;       // standard output closed, as by >&-
    std::vector<std::string> environment;  // "NAME=value" set in the child, a bare "NAME" unset
    bool wrapped = true;  // false: no PAGECONV_WRAPPER in front (a shell that puts it before the program itself)
};

struct RunResult {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    int status;       // exit status, or 128 + signal
};

// A child started by start_program, to be collected by finish_program.
struct RunningProgram {
    pid_t pid;
    FILE* out;
    FILE* err;
    int terminal;  // the pseudo-terminal's master, -1 when none
    int time_limit_seconds;
    std::string copy_directory;  // holds the copy of the program run as another user; empty when none
};

// Runs program with args, standard input from /dev/null. A command in the environment variable
// PAGECONV_WRAPPER (such as "valgrind --error-exitcode=99") is put in front. A child still
// running after the time limit is killed (status 128 + 9), so a hung program fails its test
// instead of hanging it. Run as another user, a program that user cannot read and run where it
// lies (a checkout under a directory only its owner may enter, as root's home is) is run from a
// copy in a directory of the temporary directory; when that user cannot reach the copy either,
// the child exits 127 without running anything (a wrapper such as qemu would fail in its own
// way) and says so on standard error.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The same in two steps, for a test that acts on the child while it runs.
RunningProgram start_program(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options = {});
RunResult finish_program(RunningProgram* running);

// Whole-file helpers for the fixtures.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> list_directory(const std::string& path);  // sorted names
std::string make_temp_directory();                                  // removed by remove_tree
void remove_tree(const std::string& path);

#endif
