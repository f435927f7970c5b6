#include "fileio/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fileio {

namespace {

// errno of the first failed flush; a later fclose has nothing left to say.
int first_error = 0;

}  // namespace

int32_t flush_standard_output() {
    if (std::fflush(stdout) == 0) return 0;
    if (first_error == 0) first_error = errno;
    return -1;
}

int32_t close_standard_output(const char* program) {
    bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    bool close_failed = std::fclose(stdout) != 0;
    int error = close_failed ? errno : 0;
    if (!failed_before && !close_failed) return 0;
    if (first_error != 0) error = first_error;
    if (error != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    else
        std::fprintf(stderr, "%s: write error\n", program);
    return -1;
}

}  // namespace fileio
