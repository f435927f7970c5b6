// Scaling pictures to the page and reducing their grey levels to one bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tone.h"

namespace {

using flipbook::Dither;
using flipbook::Fit;

constexpr int PIXELS = MASK_WIDTH * MASK_HEIGHT;
const Fit FITS[] = {Fit::FIT, Fit::FILL, Fit::STRETCH};
const Dither DITHERS[] = {Dither::ORDERED, Dither::DIFFUSION, Dither::NONE};

// The picture's rows one by one through the scaler.
Grey scale(const std::vector<float>& picture, int width, int height, Fit fit, uint8_t background = 0) {
    auto* scaler = static_cast<flipbook::PageScaler*>(calloc(1, sizeof(flipbook::PageScaler)));
    EXPECT_EQ(flipbook::begin_scaling(scaler, width, height, fit, background), 0);
    for (int y = 0; y < height; ++y) flipbook::scale_row(scaler, picture.data() + size_t(y) * size_t(width));
    Grey page(scaler->page_grey, scaler->page_grey + PIXELS);
    flipbook::free_scaler(scaler);
    free(scaler);
    return page;
}

// The page's bits as 255 (set) and 0.
Grey dither(const Grey& grey, Dither method, int32_t threshold = flipbook::DEFAULT_THRESHOLD, bool invert = false) {
    uint8_t page[formats::PAGE_BYTES];
    memset(page, 0x5a, sizeof page);
    flipbook::dither_page(grey.data(), method, threshold, invert, page);
    Grey bits(PIXELS);
    for (int i = 0; i < PIXELS; ++i) bits[size_t(i)] = (page[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0;
    return bits;
}

double share_set(const Grey& bits) {
    size_t set = 0;
    for (uint8_t bit : bits) set += bit == 255;
    return double(set) / double(bits.size());
}

// ---------------------------------------------------------------- scaling

TEST(ScaleToPage, PictureOfThePageSizeComesThroughUnchanged) {
    std::mt19937 generator(5);
    Grey levels(PIXELS);
    for (uint8_t& level : levels) level = uint8_t(generator());
    for (Fit fit : FITS) EXPECT_EQ(scale(std::vector<float>(levels.begin(), levels.end()), 160, 120, fit), levels);
}

TEST(ScaleToPage, EvenGreyStaysEvenAtAnySize) {
    // Weights that did not add up to one would show as a level other than 77.
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {80, 60}, {161, 121}, {333, 250}, {1920, 1080}, {97, 640}};
    for (auto [width, height] : sizes)
        for (Fit fit : FITS) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " fit " + std::to_string(int(fit)));
            Grey page = scale(std::vector<float>(size_t(width) * size_t(height), 77.0f), width, height, fit, 200);
            for (int i = 0; i < PIXELS; ++i) {
                ASSERT_TRUE(page[size_t(i)] == 77 || page[size_t(i)] == 200) << i;
            }
            size_t even = size_t(std::count(page.begin(), page.end(), 77));
            // Bars only under FIT.
            if (fit != Fit::FIT) {
                EXPECT_EQ(even, size_t(PIXELS));
            }
            EXPECT_GT(even, 0u);
        }
}

TEST(ScaleToPage, ShrinkingAveragesInsteadOfAliasing) {
    // Pixel-wide stripes and a one-pixel checker four times the page's size:
    // every page pixel covers as much black as white.
    std::vector<float> stripes(640 * 480);
    std::vector<float> checker(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            stripes[size_t(y * 640 + x)] = x % 2 ? 255.0f : 0.0f;
            checker[size_t(y * 640 + x)] = (x + y) % 2 ? 255.0f : 0.0f;
        }
    for (const auto& picture : {stripes, checker}) {
        Grey page = scale(picture, 640, 480, Fit::STRETCH);
        for (uint8_t level : page) ASSERT_TRUE(level == 127 || level == 128) << int(level);
    }
}

TEST(ScaleToPage, EnlargingInterpolatesBetweenNeighbours) {
    // A horizontal ramp of 80 columns, 3 levels apart, doubled: page column
    // x is centred on source column (x + 1/2) / 2 - 1/2, held at the edges,
    // and takes the ramp's level there.
    std::vector<float> ramp(80 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) ramp[size_t(y * 80 + x)] = float(x * 3);
    Grey page = scale(ramp, 80, 60, Fit::STRETCH);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            double centre = std::clamp((x + 0.5) / 2 - 0.5, 0.0, 79.0);
            ASSERT_EQ(page[size_t(y * 160 + x)], std::lround(3 * centre)) << x << ", " << y;
        }
}

// ---------------------------------------------------------------- one bit

TEST(DitherPage, EveryMethodKeepsPureBlackAndWhite) {
    for (Dither method : DITHERS) {
        SCOPED_TRACE(int(method));
        for (const Mask& mask : {random_mask(3, 50), checker_mask(1), blank_mask(), full_mask()}) {
            Grey grey = halve_to_grey(mask);
            EXPECT_EQ(dither(grey, method), grey);
        }
    }
}

TEST(DitherPage, FlatGreyKeepsItsTone) {
    // Ordered dither sets a whole number of the 64 cells of each 8 × 8 block;
    // diffusion carries the error to the end of the page.
    for (int level = 0; level < 256; ++level) {
        SCOPED_TRACE(level);
        Grey flat(PIXELS, uint8_t(level));
        EXPECT_NEAR(share_set(dither(flat, Dither::ORDERED)), level / 255.0, 1.0 / 64);
        EXPECT_NEAR(share_set(dither(flat, Dither::DIFFUSION)), level / 255.0, 0.01);
    }
}

TEST(DitherPage, ThresholdSetsFromItsLevelOn) {
    Grey levels(PIXELS);
    for (int i = 0; i < PIXELS; ++i) levels[size_t(i)] = uint8_t(i % 256);
    for (int32_t threshold : {0, 1, 100, 128, 255}) {
        SCOPED_TRACE(threshold);
        Grey bits = dither(levels, Dither::NONE, threshold);
        for (int i = 0; i < PIXELS; ++i) ASSERT_EQ(bits[size_t(i)], levels[size_t(i)] >= threshold ? 255 : 0) << i;
    }
}

TEST(DitherPage, InvertSwapsSetAndClear) {
    Grey grey(PIXELS);
    for (int i = 0; i < PIXELS; ++i) grey[size_t(i)] = uint8_t(i * 13 % 256);
    for (Dither method : DITHERS) {
        SCOPED_TRACE(int(method));
        Grey plain = dither(grey, method, 90);
        Grey inverted = dither(grey, method, 90, true);
        for (int i = 0; i < PIXELS; ++i) ASSERT_EQ(inverted[size_t(i)], 255 - plain[size_t(i)]) << i;
    }
}

}  // namespace
