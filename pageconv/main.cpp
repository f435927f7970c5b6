// pageconv's driver: every page file named on the command line becomes a
// frame file beside it, by the conversion library, each between MSG_START
// and MSG_DONE.
#include <cstdint>
#include <cstdio>

#include "conversion/conversion.h"
#include "fileio/command_line.h"
#include "fileio/standard_output.h"

namespace {

// What a window of pageconv's own (a double-click, files dropped on it in
// Explorer) says before it closes, in ASCII, which reads alike on every
// code page.
constexpr char FROM_EXPLORER[] =
    "\npageconv converts the page files dropped on it, or named after it in a Command Prompt window\n"
    "(pageconv scene.pag), into frame files beside them.\nPress a key to close this window.\n";

// Converts argv[1 …] in order. Returns the exit status: 0 when every
// argument was converted (or none was given), 1 when any failed.
int32_t run_pageconv(int argc, char** argv) {
    int32_t status = 0;
    for (int i = 1; i < argc; ++i) {
        fileio::print_message(stdout, conversion::MSG_START, fileio::TextCode::SHIFT_JIS);
        if (conversion::convert_file(argv[i]) != 0) status = 1;
        fileio::print_message(stdout, conversion::MSG_DONE, fileio::TextCode::SHIFT_JIS);
        fileio::flush_standard_output();
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    fileio::open_standard_descriptors();
    // The frame files are the job, the console messages only its report: a
    // reader that goes away (pageconv big.pag | head) must not end the run.
    // Writing to it fails with EPIPE instead, reported at the end.
    fileio::ignore_broken_pipe();
    fileio::CommandLine line = fileio::utf8_command_line(argc, argv);
    fileio::expand_wildcards(&line);
    int32_t status = run_pageconv(line.argc(), line.argv.data());
    fileio::hold_own_console(FROM_EXPLORER);
    // The console messages are the program's report: conversions already
    // done stay done, but a report that did not arrive fails the run.
    if (fileio::close_standard_output("pageconv") != 0) status = 1;
    return status;
}
