// What the single-kind picture targets share: the input read as standard
// input is, forward only, and every picture it gives checked.
#ifndef PAGECONV_FUZZ_PIPED_PICTURES_H
#define PAGECONV_FUZZ_PIPED_PICTURES_H

#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "pictures/pictures.h"

// The inputs fit a pipe's buffer whole (fuzz/CMakeLists.txt's MAX_LEN),
// so that one write, before the reader starts, gives them all.
constexpr size_t PIPE_BUFFER = 1 << 16;

// A picture's rows as they come, against what it promised.
struct PromisedRows {
    int32_t width = 0;
    int32_t promised = 0;
    int32_t given = 0;
};

inline int32_t begin_promised_rows(void* context, int32_t width, int32_t height) {
    auto* rows = static_cast<PromisedRows*>(context);
    if (width < 1 || height < 1) std::abort();
    *rows = PromisedRows{width, height, 0};
    return 0;
}

inline void take_promised_row(void* context, const float* grey) {
    auto* rows = static_cast<PromisedRows*>(context);
    if (++rows->given > rows->promised) std::abort();
    for (int32_t x = 0; x < rows->width; ++x)
        if (!(grey[x] >= 0 && grey[x] <= 255)) std::abort();
}

// The first most pictures of size bytes written whole into a pipe and
// opened by the name the system gives its far end, over background. Beyond
// the sanitizers: every picture gives the rows its size promised, each of
// levels from 0 to 255, and every failure can be put in words.
inline void read_piped_pictures(const uint8_t* bytes, size_t size, uint8_t background, int32_t most) {
    if (size > PIPE_BUFFER) return;
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    if (size > 0 && write(ends[1], bytes, size) != ssize_t(size)) std::abort();
    close(ends[1]);
    std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(name.c_str(), &error);
    close(ends[0]);
    int32_t got = source ? 1 : -1;
    PromisedRows rows;
    const pictures::PictureSink sink{&rows, begin_promised_rows, take_promised_row};
    for (int32_t i = 0; i < most && got > 0; ++i) {
        got = pictures::next_picture(*source, background, sink, &error);
        if (got > 0 && rows.given != rows.promised) std::abort();
    }
    if (got < 0 && pictures::describe_error(error).empty()) std::abort();
}

#endif
