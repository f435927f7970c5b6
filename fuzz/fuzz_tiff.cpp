// The TIFF reader through libtiff: one byte of options (the background),
// then a TIFF, written whole into a pipe and opened by the name the system
// gives its far end, so that it is held in memory and read there, every
// page in turn. (The pictures target reads the seeds' TIFFs from a file, by
// offset through its descriptor.) Beyond the sanitizers: every page gives
// the rows its size promised, each of levels from 0 to 255, and every
// failure can be put in words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "pictures/pictures.h"

namespace {

// Enough pages to reach a file's third, few enough to stay fast.
constexpr int32_t MOST_PAGES = 8;

// The inputs fit a pipe's buffer whole (fuzz/CMakeLists.txt's MAX_LEN),
// so that one write, before the reader starts, gives them all.
constexpr size_t PIPE_BUFFER = 1 << 16;

struct Rows {
    int32_t width;
    int32_t promised;
    int32_t given;
};

int32_t begin(void* context, int32_t width, int32_t height) {
    auto* rows = static_cast<Rows*>(context);
    if (width < 1 || height < 1) std::abort();
    *rows = Rows{width, height, 0};
    return 0;
}

void row(void* context, const float* grey) {
    auto* rows = static_cast<Rows*>(context);
    if (++rows->given > rows->promised) std::abort();
    for (int32_t x = 0; x < rows->width; ++x)
        if (!(grey[x] >= 0 && grey[x] <= 255)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > PIPE_BUFFER) return 0;
    uint8_t background = data[0];
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    if (size > 1 && write(ends[1], data + 1, size - 1) != ssize_t(size - 1)) std::abort();
    close(ends[1]);
    char name[40];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", ends[0]);
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(name, &error);
    close(ends[0]);
    int32_t got = source ? 1 : -1;
    Rows rows{};
    const pictures::PictureSink sink{&rows, begin, row};
    for (int32_t i = 0; i < MOST_PAGES && got > 0; ++i) {
        got = pictures::next_picture(*source, background, sink, &error);
        if (got > 0 && rows.given != rows.promised) std::abort();
    }
    if (got < 0 && pictures::describe_error(error).empty()) std::abort();
    return 0;
}
