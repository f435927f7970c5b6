#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_support.h"
#include "commands.h"
#include "fileio/standard_output.h"

namespace {

using flipbook::CommandEntry;

// In the order --help lists them.
constexpr CommandEntry COMMANDS[] = {
    {"info", flipbook::declare_info},     {"export", flipbook::declare_export}, {"import", flipbook::declare_import},
    {"play", flipbook::declare_play},     {"verify", flipbook::declare_verify},
};
constexpr size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

std::string failure_message(const CLI::App*, const CLI::Error& error) {
    return std::string("flipbook: ") + error.what() + "\nRun 'flipbook --help' for more information.\n";
}

// How many single-byte insertions, deletions and substitutions make a into b.
size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The first word that is not an option is the command; one flipbook does
// not have is named with the nearest one it has.
int32_t check_command_word(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        const char* nearest = COMMANDS[0].name;
        for (const CommandEntry& command : COMMANDS) {
            if (word == command.name) return flipbook::EXIT_OK;
            if (edit_distance(word, command.name) < edit_distance(word, nearest)) nearest = command.name;
        }
        return flipbook::report(flipbook::EXIT_USAGE, argv[i],
                                "no such command; did you mean '%s'? Run 'flipbook --help' for the commands", nearest);
    }
    return flipbook::EXIT_OK;
}

int32_t run(int argc, char** argv) {
    if (check_command_word(argc, argv) != flipbook::EXIT_OK) return flipbook::EXIT_USAGE;
    CLI::App app{"See, make and check page files and frame files.", "flipbook"};
    app.set_version_flag("--version", "flipbook " FLIPBOOK_VERSION);
    app.require_subcommand(1);
    app.failure_message(failure_message);
    app.footer("Exit status: 0 success, 1 a file failed, 2 a usage error.\n");
    CLI::App* subcommands[COMMAND_COUNT];
    flipbook::RunCommand runs[COMMAND_COUNT];
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        subcommands[i] = app.add_subcommand(COMMANDS[i].name);
        runs[i] = COMMANDS[i].declare(subcommands[i]);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version exit 0; CLI11 gives every other parse error its own
        // code, where flipbook promises 2 for all of them. Help and version go
        // out through stdio like every other report, so that a failed write
        // is reported with its reason.
        std::ostringstream out;
        int code = app.exit(error, out);
        std::fputs(out.str().c_str(), stdout);
        fileio::flush_standard_output();
        return code == 0 ? flipbook::EXIT_OK : flipbook::EXIT_USAGE;
    }
    for (size_t i = 0; i < COMMAND_COUNT; ++i)
        if (*subcommands[i]) return runs[i]();
    return flipbook::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    fileio::open_standard_descriptors();
    int32_t status = flipbook::EXIT_FILE_FAILED;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        status = flipbook::report(flipbook::EXIT_FILE_FAILED, nullptr, "out of memory");
    }
    // What a command prints is its result: a report that did not arrive is
    // a failure.
    if (fileio::close_standard_output("flipbook") != 0) status = flipbook::EXIT_FILE_FAILED;
    return status;
}
