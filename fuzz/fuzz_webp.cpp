// The WebP reader: the bytes made a WebP's, its RIFF header put over their
// first twelve with the count of them all (so that mutations reach the
// chunks and bitstreams behind it rather than the count), then read from a
// pipe as standard input is, picture by picture, twice: into a sink that
// takes every picture whole, and into one that keeps the last and takes the
// rows an animation's frame changes. Beyond the sanitizers: every picture
// gives the rows its size promised, both sinks end with the same pictures,
// and every failure can be put in words.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictures/pictures.h"

namespace {

// Enough frames to reach an animation's disposal and blending.
constexpr int32_t MOST_PICTURES = 16;
constexpr size_t RIFF_HEADER_SIZE = 12;
constexpr size_t RIFF_COUNTED_FROM = 8;

// The pictures a sink was given, each rebuilt whole.
struct Pictures {
    int32_t width = 0;
    int32_t height = 0;
    int32_t next_row = 0;
    int32_t rows_end = 0;  // behind the last row the picture (or its change) promised
    std::vector<std::vector<float>> all;
};

int32_t begin(void* context, int32_t width, int32_t height) {
    auto* p = static_cast<Pictures*>(context);
    if (width < 1 || height < 1) std::abort();
    p->width = width;
    p->height = height;
    p->next_row = 0;
    p->rows_end = height;
    p->all.emplace_back(size_t(width) * size_t(height));
    return 0;
}

void row(void* context, const float* grey) {
    auto* p = static_cast<Pictures*>(context);
    if (p->next_row >= p->rows_end) std::abort();
    std::memcpy(p->all.back().data() + size_t(p->next_row++) * size_t(p->width), grey, size_t(p->width) * sizeof(float));
}

int32_t change(void* context, int32_t top, int32_t rows) {
    auto* p = static_cast<Pictures*>(context);
    if (top < 0 || rows < 0 || top + rows > p->height) std::abort();
    // Right after begin it asks that the picture be kept; else it is the next.
    if (p->next_row != 0 || p->rows_end != p->height) p->all.push_back(p->all.back());
    p->next_row = top;
    p->rows_end = top + rows;
    return 0;
}

// Every picture of the bytes, read from a pipe, into the sink: how the
// source ended.
int32_t read_all(const std::vector<uint8_t>& bytes, const pictures::PictureSink& sink) {
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    // The whole input fits in a pipe's buffer: written before it is read.
    if (write(ends[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    close(ends[1]);
    pictures::PictureError error;
    std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
    pictures::SourceHandle source = pictures::open_source(name.c_str(), &error);
    int32_t got = source ? 1 : -1;
    auto* kept = static_cast<Pictures*>(sink.context);
    for (int32_t i = 0; i < MOST_PICTURES && got > 0; ++i) {
        got = pictures::next_picture(*source, 0, sink, &error);
        if (got > 0 && kept->next_row != kept->rows_end) std::abort();
    }
    close(ends[0]);
    if (got < 0 && pictures::describe_error(error).empty()) std::abort();
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() < RIFF_HEADER_SIZE) bytes.resize(RIFF_HEADER_SIZE);
    auto count = uint32_t(bytes.size() - RIFF_COUNTED_FROM);
    std::memcpy(bytes.data(), "RIFF", 4);
    for (size_t i = 0; i < 4; ++i) bytes[4 + i] = uint8_t(count >> (8 * i));
    std::memcpy(bytes.data() + RIFF_COUNTED_FROM, "WEBP", 4);
    Pictures whole;
    Pictures changed;
    int32_t whole_end = read_all(bytes, pictures::PictureSink{&whole, begin, row});
    int32_t changed_end = read_all(bytes, pictures::PictureSink{&changed, begin, row, nullptr, nullptr, change});
    if (whole_end != changed_end) std::abort();
    // A picture that failed part way may differ; those before it may not.
    size_t compared = whole.all.size() - (whole_end < 0 && !whole.all.empty() ? 1 : 0);
    if (changed.all.size() < compared) std::abort();
    for (size_t i = 0; i < compared; ++i)
        if (std::memcmp(whole.all[i].data(), changed.all[i].data(), whole.all[i].size() * sizeof(float)) != 0)
            std::abort();
    return 0;
}
