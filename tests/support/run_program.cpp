/*
 * Runs a program as a child process under chosen limits, user, environment and standard streams,
 * and collects its output and exit status. start_program forks and returns at once with a handle
 * that owns the capture files, the terminal's master side and a possible temporary copy of the
 * program. finish_program must then be called once on that handle: it waits, enforces the time
 * limit, reads the output and releases all of these. Output goes to temporary files, so a child
 * that writes a lot does not block on a full pipe; just the terminal has to be drained while the
 * child runs.
 */
#include "run_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: returns the slave's descriptor, the master's in *master.
int open_terminal(int* master) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return -1;
    return open(ptsname(*master), O_RDWR | O_NOCTTY);
}

// Splits at white space alone, with no quoting: "emu -L /lib" gives three words. Null gives none,
// so an unset wrapper variable adds nothing to the command.
std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Takes user's ids: its own group, no supplementary groups. 0 or -1.
int become(uid_t user) { return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0 ? 0 : -1; }

// Whether user may read and run program where it lies: a wrapper such as
// qemu reads it as well.
bool user_reaches(uid_t user, const std::string& program) {
    // A process that gives up its ids cannot take them back, so a child tries the access and
    // reports it by exit status. A failed fork counts as not reachable.
    pid_t child = fork();
    if (child == 0) _exit(become(user) == 0 && access(program.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

RunningProgram start_program(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options) {
    std::string copy_directory;
    std::string runnable = program;
    // uid_t(-1) stands for keeping the caller's user.
    if (options.user != uid_t(-1) && !user_reaches(options.user, program)) {
        copy_directory = make_temp_directory();
        runnable = copy_directory + "/" + std::filesystem::path(program).filename().string();
        std::error_code failed;
        std::filesystem::copy_file(program, runnable, failed);
        // mkdtemp makes the directory with mode 0700, which would shut the other user out of the
        // copy.
        chmod(copy_directory.c_str(), 0755);
        chmod(runnable.c_str(), 0755);
    }
    const std::string unreachable = "cannot run " + runnable + " as user " + std::to_string(options.user) +
                                    ": it cannot read and execute it there\n";
    std::vector<std::string> command = split_words(options.wrapped ? std::getenv("PAGECONV_WRAPPER") : nullptr);
    command.push_back(runnable);
    command.insert(command.end(), args.begin(), args.end());
    // argv points into the strings of command, so command must not change from here until the
    // exec.
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    RunningProgram running{-1, std::tmpfile(), std::tmpfile(), -1, options.time_limit_seconds, copy_directory};
    int slave = options.stderr_on_terminal ? open_terminal(&running.terminal) : -1;
    running.pid = fork();
    if (running.pid == 0) {
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(fileno(running.out), 1);
        if (!options.stdout_path.empty()) {
            // Opened without O_CREAT, so the path must already exist. This comes before the chdir
            // and the change of user: a relative path is taken from the caller's directory, with
            // the caller's rights.
            int fd = open(options.stdout_path.c_str(), O_WRONLY);
            if (fd < 0) _exit(126);
            dup2(fd, 1);
        }
        if (options.stdout_closed) close(1);
        dup2(options.stderr_on_terminal ? slave : fileno(running.err), 2);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        for (const std::string& entry : options.environment) {
            size_t equals = entry.find('=');
            // An entry without "=" removes that variable. The first "=" splits the rest, so
            // "A=b=c" sets A to "b=c".
            int set = equals == std::string::npos
                          ? unsetenv(entry.c_str())
                          : setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
            if (set != 0) _exit(126);
        }
        if (options.file_size_limit >= 0) {
            // An ignored signal stays ignored across exec, so a write past the limit fails with
            // EFBIG instead of killing the program.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit >= 0) {
            rlimit limit{rlim_t(options.address_space_limit), rlim_t(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        // Comes after the opens, the chdir and the limits, so that those are done with the
        // caller's rights.
        if (options.user != uid_t(-1) && become(options.user) != 0) _exit(126);
        // Descriptor 2 is already redirected, so this message ends up in the captured error text.
        if (options.user != uid_t(-1) && access(runnable.c_str(), R_OK | X_OK) != 0) {
            ssize_t ignored = write(2, unreachable.data(), unreachable.size());
            (void)ignored;
            _exit(127);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Only the child holds the slave now, so the terminal reads end when it exits.
    if (slave >= 0) close(slave);
    return running;
}

RunResult finish_program(RunningProgram* running) {
    // The time limit counts from this call, not from the fork.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(running->time_limit_seconds);
    bool timed_out = false;
    // Kills at most once, and keeps returning true from then on. The child has not been reaped at
    // this point, so its pid cannot have passed to another process.
    auto out_of_time = [&] {
        if (!timed_out && std::chrono::steady_clock::now() > deadline) {
            kill(running->pid, SIGKILL);
            timed_out = true;
        }
        return timed_out;
    };
    std::string terminal_text;
    if (running->terminal >= 0) {
        for (;;) {
            pollfd ready{running->terminal, POLLIN, 0};
            // Waking every 100 ms lets the deadline be checked even while the child prints
            // nothing.
            int n = poll(&ready, 1, 100);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                char chunk[4096];
                ssize_t got = read(running->terminal, chunk, sizeof chunk);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;  // a master reads EIO once every slave is closed
                terminal_text.append(chunk, size_t(got));
            }
            if (out_of_time()) break;
        }
        close(running->terminal);
    }
    int wait_status = 0;
    for (;;) {
        // Polls until the deadline has passed. After the kill it can block, as the child is sure
        // to end.
        pid_t done = waitpid(running->pid, &wait_status, out_of_time() ? 0 : WNOHANG);
        if (done == running->pid || (done < 0 && errno != EINTR)) break;
        if (done == 0) usleep(5000);
    }
    auto slurp = [](FILE* f) {
        std::string text;
        // The child wrote through the same open file and so moved the shared offset; without the
        // rewind, reading would start at the end.
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(char(c));
        std::fclose(f);
        return text;
    };
    // Death by a signal is reported as a shell does it: SIGKILL, 9, gives 137.
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    std::string out_text = slurp(running->out);
    std::string err_text = running->terminal >= 0 ? terminal_text : slurp(running->err);
    // slurp closes the file it reads, so the unused error file has to be closed here.
    if (running->terminal >= 0) std::fclose(running->err);
    if (timed_out) err_text += "\n[killed after " + std::to_string(running->time_limit_seconds) + " s]\n";
    // Has to wait until the child is gone, since it may be running from this copy.
    if (!running->copy_directory.empty()) remove_tree(running->copy_directory);
    return RunResult{out_text, err_text, status};
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    RunningProgram running = start_program(program, args, options);
    return finish_program(&running);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held before.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

// Sorted because directory_iterator gives no fixed order. The names come without their directory,
// and a path that cannot be opened throws.
std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string make_temp_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "run-program-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// A path that does not exist is no error here.
void remove_tree(const std::string& path) { std::filesystem::remove_all(path); }
