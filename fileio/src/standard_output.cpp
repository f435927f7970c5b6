/*
 * Stages a whole result in a temporary file before copying it to standard output, so content that
 * fails midway sends nothing. Flushing and closing share first_error, so the closing message can
 * name an earlier flush's cause.
 */
#include "fileio/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fileio/descriptor.h"

namespace fileio {

namespace {

// errno of the first failed flush; a later fclose has nothing left to say.
int first_error = 0;

// A staged result goes out this many bytes at a time.
constexpr size_t SEND_CHUNK = size_t(1) << 16;

}  // namespace

ReplaceResult write_standard_output(WriteContent write_content, void* context) {
    Descriptor stage;
    int error = open_temporary_file(&stage.fd);
    if (error == 0) error = write_content(stage.fd, context);
    if (error == 0) error = seek_to_start(stage.fd);
    // True marks an error on the staging side, false one on standard output.
    if (error != 0) return ReplaceResult{error, true};
    // Text buffered in stdout must go first: the chunks below bypass stdio and would overtake it.
    if (flush_standard_output() != 0) return ReplaceResult{first_error, false};
    std::vector<uint8_t> chunk(SEND_CHUNK);
    for (;;) {
        size_t got = 0;
        if ((error = read_some(stage.fd, chunk.data(), chunk.size(), &got)) != 0) return ReplaceResult{error, true};
        if (got == 0) return ReplaceResult{0, false};
        if ((error = write_all(STANDARD_OUTPUT_FD, chunk.data(), got)) != 0) return ReplaceResult{error, false};
    }
}

int32_t flush_standard_output() {
    if (std::fflush(stdout) == 0) return 0;
    if (first_error == 0) first_error = errno;
    return -1;
}

int32_t close_standard_output(const char* program) {
    // Read before fclose, after which the stream can't be used.
    bool failed_before = std::ferror(stdout) != 0;
    // Keeps a stale errno from being reported as the close's reason.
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
