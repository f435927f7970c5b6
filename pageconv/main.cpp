#include "fileio/standard_output.h"
#include "pipeline.h"

int main(int argc, char** argv) {
    fileio::open_standard_descriptors();
    int32_t status = pageconv::run_pageconv(argc, argv);
    // The console messages are the program's report: conversions already
    // done stay done, but a report that did not arrive fails the run.
    if (fileio::close_standard_output("pageconv") != 0) status = 1;
    return status;
}
