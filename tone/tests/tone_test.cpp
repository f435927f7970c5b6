// Scaling pictures to the page and reducing their grey levels to one bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "tone/tone.h"

namespace {

using tone::Dither;
using tone::Fit;

constexpr int PIXELS = MASK_WIDTH * MASK_HEIGHT;
const Fit FITS[] = {Fit::FIT, Fit::FILL, Fit::STRETCH};
const Dither DITHERS[] = {Dither::ORDERED, Dither::DIFFUSION, Dither::NONE};

// The picture's rows one by one through the scaler.
Grey scale(const std::vector<float>& picture, int width, int height, Fit fit, uint8_t background = 0) {
    tone::PageScaler scaler{};
    EXPECT_EQ(tone::begin_scaling(&scaler, width, height, fit, background), 0);
    for (int y = 0; y < height; ++y) tone::scale_row(&scaler, picture.data() + size_t(y) * size_t(width));
    return Grey(scaler.page_grey, scaler.page_grey + PIXELS);
}

// The page's bits as 255 (set) and 0.
Grey dither(const Grey& grey, Dither method, int32_t threshold = tone::DEFAULT_THRESHOLD, bool invert = false) {
    uint8_t page[formats::PAGE_BYTES];
    memset(page, 0x5a, sizeof page);
    tone::dither_page(grey.data(), method, threshold, invert, page);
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

namespace {

// ---------------------------------------------------------------- edges of the scaler

// A picture black but for its last column (or last row), white: only the
// page's last column (row) shows it, by the share of that page pixel's area
// the white covers when shrinking.
TEST(ScaleToPage, LastColumnAndRowReachOnlyTheLastPagePixels) {
    struct Case {
        int width;
        int height;
        double share;  // of the last page column's width covered by the last source column
    };
    // Even and odd sizes: a step of exactly 2, and one just over it.
    const Case cases[] = {{320, 240, 1 / 2.0}, {321, 241, 1 / (321.0 / 160)}, {480, 360, 1 / 3.0}, {161, 121, 1 / (161.0 / 160)}};
    for (const Case& c : cases)
        for (bool column : {true, false}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (column ? " column" : " row"));
            std::vector<float> picture(size_t(c.width) * size_t(c.height), 0.0f);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    if (column ? x == c.width - 1 : y == c.height - 1) picture[size_t(y * c.width + x)] = 255.0f;
            Grey page = scale(picture, c.width, c.height, Fit::STRETCH);
            double share = column ? c.share : 1 / (double(c.height) / 120);
            auto lit = uint8_t(std::lround(255 * share));
            for (int y = 0; y < MASK_HEIGHT; ++y)
                for (int x = 0; x < MASK_WIDTH; ++x) {
                    bool last = column ? x == MASK_WIDTH - 1 : y == MASK_HEIGHT - 1;
                    ASSERT_EQ(page[size_t(y * MASK_WIDTH + x)], last ? lit : 0) << x << ", " << y;
                }
        }
}

TEST(ScaleToPage, EnlargingHoldsTheLastRow) {
    // 80 × 60 black with a white last row, doubled: page rows are centred on
    // source rows (y + 1/2) / 2 - 1/2, held at the last one.
    std::vector<float> picture(80 * 60, 0.0f);
    for (int x = 0; x < 80; ++x) picture[size_t(59 * 80 + x)] = 255.0f;
    Grey page = scale(picture, 80, 60, Fit::STRETCH);
    const std::pair<int, int> rows[] = {{116, 0}, {117, 64}, {118, 191}, {119, 255}};
    for (auto [row, level] : rows)
        for (int x = 0; x < MASK_WIDTH; ++x) ASSERT_EQ(page[size_t(row * MASK_WIDTH + x)], level) << row << ", " << x;
}

TEST(ScaleToPage, OneRowAndOneColumnPictures) {
    // The first row is also the last: every placed row finishes on it.
    std::vector<float> row(1000);
    for (int x = 0; x < 1000; ++x) row[size_t(x)] = x < 500 ? 0.0f : 255.0f;
    Grey page = scale(row, 1000, 1, Fit::STRETCH);
    for (int y = 0; y < MASK_HEIGHT; ++y)
        for (int x = 0; x < MASK_WIDTH; ++x) ASSERT_EQ(page[size_t(y * MASK_WIDTH + x)], x < 80 ? 0 : 255) << x << ", " << y;
    Grey column = scale(std::vector<float>(1000, 200.0f), 1, 1000, Fit::FIT, 0);
    // One page column wide, at (160 - 1) / 2, bars of black beside it.
    for (int y = 0; y < MASK_HEIGHT; ++y)
        for (int x = 0; x < MASK_WIDTH; ++x) ASSERT_EQ(column[size_t(y * MASK_WIDTH + x)], x == 79 ? 200 : 0) << x << ", " << y;
}

TEST(ScaleToPage, ScalerIsReusedFromPictureToPicture) {
    // A large picture, then a small one and the page size again: nothing of
    // the one before shows in the next.
    tone::PageScaler scaler{};
    const std::pair<int, int> sizes[] = {{1920, 1080}, {7, 5}, {160, 120}, {333, 250}};
    for (auto [width, height] : sizes) {
        std::vector<float> picture(size_t(width) * size_t(height));
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = float(i * 31 % 256);
        ASSERT_EQ(tone::begin_scaling(&scaler, width, height, Fit::FILL, 0), 0);
        for (int y = 0; y < height; ++y) tone::scale_row(&scaler, picture.data() + size_t(y) * size_t(width));
        EXPECT_EQ(Grey(scaler.page_grey, scaler.page_grey + PIXELS), scale(picture, width, height, Fit::FILL))
            << width << " x " << height;
    }
}

TEST(ScaleToPage, ByteRowsScaleAsTheirLevels) {
    // A video's 8-bit luma comes as bytes and a table of levels (limited
    // range stretched, so with fractions); the page must be the one its
    // levels give. One scaler for every picture, so that a product table
    // left from the picture before would show; the table of levels changes
    // halfway down each picture. Whole steps from a whole pixel take the
    // lookup of products; the rest, and enlarging, weigh each tap.
    struct Case {
        int width, height;
        Fit fit;
        bool uniform;
    };
    const Case cases[] = {{1280, 720, Fit::FIT, true},    {1920, 1080, Fit::FIT, true}, {1920, 1080, Fit::FILL, true},
                          {160, 120, Fit::STRETCH, true}, {320, 240, Fit::FIT, true},   {854, 480, Fit::FIT, false},
                          {161, 121, Fit::FILL, false},   {100, 50, Fit::FIT, false},   {1, 1, Fit::STRETCH, true},
                          {3, 400, Fit::FIT, true},       {1281, 720, Fit::FIT, false}};
    float limited[tone::BYTE_LEVELS];
    float other[tone::BYTE_LEVELS];
    for (int b = 0; b < tone::BYTE_LEVELS; ++b) {
        limited[b] = std::clamp(float(b - 16) * 255.0f / 219.0f, 0.0f, 255.0f);
        other[b] = float(255 - b) / 3;
    }
    std::mt19937 generator(41);
    tone::PageScaler scaler{};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " fit " + std::to_string(int(c.fit)));
        std::vector<uint8_t> bytes(size_t(c.width) * size_t(c.height));
        for (uint8_t& byte : bytes) byte = uint8_t(generator());
        std::vector<float> levels(bytes.size());
        ASSERT_EQ(tone::begin_scaling(&scaler, c.width, c.height, c.fit, 0), 0);
        EXPECT_EQ(scaler.uniform, c.uniform);
        for (int y = 0; y < c.height; ++y) {
            const float* table = y < c.height / 2 ? limited : other;
            size_t row = size_t(y) * size_t(c.width);
            for (int x = 0; x < c.width; ++x) levels[row + size_t(x)] = table[bytes[row + size_t(x)]];
            tone::scale_byte_row(&scaler, bytes.data() + row, table);
        }
        EXPECT_EQ(Grey(scaler.page_grey, scaler.page_grey + PIXELS), scale(levels, c.width, c.height, c.fit));
    }
}

TEST(ScaleToPage, ChangedRowsGiveThePageOfTheWholeChangedPicture) {
    // One scaler kept from a first picture, then given only the rows each
    // next one changes: every page as a fresh scaler makes it from every row,
    // to the byte. Shrinking, enlarging and the identity; FILL's cut rows;
    // bands at the top, the bottom, inside one page row's taps, one row, none
    // and all.
    struct Case {
        int width, height;
        Fit fit;
    };
    const Case cases[] = {{8192, 4096, Fit::FIT}, {333, 250, Fit::FILL}, {161, 121, Fit::STRETCH},
                          {160, 120, Fit::FIT},   {7, 5, Fit::FIT},      {97, 640, Fit::FILL}};
    std::mt19937 generator(23);
    tone::PageScaler scaler{};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " fit " + std::to_string(int(c.fit)));
        const std::pair<int, int> bands[] = {{0, 1},  {c.height - 1, 1}, {c.height / 3, c.height / 4 + 1},
                                             {c.height / 2, 0}, {0, c.height}, {c.height / 2, 2}};
        std::vector<float> picture(size_t(c.width) * size_t(c.height));
        for (float& level : picture) level = float(generator() % 256);
        auto row = [&](int y) { return picture.data() + size_t(y) * size_t(c.width); };
        ASSERT_EQ(tone::begin_scaling(&scaler, c.width, c.height, c.fit, 9), 0);
        ASSERT_EQ(tone::change_rows(&scaler, 0, c.height), 0);
        for (int y = 0; y < c.height; ++y) tone::scale_row(&scaler, row(y));
        ASSERT_EQ(Grey(scaler.page_grey, scaler.page_grey + PIXELS), scale(picture, c.width, c.height, c.fit, 9));
        for (auto [top, rows] : bands) {
            SCOPED_TRACE(std::to_string(rows) + " rows from " + std::to_string(top));
            for (int y = top; y < top + rows; ++y)
                std::generate(row(y), row(y) + c.width, [&generator] { return float(generator() % 256); });
            ASSERT_EQ(tone::change_rows(&scaler, top, rows), 0);
            for (int y = top; y < top + rows; ++y) tone::scale_row(&scaler, row(y));
            EXPECT_EQ(Grey(scaler.page_grey, scaler.page_grey + PIXELS), scale(picture, c.width, c.height, c.fit, 9));
        }
    }
}

// ---------------------------------------------------------------- against a direct computation

// Where a picture lands on the page and the part of it that is used,
// worked out from each fit's rule: FIT's side along the narrower axis
// rounded and centred (its odd bar pixel on the right or at the bottom),
// FILL's source cut to the page's aspect and centred.
struct Placement {
    double source_x, source_y, source_width, source_height;
    int x, y, width, height;
};

Placement placement_of(int width, int height, Fit fit) {
    Placement p{0, 0, double(width), double(height), 0, 0, MASK_WIDTH, MASK_HEIGHT};
    bool wider = int64_t(width) * MASK_HEIGHT >= int64_t(height) * MASK_WIDTH;
    if (fit == Fit::FIT && wider) {
        p.height = std::clamp(int(std::lround(double(height) * MASK_WIDTH / width)), 1, MASK_HEIGHT);
        p.y = (MASK_HEIGHT - p.height) / 2;
    } else if (fit == Fit::FIT) {
        p.width = std::clamp(int(std::lround(double(width) * MASK_HEIGHT / height)), 1, MASK_WIDTH);
        p.x = (MASK_WIDTH - p.width) / 2;
    } else if (fit == Fit::FILL && wider) {
        p.source_width = double(height) * MASK_WIDTH / MASK_HEIGHT;
        p.source_x = (width - p.source_width) / 2;
    } else if (fit == Fit::FILL) {
        p.source_height = double(width) * MASK_HEIGHT / MASK_WIDTH;
        p.source_y = (height - p.source_height) / 2;
    }
    return p;
}

// The source pixels page sample d of size samples over [origin, origin +
// extent) reads, in source order, with their weights. Shrinking: the share
// of the sample's interval each pixel covers, the last pixel standing in
// for anything past the end. Enlarging: the two pixels either side of the
// sample's centre, held at the edges.
std::vector<std::pair<int, double>> sample_weights(double origin, double extent, int source_size, int size, int d) {
    double step = extent / size;
    std::vector<std::pair<int, double>> weights;
    if (step >= 1) {
        double a = origin + d * step;
        double b = a + step;
        for (int i = int(std::floor(a)); i < b; ++i)
            weights.emplace_back(std::min(i, source_size - 1), (std::min(b, i + 1.0) - std::max(a, double(i))) / step);
    } else {
        double centre = std::clamp(origin + (d + 0.5) * step - 0.5, 0.0, source_size - 1.0);
        int below = int(std::floor(centre));
        weights.emplace_back(below, 1 - (centre - below));
        weights.emplace_back(std::min(below + 1, source_size - 1), centre - below);
    }
    return weights;
}

// Every page pixel on its own: across each source row it reads (summed as a
// double, kept as a float, as the scaler keeps a narrowed row), then down
// those rows. The additions are the scaler's, in the same order, so the
// levels must match exactly.
Grey direct_scale(const std::vector<float>& picture, int width, int height, Fit fit, uint8_t background) {
    Placement p = placement_of(width, height, fit);
    std::vector<std::vector<std::pair<int, double>>> columns_of(size_t(p.width));
    for (int c = 0; c < p.width; ++c) columns_of[size_t(c)] = sample_weights(p.source_x, p.source_width, width, p.width, c);
    Grey page(PIXELS, background);
    for (int d = 0; d < p.height; ++d) {
        auto rows = sample_weights(p.source_y, p.source_height, height, p.height, d);
        for (int c = 0; c < p.width; ++c) {
            double sum = 0;
            for (auto [row, row_weight] : rows) {
                double across = 0;
                for (auto [column, column_weight] : columns_of[size_t(c)])
                    across += column_weight * picture[size_t(row) * size_t(width) + size_t(column)];
                sum += row_weight * float(across);
            }
            page[size_t((p.y + d) * MASK_WIDTH + p.x + c)] = uint8_t(std::lround(std::clamp(sum, 0.0, 255.0)));
        }
    }
    return page;
}

TEST(ScaleToPage, EveryShapeMatchesTheDirectComputation) {
    // Levels with fractions, so that an addition out of order or a tap too
    // many or too few moves some level. Tall and wide extremes take thousands
    // of source rows or columns into one page pixel; the rest are odd and
    // even, a little over and under the page, and its own size.
    const std::pair<int, int> sizes[] = {{1, 1},      {1, 400000}, {400000, 1}, {161, 121}, {159, 119},
                                         {160, 120},  {320, 240},  {7, 1000},   {1000, 7},  {163, 122},
                                         {321, 241},  {79, 59},    {80, 60},    {2, 3},     {97, 640},
                                         {5, 100001}, {1920, 1080}};
    // Only FIT leaves bars of the background: both backgrounds there.
    const std::pair<Fit, uint8_t> fittings[] = {{Fit::FIT, 0}, {Fit::FIT, 255}, {Fit::FILL, 255}, {Fit::STRETCH, 0}};
    std::mt19937 generator(23);
    for (auto [width, height] : sizes) {
        std::vector<float> picture(size_t(width) * size_t(height));
        for (float& level : picture) level = float(generator() % 25501) / 100;
        for (auto [fit, background] : fittings) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " fit " + std::to_string(int(fit)) +
                         " background " + std::to_string(background));
            EXPECT_EQ(scale(picture, width, height, fit, background), direct_scale(picture, width, height, fit, background));
        }
    }
}

TEST(ScaleToPage, FitsOddBarPixelGoesRightOrBelow) {
    // FIT centres the picture with (page side - placed side) / 2 bar pixels
    // before it, rounded down: an odd bar pixel lands after it.
    struct Case {
        int width, height;
        int left, right, top, bottom;  // bar pixels on each side
    };
    const Case cases[] = {
        {159, 120, 0, 1, 0, 0},    {157, 120, 1, 2, 0, 0}, {158, 120, 1, 1, 0, 0}, {1, 120, 79, 80, 0, 0},
        {2, 120, 79, 79, 0, 0},    {3, 120, 78, 79, 0, 0}, {160, 119, 0, 0, 0, 1}, {160, 117, 0, 0, 1, 2},
        {160, 118, 0, 0, 1, 1},    {160, 1, 0, 0, 59, 60}, {160, 2, 0, 0, 59, 59}, {321, 239, 0, 0, 0, 1},
        {1, 1000, 79, 80, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Grey page = scale(std::vector<float>(size_t(c.width) * size_t(c.height), 77.0f), c.width, c.height, Fit::FIT, 200);
        for (int y = 0; y < MASK_HEIGHT; ++y)
            for (int x = 0; x < MASK_WIDTH; ++x) {
                bool placed = x >= c.left && x < MASK_WIDTH - c.right && y >= c.top && y < MASK_HEIGHT - c.bottom;
                ASSERT_EQ(page[size_t(y * MASK_WIDTH + x)], placed ? 77 : 200) << x << ", " << y;
            }
    }
}

// ---------------------------------------------------------------- ordered dither's thresholds

Grey flat(int level) { return Grey(PIXELS, uint8_t(level)); }

// Where in each 8 × 8 block a cell turns on, by the order of the matrix.
int block_position(int order) {
    static const int ORDER_AT[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
    };
    for (int i = 0; i < 64; ++i)
        if (ORDER_AT[i / 8][i % 8] == order) return i;
    return -1;
}

TEST(OrderedDither, GreyOneStepFromBlackOrWhiteSetsExactlyItsCells) {
    // Cell m turns on from level (m + 1/2) · 255 / 64: level 1 reaches no
    // cell, level 2 the first; level 253 all but the last, 254 all.
    struct Case {
        int level;
        int cells;  // per 8 × 8 block, the first cells of the order
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 1}, {6, 2}, {128, 32}, {129, 32}, {130, 33}, {252, 63}, {253, 63}, {254, 64}, {255, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Grey bits = dither(flat(c.level), Dither::ORDERED);
        EXPECT_EQ(std::count(bits.begin(), bits.end(), 255), c.cells * (PIXELS / 64));
        for (int y = 0; y < MASK_HEIGHT; ++y)
            for (int x = 0; x < MASK_WIDTH; ++x) {
                int order = 0;
                while (block_position(order) != (y % 8) * 8 + x % 8) ++order;
                ASSERT_EQ(bits[size_t(y * MASK_WIDTH + x)] == 255, order < c.cells) << x << ", " << y;
            }
    }
}

TEST(OrderedDither, EachLevelSetsTheCellsOfTheOneBelowAndMaybeOneMore) {
    // 64 cells over 255 steps: the pattern grows one cell at a time, never
    // jumping or dropping one, and reaches every cell.
    Grey before = dither(flat(0), Dither::ORDERED);
    size_t count_before = 0;
    for (int level = 1; level < 256; ++level) {
        Grey bits = dither(flat(level), Dither::ORDERED);
        size_t count = size_t(std::count(bits.begin(), bits.end(), 255));
        for (int i = 0; i < PIXELS; ++i) ASSERT_TRUE(bits[size_t(i)] >= before[size_t(i)]) << level << " pixel " << i;
        ASSERT_TRUE(count == count_before || count == count_before + PIXELS / 64) << level;
        before = bits;
        count_before = count;
    }
    EXPECT_EQ(count_before, size_t(PIXELS));
}

// ---------------------------------------------------------------- serpentine diffusion

TEST(DiffusionDither, ErrorRunsRightOnEvenRowsAndLeftOnOdd) {
    // Two pixels of 100 side by side on black: the first one the pass meets
    // stays clear and hands 7/16 of its 100 to the second, which passes the
    // midpoint and sets. Left to right on row 0, right to left on row 1.
    for (int row : {0, 1, 2, 119}) {
        SCOPED_TRACE(row);
        Grey grey(PIXELS, 0);
        grey[size_t(row * MASK_WIDTH + 10)] = 100;
        grey[size_t(row * MASK_WIDTH + 11)] = 100;
        Grey bits = dither(grey, Dither::DIFFUSION);
        int set_x = row % 2 == 0 ? 11 : 10;
        for (int i = 0; i < PIXELS; ++i) ASSERT_EQ(bits[size_t(i)], i == row * MASK_WIDTH + set_x ? 255 : 0) << i;
    }
}

// Floyd–Steinberg written out plainly: rows alternate direction, the error
// spread 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead below.
Grey serpentine_reference(const Grey& grey) {
    std::vector<float> level(grey.begin(), grey.end());
    Grey bits(PIXELS);
    for (int y = 0; y < MASK_HEIGHT; ++y) {
        int dir = y % 2 == 0 ? 1 : -1;
        for (int k = 0; k < MASK_WIDTH; ++k) {
            int x = dir > 0 ? k : MASK_WIDTH - 1 - k;
            float here = level[size_t(y * MASK_WIDTH + x)];
            bool set = here >= 128.0f;
            bits[size_t(y * MASK_WIDTH + x)] = set ? 255 : 0;
            float error = here - (set ? 255.0f : 0.0f);
            auto spread = [&](int dx, int dy, float part) {
                int nx = x + dx * dir;
                int ny = y + dy;
                if (nx >= 0 && nx < MASK_WIDTH && ny < MASK_HEIGHT) level[size_t(ny * MASK_WIDTH + nx)] += part;
            };
            spread(1, 0, error * 7 / 16);
            spread(-1, 1, error * 3 / 16);
            spread(0, 1, error * 5 / 16);
            spread(1, 1, error * 1 / 16);
        }
    }
    return bits;
}

TEST(DiffusionDither, MatchesSerpentineFloydSteinbergPixelForPixel) {
    std::mt19937 generator(11);
    Grey noise(PIXELS);
    for (uint8_t& level : noise) level = uint8_t(generator());
    Grey ramp(PIXELS);
    for (int i = 0; i < PIXELS; ++i) ramp[size_t(i)] = uint8_t(i % MASK_WIDTH * 255 / (MASK_WIDTH - 1));
    for (const Grey& grey : {noise, ramp, flat(77), flat(1), flat(254)}) EXPECT_EQ(dither(grey, Dither::DIFFUSION), serpentine_reference(grey));
}

}  // namespace

// Each page is stored against the one before, as a page file holds it, by
// the settings' dither, threshold and inversion.
TEST(PageBuilder, PagesAreDitheredAndChainedByTheSettings) {
    tone::ToneSettings settings;
    settings.dither = tone::Dither::NONE;
    settings.threshold = 100;
    settings.invert = true;
    tone::PageBuilder builder{};
    tone::begin_pages(&builder, settings);
    uint8_t previous[formats::PAGE_BYTES] = {};
    for (int level : {99, 100, 100}) {
        std::vector<float> row(7, float(level) / tone::GREY_WHITE);
        ASSERT_EQ(tone::begin_picture(&builder, 7, 5), 0);
        for (int y = 0; y < 5; ++y) tone::scale_row(&builder.scaler, row.data());
        uint8_t page[formats::PAGE_BYTES];
        tone::dither_page(builder.scaler.page_grey, tone::Dither::NONE, 100, true, page);
        uint8_t stored[formats::PAGE_BYTES];
        formats::encode_page(page, previous, stored);
        std::memcpy(previous, page, sizeof page);
        EXPECT_EQ(0, std::memcmp(tone::finish_page(&builder), stored, sizeof stored)) << level;
    }
    EXPECT_EQ(tone::check_tone_settings(settings), tone::ToneError::NONE);
    settings.dither = tone::Dither::DIFFUSION;
    EXPECT_STREQ(tone::describe_tone_error(tone::check_tone_settings(settings)),
                 "--threshold applies to --dither none only");
}

// The words of import's options, as flipbook's command line and the page's
// fields take and refuse them: a threshold at either bound and one past it,
// read in C's bases; a name found only whole.
TEST(ToneWords, ThresholdsAndNamesAreTakenAndRefusedInTheCommandLinesWords) {
    const std::pair<const char*, int32_t> thresholds[] = {{"0", 0}, {"255", 255}, {"0xff", 255}, {" 7", 7},
                                                         {"256", -1}, {"-1", -1}, {"7 ", -1}, {"", -1}};
    for (const auto& [text, expected] : thresholds) {
        int32_t level = -1;
        EXPECT_EQ(tone::read_threshold(text, &level), expected >= 0) << text;
        EXPECT_EQ(level, expected) << text;
    }
    EXPECT_EQ(tone::describe_threshold_refusal("256"), "Value 256 not in range 0 to 255");
    EXPECT_EQ(tone::find_name(tone::DITHER_NAMES, "none"), int32_t(tone::Dither::NONE));
    EXPECT_EQ(tone::find_name(tone::FIT_NAMES, "stretch"), int32_t(tone::Fit::STRETCH));
    EXPECT_EQ(tone::find_name(tone::DITHER_NAMES, "non"), -1);
    EXPECT_EQ(tone::find_name(tone::DITHER_NAMES, "nones"), -1);
    EXPECT_EQ(tone::BACKGROUND_LEVELS[tone::find_name(tone::BACKGROUND_NAMES, "white")], tone::GREY_WHITE);
    EXPECT_EQ(tone::describe_name_refusal("grey", tone::BACKGROUND_NAMES), "grey not in {black,white}");
}
