#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tone {

using formats::PAGE_HEIGHT;
using formats::PAGE_ROW_BYTES;
using formats::PAGE_WIDTH;

namespace {

constexpr int32_t BAYER_LEVELS = BAYER_SIZE * BAYER_SIZE;
constexpr float DIFFUSION_MIDPOINT = 128.0f;

// The 8 × 8 Bayer matrix: each entry the order in which its cell turns on as
// the grey rises, neighbours as far apart in that order as possible.
constexpr uint8_t BAYER[BAYER_SIZE][BAYER_SIZE] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// One axis of the resampling: size samples over the source interval
// [origin, origin + extent) of a source of source_size pixels.
//
// Area averaging when each sample covers a source pixel or more: sample d's
// taps are the source pixels from floor(a) on, weighted by the share of its
// interval [a, a + step) each covers; taps past the source's end repeat its
// last pixel (with weight 0 or next to it). Otherwise bilinear between the
// two pixels nearest the sample's centre. With a step of exactly one from a
// whole origin, each sample takes its one pixel with weight 1 and its
// neighbour with 0: the identity.
struct Axis {
    double origin;
    double step;
    int32_t source_size;
    bool averaging;
    int32_t taps;
};

Axis make_axis(double origin, double extent, int32_t source_size, int32_t size) {
    double step = extent / size;
    bool averaging = step >= 1.0;
    return Axis{origin, step, source_size, averaging, averaging ? int32_t(std::ceil(step)) + 1 : 2};
}

// The first source pixel of sample d (its first tap, before clamping).
int32_t first_tap(const Axis* axis, int32_t d) {
    if (axis->averaging) return int32_t(std::floor(axis->origin + d * axis->step));
    double centre =
        std::clamp(axis->origin + (d + 0.5) * axis->step - 0.5, 0.0, double(axis->source_size - 1));
    return int32_t(std::floor(centre));
}

// Tap t of sample d: its source pixel and weight.
void tap(const Axis* axis, int32_t d, int32_t t, int32_t* index, double* weight) {
    if (axis->averaging) {
        double a = axis->origin + d * axis->step;
        double b = a + axis->step;
        int32_t i = int32_t(std::floor(a)) + t;
        double cover = std::min(b, double(i) + 1) - std::max(a, double(i));
        *index = std::min(i, axis->source_size - 1);
        *weight = cover > 0 ? cover / axis->step : 0;
        return;
    }
    double centre =
        std::clamp(axis->origin + (d + 0.5) * axis->step - 0.5, 0.0, double(axis->source_size - 1));
    auto below = int32_t(std::floor(centre));
    double part = centre - below;
    *index = std::min(below + t, axis->source_size - 1);
    *weight = t == 0 ? 1 - part : part;
}

// The last source pixel sample d reads.
int32_t last_tap(const Axis* axis, int32_t d) {
    return std::min(first_tap(axis, d) + axis->taps - 1, axis->source_size - 1);
}

// The taps of sample d that read source pixel i, one from its first to its
// last: from *first up to *end. Tap t reads pixel first_tap + t, or the last
// pixel for every tap past the source's end, so any other pixel has exactly
// one tap, found without visiting the rest: a source row costs the same
// however many rows a sample spans.
void taps_reading(const Axis* axis, int32_t d, int32_t i, int32_t* first, int32_t* end) {
    *first = i - first_tap(axis, d);
    *end = i == axis->source_size - 1 ? axis->taps : *first + 1;
}

int32_t round_side(double side, int32_t most) { return std::clamp(int32_t(std::lround(side)), 1, most); }

void place(PageScaler* s, int32_t width, int32_t height, Fit fit) {
    s->source_x = 0;
    s->source_y = 0;
    s->source_width = double(width);
    s->source_height = double(height);
    s->x = 0;
    s->y = 0;
    s->width = PAGE_WIDTH;
    s->height = PAGE_HEIGHT;
    // Compared exactly in integers, so that a picture of the page's shape
    // takes it whole under every fit.
    bool wider = int64_t(width) * PAGE_HEIGHT >= int64_t(height) * PAGE_WIDTH;
    if (fit == Fit::FIT) {
        if (wider)
            s->height = round_side(double(height) * PAGE_WIDTH / width, PAGE_HEIGHT);
        else
            s->width = round_side(double(width) * PAGE_HEIGHT / height, PAGE_WIDTH);
        s->x = (PAGE_WIDTH - s->width) / 2;
        s->y = (PAGE_HEIGHT - s->height) / 2;
    } else if (fit == Fit::FILL) {
        if (wider) {
            s->source_width = double(height) * PAGE_WIDTH / PAGE_HEIGHT;
            s->source_x = (width - s->source_width) / 2;
        } else {
            s->source_height = double(width) * PAGE_HEIGHT / PAGE_WIDTH;
            s->source_y = (height - s->source_height) / 2;
        }
    }
}


Axis across_axis(const PageScaler* s) { return make_axis(s->source_x, s->source_width, s->picture_width, s->width); }
Axis down_axis(const PageScaler* s) { return make_axis(s->source_y, s->source_height, s->picture_height, s->height); }

// A placed row whose last source row is in: its sums rounded onto the page.
void finish_row(PageScaler* s, int32_t d) {
    const double* sums = s->sums.data() + size_t(d) * size_t(s->width);
    uint8_t* out = s->page_grey + (s->y + d) * PAGE_WIDTH + s->x;
    for (int32_t x = 0; x < s->width; ++x)
        out[x] = uint8_t(std::lround(std::clamp(sums[x], double(GREY_BLACK), double(GREY_WHITE))));
}

// Each placed row's sum runs over its taps in order, the same additions
// whichever way the rows come, so a row's result does not depend on how the
// picture reached the scaler.
void add_row(PageScaler* s, int32_t d, double weight, const float* narrowed) {
    double* sums = s->sums.data() + size_t(d) * size_t(s->width);
    for (int32_t x = 0; x < s->width; ++x) sums[x] += weight * narrowed[x];
}

void pack_row(const uint8_t* set, bool invert, uint8_t* out) {
    for (int32_t byte = 0; byte < PAGE_ROW_BYTES; ++byte) {
        uint32_t bits = 0;
        for (int32_t bit = 0; bit < 8; ++bit) bits = bits << 1 | set[byte * 8 + bit];
        out[byte] = uint8_t(invert ? ~bits : bits);
    }
}

void threshold_row(const uint8_t* grey, int32_t level, uint8_t* set) {
    for (int32_t x = 0; x < PAGE_WIDTH; ++x) set[x] = grey[x] >= level;
}

// Cell m of the matrix sets its pixel from grey (m + 1/2) · 255 / 64 on,
// compared in integers: the thresholds lie strictly between 0 and 255, so
// black and white stay as they are, and a grey g sets close to g / 255 of
// every 8 × 8 block.
void order_row(const uint8_t* grey, int32_t y, uint8_t* set) {
    const uint8_t* cells = BAYER[y % BAYER_SIZE];
    for (int32_t x = 0; x < PAGE_WIDTH; ++x)
        set[x] = 2 * BAYER_LEVELS * int32_t(grey[x]) >= GREY_WHITE * (2 * int32_t(cells[x % BAYER_SIZE]) + 1);
}

// Floyd–Steinberg, each row in the other direction from the one before, so
// that the error does not pile up along one side. A pure black or white
// pixel has no error to pass on, so such a picture is kept exactly. here
// and below hold a row of error each, with a spare cell at both ends so that
// the edges need no tests.
void diffuse_row(const uint8_t* grey, int32_t y, float* here, float* below, uint8_t* set) {
    std::memset(below, 0, sizeof(float) * (PAGE_WIDTH + 2));
    bool forward = y % 2 == 0;
    int32_t dir = forward ? 1 : -1;
    for (int32_t k = 0; k < PAGE_WIDTH; ++k) {
        int32_t x = forward ? k : PAGE_WIDTH - 1 - k;
        int32_t cell = x + 1;
        float level = grey[x] + here[cell];
        bool bright = level >= DIFFUSION_MIDPOINT;
        set[x] = bright;
        float error = level - float(bright ? GREY_WHITE : GREY_BLACK);
        here[cell + dir] += error * 7 / 16;
        below[cell - dir] += error * 3 / 16;
        below[cell] += error * 5 / 16;
        below[cell + dir] += error * 1 / 16;
    }
}

// Counts the source row coming in: whether any placed row reads it (none
// does above or below FILL's cut). In a change every placed row is
// finished: any row between the first's first tap and the last's last.
bool takes_row(PageScaler* s) {
    int32_t y = s->rows_in++;
    Axis down = down_axis(s);
    if (s->change_end > 0) return first_tap(&down, 0) <= y && y <= last_tap(&down, s->height - 1);
    return s->rows_out < s->height && first_tap(&down, s->rows_out) <= y;
}

float* kept_row(PageScaler* s, int32_t y) { return s->kept.data() + size_t(y) * size_t(s->width); }

// Once a change's last row is in: each placed row that reads a changed row
// summed again over all of its taps from the kept rows, in the order in
// which add_narrowed adds them, so that it comes out as it would from the
// whole picture.
void finish_change(PageScaler* s) {
    if (s->change_end == 0 || s->rows_in < s->change_end) return;
    Axis down = down_axis(s);
    for (int32_t d = 0; d < s->height; ++d) {
        if (last_tap(&down, d) < s->change_top || first_tap(&down, d) >= s->change_end) continue;
        double* sums = s->sums.data() + size_t(d) * size_t(s->width);
        std::fill(sums, sums + s->width, 0.0);
        for (int32_t t = 0; t < down.taps; ++t) {
            int32_t index = 0;
            double weight = 0;
            tap(&down, d, t, &index, &weight);
            if (weight != 0) add_row(s, d, weight, kept_row(s, index));
        }
        finish_row(s, d);
    }
    s->change_end = 0;
}

// Across: each column's taps summed in order, as doubles, kept as a float;
// level(i) is source pixel i's level. The sum stays in a register: through
// memory every tap would wait on the store of the one before.
template <class Level>
void narrow(PageScaler* s, Level level) {
    int32_t width = s->width;
    const int32_t* index = s->index.data();
    const double* weight = s->weight.data();
    for (int32_t x = 0; x < width; ++x) {
        double sum = 0;
        for (int32_t t = 0; t < s->taps; ++t) sum += weight[t * width + x] * level(index[t * width + x]);
        s->narrowed[size_t(x)] = float(sum);
    }
}

// Down: the narrowed row (source row rows_in - 1) joins every placed row with
// a tap on it, in tap order, then the placed rows that read no later row are
// finished. In a change it is only kept, for finish_change.
void add_narrowed(PageScaler* s) {
    int32_t y = s->rows_in - 1;
    if (s->keeping) std::copy(s->narrowed.begin(), s->narrowed.end(), kept_row(s, y));
    if (s->change_end > 0) return;
    Axis down = down_axis(s);
    for (int32_t d = s->rows_out; d < s->height && first_tap(&down, d) <= y; ++d) {
        int32_t first = 0;
        int32_t end = 0;
        taps_reading(&down, d, y, &first, &end);
        for (int32_t t = first; t < end; ++t) {
            int32_t index = 0;
            double weight = 0;
            tap(&down, d, t, &index, &weight);
            if (weight != 0) add_row(s, d, weight, s->narrowed.data());  // adding 0 times a level leaves the sums as they are
        }
    }
    while (s->rows_out < s->height && last_tap(&down, s->rows_out) <= y) finish_row(s, s->rows_out++);
}

// Uniform taps over a byte row: narrow's additions for columns x to x +
// count - 1, each product looked up, a column's taps the bytes from its
// first index on. The columns' sums run side by side, so that each addition
// need not wait on the one before.
constexpr int32_t BYTE_COLUMNS = 4;

template <int32_t count>
void sum_byte_columns(PageScaler* s, const uint8_t* row, int32_t x) {
    const uint8_t* taps[count];
    double sums[count];
    for (int32_t k = 0; k < count; ++k) {
        taps[k] = row + s->index[size_t(x + k)];
        sums[k] = 0;
    }
    for (int32_t t = 0; t < s->taps; ++t)
        for (int32_t k = 0; k < count; ++k) sums[k] += s->byte_products[taps[k][t]];
    for (int32_t k = 0; k < count; ++k) s->narrowed[size_t(x + k)] = float(sums[k]);
}

// Whether every column's taps are neighbours of one weight.
bool uniform_taps(const PageScaler* s) {
    size_t width = size_t(s->width);
    for (size_t x = 0; x < width; ++x)
        for (size_t t = 0; t < size_t(s->taps); ++t)
            if (s->index[t * width + x] != s->index[x] + int32_t(t) || s->weight[t * width + x] != s->weight[0])
                return false;
    return true;
}

// A byte row across: narrow's, or with uniform taps each byte's product
// looked up.
void narrow_bytes(PageScaler* s, const uint8_t* row, const float levels[BYTE_LEVELS]) {
    if (!s->uniform) {
        narrow(s, [row, levels](int32_t i) { return double(levels[row[i]]); });
        return;
    }
    if (!s->byte_levels_set || std::memcmp(levels, s->byte_levels, sizeof s->byte_levels) != 0) {
        std::memcpy(s->byte_levels, levels, sizeof s->byte_levels);
        for (int32_t b = 0; b < BYTE_LEVELS; ++b) s->byte_products[b] = s->weight[0] * double(levels[b]);
        s->byte_levels_set = true;
    }
    int32_t x = 0;
    for (; x + BYTE_COLUMNS <= s->width; x += BYTE_COLUMNS) sum_byte_columns<BYTE_COLUMNS>(s, row, x);
    for (; x < s->width; ++x) sum_byte_columns<1>(s, row, x);
}

}  // namespace

int32_t begin_scaling(PageScaler* s, int32_t width, int32_t height, Fit fit, uint8_t background) {
    place(s, width, height, fit);
    s->picture_width = width;
    s->picture_height = height;
    s->rows_in = 0;
    s->rows_out = 0;
    Axis across = across_axis(s);
    s->taps = across.taps;
    size_t taps = size_t(s->width) * size_t(across.taps);
    try {
        s->index.resize(taps);
        s->weight.resize(taps);
        s->narrowed.resize(size_t(s->width));
        s->sums.assign(size_t(s->width) * size_t(s->height), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Tap-major: the taps of neighbouring columns side by side.
    for (int32_t x = 0; x < s->width; ++x)
        for (int32_t t = 0; t < across.taps; ++t)
            tap(&across, x, t, &s->index[size_t(t) * size_t(s->width) + size_t(x)],
                &s->weight[size_t(t) * size_t(s->width) + size_t(x)]);
    // A last tap of weight 0 in every column (a whole number of source
    // pixels to a page pixel) adds nothing to any sum: it is left out.
    auto weights_of = [s](int32_t t) { return s->weight.begin() + std::ptrdiff_t(t) * s->width; };
    while (s->taps > 1 && std::all_of(weights_of(s->taps - 1), weights_of(s->taps), [](double w) { return w == 0; }))
        --s->taps;
    s->uniform = uniform_taps(s);
    s->byte_levels_set = false;
    s->keeping = false;
    s->change_end = 0;
    std::memset(s->page_grey, background, PAGE_PIXELS);
    return 0;
}

void scale_row(PageScaler* s, const float* row) {
    if (takes_row(s)) {
        narrow(s, [row](int32_t i) { return double(row[i]); });
        add_narrowed(s);
    }
    finish_change(s);
}

void scale_byte_row(PageScaler* s, const uint8_t* row, const float levels[BYTE_LEVELS]) {
    if (takes_row(s)) {
        narrow_bytes(s, row, levels);
        add_narrowed(s);
    }
    finish_change(s);
}

int32_t change_rows(PageScaler* s, int32_t top, int32_t rows) {
    if (!s->keeping) {
        try {
            s->kept.resize(size_t(s->picture_height) * size_t(s->width));
        } catch (const std::bad_alloc&) {
            return -1;
        }
        s->keeping = true;
        return 0;
    }
    s->rows_in = top;
    s->change_top = top;
    s->change_end = rows > 0 ? top + rows : 0;
    return 0;
}

void dither_page(const uint8_t* page_grey, Dither dither, int32_t level, bool invert, uint8_t* page) {
    float error[2][PAGE_WIDTH + 2] = {};
    uint8_t set[PAGE_WIDTH];
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y) {
        const uint8_t* grey = page_grey + y * PAGE_WIDTH;
        if (dither == Dither::ORDERED)
            order_row(grey, y, set);
        else if (dither == Dither::DIFFUSION)
            diffuse_row(grey, y, error[y % 2], error[(y + 1) % 2], set);
        else
            threshold_row(grey, level, set);
        pack_row(set, invert, page + y * PAGE_ROW_BYTES);
    }
}

}  // namespace tone
