/*
 * Checks which pixels fill_triangle writes, by drawing into a sentinel-filled buffer and comparing
 * all of it with a picture built from row spans. The expected spans show the fill rule: the top
 * vertex's row stays empty, the left edge is included, the right edge is not, and the buffer's
 * last column is never written. Hand-worked cases come first, then narrow buffers, empty sizes,
 * pseudo-random clipping trials and extreme coordinates.
 */
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using raster::fill_triangle;

// Differs from the bytes the tests draw, so an untouched pixel cannot pass for a filled one.
constexpr uint8_t SENTINEL = 0xa5;
constexpr int32_t SIZE = 16;

// Columns first … last (inclusive) of one row.
struct RowSpan {
    int32_t row;
    int32_t first;
    int32_t last;
};

struct Point {
    int32_t x;
    int32_t y;
};

// Spans must lie inside the buffer, as nothing clips them here. One whose last is below its first
// adds nothing, which stands for an empty row.
std::vector<uint8_t> expected_buffer(int32_t width, int32_t height, const std::vector<RowSpan>& spans,
                                     uint8_t value) {
    std::vector<uint8_t> buffer(size_t(width) * size_t(height), SENTINEL);
    for (const RowSpan& span : spans)
        for (int32_t c = span.first; c <= span.last; ++c) buffer[size_t(span.row) * size_t(width) + size_t(c)] = value;
    return buffer;
}

// Sizes must not be negative: converted to size_t, a width of -4 with height 4 would ask for an
// enormous vector.
std::vector<uint8_t> draw(int32_t width, int32_t height, const std::array<Point, 3>& p, int32_t value) {
    std::vector<uint8_t> buffer(size_t(width) * size_t(height), SENTINEL);
    fill_triangle(buffer.data(), width, height, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, value);
    return buffer;
}

// Spans filling rows first_row … last_row in columns first … last.
std::vector<RowSpan> block(int32_t first_row, int32_t last_row, int32_t first, int32_t last) {
    std::vector<RowSpan> spans;
    for (int32_t r = first_row; r <= last_row; ++r) spans.push_back({r, first, last});
    return spans;
}

std::vector<RowSpan> operator+(std::vector<RowSpan> a, const std::vector<RowSpan>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TriangleCase {
    const char* name;
    std::array<Point, 3> vertices;
    std::vector<RowSpan> spans;
};

// Fractional edge columns are rounded down in these cases. For the top vertex at (4, -3), row 0 is
// three rows down: the left edge is at 4 - 3 * 0.75 = 1.75 and the right at 4 + 3 * 1.25 = 7.75,
// so columns 1 to 6 are filled. The right-angle case comes first because another test takes its
// spans by index.
std::vector<TriangleCase> triangle_cases() {
    std::vector<RowSpan> right_angle;
    for (int32_t r = 3; r <= 11; ++r) right_angle.push_back({r, 2, 13 - r});
    std::vector<RowSpan> flat_top;
    for (int32_t r = 2; r <= 13; ++r) flat_top.push_back({r, r, 13});
    std::vector<RowSpan> corner;
    for (int32_t r = 1; r <= 15; ++r) corner.push_back({r, 0, r - 1});
    return {
        {"right angle, top edge and bottom vertex row untouched", {{{2, 2}, {12, 2}, {2, 12}}}, right_angle},
        {"flat bottom",
         {{{5, 1}, {1, 9}, {12, 9}}},
         {{2, 4, 4}, {3, 4, 5}, {4, 3, 6}, {5, 3, 7}, {6, 2, 8}, {7, 2, 9}, {8, 1, 10}, {9, 1, 11}}},
        {"flat top, last column never reached", {{{1, 1}, {14, 14}, {14, 1}}}, flat_top},
        {"from the corner, last row stops before the last column", {{{0, 0}, {15, 15}, {0, 15}}}, corner},
        {"covers the buffer", {{{-50, -50}, {200, -50}, {-50, 200}}}, block(0, 15, 0, 14)},
        {"middle vertex left of the buffer",
         {{{8, 0}, {-8, 8}, {8, 15}}},
         std::vector<RowSpan>{{1, 6, 7}, {2, 4, 7}, {3, 2, 7}} + block(4, 11, 0, 7) +
             std::vector<RowSpan>{{12, 1, 7}, {13, 3, 7}, {14, 5, 7}, {15, 7, 7}}},
        {"middle vertex below the buffer",
         {{{3, 2}, {10, 40}, {0, 50}}},
         block(3, 7, 2, 2) + block(8, 12, 2, 3) + block(13, 15, 2, 4)},
        // Re-aimed at row 6 from columns 12 and 10 while the positions keep
        // their fractions; starting afresh from those columns would fill
        // column 9 on row 7 and column 8 on row 9.
        {"fractions kept past the middle vertex",
         {{{12, 6}, {13, 0}, {7, 14}}},
         {{3, 11, 11}, {4, 11, 11}, {5, 10, 11}, {6, 10, 11}, {7, 10, 10}, {8, 9, 9}, {9, 9, 9}, {10, 8, 8}}},
        {"bottom vertex on row 0", {{{4, -3}, {9, 0}, {1, 0}}}, {}},
        {"top vertex above the buffer", {{{4, -3}, {9, 1}, {1, 1}}}, {{0, 1, 6}, {1, 1, 8}}},
        {"one row", {{{3, 3}, {9, 3}, {6, 3}}}, {}},
        {"one column", {{{3, 5}, {3, 9}, {3, 12}}}, {}},
        {"top vertex on the last row", {{{6, 15}, {2, 30}, {9, 20}}}, {}},
    };
}

TEST(FillTriangle, FillsTheExpectedPixelsForEveryVertexOrder) {
    for (const TriangleCase& tc : triangle_cases()) {
        const std::vector<uint8_t> expected = expected_buffer(SIZE, SIZE, tc.spans, 7);
        // Must start sorted: next_permutation returns false on wrapping back to this order, so the
        // loop sees all six.
        std::array<int, 3> order{0, 1, 2};
        do {
            SCOPED_TRACE(std::string(tc.name) + ", order " + std::to_string(order[0]) + std::to_string(order[1]) +
                         std::to_string(order[2]));
            const std::array<Point, 3> p{tc.vertices[order[0]], tc.vertices[order[1]], tc.vertices[order[2]]};
            EXPECT_EQ(draw(SIZE, SIZE, p, 7), expected);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(FillTriangle, WritesTheLowByteOfTheValue) {
    // Has to stay the same triangle as entry 0 of triangle_cases, whose spans are reused below. A
    // value of 263 is 256 + 7 and so writes 7.
    const std::array<Point, 3> p{{{2, 2}, {12, 2}, {2, 12}}};
    const std::vector<RowSpan> spans = triangle_cases()[0].spans;
    const struct {
        int32_t value;
        uint8_t written;
    } cases[] = {{7, 7}, {263, 7}, {-1, 255}, {256, 0}, {0x12345678, 0x78}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(draw(SIZE, SIZE, p, c.value), expected_buffer(SIZE, SIZE, spans, c.written));
    }
}

// Spans of every length from 0 up, so whole words and every tail length are
// written, at every alignment.
TEST(FillTriangle, CoversNarrowAndWideBuffersUpToTheLastColumn) {
    // Large enough to cover even the 11 x 3 buffer, so each row is filled up to width - 2. At
    // width 1 that gives the span 0 to -1, which is empty.
    const std::array<Point, 3> p{{{-50, -50}, {300, -50}, {-50, 300}}};
    for (int32_t width = 1; width <= 11; ++width) {
        for (int32_t height = 1; height <= 3; ++height) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            EXPECT_EQ(draw(width, height, p, 9), expected_buffer(width, height, block(0, height - 1, 0, width - 2), 9));
        }
    }
    // Row r starts at byte 40 * r + r = 41 * r, so the start shifts by one alignment step per row
    // while the length falls from 37 to 1.
    std::vector<RowSpan> staircase;
    for (int32_t r = 2; r <= 38; ++r) staircase.push_back({r, r, 38});
    EXPECT_EQ(draw(40, 40, {{{1, 1}, {39, 39}, {39, 1}}}, 3), expected_buffer(40, 40, staircase, 3));
}

TEST(FillTriangle, EmptyOrNegativeDestinationDrawsNothing) {
    const struct {
        int32_t width;
        int32_t height;
    } sizes[] = {{0, 4}, {4, 0}, {-4, 4}, {4, -4}, {-4, -4}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        // Calls fill_triangle directly on a fixed 16 bytes, since draw cannot size a buffer from
        // negative dimensions.
        std::vector<uint8_t> buffer(16, SENTINEL);
        fill_triangle(buffer.data(), s.width, s.height, -50, -50, 200, -50, -50, 200, 7);
        EXPECT_EQ(buffer, std::vector<uint8_t>(16, SENTINEL));
    }
}

// Drawing into the small buffer must show exactly what the same triangle,
// moved by OFFSET, draws into a canvas large enough to hold it whole.
TEST(FillTriangle, ClippingKeepsThePixelsThatRemain) {
    // Coordinates from -60 to 75 become 4 to 139 once moved, inside the 144-wide canvas and short
    // of its last column, so the canvas drawing is not clipped.
    constexpr int32_t OFFSET = 64;
    constexpr int32_t CANVAS = SIZE + 2 * OFFSET;
    uint32_t seed = 12345;
    auto next_coordinate = [&seed] {
        // Unsigned arithmetic wraps by definition and the seed is fixed, so a failing trial comes
        // back on the next run.
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 16) % 136) - 60;  // -60 … 75: inside the canvas once moved
    };
    for (int trial = 0; trial < 400; ++trial) {
        std::array<Point, 3> p;
        for (Point& v : p) v = {next_coordinate(), next_coordinate()};
        SCOPED_TRACE(testing::Message() << "(" << p[0].x << ", " << p[0].y << ") (" << p[1].x << ", " << p[1].y
                                        << ") (" << p[2].x << ", " << p[2].y << ")");
        std::array<Point, 3> moved = p;
        for (Point& v : moved) v = {v.x + OFFSET, v.y + OFFSET};
        const std::vector<uint8_t> canvas = draw(CANVAS, CANVAS, moved, 1);
        // The copy stops before column SIZE - 1, which keeps its sentinel: the small buffer's last
        // column stays empty even where the canvas is filled.
        std::vector<uint8_t> expected(SIZE * SIZE, SENTINEL);
        for (int32_t r = 0; r < SIZE; ++r)
            for (int32_t c = 0; c < SIZE - 1; ++c)
                expected[size_t(r * SIZE + c)] = canvas[size_t((r + OFFSET) * CANVAS + c + OFFSET)];
        ASSERT_EQ(draw(SIZE, SIZE, p, 1), expected);
    }
}

TEST(FillTriangle, CoordinatesAtTheLimitsStillFill) {
    // Differences of 500000 × 4096 just fit 32 bits; the long edge crosses
    // far right of the buffer.
    const std::array<Point, 3> p{{{-200000, -200000}, {300000, -200000}, {-200000, 300000}}};
    // 500000 * 4096 is 2048000000, below INT32_MAX at 2147483647. The long edge satisfies x + y =
    // 100000, so on rows 0 to 15 it passes near column 100000 and the fill is cut at column 14.
    EXPECT_EQ(draw(SIZE, SIZE, p, 7), expected_buffer(SIZE, SIZE, block(0, 15, 0, 14), 7));
}

TEST(FillTriangle, ExtremeCoordinatesWriteOnlyInsideTheBuffer) {
    const std::array<Point, 3> cases[] = {
        {{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}}},
        {{{INT32_MAX, INT32_MIN}, {INT32_MIN, 5}, {INT32_MAX, INT32_MAX}}},
        {{{0, INT32_MIN}, {INT32_MIN, 0}, {INT32_MAX, 8}}},
        {{{INT32_MIN, -1}, {INT32_MAX, 3}, {0, INT32_MAX}}},
    };
    for (const auto& p : cases) {
        // Only the bounds are checked here, not which pixels are filled: a pixel may be untouched
        // or 7, but the last column must be untouched.
        const std::vector<uint8_t> buffer = draw(SIZE, SIZE, p, 7);
        for (int32_t r = 0; r < SIZE; ++r) {
            for (int32_t c = 0; c < SIZE; ++c) {
                const uint8_t v = buffer[size_t(r * SIZE + c)];
                EXPECT_TRUE(v == SENTINEL || (v == 7 && c < SIZE - 1)) << "row " << r << " column " << c;
            }
        }
    }
}

TEST(SwapInts, ExchangesTheValues) {
    int32_t a = INT32_MIN;
    // An exchange by int32_t subtraction would overflow on this pair, as 42 - INT32_MIN is above
    // INT32_MAX.
    int32_t b = 42;
    raster::swap_ints(&a, &b);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, INT32_MIN);
}

}  // namespace
