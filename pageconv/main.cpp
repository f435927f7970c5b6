#include "fileio/command_line.h"
#include "fileio/standard_output.h"
#include "pipeline.h"

int main(int argc, char** argv) {
    fileio::open_standard_descriptors();
    // The frame files are the job, the console messages only its report: a
    // reader that goes away (pageconv big.pag | head) must not end the run.
    // Writing to it fails with EPIPE instead, reported at the end.
    fileio::ignore_broken_pipe();
    fileio::CommandLine line = fileio::utf8_command_line(argc, argv);
    int32_t status = pageconv::run_pageconv(line.argc(), line.argv.data());
    // The console messages are the program's report: conversions already
    // done stay done, but a report that did not arrive fails the run.
    if (fileio::close_standard_output("pageconv") != 0) status = 1;
    return status;
}
