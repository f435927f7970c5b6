/*
 * Checks the 8-bit pixel operations by comparing entire buffers, so a stray write fails a test
 * just as a missing one does. Destination buffers start filled with SENTINEL, and view_of wraps a
 * vector as an image whose storage the operations use directly. The blits are compared with
 * expected_blit, a slow per-pixel model, over chosen positions, random sizes and images past 2^20
 * pixels, while a few small cases spell out their result without the model. Sizes and positions
 * reach the int32_t extremes, where 32-bit sums and differences would overflow.
 */
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using raster::ImageView;

// Marks bytes that a call left alone. It differs from 44 and 255, the values that the fill_split
// and put_pixel tests expect to be written.
constexpr uint8_t SENTINEL = 0xA5;

// A view with every member set; the members an operation must not read hold
// values that would make it misbehave if it did.
ImageView view_of(std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t x = 0, int32_t y = 0) {
    return ImageView{pixels.data(), width, height, x, y, -7, -7};
}

// ---------------------------------------------------------------- fill_split

TEST(FillSplit, SplitRowIsClampedIntoTheBuffer) {
    constexpr int32_t W = 3, H = 5;
    struct Case {
        int32_t split_row;
        int32_t top_rows;
    };
    // The split is limited to 0 through H: -3 gives no top rows, and 9 gives all 5. A split at row
    // 2 puts the first value in the first 2 * 3 = 6 bytes and the second value in the other 9.
    const Case cases[] = {{2, 2}, {-3, 0}, {0, 0}, {1, 1}, {4, 4}, {5, 5}, {9, 5}, {INT32_MIN, 0}, {INT32_MAX, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.split_row);
        std::vector<uint8_t> buf(W * H, SENTINEL);
        // Colours are reduced to their low byte: 300 becomes 300 - 256 = 44 for the top part, and
        // -1 becomes 255 for the rest.
        raster::fill_split(buf.data(), W, H, c.split_row, 300, -1);
        std::vector<uint8_t> expected(W * H, 255);
        std::fill(expected.begin(), expected.begin() + c.top_rows * W, uint8_t(44));
        EXPECT_EQ(buf, expected);
    }
}

TEST(FillSplit, EmptyOrNegativeSizeWritesNothing) {
    // The pair -1 x -1 has a positive product, so testing width * height alone would let it
    // through; each side has to be checked.
    const int32_t sizes[][2] = {{0, 4}, {4, 0}, {-4, 2}, {2, -4}, {-1, -1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        std::vector<uint8_t> buf(8, SENTINEL);
        raster::fill_split(buf.data(), size[0], size[1], 1, 1, 2);
        EXPECT_EQ(buf, std::vector<uint8_t>(8, SENTINEL));
    }
}

// ---------------------------------------------------------------- get_pixel_address

TEST(GetPixelAddress, InsideGivesTheByteAddress) {
    std::vector<uint8_t> pixels(5 * 4, SENTINEL);
    // The third number is the expected byte index, y * 5 + x: point (2, 1) gives 1 * 5 + 2 = 7.
    const int32_t points[][3] = {{0, 0, 0}, {4, 3, 19}, {2, 1, 7}, {4, 0, 4}, {0, 3, 15}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        uint8_t* address = nullptr;
        // The view is placed at (99, 99) to show that points count from the image's own corner;
        // its position must not enter the address or the bounds check.
        EXPECT_EQ(raster::get_pixel_address(view_of(pixels, 5, 4, 99, 99), p[0], p[1], &address), raster::RESULT_OK);
        EXPECT_EQ(address, pixels.data() + p[2]);
    }
    EXPECT_EQ(pixels, std::vector<uint8_t>(5 * 4, SENTINEL));
}

TEST(GetPixelAddress, LastPixelOfAHugeColumn) {
    std::vector<uint8_t> pixels(1200000, SENTINEL);
    uint8_t* address = nullptr;
    // With a width of 1 the byte index equals the row, so row 1199999 is the last of the 1200000
    // bytes.
    EXPECT_EQ(raster::get_pixel_address(view_of(pixels, 1, 1200000), 0, 1199999, &address), raster::RESULT_OK);
    EXPECT_EQ(address, pixels.data() + 1199999);
}

TEST(GetPixelAddress, OutsideFailsAndLeavesTheOutArgument) {
    std::vector<uint8_t> pixels(5 * 4, SENTINEL);
    // Each coordinate needs its own check: (5, 0) would compute to byte 5, which lies in the
    // buffer but belongs to pixel (0, 1).
    const int32_t points[][2] = {{5, 0}, {0, 4}, {-1, 0}, {0, -1}, {5, 4}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 0}};
    uint8_t marker = 0;
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        // Starts at a known address that is not null, so that a failing call that stores anything,
        // even null, is noticed.
        uint8_t* address = &marker;
        EXPECT_EQ(raster::get_pixel_address(view_of(pixels, 5, 4), p[0], p[1], &address),
                  raster::RESULT_OUT_OF_RANGE);
        EXPECT_EQ(address, &marker);
    }
}

// ---------------------------------------------------------------- put_pixel

TEST(PutPixel, WritesOnlyInsideTheBuffer) {
    constexpr int32_t W = 5, H = 4;
    struct Case {
        int32_t x, y;
        int32_t written;  // byte index, or -1 for none
    };
    // Pixel (1, 2) is byte 2 * 5 + 1 = 11. Points such as (5, 0) must not wrap round to the start
    // of the next row, although byte 5 exists.
    const Case cases[] = {{4, 3, 19}, {0, 0, 0}, {1, 2, 11}, {5, 0, -1}, {0, 4, -1},
                          {5, 3, -1}, {-1, 0, -1}, {0, -1, -1}, {INT32_MAX, INT32_MAX, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        std::vector<uint8_t> buf(W * H, SENTINEL);
        raster::put_pixel(buf.data(), W, H, c.x, c.y, 300);
        std::vector<uint8_t> expected(W * H, SENTINEL);
        // The colour 300 is stored as its low byte, 44.
        if (c.written >= 0) expected[c.written] = 44;
        EXPECT_EQ(buf, expected);
    }
}

TEST(PutPixel, NegativeSizeWritesNothing) {
    std::vector<uint8_t> buf(4, SENTINEL);
    // Point (0, 0) passes any check for negative coordinates, so it is the comparison with the
    // negative width or height that has to reject it.
    raster::put_pixel(buf.data(), -2, 2, 0, 0, 1);
    raster::put_pixel(buf.data(), 2, -2, 0, 0, 1);
    EXPECT_EQ(buf, std::vector<uint8_t>(4, SENTINEL));
}

// ---------------------------------------------------------------- flip_vertical

TEST(FlipVertical, ReversesRowOrder) {
    constexpr int32_t W = 3;
    // Covers no rows, a lone row, even heights where every row moves, and an odd height of 5 where
    // row 2 stays in place.
    for (int32_t h : {0, 1, 2, 4, 5}) {
        SCOPED_TRACE(h);
        std::vector<uint8_t> pixels(W * h);
        for (int32_t i = 0; i < W * h; ++i) pixels[i] = uint8_t(i + 1);
        std::vector<uint8_t> expected(W * h);
        // The expected image has to be built before the call, because the flip works in place and
        // overwrites the rows it is built from.
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < W; ++c) expected[r * W + c] = pixels[(h - 1 - r) * W + c];
        raster::flip_vertical(view_of(pixels, W, h));
        EXPECT_EQ(pixels, expected);
    }
}

TEST(FlipVertical, FlippingTwiceRestoresTheImage) {
    std::vector<uint8_t> pixels(7 * 9);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
    const std::vector<uint8_t> original = pixels;
    raster::flip_vertical(view_of(pixels, 7, 9));
    // Without this check, a flip that did nothing would pass the test.
    EXPECT_NE(pixels, original);
    raster::flip_vertical(view_of(pixels, 7, 9));
    EXPECT_EQ(pixels, original);
}

TEST(FlipVertical, EmptyOrNegativeWidthChangesNothing) {
    // The three calls share these pixels and are checked once at the end, so a failure does not
    // tell which size caused it.
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    raster::flip_vertical(view_of(pixels, 0, 3));
    raster::flip_vertical(view_of(pixels, -2, 3));
    raster::flip_vertical(view_of(pixels, 2, -3));
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// ---------------------------------------------------------------- blit, blit_keyed

// Destination after drawing src (w × h at (x, y)) onto a sentinel-filled
// dst_w × dst_h buffer, straight from the definition: a pixel inside both
// rectangles takes the source byte, unless keyed and that byte is 0.
std::vector<uint8_t> expected_blit(int32_t dst_w, int32_t dst_h, const std::vector<uint8_t>& src, int32_t w, int32_t h,
                                   int32_t x, int32_t y, bool keyed) {
    std::vector<uint8_t> out(size_t(dst_w) * size_t(dst_h), SENTINEL);
    for (int32_t r = 0; r < dst_h; ++r)
        for (int32_t c = 0; c < dst_w; ++c) {
            // The 64-bit subtraction matters for the extreme positions: column 0 minus an x of
            // INT32_MIN is 2147483648, one more than an int32_t can hold.
            int64_t sc = int64_t(c) - x, sr = int64_t(r) - y;
            if (sc < 0 || sr < 0 || sc >= w || sr >= h) continue;
            // For a 4 x 3 image at (2, 1), destination pixel (3, 2) maps to source column 1, row
            // 1, so to byte 1 * 4 + 1 = 5.
            uint8_t v = src[size_t(sr * w + sc)];
            if (!keyed || v != 0) out[size_t(r) * dst_w + c] = v;
        }
    return out;
}

// Top left corner of the image in destination coordinates; it may be negative. At (3, 2) a 4 x 3
// image just fits the 7 x 5 destination, since 3 + 4 = 7 and 2 + 3 = 5, while at (7, 0) or (-4, 0)
// nothing of it is visible.
struct BlitCase {
    int32_t x, y;
};

// Every way a 4 × 3 image can meet a 7 × 5 destination: inside, cut on each
// side, cut on two sides, touching from outside, and far out.
const BlitCase BLIT_CASES[] = {
    {0, 0},   {2, 1},   {3, 2},   {-1, 0},  {-3, 0},   {-4, 0},         {0, -1},           {0, -2},
    {0, -3},  {4, 0},   {6, 0},   {7, 0},   {0, 3},    {0, 4},          {0, 5},            {-2, -2},
    {5, 3},   {-2, 4},  {6, -2},  {-5, -4}, {100, 100}, {INT32_MIN, 0}, {0, INT32_MAX - 1}, {INT32_MAX, INT32_MAX},
};

TEST(Blit, MatchesTheClippedRectangleKeyedAndOpaque) {
    constexpr int32_t DW = 7, DH = 5, W = 4, H = 3;
    // Zeros at a corner, an edge and inside, to see the keyed skips clipped too.
    const std::vector<uint8_t> src = {0, 11, 12, 13, 14, 0, 16, 0, 18, 19, 20, 21};
    for (bool keyed : {false, true}) {
        for (const BlitCase& c : BLIT_CASES) {
            SCOPED_TRACE(testing::Message() << (keyed ? "keyed " : "opaque ") << c.x << ", " << c.y);
            // A copy for each run, as view_of needs a vector it may modify; comparing it with src
            // afterwards shows that drawing left the source alone.
            std::vector<uint8_t> image = src;
            std::vector<uint8_t> dst(DW * DH, SENTINEL);
            ImageView view = view_of(image, W, H, c.x, c.y);
            if (keyed)
                raster::blit_keyed(dst.data(), DW, DH, view);
            else
                raster::blit(dst.data(), DW, DH, view);
            EXPECT_EQ(dst, expected_blit(DW, DH, src, W, H, c.x, c.y, keyed));
            EXPECT_EQ(image, src);
        }
    }
}

// Rows long enough for the block-wise keyed copy, zeros anywhere in them.
TEST(Blit, WideRowsMatchTheDefinition) {
    // The fixed seed repeats the same trials on every run with a given standard library, so a
    // failing trial number can be reproduced.
    std::mt19937 rng(4242);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 500; ++trial) {
        int32_t w = pick(1, 70), h = pick(1, 6), dst_w = pick(1, 80), dst_h = pick(1, 8);
        // Both ends of the ranges can be drawn: x = -w and x = dst_w put the image just outside
        // the left or right edge, where nothing may be drawn.
        int32_t x = pick(-w, dst_w), y = pick(-h, dst_h);
        std::vector<uint8_t> src(size_t(w) * size_t(h));
        // About a third of the bytes are zero, which mixes skipped and copied pixels within a row.
        for (auto& v : src) v = uint8_t(pick(0, 2) == 0 ? 0 : pick(1, 255));
        for (bool keyed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << (keyed ? " keyed" : " opaque"));
            std::vector<uint8_t> image = src;
            std::vector<uint8_t> dst(size_t(dst_w) * size_t(dst_h), SENTINEL);
            (keyed ? raster::blit_keyed : raster::blit)(dst.data(), dst_w, dst_h, view_of(image, w, h, x, y));
            // Stops at the first mismatch, so one fault does not print up to a thousand failures.
            ASSERT_EQ(dst, expected_blit(dst_w, dst_h, src, w, h, x, y, keyed));
        }
    }
}

// Images of more than 2^20 pixels in a row or a column drawn into small
// destinations from far away, and a rectangle reaching from INT32_MIN.
TEST(Blit, HugeImagesShowTheirVisiblePart) {
    struct Case {
        const char* what;
        int32_t w, h, x, y, dst_w, dst_h;
    };
    // At x = -1199950 the last 50 of 1200000 columns land in columns 0 to 49. At INT32_MIN the
    // right edge is still far below 0, so nothing is drawn. The last case shows the final 10 bytes
    // of the second source row, starting at byte 600000 + 599990 = 1199990.
    const Case cases[] = {
        {"wide row, far left", 1200000, 1, -1199950, 0, 100, 1},
        {"tall column, far up", 1, 1200000, 0, -1199950, 1, 100},
        {"wide row ending just inside", 1200000, 1, -1199999, 0, 100, 1},
        {"wide row starting at INT32_MIN", 1200000, 1, INT32_MIN, 0, 100, 1},
        {"wide row starting at the last column", 1200000, 1, 99, 0, 100, 1},
        {"wide rows, far left and up", 600000, 2, -599990, -1, 30, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src(size_t(c.w) * size_t(c.h));
        // Takes bits 24 to 31 of the product. A plain counter would repeat every 256 bytes and
        // hide a source offset that is wrong by a multiple of that, such as 2^20.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 0x9E3779B1u >> 24);
        for (bool keyed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (keyed ? " keyed" : " opaque"));
            std::vector<uint8_t> dst(size_t(c.dst_w) * size_t(c.dst_h), SENTINEL);
            (keyed ? raster::blit_keyed : raster::blit)(dst.data(), c.dst_w, c.dst_h, view_of(src, c.w, c.h, c.x, c.y));
            EXPECT_EQ(dst, expected_blit(c.dst_w, c.dst_h, src, c.w, c.h, c.x, c.y, keyed));
        }
    }
}

TEST(Blit, ImageLeftOfColumnZeroShowsItsLastColumns) {
    std::vector<uint8_t> image = {1, 2, 3};
    std::vector<uint8_t> dst(6, SENTINEL);
    // Destination column 0 shows source column 0 - (-2) = 2, which holds 3; the two columns before
    // it are cut off.
    raster::blit(dst.data(), 6, 1, view_of(image, 3, 1, -2, 0));
    EXPECT_EQ(dst, (std::vector<uint8_t>{3, SENTINEL, SENTINEL, SENTINEL, SENTINEL, SENTINEL}));
}

TEST(Blit, ImageLargerThanTheDestinationIsCut) {
    constexpr int32_t W = 9, H = 8;
    std::vector<uint8_t> image(W * H);
    for (int32_t i = 0; i < W * H; ++i) image[i] = uint8_t(i + 1);
    std::vector<uint8_t> dst(4 * 3, SENTINEL);
    raster::blit(dst.data(), 4, 3, view_of(image, W, H));
    // The second row starts with 10 because the source advances by its own width of 9, not by the
    // 4 bytes that are visible.
    EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 4, 10, 11, 12, 13, 19, 20, 21, 22}));
}

TEST(Blit, ZeroSourceBytesAreCopiedOnlyWhenNotKeyed) {
    std::vector<uint8_t> image = {0, 9, 0};
    std::vector<uint8_t> opaque(3, SENTINEL), keyed(3, SENTINEL);
    raster::blit(opaque.data(), 3, 1, view_of(image, 3, 1));
    raster::blit_keyed(keyed.data(), 3, 1, view_of(image, 3, 1));
    EXPECT_EQ(opaque, (std::vector<uint8_t>{0, 9, 0}));
    // In a keyed copy, 0 means transparent, so the destination keeps what it had there.
    EXPECT_EQ(keyed, (std::vector<uint8_t>{SENTINEL, 9, SENTINEL}));
}

TEST(Blit, EmptyOrNegativeImageSizeDrawsNothing) {
    std::vector<uint8_t> image(16, 1);
    // For -2 x -2 the product is a positive 4, so a check on the area alone would not stop the
    // drawing.
    const int32_t sizes[][2] = {{0, 2}, {2, 0}, {-2, 2}, {2, -2}, {-2, -2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        std::vector<uint8_t> dst(4 * 4, SENTINEL);
        // Placed so that a negative size taken at face value would still overlap.
        raster::blit(dst.data(), 4, 4, view_of(image, size[0], size[1], 2, 2));
        raster::blit_keyed(dst.data(), 4, 4, view_of(image, size[0], size[1], 2, 2));
        EXPECT_EQ(dst, std::vector<uint8_t>(4 * 4, SENTINEL));
    }
}

}  // namespace
