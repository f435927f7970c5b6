// Flat triangle fill.
#include "raster/raster.h"

#include <algorithm>
#include <cstring>

namespace raster {

namespace {

// Multiplying a byte by this puts it into each of the four bytes of a word,
// whatever the byte order.
constexpr uint32_t BYTE_TO_WORD = 0x01010101u;

// One edge of the walk in 12-bit fixed point. 64-bit so that vertices beyond
// the documented limits cannot overflow; inside them every value fits 32 bits
// and the results are the same.
struct Edge {
    int64_t pos;
    int64_t step;
};

inline int64_t fixed_ratio(int64_t numerator, int64_t denominator) {
    return numerator * FIXED_ONE / denominator;
}

inline void fill_bytes(uint8_t* out, int64_t count, uint8_t byte) {
    const uint32_t word = byte * BYTE_TO_WORD;
    for (; count >= 4; count -= 4, out += 4) std::memcpy(out, &word, sizeof word);
    for (; count > 0; --count) *out++ = byte;
}

// Both ends are clamped to the last column, not past it, so that column is
// never filled.
inline void fill_span(uint8_t* row, int32_t dst_width, const Edge& a, const Edge& b, uint8_t byte) {
    const int64_t last = dst_width - 1;
    const int64_t ea = std::clamp<int64_t>(a.pos >> FIXED_SHIFT, 0, last);
    const int64_t eb = std::clamp<int64_t>(b.pos >> FIXED_SHIFT, 0, last);
    const int64_t left = std::min(ea, eb);
    fill_bytes(row + left, std::max(ea, eb) - left, byte);
}

// Walks rows from_row + 1 … to_row: both edges advance one step per row, then
// the rows inside the buffer get their span. The rows above the buffer are
// stepped with one multiplication, which lands on the same positions as
// stepping them one at a time.
void walk_half(uint8_t* dst, int32_t dst_width, int32_t dst_height, int64_t from_row, int64_t to_row, Edge* a,
               Edge* b, uint8_t byte) {
    const int64_t first = std::max<int64_t>(from_row + 1, 0);
    const int64_t last = std::min<int64_t>(to_row, dst_height - 1);
    const int64_t skipped = std::min(first, last + 1) - (from_row + 1);
    if (skipped > 0) {
        a->pos += skipped * a->step;
        b->pos += skipped * b->step;
    }
    if (first > last) return;
    uint8_t* row = dst + first * dst_width;
    for (int64_t r = first; r <= last; ++r) {
        a->pos += a->step;
        b->pos += b->step;
        fill_span(row, dst_width, *a, *b, byte);
        row += dst_width;
    }
}

// Exchanges vertex i and vertex j when j lies strictly higher, so vertices on
// one row keep their given order.
inline void order_vertices(int32_t* xi, int32_t* yi, int32_t* xj, int32_t* yj) {
    if (*yj < *yi) {
        swap_ints(yi, yj);
        swap_ints(xi, xj);
    }
}

}  // namespace

void fill_triangle(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    if (dst_width <= 0 || dst_height <= 0) return;
    order_vertices(&x0, &y0, &x1, &y1);
    order_vertices(&x1, &y1, &x2, &y2);
    order_vertices(&x0, &y0, &x1, &y1);
    const int32_t xt = x0, yt = y0, xm = x1, ym = y1, xb = x2, yb = y2;
    if (yt >= dst_height || yb <= 0 || yb == yt) return;

    const uint8_t byte = uint8_t(value);
    Edge edge_b{int64_t(xt) * FIXED_ONE, fixed_ratio(int64_t(xb) - xt, int64_t(yb) - yt)};
    Edge edge_a = ym == yt ? Edge{int64_t(xm) * FIXED_ONE, 0}
                           : Edge{int64_t(xt) * FIXED_ONE, fixed_ratio(int64_t(xm) - xt, int64_t(ym) - yt)};
    walk_half(dst, dst_width, dst_height, yt, ym, &edge_a, &edge_b, byte);
    if (ym == yb || ym >= dst_height - 1) return;

    // Re-aimed from the whole pixels reached, while the positions keep their
    // fractions: both edges end near the bottom vertex, not exactly on it.
    const int64_t rows_left = int64_t(yb) - ym;
    edge_a.step = fixed_ratio(xb - (edge_a.pos >> FIXED_SHIFT), rows_left);
    edge_b.step = fixed_ratio(xb - (edge_b.pos >> FIXED_SHIFT), rows_left);
    walk_half(dst, dst_width, dst_height, ym, yb, &edge_a, &edge_b, byte);
}

void swap_ints(int32_t* a, int32_t* b) {
    const int32_t t = *a;
    *a = *b;
    *b = t;
}

}  // namespace raster
