/*
 * Turns rows of decoded samples into grey levels and opens a picture at the sink. begin_picture
 * also sizes the scratch row, so it must succeed before a decoder writes grey there.
 * begin_screen_rows goes through it only when the sink does not already keep this screen;
 * otherwise just the changed rows are announced.
 */
#include "decoder.h"

namespace pictures {

void samples_to_grey(const uint8_t* bytes, int32_t width, int32_t channels, bool wide, uint32_t maxval,
                     uint8_t background, float* grey) {
    // Wide samples are two bytes, high byte first: 0x12 0x34 gives 0x1234.
    auto sample = [bytes, wide](size_t i) { return wide ? uint32_t(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i]; };
    bool colour = channels >= 3;
    bool alpha = channels == 2 || channels == 4;
    for (int32_t x = 0; x < width; ++x) {
        size_t i = size_t(x) * size_t(channels);
        float level = colour ? luminance(sample(i), sample(i + 1), sample(i + 2), maxval) : grey_level(sample(i), maxval);
        // Alpha is the pixel's last channel: i + 1 of two, i + 3 of four.
        grey[x] = alpha ? over_background(level, sample(i + size_t(channels) - 1), maxval, background) : level;
    }
}

int32_t begin_picture(Decoding& decoding, int32_t width, int32_t height) {
    // The row is fitted first, so the sink is not begun when that fails.
    if (!fit_size(decoding.scratch.row, size_t(width)) || decoding.sink.begin(decoding.sink.context, width, height) != 0) {
        decoding.error.width = width;
        decoding.error.height = height;
        return fail(decoding.error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    }
    return 0;
}

int32_t begin_screen_rows(Decoding& decoding, KeptScreen& kept, int32_t width, int32_t height, int32_t* top,
                          int32_t* end) {
    const PictureSink& sink = decoding.sink;
    // A changed background alters transparent pixels in rows no frame touched, so the screen is
    // then given whole.
    bool changing = sink.change && kept.by == sink.context && kept.background == decoding.background;
    if (!changing) {
        *top = 0;
        *end = height;
        if (begin_picture(decoding, width, height) != 0) return -1;
    }
    if (!sink.change) return 0;
    if (sink.change(sink.context, *top, *end - *top) != 0) {
        decoding.error.width = width;
        decoding.error.height = height;
        return fail(decoding.error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    }
    // Noted only once the sink has accepted the rows.
    kept = KeptScreen{sink.context, decoding.background};
    return 0;
}

}  // namespace pictures
