// Lines, rectangle outlines, strided fills and the small integer helpers.
#include "raster/raster.h"
#include "clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace raster {

namespace {

// Floor and ceiling of a / b for b != 0; the built-in division truncates.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t ceil_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) == (b < 0)) ? q + 1 : q;
}

// Narrows the positions [*first, *last] of a walk to those whose coordinate
// (start + i × step) >> 12 lies in 1 … limit - 1, the range a line may write.
// step is never 0, so the coordinate is monotonic in i and the positions
// that pass form one interval.
void clip_axis(int64_t start, int64_t step, int32_t limit, int64_t* first, int64_t* last) {
    int64_t low = FIXED_ONE - start;                        // start + i × step >= 1.0
    int64_t high = int64_t(limit) * FIXED_ONE - 1 - start;  // start + i × step < limit
    if (step > 0) {
        *first = std::max(*first, ceil_div(low, step));
        *last = std::min(*last, floor_div(high, step));
    } else {
        *first = std::max(*first, ceil_div(high, step));
        *last = std::min(*last, floor_div(low, step));
    }
}

// The positions of a line that land inside the writable area. 64-bit
// throughout, so that no input, however far beyond the documented limits,
// overflows; within them every value equals its 32-bit counterpart.
struct LineWalk {
    int64_t pos_x, pos_y;    // fixed-point position of the first visible step
    int64_t step_x, step_y;  // fixed-point advance per position, never 0
    int64_t count;           // visible positions, at least 1
};

bool clip_line(int32_t dst_width, int32_t dst_height, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               LineWalk* walk) {
    int64_t dx = int64_t(x1) - x0;
    int64_t dy = int64_t(y1) - y0;
    // Within the limits the squared length is below 2^31, where the truncated
    // double root is the exact integer root.
    auto count = int64_t(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
    if (count == 0) return false;
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 > dst_width && x1 > dst_width) ||
        (y0 > dst_height && y1 > dst_height))
        return false;
    // A zero step would leave the position stuck; 1/4096 lets the walk creep
    // toward + instead, whatever the direction of drawing.
    int64_t step_x = dx * FIXED_ONE / count;
    int64_t step_y = dy * FIXED_ONE / count;
    if (step_x == 0) step_x = 1;
    if (step_y == 0) step_y = 1;
    int64_t start_x = int64_t(x0) * FIXED_ONE;
    int64_t start_y = int64_t(y0) * FIXED_ONE;
    int64_t first = 0;
    int64_t last = count - 1;
    clip_axis(start_x, step_x, dst_width, &first, &last);
    clip_axis(start_y, step_y, dst_height, &first, &last);
    if (first > last) return false;
    walk->pos_x = start_x + first * step_x;
    walk->pos_y = start_y + first * step_y;
    walk->step_x = step_x;
    walk->step_y = step_y;
    walk->count = last - first + 1;
    return true;
}

inline void walk_line(uint8_t* dst, int32_t dst_width, const LineWalk& walk, uint8_t value) {
    int64_t pos_x = walk.pos_x;
    int64_t pos_y = walk.pos_y;
    for (int64_t n = walk.count; n > 0; --n) {
        dst[(pos_y >> FIXED_SHIFT) * dst_width + (pos_x >> FIXED_SHIFT)] = value;
        pos_x += walk.step_x;
        pos_y += walk.step_y;
    }
}

inline void strided_row(uint8_t* row, int32_t count, int32_t step, uint8_t value) {
    if (step == 1) {
        std::memset(row, value, size_t(count));
        return;
    }
    for (int64_t c = 0; c < count; c += step) row[c] = value;
}

// The value at `at` on the rising line from (a_lo, b_lo) to (a_hi, b_hi),
// each pair ordered on its own.
int32_t interpolate(int32_t at, int32_t a1, int32_t a2, int32_t b1, int32_t b2, int32_t* out) {
    order_ints(&a1, &a2);
    order_ints(&b1, &b2);
    if (a1 == a2) {
        *out = b1;
        return RESULT_OK;
    }
    if (at < a1 || at > a2) return RESULT_OUT_OF_RANGE;
    // Every term is non-negative and below 2^32, so the unsigned 64-bit
    // product cannot overflow and the quotient, at most b2 - b1, brings the
    // sum back into b1 … b2.
    auto span_b = uint64_t(int64_t(b2) - b1);
    auto span_a = uint64_t(int64_t(a2) - a1);
    auto offset = uint64_t(int64_t(at) - a1);
    *out = int32_t(b1 + int64_t(span_b * offset / span_a));
    return RESULT_OK;
}

// Calls draw(side + i) for the bands i in 0 … thickness - 1 whose line on
// this side can write. That line keeps the coordinate side + i from end to
// end, and draw_line writes nothing for one below 0 (it turns those away
// before creeping could bring them in) nor for one at limit or beyond
// (creeping only leads further away). So at most limit calls, whatever the
// coordinates and the thickness.
template <typename Draw>
void for_bands_within(int32_t side, int32_t thickness, int32_t limit, Draw draw) {
    int64_t first = std::max<int64_t>(0, -int64_t(side));
    int64_t end = std::min<int64_t>(thickness, int64_t(limit) - side);
    for (int64_t i = first; i < end; ++i) draw(int32_t(side + i));
}

}  // namespace

void draw_line(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1, int32_t value) {
    LineWalk walk;
    if (!clip_line(dst_width, dst_height, x0, y0, x1, y1, &walk)) return;
    walk_line(dst, dst_width, walk, uint8_t(value));
}

void draw_rect_outline(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1, int32_t thickness, int32_t value) {
    int32_t left = x0, right = x1, top = y0, bottom = y1;
    order_ints(&left, &right);
    order_ints(&top, &bottom);
    if (thickness <= 0) return;
    // The far ends of the bands must be coordinates at all; an outline that
    // reaches past the 32-bit range is drawn not at all.
    int64_t far_x = int64_t(right) + thickness;
    int64_t far_y = int64_t(bottom) + thickness;
    if (far_x > INT32_MAX || far_y > INT32_MAX) return;
    // Every line writes the same value, so the sides may go one after another.
    auto vertical = [&](int32_t column) {
        draw_line(dst, dst_width, dst_height, column, top, column, int32_t(far_y), value);
    };
    auto horizontal = [&](int32_t row) {
        draw_line(dst, dst_width, dst_height, left, row, int32_t(far_x), row, value);
    };
    for_bands_within(left, thickness, dst_width, vertical);
    for_bands_within(right, thickness, dst_width, vertical);
    for_bands_within(top, thickness, dst_height, horizontal);
    for_bands_within(bottom, thickness, dst_height, horizontal);
}

void fill_rect_strided(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x, int32_t y,
                       int32_t rect_width, int32_t rect_height, int32_t value, int32_t step) {
    // Only the low byte counts, read as signed; 0 would never advance and a
    // negative step would walk out of the rectangle.
    int32_t stride = int8_t(uint8_t(step));
    if (stride < 1) return;
    RectClip clip;
    if (!clip_rect(dst_width, dst_height, x, y, rect_width, rect_height, &clip)) return;
    int32_t count = clip.c1 - clip.c0;
    for (int64_t r = clip.r0; r < clip.r1; r += stride)
        strided_row(dst + r * dst_width + clip.c0, count, stride, uint8_t(value));
}

int32_t interp_y_at_x(int32_t x, int32_t* y_out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return interpolate(x, x1, x2, y1, y2, y_out);
}

int32_t interp_x_at_y(int32_t* x_out, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return interpolate(y, y1, y2, x1, x2, x_out);
}

void order_ints(int32_t* a, int32_t* b) {
    if (*b < *a) std::swap(*a, *b);
}

}  // namespace raster
