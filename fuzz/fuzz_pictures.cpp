// import's picture road from bytes in memory: two bytes of options (fit,
// dither, invert, background; threshold), then a source of any kind, read
// picture by picture into the scaler and toned into pages. Beyond the
// sanitizers: every picture gives the rows its size promised, and finishes
// every row of the page.
#include <cstdint>
#include <cstdlib>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FuzzInput options{data, 1};
    Work work{};
    work.fit = tone::Fit(take_int(&options, 0, 2));
    uint8_t flags = data[0];
    auto dither = tone::Dither(flags / 3 % 3);
    bool invert = flags & 0x40;
    work.background = flags & 0x80 ? 255 : 0;
    int32_t threshold = data[1];
    char reason[pictures::PICTURE_REASON_SIZE];
    pictures::PictureSource source;
    if (pictures::open_source_bytes("fuzz", data + 2, size - 2, &source, reason) == 0) {
        const pictures::PictureSink sink{&work, begin, row};
        uint8_t page[formats::PAGE_BYTES];
        for (int32_t i = 0; i < MOST_PICTURES && pictures::next_picture(&source, work.background, &sink, reason) > 0; ++i) {
            if (work.rows_given != work.rows_promised || work.scaler.rows_out != work.scaler.height) std::abort();
            tone::dither_page(work.scaler.page_grey, dither, threshold, invert, page);
        }
        pictures::close_source(&source);
    }
    return 0;
}
