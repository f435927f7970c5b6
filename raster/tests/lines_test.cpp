/*
 * Checks line drawing, rectangle outlines, strided fills, the two interpolation functions and
 * integer ordering. The drawing tests fill a buffer with a sentinel, draw into it and compare it
 * whole with an expected buffer, built from lists of points or by a plain per-pixel loop. Outlines
 * are also compared with the same bands drawn by draw_line, so the line tests should be put right
 * first when both fail. The interpolation tests check the return code and that a refused call
 * leaves its output alone.
 */
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr uint8_t SENTINEL = 0xA5;
constexpr int32_t VALUE = 300;  // writes 44
constexpr uint8_t WRITTEN = 44;

// Column and row of one pixel that a test expects to be written.
struct Point {
    int32_t x, y;
};

// Both ends are included: row_run(5, 5, 14) is ten pixels. If x_last is below x_first the list is
// empty.
std::vector<Point> row_run(int32_t y, int32_t x_first, int32_t x_last) {
    std::vector<Point> points;
    for (int32_t x = x_first; x <= x_last; ++x) points.push_back({x, y});
    return points;
}

// Includes both ends, like row_run, but runs down column x.
std::vector<Point> column_run(int32_t x, int32_t y_first, int32_t y_last) {
    std::vector<Point> points;
    for (int32_t y = y_first; y <= y_last; ++y) points.push_back({x, y});
    return points;
}

// Takes a by value, so the caller's list stays as it is. A point found in both lists does no harm,
// because with_points just writes it twice.
std::vector<Point> joined(std::vector<Point> a, const std::vector<Point>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A sentinel-filled w × h buffer with WRITTEN at each of the points.
std::vector<uint8_t> with_points(int32_t w, int32_t h, const std::vector<Point>& points) {
    std::vector<uint8_t> buf(size_t(w) * size_t(h), SENTINEL);
    // The points are not clipped here: each must lie inside the w × h buffer.
    for (const Point& p : points) buf[size_t(p.y) * size_t(w) + size_t(p.x)] = WRITTEN;
    return buf;
}

size_t count_written(const std::vector<uint8_t>& buf) {
    // Counts whatever differs from the sentinel, so a pixel written with a wrong value is counted
    // too.
    return size_t(std::count_if(buf.begin(), buf.end(), [](uint8_t v) { return v != SENTINEL; }));
}

// ---------------------------------------------------------------- draw_line

struct LineCase {
    const char* name;
    int32_t w, h;
    int32_t x0, y0, x1, y1;
    std::vector<Point> pixels;
};

// The steep case has dx 3, dy 4 and length 5, so the steps are 12288 / 5 = 2457 and 16384 / 5 =
// 3276. Its five positions fall on (3,4), (3,4), (4,5), (4,6) and (5,7), which is why only four
// pixels are listed. In the creeping vertical case the x step of 0 becomes 1, and after 4096
// positions the line moves from column 20 to 21.
TEST(DrawLine, WritesExactlyTheWalkedPixels) {
    const LineCase cases[] = {
        {"zero length", 20, 20, 5, 5, 5, 5, {}},
        {"rightward stops short of the end", 20, 20, 5, 5, 15, 5, row_run(5, 5, 14)},
        {"leftward stops short of the end", 20, 20, 15, 5, 5, 5, row_run(5, 6, 15)},
        {"column 0 is never written", 20, 20, 0, 5, 10, 5, row_run(5, 1, 9)},
        {"row 0 is never written", 20, 20, 5, 0, 5, 10, column_run(5, 1, 9)},
        {"upward toward row 0", 20, 20, 5, 10, 5, 0, column_run(5, 1, 10)},
        {"steep, one pixel twice", 20, 20, 3, 4, 6, 8, {{3, 4}, {4, 5}, {4, 6}, {5, 7}}},
        {"diagonal, 7 positions on 5 pixels", 20, 20, 10, 10, 15, 15,
         {{10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}}},
        {"shallow rising drops a row at once", 120, 24, 10, 20, 110, 19, joined({{10, 20}}, row_run(19, 11, 109))},
        {"shallow rising, drawn the other way", 120, 24, 110, 19, 10, 20, row_run(19, 11, 110)},
        {"last column is written", 20, 20, 19, 1, 19, 30, column_run(19, 1, 19)},
        {"last row is written", 20, 20, 1, 19, 30, 19, row_run(19, 1, 19)},
        {"start right of the buffer", 20, 20, 25, 3, -5, 3, row_run(3, 1, 19)},
        {"start on column dst_width", 20, 20, 20, 5, 10, 5, row_run(5, 11, 19)},
        {"both ends left of column 0 despite creeping", 4, 12400, -1, 1, -1, 12301, {}},
        {"both ends above row 0 despite creeping", 12400, 4, 1, -1, 12301, -1, {}},
        {"vertical creeps right after 4096 positions", 24, 4300, 20, 10, 20, 4206,
         joined(column_run(20, 10, 4105), column_run(21, 4106, 4205))},
        {"leftward horizontal creeps down", 4210, 8, 4200, 5, 0, 5, joined(row_run(5, 105, 4200), row_run(6, 1, 104))},
        {"buffer one pixel wide has no writable column", 1, 10, 0, 1, 0, 9, {}},
        {"end beyond the coordinate limits", 8, 8, 3, 3, 3, INT32_MAX, column_run(3, 3, 7)},
        {"ends at the extremes of the 32-bit range", 8, 8, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buf(size_t(c.w) * size_t(c.h), SENTINEL);
        raster::draw_line(buf.data(), c.w, c.h, c.x0, c.y0, c.x1, c.y1, VALUE);
        EXPECT_EQ(buf, with_points(c.w, c.h, c.pixels));
    }
}

// The walk as documented, one bounds test per position in 32-bit arithmetic;
// valid for coordinates within ±32767.
std::vector<uint8_t> walked_line(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<uint8_t> buf(size_t(w) * size_t(h), SENTINEL);
    int32_t dx = x1 - x0, dy = y1 - y0;
    // The length is rounded down and gives the number of positions. The walk starts on the first
    // point and stops before the second: from (10,10) to (15,15) the length is 7.07, so there are
    // 7 positions.
    auto count = int32_t(std::sqrt(double(dx * dx + dy * dy)));
    if (count == 0) return buf;
    // Both divisions round toward 0: a line of 100 positions that rises one row has a y step of
    // -40.
    int32_t step_x = dx * 4096 / count, step_y = dy * 4096 / count;
    // A step of 0 is raised to 1, even when the line leans slightly the other way. This is the
    // creep: a vertical line drifts one column right every 4096 positions.
    if (step_x == 0) step_x = 1;
    if (step_y == 0) step_y = 1;
    // Looks at the end points alone. Without it, a long line at column -1 would creep into the
    // buffer: over 12300 positions it would reach column 2.
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 > w && x1 > w) || (y0 > h && y1 > h)) return buf;
    int32_t pos_x = x0 * 4096, pos_y = y0 * 4096;
    for (int32_t i = 0; i < count; ++i) {
        // The shift rounds down, so a position just below 0 belongs to column -1 and not to column
        // 0.
        int32_t px = pos_x >> 12, py = pos_y >> 12;
        // Column 0 and row 0 are left out by the strict comparison with 0, so a buffer one pixel
        // wide or high gets nothing.
        if (px > 0 && px < w && py > 0 && py < h) buf[size_t(py) * size_t(w) + size_t(px)] = WRITTEN;
        pos_x += step_x;
        pos_y += step_y;
    }
    return buf;
}

// draw_line finds the visible stretch of a line before walking it; random
// lines in and around small buffers, some long enough to creep, must match the
// position-by-position walk.
TEST(DrawLine, ClippedWalkMatchesPerPositionWalk) {
    std::mt19937 rng(20240607);
    // Zero is included, so buffers without any pixels are drawn into as well.
    std::uniform_int_distribution<int32_t> size(0, 12);
    std::uniform_int_distribution<int32_t> near(-20, 32);
    std::uniform_int_distribution<int32_t> far(-9000, 9000);
    for (int32_t n = 0; n < 4000; ++n) {
        int32_t w = size(rng), h = size(rng);
        // One line in four may run up to about 9000 pixels away, far enough to creep by two.
        bool long_line = n % 4 == 0;
        int32_t x0 = near(rng), y0 = near(rng);
        int32_t x1 = long_line ? far(rng) : near(rng);
        int32_t y1 = long_line ? far(rng) : near(rng);
        if (n % 8 == 0) y1 = y0 + near(rng) % 3;  // nearly horizontal, long: creeps in y
        SCOPED_TRACE(testing::Message() << w << " x " << h << ": (" << x0 << ", " << y0 << ") -> (" << x1 << ", "
                                        << y1 << ")");
        std::vector<uint8_t> buf(size_t(w) * size_t(h), SENTINEL);
        raster::draw_line(buf.data(), w, h, x0, y0, x1, y1, VALUE);
        ASSERT_EQ(buf, walked_line(w, h, x0, y0, x1, y1));
    }
}

// ---------------------------------------------------------------- draw_rect_outline

// The documented result for sides up to 4096 pixels: the frame covering
// columns left … right + t - 1 and rows top … bottom + t - 1 around the hole
// left + t … right - 1 × top + t … bottom - 1, without column 0 and row 0.
std::vector<uint8_t> expected_frame(int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    int32_t t) {
    std::vector<Point> points;
    // Starting at 1 in both loops leaves out row 0 and column 0, which draw_line does not write.
    for (int32_t y = 1; y < h; ++y)
        for (int32_t x = 1; x < w; ++x) {
            // These sums are made in 32 bits, so callers must keep right + t and bottom + t in
            // range. That is why the thickest case passed here is INT32_MAX - 10, with the far
            // side at 5.
            bool in_outer = x >= left && x <= right + t - 1 && y >= top && y <= bottom + t - 1;
            // Once t reaches the width or height of the rectangle, no column or row satisfies both
            // bounds. The hole is then empty and the frame is solid.
            bool in_hole = x >= left + t && x <= right - 1 && y >= top + t && y <= bottom - 1;
            if (in_outer && !in_hole) points.push_back({x, y});
        }
    return with_points(w, h, points);
}

TEST(DrawRectOutline, CornersInAnyOrderGiveTheSameFrame) {
    constexpr int32_t W = 20, H = 20;
    const int32_t corners[][4] = {{10, 8, 2, 3}, {2, 3, 10, 8}, {2, 8, 10, 3}, {10, 3, 2, 8}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3]);
        std::vector<uint8_t> buf(W * H, SENTINEL);
        raster::draw_rect_outline(buf.data(), W, H, c[0], c[1], c[2], c[3], 2, VALUE);
        // The frame covers columns 2 to 11 and rows 3 to 9, which is 70 pixels. The hole is
        // columns 4 to 9 by rows 5 to 7, which is 18, and 52 remain.
        EXPECT_EQ(count_written(buf), 52u);
        EXPECT_EQ(buf, expected_frame(W, H, 2, 3, 10, 8, 2));
    }
}

TEST(DrawRectOutline, WholeBufferOutlineLeavesColumnAndRowZero) {
    std::vector<uint8_t> buf(20 * 20, SENTINEL);
    raster::draw_rect_outline(buf.data(), 20, 20, 0, 0, 19, 19, 1, VALUE);
    // The left and top bands fall on column 0 and row 0 and vanish. Column 19 gives 19 pixels and
    // the bottom row 18 more, as their shared corner counts once.
    EXPECT_EQ(count_written(buf), 37u);
    EXPECT_EQ(buf, with_points(20, 20, joined(column_run(19, 1, 19), row_run(19, 1, 18))));
}

struct OutlineCase {
    const char* name;
    int32_t x0, y0, x1, y1, thickness;
};

// With corners (2,2) and (4,4) and thickness 5 the frame spans 2 to 8 on both axes. The hole would
// run from 7 to 3, so a solid 7 × 7 square is expected.
TEST(DrawRectOutline, BandsExtendTowardPlusAndAreClipped) {
    constexpr int32_t W = 20, H = 16;
    const OutlineCase cases[] = {
        {"point corners", 5, 5, 5, 5, 2},
        {"thin", 4, 3, 12, 9, 1},
        {"thick", 4, 3, 12, 9, 3},
        {"thicker than the rectangle", 2, 2, 4, 4, 5},
        {"zero-height rectangle", 3, 6, 14, 6, 2},
        {"cut on the left and top", -3, -2, 6, 5, 3},
        {"cut on the right and bottom", 15, 11, 30, 40, 2},
        {"far side beyond the buffer", 2, 2, 5, 5, INT32_MAX - 10},
        {"wholly right of the buffer", 21, 2, 25, 5, 2},
        {"wholly below the buffer", 2, 17, 5, 20, 2},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buf(W * H, SENTINEL);
        raster::draw_rect_outline(buf.data(), W, H, c.x0, c.y0, c.x1, c.y1, c.thickness, VALUE);
        // expected_frame needs its corners in order, so the smaller and larger coordinates are
        // picked first.
        EXPECT_EQ(buf, expected_frame(W, H, std::min(c.x0, c.x1), std::min(c.y0, c.y1), std::max(c.x0, c.x1),
                                      std::max(c.y0, c.y1), c.thickness));
    }
}

// With both corners on (5,5) the four sides coincide, and thickness 2 extends them right and down
// to column and row 6.
TEST(DrawRectOutline, PointCornersGiveASquareOfThicknessSide) {
    std::vector<uint8_t> buf(10 * 10, SENTINEL);
    raster::draw_rect_outline(buf.data(), 10, 10, 5, 5, 5, 5, 2, VALUE);
    EXPECT_EQ(buf, with_points(10, 10, {{5, 5}, {6, 5}, {5, 6}, {6, 6}}));
}

TEST(DrawRectOutline, NothingForNoThicknessOrUnrepresentableFarSide) {
    // With INT32_MAX the far side would be at 6 + INT32_MAX, which no int32_t can hold, and the
    // whole outline is dropped.
    const int32_t thicknesses[] = {0, -1, INT32_MIN, INT32_MAX};
    for (int32_t t : thicknesses) {
        SCOPED_TRACE(t);
        std::vector<uint8_t> buf(10 * 10, SENTINEL);
        raster::draw_rect_outline(buf.data(), 10, 10, 2, 2, 6, 6, t, VALUE);
        EXPECT_EQ(buf, std::vector<uint8_t>(10 * 10, SENTINEL));
    }
}

// The outline as documented: band by band, its four draw_line calls.
std::vector<uint8_t> banded_outline(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                    int32_t t) {
    std::vector<uint8_t> buf(size_t(w) * size_t(h), SENTINEL);
    int32_t left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    // Costs four lines per band, so it suits only modest thicknesses; the test below uses at most
    // 80. The bands may overlap in any order, as they write one value.
    for (int32_t i = 0; i < t; ++i) {
        // A line stops short of its end point, so ending at bottom + t makes bottom + t - 1 the
        // last row and fills the lower corner.
        raster::draw_line(buf.data(), w, h, left + i, top, left + i, bottom + t, VALUE);
        raster::draw_line(buf.data(), w, h, right + i, top, right + i, bottom + t, VALUE);
        raster::draw_line(buf.data(), w, h, left, top + i, right + t, top + i, VALUE);
        raster::draw_line(buf.data(), w, h, left, bottom + i, right + t, bottom + i, VALUE);
    }
    return buf;
}

// Outlines around and beyond small buffers, some with sides long enough to
// creep, some thicker than the buffer: the bands that cannot reach the
// buffer are passed over without changing a pixel.
TEST(DrawRectOutline, MatchesBandByBandDrawing) {
    std::mt19937 rng(8128);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int32_t n = 0; n < 1500; ++n) {
        int32_t w = pick(0, 14), h = pick(0, 14);
        // In every third trial the first corner may be up to 9000 away. The sides are then long
        // enough to creep by two pixels, which moves bands onto or off the buffer.
        int32_t reach = n % 3 == 0 ? 9000 : 40;
        int32_t x0 = pick(-reach, reach), y0 = pick(-reach, reach), x1 = pick(-40, 40), y1 = pick(-40, 40);
        // Buffers here are at most 14 pixels a side, so a thickness of up to 80 gives many bands
        // that miss them.
        int32_t t = pick(1, n % 5 == 0 ? 80 : 6);
        SCOPED_TRACE(testing::Message() << w << " x " << h << ": (" << x0 << ", " << y0 << ") - (" << x1 << ", "
                                        << y1 << ") thickness " << t);
        std::vector<uint8_t> buf(size_t(w) * size_t(h), SENTINEL);
        raster::draw_rect_outline(buf.data(), w, h, x0, y0, x1, y1, t, VALUE);
        ASSERT_EQ(buf, banded_outline(w, h, x0, y0, x1, y1, t));
    }
}

// Corners at the ends of the 32-bit range with bands up to 2^31 thick: only
// the bands that reach the buffer cost anything. The sides from the far
// corners are so long that they creep off the buffer before reaching it.
TEST(DrawRectOutline, ExtremeCornersAndThicknessDrawTheReachingBands) {
    constexpr int32_t W = 16, H = 12;
    std::vector<Point> right_bands, bottom_bands;
    // The right side's bands start at column 3 and go on for 2^30 columns, so columns 3 to 15 are
    // filled from row 1 down. The left side's bands end at column -2^30 - 1 and stay out of sight.
    for (int32_t x = 3; x < W; ++x) right_bands = joined(right_bands, column_run(x, 1, H - 1));
    for (int32_t y = 3; y < H; ++y) bottom_bands = joined(bottom_bands, row_run(y, 1, W - 1));
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1, thickness;
        std::vector<Point> pixels;
    } cases[] = {
        {"left side at INT32_MIN", INT32_MIN, 0, 3, 4, 1 << 30, right_bands},
        {"top side at INT32_MIN", 0, INT32_MIN, 4, 3, 1 << 30, bottom_bands},
        {"all corners at INT32_MIN", INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, {}},
        {"from INT32_MIN to the origin", INT32_MIN, INT32_MIN, 0, 0, INT32_MAX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buf(W * H, SENTINEL);
        raster::draw_rect_outline(buf.data(), W, H, c.x0, c.y0, c.x1, c.y1, c.thickness, VALUE);
        EXPECT_EQ(buf, with_points(W, H, c.pixels));
    }
}

// ---------------------------------------------------------------- fill_rect_strided

// Every step-th pixel of every step-th row of the clipped rectangle, counted
// from its first visible pixel.
std::vector<uint8_t> expected_lattice(int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh,
                                      int32_t step) {
    // The far edges are summed in 64 bits, as x + rw passes the 32-bit range in some cases. When
    // nothing is visible the end is not above the start and the list stays empty.
    int64_t c0 = std::max<int64_t>(x, 0), c1 = std::min<int64_t>(int64_t(x) + rw, w);
    int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(int64_t(y) + rh, h);
    std::vector<Point> points;
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c)
            if ((r - r0) % step == 0 && (c - c0) % step == 0) points.push_back({int32_t(c), int32_t(r)});
    return with_points(w, h, points);
}

// The rectangle starts at -1 and its visible part covers 0 to 4. Counting from the first visible
// pixel gives 0, 2 and 4; counting from the rectangle's own corner would give 1 and 3.
TEST(FillRectStrided, LatticeIsAnchoredAtTheFirstVisiblePixel) {
    std::vector<uint8_t> buf(10 * 10, SENTINEL);
    raster::fill_rect_strided(buf.data(), 10, 10, -1, -1, 6, 6, VALUE, 2);
    EXPECT_EQ(buf, with_points(10, 10, {{0, 0}, {2, 0}, {4, 0}, {0, 2}, {2, 2}, {4, 2}, {0, 4}, {2, 4}, {4, 4}}));
}

struct StridedCase {
    const char* name;
    int32_t x, y, rect_width, rect_height, step;
};

// For x = -2 and y = -5 with size 12 and step 3, columns 0 to 9 and rows 0 to 6 are visible. The
// lattice is then columns 0, 3, 6, 9 and rows 0, 3, 6.
TEST(FillRectStrided, WritesTheClippedLattice) {
    constexpr int32_t W = 13, H = 11;
    const StridedCase cases[] = {
        {"step 1 is solid", 3, 2, 5, 4, 1},
        {"step 1 clipped on every side", -4, -3, 40, 40, 1},
        {"unclipped, step 2", 3, 1, 8, 7, 2},
        {"clipped left and top shift the phase", -2, -5, 12, 12, 3},
        {"clipped right and bottom", 9, 8, 10, 10, 2},
        {"step larger than the rectangle", 4, 4, 3, 3, 5},
        {"only the low byte of the step counts", 0, 0, 13, 11, 0x7f02},
        {"one pixel", 12, 10, 1, 1, 4},
        {"left edge at dst_width", W, 0, 5, 5, 1},
        {"top edge at dst_height", 0, H, 5, 5, 1},
        {"right edge at column 0", -5, 0, 5, 5, 1},
        {"bottom edge at row 0", 0, -5, 5, 5, 1},
        {"zero width", 2, 2, 0, 5, 1},
        {"negative height", 2, 2, 5, -3, 1},
        {"far out", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 1},
        {"rectangle reaching past the 32-bit range", 5, 5, INT32_MAX, INT32_MAX, 3},
    };
    for (const StridedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buf(W * H, SENTINEL);
        raster::fill_rect_strided(buf.data(), W, H, c.x, c.y, c.rect_width, c.rect_height, VALUE, c.step);
        // The step is reduced to its signed low byte before it is used, so 0x7f02 counts as 2.
        EXPECT_EQ(buf, expected_lattice(W, H, c.x, c.y, c.rect_width, c.rect_height, int8_t(c.step)));
    }
}

// 127 is the largest positive signed byte. Columns 0, 127 and 254 fit in 300, and the next would
// be 381.
TEST(FillRectStrided, LargestStep) {
    constexpr int32_t W = 300, H = 260;
    std::vector<uint8_t> buf(W * H, SENTINEL);
    raster::fill_rect_strided(buf.data(), W, H, 0, 0, W, H, VALUE, 127);
    EXPECT_EQ(buf, with_points(W, H, {{0, 0}, {127, 0}, {254, 0}, {0, 127}, {127, 127}, {254, 127}, {0, 254},
                                      {127, 254}, {254, 254}}));
}

// Read as a signed byte, these steps are 0 or negative: 130 becomes -126, 255 becomes -1, and 256
// becomes 0.
TEST(FillRectStrided, StepOutsideOneTo127DrawsNothing) {
    const int32_t steps[] = {0, 128, 130, 255, 256, -1, -128, 0x7f80};
    for (int32_t step : steps) {
        SCOPED_TRACE(step);
        std::vector<uint8_t> buf(8 * 8, SENTINEL);
        raster::fill_rect_strided(buf.data(), 8, 8, 0, 0, 8, 8, VALUE, step);
        EXPECT_EQ(buf, std::vector<uint8_t>(8 * 8, SENTINEL));
    }
}

// ---------------------------------------------------------------- interpolation

struct InterpCase {
    int32_t at;  // x for interp_y_at_x, y for interp_x_at_y
    int32_t x1, y1, x2, y2;
    // 0 when a value was stored, -1 when at lies outside the range between the two points.
    int32_t result;
    int32_t stored;  // only when result is 0
};

// Put in the output before each call. No case expects this number, so a call that fails but still
// writes would show.
constexpr int32_t UNTOUCHED = 0x5a5a5a5a;

// The x pair and the y pair are put in order separately, so the line always rises: (0,10) to
// (10,0) is treated as (0,0) to (10,10), and x = 2 gives 2. At x = 5 on (0,0) to (10,3) the 1.5 is
// rounded down to 1. Where both points share one x, whatever x is asked for gives the smaller y.
TEST(InterpYAtX, FollowsTheRisingLineOfTheOrderedPairs) {
    const InterpCase cases[] = {
        {5, 0, 0, 10, 3, 0, 1},
        {10, 0, 0, 10, 3, 0, 3},
        {0, 0, 0, 10, 3, 0, 0},
        {5, 10, 3, 0, 0, 0, 1},
        {11, 0, 0, 10, 3, -1, 0},
        {-1, 0, 0, 10, 3, -1, 0},
        {2, 0, 10, 10, 0, 0, 2},
        {0, 0, 10, 10, 0, 0, 0},
        {100, 4, 9, 4, 2, 0, 2},
        {-7, 4, 9, 4, 2, 0, 2},
        {-3, -10, -20, 0, 20, 0, 8},
        {0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0},
        {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, INT32_MAX},
    };
    // In the last case both spans are 2^32 - 1. Their product is above 2^63, more than a signed
    // 64-bit integer holds.
    for (const InterpCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.at << " on (" << c.x1 << ", " << c.y1 << ") (" << c.x2 << ", "
                                        << c.y2 << ")");
        int32_t y = UNTOUCHED;
        EXPECT_EQ(raster::interp_y_at_x(c.at, &y, c.x1, c.y1, c.x2, c.y2), c.result);
        EXPECT_EQ(y, c.result == 0 ? c.stored : UNTOUCHED);
    }
}

// The same rules with the axes exchanged: y = 3 on (2,0) to (12,5) gives 2 + 3 × 10 / 5 = 8. Where
// both points share one y, the smaller x is stored, whatever y is asked for.
TEST(InterpXAtY, FollowsTheRisingLineOfTheOrderedPairs) {
    const InterpCase cases[] = {
        {3, 2, 0, 12, 5, 0, 8},
        {3, 12, 5, 2, 0, 0, 8},
        {5, 2, 0, 12, 5, 0, 12},
        {6, 2, 0, 12, 5, -1, 0},
        {-1, 2, 0, 12, 5, -1, 0},
        {2, 0, 10, 10, 0, 0, 2},
        {100, 7, 4, 1, 4, 0, 1},
        {0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0},
    };
    for (const InterpCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.at << " on (" << c.x1 << ", " << c.y1 << ") (" << c.x2 << ", "
                                        << c.y2 << ")");
        int32_t x = UNTOUCHED;
        EXPECT_EQ(raster::interp_x_at_y(&x, c.at, c.x1, c.y1, c.x2, c.y2), c.result);
        EXPECT_EQ(x, c.result == 0 ? c.stored : UNTOUCHED);
    }
}

// ---------------------------------------------------------------- order_ints

TEST(OrderInts, SmallerComesFirst) {
    // The last pair differs by more than an int32_t can hold, so an ordering based on subtraction
    // would get it wrong.
    const int32_t cases[][4] = {
        {7, 3, 3, 7}, {3, 7, 3, 7}, {4, 4, 4, 4}, {-1, -5, -5, -1}, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1]);
        int32_t a = c[0], b = c[1];
        raster::order_ints(&a, &b);
        EXPECT_EQ(a, c[2]);
        EXPECT_EQ(b, c[3]);
    }
}

}  // namespace
