// import's picture road: two bytes of options (fit, dither, invert,
// background; threshold), then a source of any kind, written into a memory
// file and opened by its name as a file is, so that the bytes come through
// a descriptor and the read buffer, read picture by picture into the scaler
// and toned into pages. A video (the seeds hold Y4M, MKV, NUT, AVI and raw
// H.264 of 1 x 1 to 161 x 121 in grey, 10-bit, NV12, RGB and JPEG's YUV,
// one changing size mid-stream) goes from libavformat's demuxer through
// libavcodec into the same pages. Beyond the sanitizers: every picture gives the rows
// its size promised and finishes every row of the page, and every failure
// can be put in words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_input.h"
#include "pictures/pictures.h"
#include "tone/tone.h"

namespace {

// Enough pictures to reach a stream's second and third, few enough to stay fast.
constexpr int32_t MOST_PICTURES = 16;

struct Work {
    tone::PageScaler scaler;
    tone::Fit fit;
    uint8_t background;
    int32_t rows_promised;
    int32_t rows_given;
};

int32_t begin(void* context, int32_t width, int32_t height) {
    auto* work = static_cast<Work*>(context);
    if (width < 1 || height < 1) std::abort();
    work->rows_promised = height;
    work->rows_given = 0;
    return tone::begin_scaling(&work->scaler, width, height, work->fit, work->background);
}

void row(void* context, const float* grey) {
    auto* work = static_cast<Work*>(context);
    if (++work->rows_given > work->rows_promised) std::abort();
    tone::scale_row(&work->scaler, grey);
}

// The bytes as a file's: a memory file, opened again by the name the
// system gives its descriptor. Null when the source fails at once.
pictures::SourceHandle open_as_file(const uint8_t* data, size_t size, pictures::PictureError* error) {
    int fd = memfd_create("pictures", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t wrote = write(fd, data + done, size - done);
        if (wrote <= 0) std::abort();
        done += size_t(wrote);
    }
    char name[40];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    pictures::SourceHandle source = pictures::open_source(name, error);
    close(fd);
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FuzzInput options{data, 1};
    std::unique_ptr<Work> work(new Work());
    work->fit = tone::Fit(take_int(&options, 0, 2));
    uint8_t flags = data[0];
    auto dither = tone::Dither(flags / 3 % 3);
    bool invert = flags & 0x40;
    work->background = flags & 0x80 ? 255 : 0;
    int32_t threshold = data[1];
    pictures::PictureError error;
    pictures::SourceHandle source = open_as_file(data + 2, size - 2, &error);
    int32_t got = source ? 1 : -1;
    const pictures::PictureSink sink{work.get(), begin, row};
    uint8_t page[formats::PAGE_BYTES];
    for (int32_t i = 0; i < MOST_PICTURES && got > 0; ++i) {
        got = pictures::next_picture(*source, work->background, sink, &error);
        if (got <= 0) break;
        if (work->rows_given != work->rows_promised || work->scaler.rows_out != work->scaler.height) std::abort();
        tone::dither_page(work->scaler.page_grey, dither, threshold, invert, page);
    }
    if (got < 0 && pictures::describe_error(error).empty()) std::abort();
    return 0;
}
