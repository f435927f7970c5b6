#include "tone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "formats/page_file.h"

namespace flipbook {

using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

namespace {

constexpr int32_t PAGE_PIXELS = PAGE_WIDTH * PAGE_HEIGHT;
constexpr int32_t BAYER_SIZE = 8;
constexpr int32_t BAYER_LEVELS = BAYER_SIZE * BAYER_SIZE;
constexpr uint8_t SET = 255;
constexpr uint8_t CLEAR = 0;
constexpr float DIFFUSION_MIDPOINT = 128.0f;

// The 8 × 8 Bayer matrix: each entry the order in which its cell turns on as
// the grey rises, neighbours as far apart in that order as possible.
constexpr uint8_t BAYER[BAYER_SIZE][BAYER_SIZE] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Where the page's pixels come from: the source interval on each axis (in
// source pixels, fractions allowed) and the part of the page it lands on.
struct Placement {
    double source_x;
    double source_y;
    double source_width;
    double source_height;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One axis of the resampling: for each of size destination samples, taps
// source indices and their weights, which add up to one.
struct AxisPlan {
    int32_t size;
    int32_t taps;
    int32_t* index;   // size × taps
    double* weight;   // size × taps
};

int32_t round_side(double side, int32_t most) {
    return std::clamp(int32_t(std::lround(side)), 1, most);
}

Placement place(int32_t width, int32_t height, Fit fit) {
    Placement p{0, 0, double(width), double(height), 0, 0, PAGE_WIDTH, PAGE_HEIGHT};
    // Compared exactly in integers, so that a picture of the page's shape
    // takes it whole under every fit.
    bool wider = int64_t(width) * PAGE_HEIGHT >= int64_t(height) * PAGE_WIDTH;
    if (fit == Fit::FIT) {
        if (wider)
            p.height = round_side(double(height) * PAGE_WIDTH / width, PAGE_HEIGHT);
        else
            p.width = round_side(double(width) * PAGE_HEIGHT / height, PAGE_WIDTH);
        p.x = (PAGE_WIDTH - p.width) / 2;
        p.y = (PAGE_HEIGHT - p.height) / 2;
    } else if (fit == Fit::FILL) {
        if (wider) {
            p.source_width = double(height) * PAGE_WIDTH / PAGE_HEIGHT;
            p.source_x = (width - p.source_width) / 2;
        } else {
            p.source_height = double(width) * PAGE_HEIGHT / PAGE_WIDTH;
            p.source_y = (height - p.source_height) / 2;
        }
    }
    return p;
}

void free_plan(AxisPlan* plan) {
    std::free(plan->index);
    std::free(plan->weight);
    *plan = AxisPlan{};
}

// Area averaging when each sample covers a source pixel or more: a sample's
// weights are the shares of its interval [a, a + step) that each source
// pixel covers. Otherwise bilinear between the two pixels nearest its centre.
// With a step of exactly one from a whole origin, each sample takes its one
// pixel with weight 1 and its neighbour with 0: the identity.
int32_t plan_axis(double origin, double extent, int32_t source_size, int32_t size, AxisPlan* plan) {
    double step = extent / size;
    bool averaging = step >= 1.0;
    int32_t taps = averaging ? int32_t(std::ceil(step)) + 1 : 2;
    *plan = AxisPlan{size, taps, static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(size) * size_t(taps))),
                     static_cast<double*>(std::malloc(sizeof(double) * size_t(size) * size_t(taps)))};
    if (!plan->index || !plan->weight) {
        free_plan(plan);
        return -1;
    }
    for (int32_t d = 0; d < size; ++d) {
        int32_t* index = plan->index + size_t(d) * size_t(taps);
        double* weight = plan->weight + size_t(d) * size_t(taps);
        if (averaging) {
            double a = origin + d * step;
            double b = a + step;
            auto first = int32_t(std::floor(a));
            for (int32_t t = 0; t < taps; ++t) {
                int32_t i = first + t;
                double cover = std::min(b, double(i) + 1) - std::max(a, double(i));
                index[t] = std::min(i, source_size - 1);
                weight[t] = cover > 0 ? cover / step : 0;
            }
        } else {
            double centre = std::clamp(origin + (d + 0.5) * step - 0.5, 0.0, double(source_size - 1));
            auto below = int32_t(std::floor(centre));
            double part = centre - below;
            index[0] = below;
            index[1] = std::min(below + 1, source_size - 1);
            weight[0] = 1 - part;
            weight[1] = part;
        }
    }
    return 0;
}

double resample(const float* line, std::ptrdiff_t stride, const AxisPlan* plan, int32_t d) {
    const int32_t* index = plan->index + size_t(d) * size_t(plan->taps);
    const double* weight = plan->weight + size_t(d) * size_t(plan->taps);
    double sum = 0;
    for (int32_t t = 0; t < plan->taps; ++t) sum += weight[t] * line[index[t] * stride];
    return sum;
}

// Horizontally into a picture of height rows and the placement's width,
// then vertically onto the page.
int32_t resample_into(const float* grey, int32_t width, int32_t height, const Placement* p, uint8_t* page_grey) {
    AxisPlan across{};
    AxisPlan down{};
    auto* narrowed = static_cast<float*>(std::malloc(sizeof(float) * size_t(height) * size_t(p->width)));
    int32_t result = -1;
    if (narrowed && plan_axis(p->source_x, p->source_width, width, p->width, &across) == 0 &&
        plan_axis(p->source_y, p->source_height, height, p->height, &down) == 0) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < p->width; ++x)
                narrowed[size_t(y) * size_t(p->width) + size_t(x)] =
                    float(resample(grey + size_t(y) * size_t(width), 1, &across, x));
        for (int32_t y = 0; y < p->height; ++y)
            for (int32_t x = 0; x < p->width; ++x) {
                double level = resample(narrowed + x, p->width, &down, y);
                page_grey[(p->y + y) * PAGE_WIDTH + p->x + x] = uint8_t(std::lround(std::clamp(level, 0.0, 255.0)));
            }
        result = 0;
    }
    free_plan(&across);
    free_plan(&down);
    std::free(narrowed);
    return result;
}

void threshold(const uint8_t* grey, int32_t level, uint8_t* bits) {
    for (int32_t i = 0; i < PAGE_PIXELS; ++i) bits[i] = grey[i] >= level ? SET : CLEAR;
}

// Cell m of the matrix sets its pixel from grey (m + 1/2) · 255 / 64 on,
// compared in integers: the thresholds lie strictly between 0 and 255, so
// black and white stay as they are, and a grey g sets close to g / 255 of
// every 8 × 8 block.
void order(const uint8_t* grey, uint8_t* bits) {
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y)
        for (int32_t x = 0; x < PAGE_WIDTH; ++x) {
            int32_t m = BAYER[y % BAYER_SIZE][x % BAYER_SIZE];
            int32_t g = grey[y * PAGE_WIDTH + x];
            bits[y * PAGE_WIDTH + x] = 2 * BAYER_LEVELS * g >= 255 * (2 * m + 1) ? SET : CLEAR;
        }
}

// Floyd–Steinberg, each row in the other direction from the one before, so
// that the error does not pile up along one side. A pure black or white
// pixel has no error to pass on, so such a picture is kept exactly.
void diffuse(const uint8_t* grey, uint8_t* bits) {
    // Two rows of error with a spare cell at each end, so that the edges
    // need no tests.
    float rows[2][PAGE_WIDTH + 2] = {};
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y) {
        float* here = rows[y % 2];
        float* below = rows[(y + 1) % 2];
        std::memset(below, 0, sizeof rows[0]);
        bool forward = y % 2 == 0;
        int32_t dir = forward ? 1 : -1;
        for (int32_t k = 0; k < PAGE_WIDTH; ++k) {
            int32_t x = forward ? k : PAGE_WIDTH - 1 - k;
            int32_t cell = x + 1;
            float level = grey[y * PAGE_WIDTH + x] + here[cell];
            bool set = level >= DIFFUSION_MIDPOINT;
            bits[y * PAGE_WIDTH + x] = set ? SET : CLEAR;
            float error = level - (set ? 255.0f : 0.0f);
            here[cell + dir] += error * 7 / 16;
            below[cell - dir] += error * 3 / 16;
            below[cell] += error * 5 / 16;
            below[cell + dir] += error * 1 / 16;
        }
    }
}

}  // namespace

int32_t scale_to_page(const float* grey, int32_t width, int32_t height, Fit fit, uint8_t background,
                      uint8_t* page_grey) {
    Placement p = place(width, height, fit);
    std::memset(page_grey, background, PAGE_PIXELS);
    return resample_into(grey, width, height, &p, page_grey);
}

void dither_page(const uint8_t* page_grey, Dither dither, int32_t level, bool invert, uint8_t* bits) {
    if (dither == Dither::ORDERED)
        order(page_grey, bits);
    else if (dither == Dither::DIFFUSION)
        diffuse(page_grey, bits);
    else
        threshold(page_grey, level, bits);
    if (invert)
        for (int32_t i = 0; i < PAGE_PIXELS; ++i) bits[i] = uint8_t(SET - bits[i]);
}

}  // namespace flipbook
