// The scaler and the tone stage on their own: a picture of any shape (up to
// 1024 on a side) and fit, levels with fractions from the bytes, then every
// dither. Beyond the sanitizers: the scaler averages or interpolates, so
// every placed level lies within the picture's (rounded outwards), the bars
// are the background, and every dither keeps a pure black or white page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "tone/tone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    int32_t width = take_int(&in, 1, 1024);
    int32_t height = take_int(&in, 1, 1024);
    auto fit = tone::Fit(take_int(&in, 0, 2));
    auto background = uint8_t(take_int(&in, 0, 1) * 255);
    int32_t threshold = take_int(&in, 0, 255);
    std::vector<float> row(static_cast<size_t>(width));
    tone::PageScaler scaler{};
    if (tone::begin_scaling(&scaler, width, height, fit, background) != 0) std::abort();
    // Levels cycle through the rest of the bytes, pairs of whole level and
    // fraction; none when there are no bytes left.
    float lowest = 255;
    float highest = 0;
    size_t next = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float level = 0;
            if (in.size >= 2) {
                level = float(in.data[next % in.size]) + float(in.data[(next + 1) % in.size] % 100) / 100;
                level = std::min(level, 255.0f);
                next += 2;
            }
            row[size_t(x)] = level;
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
        tone::scale_row(&scaler, row.data());
    }
    if (scaler.rows_out != scaler.height) std::abort();
    for (int32_t y = 0; y < formats::PAGE_HEIGHT; ++y)
        for (int32_t x = 0; x < formats::PAGE_WIDTH; ++x) {
            uint8_t level = scaler.page_grey[y * formats::PAGE_WIDTH + x];
            bool placed = x >= scaler.x && x < scaler.x + scaler.width && y >= scaler.y && y < scaler.y + scaler.height;
            if (!placed && level != background) std::abort();
            if (placed && (level < std::floor(lowest) || level > std::ceil(highest))) std::abort();
        }
    uint8_t page[formats::PAGE_BYTES];
    for (auto dither : {tone::Dither::ORDERED, tone::Dither::DIFFUSION, tone::Dither::NONE}) {
        tone::dither_page(scaler.page_grey, dither, threshold, false, page);
        bool black = std::all_of(scaler.page_grey, scaler.page_grey + tone::PAGE_PIXELS, [](uint8_t g) { return g == 0; });
        bool white = std::all_of(scaler.page_grey, scaler.page_grey + tone::PAGE_PIXELS, [](uint8_t g) { return g == 255; });
        bool pure = dither != tone::Dither::NONE || threshold > 0;  // threshold 0 sets even black
        if (pure && black && std::any_of(page, page + formats::PAGE_BYTES, [](uint8_t b) { return b != 0; })) std::abort();
        if (white && std::any_of(page, page + formats::PAGE_BYTES, [](uint8_t b) { return b != 0xff; })) std::abort();
    }
    return 0;
}
