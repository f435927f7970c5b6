// The BMP reader: one byte of options (the background), one that picks the
// size of the info header, then a BMP from its third byte on, its two
// letters, its header's size and its pixels' offset put right so that every
// input is read as one, or as the first of a stream of pictures. It is
// written whole into a pipe and read from the far end, forward only, as
// from standard input. Beyond the sanitizers: every picture gives the rows
// its size promised, each of levels from 0 to 255, and every failure can be
// put in words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "pictures/pictures.h"
#include "signatures.h"

namespace {

// Enough pictures to reach a stream's third, few enough to stay fast.
constexpr int32_t MOST_PICTURES = 8;

// The inputs fit a pipe's buffer whole (fuzz/CMakeLists.txt's MAX_LEN),
// so that one write, before the reader starts, gives them all.
constexpr size_t PIPE_BUFFER = 1 << 16;

// The offset put right: behind the info header, within this many bytes of
// it, room for masks and a colour table.
constexpr uint32_t PIXELS_SPREAD = 2048;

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

void put_le32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using pictures::BMP_FILE_HEADER_SIZE;
    if (size < 2 + BMP_FILE_HEADER_SIZE + 4 || size > PIPE_BUFFER) return 0;
    uint8_t background = data[0];
    uint32_t header_size = pictures::BMP_INFO_HEADER_SIZES[data[1] % std::size(pictures::BMP_INFO_HEADER_SIZES)];
    std::vector<uint8_t> bmp(data + 2, data + size);
    std::memcpy(bmp.data(), pictures::BMP_SIGNATURE.data(), pictures::BMP_SIGNATURE.size());
    put_le32(bmp.data() + BMP_FILE_HEADER_SIZE, header_size);
    uint32_t pixels_at = uint32_t(bmp[10]) | uint32_t(bmp[11]) << 8;
    put_le32(bmp.data() + 10, uint32_t(BMP_FILE_HEADER_SIZE) + header_size + pixels_at % PIXELS_SPREAD);
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    if (write(ends[1], bmp.data(), bmp.size()) != ssize_t(bmp.size())) std::abort();
    close(ends[1]);
    char name[40];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", ends[0]);
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(name, &error);
    close(ends[0]);
    int32_t got = source ? 1 : -1;
    Rows rows{};
    const pictures::PictureSink sink{&rows, begin, row};
    for (int32_t i = 0; i < MOST_PICTURES && got > 0; ++i) {
        got = pictures::next_picture(*source, background, sink, &error);
        if (got > 0 && rows.given != rows.promised) std::abort();
    }
    if (got < 0 && pictures::describe_error(error).empty()) std::abort();
    return 0;
}
