/*
 * Checks the library's fill, image view and scaled blit functions against expected buffers, given
 * either as short literal lists or by slow reference loops. A reference turns each destination
 * pixel into a source pixel by multiplying its offset in the drawn rectangle by a step in 1/4096
 * of a pixel, in 64-bit arithmetic. The randomised tests build an image and a destination, blit
 * into a copy and compare whole buffers, so a stray write inside the buffer shows as well as a
 * wrong pixel. Images overlapping their destination need a second reference that works in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/raster.h"

using raster::ImageView;

namespace {

// Background for buffers where an untouched pixel must be recognisable. The numbered images
// compared with it hold at most 16 pixels, so their values stay far below 238.
constexpr uint8_t SENTINEL = 0xEE;

// The view only borrows the vector's storage, so the vector must outlive it and must not be
// resized. The sizes are passed through unchecked, which lets a test claim an empty or negative
// image.
ImageView view_of(std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                  int32_t draw_width, int32_t draw_height) {
    return ImageView{pixels.data(), width, height, x, y, draw_width, draw_height};
}

// Source pixels numbered 1, 2, 3, … so that each one is recognisable.
std::vector<uint8_t> numbered_image(int32_t width, int32_t height) {
    // The cast comes before the multiplication, so the pixel count is not computed in 32 bits.
    std::vector<uint8_t> pixels(size_t(width) * height);
    // Values run from 1 to 255 and then start again at 1, so 0 never occurs and the keyed blit has
    // nothing to skip.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 255 + 1);
    return pixels;
}

// The scaled mapping written out per destination pixel, without clipping
// shortcuts: what every scaled blit must produce.
std::vector<uint8_t> reference_scaled(const std::vector<uint8_t>& before, int32_t dst_width, int32_t dst_height,
                                      const ImageView& image, bool keyed) {
    // Starting from the old contents gives the right answer for pixels outside the rectangle and
    // for those the key leaves alone.
    std::vector<uint8_t> out = before;
    // Has to come before the divisions below, which would otherwise divide by a draw size of 0.
    if (image.width <= 0 || image.height <= 0 || image.draw_width <= 0 || image.draw_height <= 0) return out;
    // The step is rounded down: 3 columns drawn 7 wide give 12288 / 7 = 1755. Because of that, the
    // last offset times the step stays below width × 4096 and the source column stays inside the
    // image.
    int64_t step_x = int64_t(image.width) * 4096 / image.draw_width;
    int64_t step_y = int64_t(image.height) * 4096 / image.draw_height;
    // A rectangle more than 4096 times the image size has a step of 0, and then nothing is drawn.
    if (step_x == 0 || step_y == 0) return out;
    for (int64_t r = 0; r < dst_height; ++r)
        for (int64_t c = 0; c < dst_width; ++c) {
            // The right edge is summed in 64 bits, since x + draw_width may pass the 32-bit range.
            if (c < image.x || c >= int64_t(image.x) + image.draw_width) continue;
            if (r < image.y || r >= int64_t(image.y) + image.draw_height) continue;
            // The offset counts from image.x even when that lies left of the buffer, so clipping
            // does not shift the mapping. With 7 columns drawn 10 wide at x = -3 the step is 2867,
            // and destination column 0 shows 3 × 2867 >> 12 = source column 2.
            int64_t sc = ((c - image.x) * step_x) >> 12;
            int64_t sr = ((r - image.y) * step_y) >> 12;
            uint8_t v = image.pixels[sr * image.width + sc];
            if (!keyed || v != 0) out[r * dst_width + c] = v;
        }
    return out;
}

// Both scaled blits of view into a copy of before, against the mapping.
void expect_both_variants_match(const std::vector<uint8_t>& before, int32_t dw, int32_t dh, const ImageView& view) {
    for (bool keyed : {false, true}) {
        // Each variant needs a fresh copy, or the keyed blit would start from the plain one's
        // result.
        std::vector<uint8_t> dst = before;
        (keyed ? raster::blit_scaled_keyed : raster::blit_scaled)(dst.data(), dw, dh, view);
        // A failed ASSERT leaves only this function, not the test that called it; callers that
        // should stop ask HasFatalFailure() afterwards.
        ASSERT_EQ(dst, reference_scaled(before, dw, dh, view, keyed))
            << (keyed ? "keyed, " : "") << "image " << view.width << "x" << view.height << " at " << view.x << ","
            << view.y << " drawn " << view.draw_width << "x" << view.draw_height << " into " << dw << "x" << dh;
    }
}

// The value is cut to its low byte: 300 is 256 + 44 and writes 44, and -1 writes 255.
TEST(FillPixels, WritesLowByteOfValueOverExactlyTheBuffer) {
    struct Case {
        int32_t value;
        uint8_t expected;
    } cases[] = {{-1, 255}, {300, 44}, {0, 0}, {255, 255}, {256 + 7, 7}};
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(7 * 3, SENTINEL);
        raster::fill_pixels(dst.data(), 7, 3, c.value);
        EXPECT_EQ(dst, std::vector<uint8_t>(21, c.expected)) << "value " << c.value;
    }
}

TEST(FillPixels, EmptyOrNegativeSizeWritesNothing) {
    // 16 bytes are exactly 4 × 4, so a size of -4 taken as 4 would show.
    std::vector<uint8_t> dst(16, SENTINEL);
    // The first element names std::pair; the braces after it take their type from there.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {4, -4}}) {
        raster::fill_pixels(dst.data(), w, h, 1);
        EXPECT_EQ(dst, std::vector<uint8_t>(16, SENTINEL)) << w << "x" << h;
    }
}

// Both functions may change only the pixel pointer, width and height. The placement fields hold
// distinct values beforehand, so overwriting or swapping them would show.
TEST(ImageViews, FillOnlyPixelsWidthHeight) {
    uint8_t a[6] = {}, b[2] = {};
    ImageView view{b, 1, 2, -5, 6, 70, 80};
    raster::make_image_view(a, 3, 2, &view);
    EXPECT_EQ(view.pixels, a);
    EXPECT_EQ(view.width, 3);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.x, -5);
    EXPECT_EQ(view.y, 6);
    EXPECT_EQ(view.draw_width, 70);
    EXPECT_EQ(view.draw_height, 80);

    // The source view has 9 in its four placement fields, so copying the whole struct instead of
    // the three image fields would be noticed.
    ImageView target{nullptr, 0, 0, 1, 2, 3, 4};
    raster::make_image_view_from(ImageView{b, 2, 1, 9, 9, 9, 9}, &target);
    EXPECT_EQ(target.pixels, b);
    EXPECT_EQ(target.width, 2);
    EXPECT_EQ(target.height, 1);
    EXPECT_EQ(target.x, 1);
    EXPECT_EQ(target.y, 2);
    EXPECT_EQ(target.draw_width, 3);
    EXPECT_EQ(target.draw_height, 4);
}

// One row, columns only: which source column lands in each destination column.
TEST(BlitScaled, ColumnMappingFollowsTruncatedStep) {
    // In the first case column 2 is at 2 × 1755 = 3510, still source column 0, while column 3 is
    // at 5265 and shows source column 1. In the second, 28672 / 3 = 9557 puts the three columns at
    // 0, 9557 and 19114, which are source columns 0, 2 and 4.
    struct Case {
        int32_t src_width, draw_width, x, dst_width;
        std::vector<int> columns;  // source column per destination column, -1 untouched
    } cases[] = {
        {3, 7, 0, 7, {0, 0, 0, 1, 1, 2, 2}},              // enlarge, step 1755
        {7, 3, 0, 3, {0, 2, 4}},                          // reduce, step 9557: column 6 never shown
        {7, 10, -3, 7, {2, 2, 3, 4, 4, 5, 6}},            // starts left of the destination
        {4, 4, 2, 5, {-1, -1, 0, 1, 2}},                  // cut at the right edge
        {2, 4, 0, 6, {0, 0, 1, 1, -1, -1}},               // rectangle narrower than the destination
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src = numbered_image(c.src_width, 1);
        std::vector<uint8_t> dst(size_t(c.dst_width), SENTINEL);
        raster::blit_scaled(dst.data(), c.dst_width, 1, view_of(src, c.src_width, 1, c.x, 0, c.draw_width, 1));
        for (int32_t i = 0; i < c.dst_width; ++i) {
            // A listed -1 means the pixel lies outside the rectangle and must keep the sentinel.
            uint8_t expected = c.columns[size_t(i)] < 0 ? SENTINEL : src[size_t(c.columns[size_t(i)])];
            EXPECT_EQ(dst[size_t(i)], expected) << c.src_width << "->" << c.draw_width << " column " << i;
        }
    }
}

// Both steps are 2048, so each source pixel becomes a 2 × 2 square: column 5 of row 3 shows column
// 2 of row 1. The numbered image has no 0, so the keyed blit must write the whole frame.
TEST(BlitScaled, DoublesThePageIntoTheFrame) {
    std::vector<uint8_t> src = numbered_image(160, 120);
    std::vector<uint8_t> dst(320 * 240, SENTINEL);
    raster::blit_scaled_keyed(dst.data(), 320, 240, view_of(src, 160, 120, 0, 0, 320, 240));
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 320; ++c)
            ASSERT_EQ(dst[size_t(r) * 320 + c], src[size_t(r / 2) * 160 + c / 2]) << c << "," << r;
}

// One pixel drawn 4096 wide has step 1. The visible columns are offsets 100 to 149, which all
// shift down to source column 0, so the buffer fills with 9. At 4097 the step is 4096 / 4097 = 0
// and nothing may be written.
TEST(BlitScaled, StepLimitAt4096TimesTheImage) {
    std::vector<uint8_t> src{9};
    std::vector<uint8_t> dst(50, SENTINEL);
    raster::blit_scaled(dst.data(), 50, 1, view_of(src, 1, 1, -100, 0, 4096, 1));
    EXPECT_EQ(dst, std::vector<uint8_t>(50, 9));
    std::vector<uint8_t> untouched(50, SENTINEL);
    raster::blit_scaled(untouched.data(), 50, 1, view_of(src, 1, 1, -100, 0, 4097, 1));
    EXPECT_EQ(untouched, std::vector<uint8_t>(50, SENTINEL));
}

// The first four rectangles only touch the 8 × 6 destination from outside, for example x = -4 with
// width 4 ends at column 0. They catch an edge test that is off by one; the others have a size
// that is 0 or negative.
TEST(BlitScaled, DrawsNothingForEmptyOrOutsideRectangles) {
    // Real pixels stand behind even the empty and negative images, so the blit has to decide by
    // the sizes and not by the pointer.
    std::vector<uint8_t> src = numbered_image(4, 4);
    struct Case {
        const char* what;
        int32_t width, height, x, y, draw_width, draw_height;
    } cases[] = {
        {"x at dst_width", 4, 4, 8, 0, 4, 4},      {"y at dst_height", 4, 4, 0, 6, 4, 4},
        {"x + draw_width = 0", 4, 4, -4, 0, 4, 4}, {"y + draw_height = 0", 4, 4, 0, -4, 4, 4},
        {"draw_width 0", 4, 4, 0, 0, 0, 4},        {"draw_height -1", 4, 4, 0, 0, 4, -1},
        {"width 0", 0, 4, 0, 0, 4, 4},             {"height 0", 4, 0, 0, 0, 4, 4},
        {"negative width", -4, 4, 0, 0, 4, 4},     {"negative height", 4, -4, 0, 0, 4, 4},
    };
    for (const Case& c : cases)
        for (bool keyed : {false, true}) {
            std::vector<uint8_t> dst(8 * 6, SENTINEL);
            ImageView view = view_of(src, c.width, c.height, c.x, c.y, c.draw_width, c.draw_height);
            (keyed ? raster::blit_scaled_keyed : raster::blit_scaled)(dst.data(), 8, 6, view);
            EXPECT_EQ(dst, std::vector<uint8_t>(48, SENTINEL)) << c.what << (keyed ? " keyed" : "");
        }
}

TEST(BlitScaled, KeyedSkipsZeroPlainCopiesIt) {
    // Two rows of two pixels, 0 5 and 0 6. Drawn 4 × 2, each pixel is doubled across and no row is
    // repeated.
    std::vector<uint8_t> src{0, 5, 0, 6};
    std::vector<uint8_t> keyed(4 * 2, SENTINEL), plain(4 * 2, SENTINEL);
    ImageView view = view_of(src, 2, 2, 0, 0, 4, 2);
    raster::blit_scaled_keyed(keyed.data(), 4, 2, view);
    raster::blit_scaled(plain.data(), 4, 2, view);
    EXPECT_EQ(keyed, (std::vector<uint8_t>{SENTINEL, SENTINEL, 5, 5, SENTINEL, SENTINEL, 6, 6}));
    EXPECT_EQ(plain, (std::vector<uint8_t>{0, 0, 5, 5, 0, 0, 6, 6}));
}

// Random placements and scales, both variants, against the per-pixel mapping.
TEST(BlitScaled, MatchesPerPixelMappingEverywhere) {
    // The fixed seed lets a reported trial be repeated. The generator's sequence is laid down by
    // the standard but the distribution's is not, so another standard library may give other
    // trials.
    std::mt19937 rng(20261213);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 2000; ++trial) {
        int32_t w = pick(1, 12), h = pick(1, 12), dw = pick(1, 40), dh = pick(1, 40);
        // Images are up to 12 pixels a side and rectangles up to 30, which gives both reductions
        // and enlargements.
        int32_t sw = pick(1, 30), sh = pick(1, 30);
        std::vector<uint8_t> src(size_t(w) * h);
        // About a quarter of the pixels are 0, so the keyed variant often meets skipped and copied
        // pixels side by side.
        for (auto& p : src) p = uint8_t(pick(0, 3) == 0 ? 0 : pick(1, 255));
        // The offsets place some rectangles wholly outside and cut others at the edges. The two
        // picks are arguments of one call, so the compiler decides which of x and y is drawn
        // first.
        ImageView view = view_of(src, w, h, pick(-45, 35), pick(-45, 35), sw, sh);
        std::vector<uint8_t> before(size_t(dw) * dh);
        for (auto& p : before) p = uint8_t(pick(0, 255));
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expect_both_variants_match(before, dw, dh, view);
        if (HasFatalFailure()) return;
    }
}


// Each scaled blit applied pixel by pixel in drawing order to the buffer
// itself, for images that share their bytes with the destination.
void reference_in_place(std::vector<uint8_t>& buffer, int32_t dst_width, int32_t dst_height, const ImageView& image,
                        bool keyed) {
    if (image.width <= 0 || image.height <= 0 || image.draw_width <= 0 || image.draw_height <= 0) return;
    int64_t step_x = int64_t(image.width) * 4096 / image.draw_width;
    int64_t step_y = int64_t(image.height) * 4096 / image.draw_height;
    if (step_x == 0 || step_y == 0) return;
    // The visible part is walked from top to bottom and left to right. The order is part of the
    // result here, because a pixel written early may be read later as a source pixel.
    for (int64_t r = std::max(image.y, 0); r < std::min<int64_t>(int64_t(image.y) + image.draw_height, dst_height);
         ++r)
        for (int64_t c = std::max(image.x, 0);
             c < std::min<int64_t>(int64_t(image.x) + image.draw_width, dst_width); ++c) {
            int64_t sc = ((c - image.x) * step_x) >> 12;
            int64_t sr = ((r - image.y) * step_y) >> 12;
            // Read at the moment it is needed: image.pixels points into buffer, so earlier turns
            // of the loop may have changed this byte.
            uint8_t v = image.pixels[sr * image.width + sc];
            if (!keyed || v != 0) buffer[size_t(r * dst_width + c)] = v;
        }
}

// A random image with roughly one pixel in zero_every being 0.
std::vector<uint8_t> random_image(std::mt19937& rng, int32_t width, int32_t height, int zero_every) {
    // zero_every has to be at least 1, as the distribution below runs from 0 to zero_every - 1.
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (auto& p : pixels)
        p = std::uniform_int_distribution<int>(0, zero_every - 1)(rng) == 0
                ? 0
                : uint8_t(std::uniform_int_distribution<int>(1, 255)(rng));
    return pixels;
}

// Enlargements by exactly 2 in x (step 2048), wide enough for whole blocks
// of 16 source pixels, with odd and even offsets on both sides, clipped at
// every edge, with and without zeros in the image.
TEST(BlitScaled, DoublingMatchesPerPixelMapping) {
    std::mt19937 rng(4242);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 1500; ++trial) {
        // Up to 70 source pixels make four whole blocks of 16, or two of 32, with 6 left over.
        int32_t w = pick(1, 70), h = pick(1, 8);
        int32_t dw = pick(1, 170), dh = pick(1, 20);
        // In every third trial a 0 is so rare that blocks practically never hold one; the others
        // have between one in 2 and one in 40, so blocks with and without zeros occur.
        std::vector<uint8_t> src = random_image(rng, w, h, trial % 3 == 0 ? 1000000 : pick(2, 40));
        int32_t sh = pick(0, 2) == 0 ? 2 * h : pick(1, 3 * h);
        // An odd negative x starts in the middle of a pair: at x = -3, column 0 is offset 3 and
        // shows source column 1 alone, and column 1 begins the pair of source column 2.
        ImageView view = view_of(src, w, h, pick(-2 * w - 5, dw + 2), pick(-sh - 2, dh + 2), 2 * w, sh);
        std::vector<uint8_t> before(size_t(dw) * dh);
        for (auto& p : before) p = uint8_t(pick(0, 255));
        for (bool keyed : {false, true}) {
            std::vector<uint8_t> dst = before;
            (keyed ? raster::blit_scaled_keyed : raster::blit_scaled)(dst.data(), dw, dh, view);
            ASSERT_EQ(dst, reference_scaled(before, dw, dh, view, keyed))
                << "trial " << trial << (keyed ? " keyed" : "") << " image " << w << "x" << h << " at " << view.x
                << "," << view.y << " drawn " << view.draw_width << "x" << sh << " into " << dw << "x" << dh;
        }
    }
}

// Rows that repeat a source row, one-to-one columns, and rows wider than
// the 1024 columns that one source row is kept for at a time.
TEST(BlitScaled, RepeatedRowsAndWideRowsMatchPerPixelMapping) {
    std::mt19937 rng(777);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 300; ++trial) {
        int32_t w = pick(1, trial % 4 == 0 ? 900 : 60), h = pick(1, 6);
        int32_t dw = trial % 4 == 0 ? pick(1000, 2600) : pick(1, 120), dh = pick(1, 24);
        std::vector<uint8_t> src = random_image(rng, w, h, pick(2, 30));
        // A quarter of the trials are 1:1 in x. The bool adds 3000 only for the wide trials, and
        // even one source column is then drawn at most 3004 wide, so the step does not fall to 0.
        int32_t sw = pick(0, 3) == 0 ? w : pick(1, 4 * w + 3000 * (trial % 4 == 0));
        // Never less than h, so no source row is skipped; at 6 × h the step is 682 and a source
        // row covers about six destination rows.
        int32_t sh = pick(h, 6 * h);
        ImageView view = view_of(src, w, h, pick(-sw, dw), pick(-sh, dh), sw, sh);
        std::vector<uint8_t> before(size_t(dw) * dh);
        for (auto& p : before) p = uint8_t(pick(0, 255));
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expect_both_variants_match(before, dw, dh, view);
        if (HasFatalFailure()) return;
    }
}

// An image inside the destination buffer itself: every pixel is drawn as
// if one at a time in row order, reading what earlier writes left.
TEST(BlitScaled, ImageSharingTheDestinationReadsEarlierWrites) {
    std::mt19937 rng(99);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 400; ++trial) {
        int32_t dw = pick(8, 80), dh = pick(4, 30);
        std::vector<uint8_t> before = random_image(rng, dw, dh, 5);
        int32_t w = pick(1, dw / 2), h = pick(1, dh / 2);
        // Keeps the last image byte inside the buffer. Image rows follow each other w bytes apart,
        // not dw, so the image is one unbroken run of w × h bytes in the destination.
        int32_t offset = pick(0, dw * dh - w * h);
        int32_t sw = pick(0, 2) == 0 ? 2 * w : (pick(0, 1) ? w : pick(1, 3 * w));
        int32_t sh = pick(1, 3 * h);
        for (bool keyed : {false, true}) {
            std::vector<uint8_t> dst = before, expected = before;
            ImageView view{dst.data() + offset, w, h, pick(-w, dw), pick(-h, dh), sw, sh};
            ImageView expected_view = view;
            // The reference must read from its own buffer. Left pointing into dst, it would read
            // pixels the blit had already changed.
            expected_view.pixels = expected.data() + offset;
            (keyed ? raster::blit_scaled_keyed : raster::blit_scaled)(dst.data(), dw, dh, view);
            reference_in_place(expected, dw, dh, expected_view, keyed);
            ASSERT_EQ(dst, expected) << "trial " << trial << (keyed ? " keyed" : "");
        }
    }
}

}  // namespace

namespace {

// Bytes scrambled from their index, cheap for images of millions of pixels:
// neighbours differ and about one in 256 is 0, for the keyed variant.
std::vector<uint8_t> hashed_bytes(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height));
    // The product wraps in unsigned 32-bit arithmetic and its top byte is kept: a sum of 1 gives
    // 0x9E and a sum of 2 gives 0x3C.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((uint32_t(i) + seed) * 0x9E3779B1u >> 24);
    return bytes;
}

// Images and rectangles past 2^19 pixels, where positions × 4096 pass 2^31,
// and steps past 2^31, with small destinations: each variant against the
// per-pixel mapping. The image buffers are real, so a wild read shows.
TEST(BlitScaled, HugeImagesAndRectanglesMatchPerPixelMapping) {
    // For the case at 2^31 in x, 524288 columns drawn 262144 wide have step 8192, and 262144 ×
    // 8192 is 2^31. With INT32_MAX columns the step is 1; the rectangle ends at column 60, and
    // columns 0 to 59 show source column 524287.
    struct Case {
        const char* what;
        int32_t width, height, x, y, draw_width, draw_height, dst_width, dst_height;
    } cases[] = {
        {"wide row 1:1, far left", 600000, 1, -599800, 0, 600000, 1, 100, 1},
        {"tall column 1:1, far up", 1, 600000, 0, -599800, 1, 600000, 1, 100},
        {"wide row halved into a wide destination", 1200000, 1, 0, 0, 600000, 1, 600000, 1},
        {"wide row reduced by an uneven step", 700000, 1, -599800, 0, 600000, 1, 100, 1},
        {"wide row doubled, far left", 600000, 1, -1199900, 0, 1200000, 1, 100, 1},
        {"wide rows repeated, far left", 600000, 2, -599800, 0, 600000, 4, 100, 4},
        {"tall column halved, far up", 1, 1200000, 0, -599800, 1, 600000, 1, 100},
        {"last position just at 2^31 in x", 524288, 1, -262044, 0, 262144, 1, 100, 1},
        {"last position just below 2^31 in x", 524286, 1, -262043, 0, 262143, 1, 100, 1},
        {"last position just at 2^31 in y", 1, 524288, 0, -262044, 1, 262144, 1, 100},
        {"step below 2^31, four steps above", 200000, 1, 0, 0, 1, 1, 5, 1},
        {"step above 2^31, one column", 600000, 1, 0, 0, 1, 1, 5, 1},
        {"step above 2^31, three columns", 1200000, 1, 0, 0, 3, 1, 5, 1},
        {"step above 2^31, three rows", 1, 1200000, 0, 0, 1, 3, 1, 5},
        {"rectangle of INT32_MAX columns", 524288, 1, -INT32_MAX + 60, 0, INT32_MAX, 1, 100, 1},
        {"rectangle of INT32_MAX rows", 1, 524288, 0, -INT32_MAX + 60, 1, INT32_MAX, 1, 100},
        {"both axes past 2^31, far up and left", 1024, 1024, -4194300, -4194300, 4194304, 4194304, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> src = hashed_bytes(c.width, c.height, 0);
        // Another seed gives the destination different bytes from the image, so a pixel that was
        // wrongly left alone seldom matches by chance.
        std::vector<uint8_t> before = hashed_bytes(c.dst_width, c.dst_height, 12345);
        // A failure here ends only the helper, so the remaining cases still run.
        expect_both_variants_match(before, c.dst_width, c.dst_height,
                                   view_of(src, c.width, c.height, c.x, c.y, c.draw_width, c.draw_height));
    }
}

}  // namespace
