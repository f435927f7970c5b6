// The JPEG reader: the bytes made a JPEG's, its start-of-image marker put
// over their first two (so that mutations reach the segments behind it:
// the Exif orientation, the Adobe marker, the frame header that sets the
// DCT scale, the scans), then read from a pipe as standard input is,
// picture by picture, as a stream of JPEGs each right behind the one
// before. Beyond the sanitizers: every picture gives the rows its size
// promised, every level lies from black to white, and every failure can be
// put in words.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "pictures/pictures.h"

namespace {

// Enough pictures to reach a stream's second and third.
constexpr int32_t MOST_PICTURES = 8;
constexpr uint8_t START_OF_IMAGE[] = {0xff, 0xd8};

struct Rows {
    int32_t width = 0;
    int32_t promised = 0;
    int32_t given = 0;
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
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t i = 0; i < sizeof START_OF_IMAGE && i < bytes.size(); ++i) bytes[i] = START_OF_IMAGE[i];
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    // The whole input fits in a pipe's buffer: written before it is read.
    if (write(ends[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    close(ends[1]);
    pictures::PictureError error;
    std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
    pictures::SourceHandle source = pictures::open_source(name.c_str(), &error);
    int32_t got = source ? 1 : -1;
    Rows rows;
    const pictures::PictureSink sink{&rows, begin, row};
    for (int32_t i = 0; i < MOST_PICTURES && got > 0; ++i) {
        got = pictures::next_picture(*source, 0, sink, &error);
        if (got > 0 && rows.given != rows.promised) std::abort();
    }
    close(ends[0]);
    if (got < 0 && pictures::describe_error(error).empty()) std::abort();
    return 0;
}
