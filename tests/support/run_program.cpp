#include "run_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: returns the slave's descriptor, the master's in *master.
int open_terminal(int* master) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return -1;
    return open(ptsname(*master), O_RDWR | O_NOCTTY);
}

std::string read_all(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0)
            text.append(chunk, size_t(got));
        else if (!(got < 0 && errno == EINTR))
            return text;  // a master reads EIO once every slave is closed
    }
}

std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> command = split_words(std::getenv("PAGECONV_WRAPPER"));
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    int master = -1;
    int slave = options.stderr_on_terminal ? open_terminal(&master) : -1;
    pid_t child = fork();
    if (child == 0) {
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(fileno(out), 1);
        dup2(options.stderr_on_terminal ? slave : fileno(err), 2);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        if (options.file_size_limit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit >= 0) {
            rlimit limit{rlim_t(options.address_space_limit), rlim_t(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.user != uid_t(-1) && (setgid(options.user) != 0 || setuid(options.user) != 0)) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    std::string terminal_text;
    if (options.stderr_on_terminal) {
        // Only the child holds the slave now, so the read ends when it exits.
        close(slave);
        terminal_text = read_all(master);
        close(master);
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    auto slurp = [](FILE* f) {
        std::string text;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(char(c));
        std::fclose(f);
        return text;
    };
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    std::string out_text = slurp(out);
    std::string err_text = slurp(err);
    return RunResult{out_text, options.stderr_on_terminal ? terminal_text : err_text, status};
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string make_temp_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "run-program-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void remove_tree(const std::string& path) { std::filesystem::remove_all(path); }
