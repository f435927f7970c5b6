// flipbook's commands. Each declares its own options on the subcommand main
// gives it, filling one settings record of its own, and returns how to run
// that record once the command line is parsed.
#ifndef FLIPBOOK_COMMANDS_H
#define FLIPBOOK_COMMANDS_H

#include <cstdint>
#include <functional>

#include <CLI/CLI.hpp>

namespace flipbook {

// Runs the command with the settings the line gave; an exit status.
using RunCommand = std::function<int32_t()>;

struct CommandEntry {
    const char* name;
    RunCommand (*declare)(CLI::App* command);
};

RunCommand declare_info(CLI::App* command);
RunCommand declare_export(CLI::App* command);
RunCommand declare_import(CLI::App* command);
RunCommand declare_play(CLI::App* command);
RunCommand declare_verify(CLI::App* command);

}  // namespace flipbook

#endif
