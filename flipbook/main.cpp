#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_support.h"
#include "commands.h"
#include "fileio/command_line.h"
#include "fileio/printable.h"
#include "fileio/standard_output.h"

namespace {

using flipbook::CommandEntry;
using flipbook::RunCommand;

RunCommand declare_help(CLI::App* command);

// What a window of flipbook's own (a double-click, a file dropped on it in
// Explorer) says before it closes: flipbook is used from a command line.
constexpr char FROM_EXPLORER[] =
    "\nflipbook runs in a Command Prompt or PowerShell window: open one and type flipbook help for its commands,\n"
    "or flipbook play FILE to play a page file or a frame file.\nPress a key to close this window.\n";

// Every command flipbook has, in the order --help lists them: the one place
// that names them.
constexpr CommandEntry COMMANDS[] = {
    {"info", flipbook::declare_info},     {"export", flipbook::declare_export}, {"import", flipbook::declare_import},
    {"play", flipbook::declare_play},     {"verify", flipbook::declare_verify}, {"help", declare_help},
};
constexpr size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

// The way to flipbook's help, or to a command's.
std::string help_hint(const CLI::App* command = nullptr) {
    return "Run 'flipbook " + (command ? command->get_name() + " " : std::string()) + "--help'";
}

// Text made for the terminal (help, the version) written to stream line by
// line, each line's control characters escaped like a name's, in case an
// argument found its way into it.
void print_text(FILE* stream, const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        bool whole_line = end != std::string::npos;
        if (!whole_line) end = text.size();
        fileio::print_escaped(stream, text.substr(start, end - start).c_str());
        if (whole_line) std::fputc('\n', stream);
        start = end + 1;
    }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// How many single-byte insertions, deletions and substitutions make a into
// b, letters compared without regard to case.
size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            size_t substitution = ascii_lower(a[i - 1]) != ascii_lower(b[j - 1]) ? 1 : 0;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool is_command(std::string_view word) {
    return std::any_of(std::begin(COMMANDS), std::end(COMMANDS),
                       [word](const CommandEntry& command) { return word == command.name; });
}

// A word that names no command, reported with the command nearest to it.
int32_t report_unknown_command(const char* word) {
    const char* nearest = COMMANDS[0].name;
    for (const CommandEntry& command : COMMANDS)
        if (edit_distance(word, command.name) < edit_distance(word, nearest)) nearest = command.name;
    return flipbook::report(flipbook::EXIT_USAGE, word, "no such command; did you mean '%s'? %s for the commands",
                            nearest, help_hint().c_str());
}

// The first word that is not an option is the command: its index in argv,
// or argc when there is none.
int command_word(int argc, char** argv) {
    int i = 1;
    while (i < argc && (argv[i][0] == '\0' || argv[i][0] == '-')) ++i;
    return i;
}

int32_t check_command_word(int argc, char** argv) {
    int i = command_word(argc, argv);
    return i == argc || is_command(argv[i]) ? flipbook::EXIT_OK : report_unknown_command(argv[i]);
}

// An unknown option is named with the command's option nearest to it when
// at most this many edits apart; further off, the nearest is no likely
// meaning.
constexpr size_t NEAREST_OPTION_EDITS = 2;

// "; did you mean '--fps'?" for the first argument that command did not
// take (--fp), when it is an option near one of command's; else empty.
std::string option_suggestion(const CLI::App& command) {
    std::vector<std::string> left = command.remaining();
    auto unknown = std::find_if(left.begin(), left.end(), [](const std::string& word) { return word[0] == '-'; });
    if (unknown == left.end()) return std::string();
    std::string word = unknown->substr(0, unknown->find('='));
    std::string nearest;
    size_t distance = NEAREST_OPTION_EDITS + 1;
    for (const CLI::Option* option : command.get_options()) {
        std::vector<std::string> names;
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        for (const std::string& name : names)
            if (edit_distance(word, name) < distance) {
                distance = edit_distance(word, name);
                nearest = name;
            }
    }
    return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

// flipbook help [COMMAND]: what --help prints, of flipbook or of the command.
RunCommand declare_help(CLI::App* command) {
    auto topic = std::make_shared<std::string>();
    command->description("Show flipbook's help, or a command's");
    command->add_option("COMMAND", *topic, "the command to describe");
    return [command, topic] {
        const CLI::App* app = command->get_parent();
        if (topic->empty()) {
            // app->help() would describe the command chosen: this one.
            print_text(stdout, app->get_formatter()->make_help(app, app->get_name(), CLI::AppFormatMode::Normal));
            return flipbook::EXIT_OK;
        }
        if (!is_command(*topic)) return report_unknown_command(topic->c_str());
        print_text(stdout, app->get_subcommand(*topic)->help(app->get_name()));
        return flipbook::EXIT_OK;
    };
}

int32_t run(int argc, char** argv) {
    if (check_command_word(argc, argv) != flipbook::EXIT_OK) return flipbook::EXIT_USAGE;
    CLI::App app{"See, make and check page files and frame files.", "flipbook"};
    // Options begin with - on every system: CLI11 would take a Windows
    // build's /name for an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "flipbook " FLIPBOOK_VERSION);
    app.require_subcommand(1);
    char footer[96];
    std::snprintf(footer, sizeof footer, "Exit status: %d success, %d a file failed, %d a usage error.\n",
                  flipbook::EXIT_OK, flipbook::EXIT_FILE_FAILED, flipbook::EXIT_USAGE);
    app.footer(footer);
    CLI::App* subcommands[COMMAND_COUNT];
    RunCommand runs[COMMAND_COUNT];
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        subcommands[i] = app.add_subcommand(COMMANDS[i].name);
        runs[i] = COMMANDS[i].declare(subcommands[i]);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 gives every parse error its own code, where flipbook promises
        // 2 for all of them; its messages quote the arguments, escaped here.
        // The way to help is the command's own, once there is one.
        if (error.get_exit_code() != 0) {
            int word = command_word(argc, argv);
            const CLI::App* command = word < argc ? app.get_subcommand(argv[word]) : nullptr;
            std::string message = error.what();
            if (command && dynamic_cast<const CLI::ExtrasError*>(&error)) message += option_suggestion(*command);
            std::fputs("flipbook: ", stderr);
            fileio::print_escaped(stderr, message.c_str());
            std::fprintf(stderr, "\n%s for more information.\n", help_hint(command).c_str());
            return flipbook::EXIT_USAGE;
        }
        // Help and version go out through stdio like every other report, so
        // that a failed write is reported with its reason.
        std::ostringstream out;
        app.exit(error, out);
        print_text(stdout, out.str());
        fileio::flush_standard_output();
        return flipbook::EXIT_OK;
    }
    for (size_t i = 0; i < COMMAND_COUNT; ++i)
        if (*subcommands[i]) return runs[i]();
    return flipbook::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    fileio::open_standard_descriptors();
    fileio::use_utf8_console();
    int32_t status = flipbook::EXIT_FILE_FAILED;
    try {
        fileio::CommandLine line = fileio::utf8_command_line(argc, argv);
        fileio::expand_wildcards(&line);
        status = run(line.argc(), line.argv.data());
    } catch (const std::bad_alloc&) {
        status = flipbook::report(flipbook::EXIT_FILE_FAILED, nullptr, "out of memory");
    }
    fileio::hold_own_console(FROM_EXPLORER);
    // What a command prints is its result: a report that did not arrive is
    // a failure.
    if (fileio::close_standard_output("flipbook") != 0) status = flipbook::EXIT_FILE_FAILED;
    return status;
}
