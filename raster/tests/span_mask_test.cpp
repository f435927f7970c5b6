/*
 * Checks that build_span_mask turns an image into lists of non-zero spans and that draw_span_mask
 * paints from them. The tests view a vector as an image, build into a garbage-filled mask, then
 * either walk its lists or draw it and compare the whole destination with an expected picture. The
 * starts and ends lists run in parallel: a span covers start up to but not including end, -1
 * closes a row and -2 closes the mask. The caller owns what a build allocates and frees it
 * afterwards.
 */
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using raster::build_span_mask;
using raster::draw_span_mask;
using raster::ImageView;
using raster::SpanMask;

// Fills destinations before a draw, so a skipped pixel can be told from one written as 0. No test
// image holds this value.
constexpr uint8_t SENTINEL = 0xa5;

ImageView view_of(std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t x = 0, int32_t y = 0) {
    return ImageView{pixels.data(), width, height, x, y, 0, 0};
}

// Only for a mask whose build returned RESULT_OK. After a capacity stop the build has set just
// starts and ends, and the other three pointers are still the caller's own values.
void free_mask(SpanMask* mask) {
    std::free(mask->starts);
    std::free(mask->ends);
    std::free(mask->aux_a);
    std::free(mask->aux_b);
    std::free(mask->pixels);
}

// The entries of a list up to and including the mask terminator.
std::vector<int32_t> entries(const int32_t* list) {
    // Taking the first entry before the loop lets a list holding only the terminator come back as
    // {-2}. Nothing else bounds the walk, so the terminator must be there.
    std::vector<int32_t> out{*list};
    while (*list != raster::SPAN_MASK_END) out.push_back(*++list);
    return out;
}

// A mask record whose every member is garbage, to show the build reads none.
SpanMask garbage_mask() {
    SpanMask mask;
    // The pointers become non-null garbage too, so a build that tried to free or reuse old buffers
    // would not go unnoticed by luck of a null.
    std::memset(&mask, 0x5a, sizeof mask);
    return mask;
}

struct BuildCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
    std::vector<int32_t> starts;
    std::vector<int32_t> ends;
};

TEST(BuildSpanMask, CompilesRowsIntoSpanLists) {
    // In the first case row 0 is 0 1 2 3 0 0, giving start 1, end 4 and a -1 in both lists; row 1
    // is 4 5 0 6 7 8, giving 0 to 2, 3 to 6 and -1, and then -2 ends the mask. A row without spans
    // still costs its -1, even at zero or negative width.
    const BuildCase cases[] = {
        {"two rows", 6, 2, {0, 1, 2, 3, 0, 0, 4, 5, 0, 6, 7, 8}, {1, -1, 0, 3, -1, -2}, {4, -1, 2, 6, -1, -2}},
        {"single pixel", 1, 1, {5}, {0, -1, -2}, {1, -1, -2}},
        {"span reaching the right edge", 3, 1, {0, 7, 7}, {1, -1, -2}, {3, -1, -2}},
        {"several spans in a row", 7, 1, {1, 0, 9, 9, 0, 0, 255}, {0, 2, 6, -1, -2}, {1, 4, 7, -1, -2}},
        {"row of zeros", 4, 1, {0, 0, 0, 0}, {-1, -2}, {-1, -2}},
        {"no rows", 5, 0, {}, {-2}, {-2}},
        {"negative height", 3, -2, {}, {-2}, {-2}},
        {"no columns", 0, 3, {}, {-1, -1, -1, -2}, {-1, -1, -1, -2}},
        {"negative width", -3, 2, {}, {-1, -1, -2}, {-1, -1, -2}},
    };
    for (const BuildCase& bc : cases) {
        SCOPED_TRACE(bc.name);
        std::vector<uint8_t> image = bc.pixels;
        SpanMask mask = garbage_mask();
        ASSERT_EQ(build_span_mask(view_of(image, bc.width, bc.height, 3, -4), &mask), raster::RESULT_OK);
        EXPECT_EQ(mask.width, bc.width);
        EXPECT_EQ(mask.height, bc.height);
        EXPECT_EQ(mask.x, 3);
        EXPECT_EQ(mask.y, -4);
        EXPECT_EQ(entries(mask.starts), bc.starts);
        EXPECT_EQ(entries(mask.ends), bc.ends);
        // The mask needs its own copy of the pixels, at another address than the image, and a
        // non-null block even when there are none to copy.
        ASSERT_NE(mask.pixels, nullptr);
        ASSERT_NE(mask.pixels, image.data());
        EXPECT_EQ(std::vector<uint8_t>(mask.pixels, mask.pixels + image.size()), image);
        // The client may use every entry of the two spare lists.
        ASSERT_NE(mask.aux_a, nullptr);
        ASSERT_NE(mask.aux_b, nullptr);
        for (size_t k = 0; k < bc.starts.size(); ++k) mask.aux_a[k] = mask.aux_b[k] = int32_t(k);
        free_mask(&mask);
    }
}

// Images of exactly 65534 entries build; one more entry fails wherever it
// falls: closing a span inside a row or at its edge, ending a row, or ending
// the mask.
TEST(BuildSpanMask, StopsAtTheListCapacity) {
    // Each 1 0 1 row costs three entries, two spans and a -1, so 21844 rows take 65532. One zero
    // row and the final -2 make 65534, which fits; a second zero row makes 65535.
    auto rows_of_one_zero_one = [](int32_t zero_rows) {
        std::vector<uint8_t> pixels;
        for (int32_t r = 0; r < 21844; ++r) pixels.insert(pixels.end(), {1, 0, 1});
        pixels.resize(pixels.size() + 3 * size_t(zero_rows), 0);
        return pixels;
    };
    // Each 1 0 pair is a one-pixel span starting at an even column. Dropping the last 0 makes the
    // final span close at the row's edge instead of at a zero pixel.
    auto one_row_of_spans = [](int32_t spans, bool last_at_edge) {
        std::vector<uint8_t> pixels;
        for (int32_t s = 0; s < spans; ++s) pixels.insert(pixels.end(), {1, 0});
        if (last_at_edge) pixels.pop_back();
        return pixels;
    };
    // One row of n spans needs n + 2 entries, so 65532 spans just fit. With 65533 the entry too
    // many is the -2, with 65534 it is the row's -1, and with 65535 it is the last span itself,
    // from 2 * 65534 = 131068 to 131069.
    const struct {
        const char* name;
        std::vector<uint8_t> pixels;
        int32_t width;
        int32_t result;
        int32_t last_start;  // entry 65533 when built, 65534 when stopped
        int32_t last_end;
    } cases[] = {
        {"1 0 1 rows and one zero row", rows_of_one_zero_one(1), 3, raster::RESULT_OK, -2, -2},
        {"1 0 1 rows and two zero rows", rows_of_one_zero_one(2), 3, raster::RESULT_SPAN_CAPACITY, -2, -2},
        {"65532 spans", one_row_of_spans(65532, false), 2 * 65532, raster::RESULT_OK, -2, -2},
        {"65533 spans", one_row_of_spans(65533, false), 2 * 65533, raster::RESULT_SPAN_CAPACITY, -2, -2},
        {"65534 spans", one_row_of_spans(65534, false), 2 * 65534, raster::RESULT_SPAN_CAPACITY, -1, -1},
        {"65535 spans", one_row_of_spans(65535, false), 2 * 65535, raster::RESULT_SPAN_CAPACITY, 131068, 131069},
        {"65535 spans, the last at the edge", one_row_of_spans(65535, true), 2 * 65535 - 1,
         raster::RESULT_SPAN_CAPACITY, 131068, 131069},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = c.pixels;
        const int32_t height = int32_t(image.size()) / c.width;
        // Members the build must leave alone when it stops: marked with
        // addresses that no allocation can return.
        int32_t aux_marker = 0;
        uint8_t pixels_marker = 0;
        SpanMask mask = garbage_mask();
        mask.aux_a = mask.aux_b = &aux_marker;
        mask.pixels = &pixels_marker;
        ASSERT_EQ(build_span_mask(view_of(image, c.width, height, -1, 2), &mask), c.result);
        EXPECT_EQ(mask.width, c.width);
        EXPECT_EQ(mask.height, height);
        EXPECT_EQ(mask.x, -1);
        EXPECT_EQ(mask.y, 2);
        // A full build ends at index 65533. A stopped one has still stored the entry that went
        // over the limit, at 65534, so both lists need room for at least 65535.
        const size_t last = c.result == raster::RESULT_OK ? 65533 : 65534;
        EXPECT_EQ(mask.starts[last], c.last_start);
        EXPECT_EQ(mask.ends[last], c.last_end);
        if (c.result == raster::RESULT_OK) {
            EXPECT_EQ(entries(mask.starts).size(), 65534u);
            free_mask(&mask);
        } else {
            EXPECT_EQ(mask.aux_a, &aux_marker);
            EXPECT_EQ(mask.aux_b, &aux_marker);
            EXPECT_EQ(mask.pixels, &pixels_marker);
            // A stopped build leaves these two lists for the caller to free. free_mask would also
            // free the markers, which are local variables.
            std::free(mask.starts);
            std::free(mask.ends);
        }
    }
}

// The picture a mask must draw: the image's non-zero pixels copied to
// (x, y), one pixel at a time with bounds checks.
std::vector<uint8_t> keyed_copy(std::vector<uint8_t> dst, int32_t dst_width, int32_t dst_height,
                                const std::vector<uint8_t>& image, int32_t width, int32_t height, int32_t x,
                                int32_t y) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const uint8_t v = image[size_t(r * width + c)];
            // Testing each pixel on its own keeps this reference independent of the span lists and
            // of any clipping done on whole spans.
            if (v == 0 || x + c < 0 || x + c >= dst_width || y + r < 0 || y + r >= dst_height) continue;
            dst[size_t((y + r) * dst_width + x + c)] = v;
        }
    }
    return dst;
}

TEST(DrawSpanMask, DrawsTheNonZeroPixelsAtEveryPosition) {
    const struct {
        const char* name;
        int32_t width;
        int32_t height;
        std::vector<uint8_t> pixels;
    } images[] = {
        {"two rows", 6, 2, {0, 1, 2, 3, 0, 0, 4, 5, 0, 6, 7, 8}},
        {"ragged", 7, 5, {9, 9, 0, 0, 0, 9, 9, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0,
                          6, 0, 7, 0, 8, 0, 9, 1, 1, 1, 1, 1, 1, 1}},
    };
    const struct {
        int32_t width;
        int32_t height;
    } destinations[] = {{8, 4}, {5, 6}, {1, 1}};
    for (const auto& im : images) {
        std::vector<uint8_t> image = im.pixels;
        SpanMask mask = garbage_mask();
        ASSERT_EQ(build_span_mask(view_of(image, im.width, im.height), &mask), raster::RESULT_OK);
        for (const auto& d : destinations) {
            // Both loops start and end one step beyond the nearest position that draws nothing.
            // For height 2 into 4 rows, y runs from -3 to 5, while -2 and 4 are already fully
            // outside.
            for (int32_t y = -im.height - 1; y <= d.height + 1; ++y) {
                for (int32_t x = -im.width - 1; x <= d.width + 1; ++x) {
                    SCOPED_TRACE(std::string(im.name) + " into " + std::to_string(d.width) + " x " +
                                 std::to_string(d.height) + " at " + std::to_string(x) + ", " + std::to_string(y));
                    const std::vector<uint8_t> blank(size_t(d.width * d.height), SENTINEL);
                    std::vector<uint8_t> dst = blank;
                    // The draw takes its position from the mask and the spans are relative to the
                    // image, so one build serves all positions.
                    mask.x = x;
                    mask.y = y;
                    draw_span_mask(dst.data(), d.width, d.height, mask);
                    ASSERT_EQ(dst, keyed_copy(blank, d.width, d.height, image, im.width, im.height, x, y));
                }
            }
        }
        free_mask(&mask);
    }
}

struct Pixel {
    int32_t column;
    int32_t row;
    uint8_t value;
};

std::vector<uint8_t> with_pixels(int32_t width, int32_t height, const std::vector<Pixel>& pixels) {
    std::vector<uint8_t> buffer(size_t(width * height), SENTINEL);
    for (const Pixel& p : pixels) buffer[size_t(p.row * width + p.column)] = p.value;
    return buffer;
}

TEST(DrawSpanMask, ClipsAtEachSide) {
    std::vector<uint8_t> two_rows{0, 1, 2, 3, 0, 0, 4, 5, 0, 6, 7, 8};
    std::vector<uint8_t> one_span{1, 2, 3, 4, 5, 6};
    // At x = -2 the upper span 1 to 4 moves to -1 to 2, so its first pixel is lost and the values
    // 2 and 3 land on columns 0 and 1. The lower span 0 to 2 vanishes whole. The six-pixel span is
    // wider than the destination, so at x = -1 it is cut on both sides and leaves 2 3 4 5.
    const struct {
        const char* name;
        std::vector<uint8_t>* image;
        int32_t width;
        int32_t height;
        int32_t dst_width;
        int32_t dst_height;
        int32_t x;
        int32_t y;
        std::vector<Pixel> drawn;
    } cases[] = {
        {"left edge", &two_rows, 6, 2, 8, 4, -2, 0, {{0, 0, 2}, {1, 0, 3}, {1, 1, 6}, {2, 1, 7}, {3, 1, 8}}},
        {"above", &two_rows, 6, 2, 8, 4, 0, -1, {{0, 0, 4}, {1, 0, 5}, {3, 0, 6}, {4, 0, 7}, {5, 0, 8}}},
        {"last row", &two_rows, 6, 2, 8, 4, 0, 3, {{1, 3, 1}, {2, 3, 2}, {3, 3, 3}}},
        {"below", &two_rows, 6, 2, 8, 4, 0, 4, {}},
        {"right of", &two_rows, 6, 2, 8, 4, 8, 0, {}},
        {"wide span at 1", &one_span, 6, 1, 4, 2, 1, 0, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}},
        {"wide span at 0", &one_span, 6, 1, 4, 2, 0, 0, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}}},
        {"wide span at -1", &one_span, 6, 1, 4, 2, -1, 0, {{0, 0, 2}, {1, 0, 3}, {2, 0, 4}, {3, 0, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpanMask mask = garbage_mask();
        ASSERT_EQ(build_span_mask(view_of(*c.image, c.width, c.height, c.x, c.y), &mask), raster::RESULT_OK);
        std::vector<uint8_t> dst(size_t(c.dst_width * c.dst_height), SENTINEL);
        draw_span_mask(dst.data(), c.dst_width, c.dst_height, mask);
        EXPECT_EQ(dst, with_pixels(c.dst_width, c.dst_height, c.drawn));
        free_mask(&mask);
    }
}

// Inside a span the draw copies whatever the mask's pixels hold, 0 included;
// outside the spans built, a pixel made non-zero later stays undrawn.
TEST(DrawSpanMask, CopiesSpansWithoutTestingPixels) {
    std::vector<uint8_t> image{3, 3, 0, 3};
    SpanMask mask = garbage_mask();
    ASSERT_EQ(build_span_mask(view_of(image, 4, 1, 0, 1), &mask), raster::RESULT_OK);
    // The build fixed the spans as 0 to 2 and 3 to 4. Column 0 lies inside one, so its new 0
    // replaces the sentinel; column 2 lies in the gap, so its 9 never reaches the destination.
    mask.pixels[0] = 0;
    mask.pixels[2] = 9;
    std::vector<uint8_t> dst(8, SENTINEL);
    draw_span_mask(dst.data(), 4, 2, mask);
    EXPECT_EQ(dst, with_pixels(4, 2, {{0, 1, 0}, {1, 1, 3}, {3, 1, 3}}));
    free_mask(&mask);
}

TEST(DrawSpanMask, EmptyMaskOrDestinationDrawsNothing) {
    std::vector<uint8_t> image{1, 2, 3, 4};
    std::vector<uint8_t> no_pixels;
    const struct {
        const char* name;
        std::vector<uint8_t>* image;
        int32_t width;
        int32_t height;
        int32_t dst_width;
        int32_t dst_height;
    } cases[] = {
        {"destination without columns", &image, 2, 2, 0, 4},
        {"destination without rows", &image, 2, 2, 4, 0},
        {"negative destination width", &image, 2, 2, -4, 4},
        {"negative destination height", &image, 2, 2, 4, -4},
        {"mask without rows", &no_pixels, 2, 0, 4, 4},
        {"mask without columns", &no_pixels, 0, 2, 4, 4},
        {"mask of negative width", &no_pixels, -2, 2, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpanMask mask = garbage_mask();
        ASSERT_EQ(build_span_mask(view_of(*c.image, c.width, c.height), &mask), raster::RESULT_OK);
        // A fixed size, because a product such as -4 * 4 could not size a vector.
        std::vector<uint8_t> dst(16, SENTINEL);
        draw_span_mask(dst.data(), c.dst_width, c.dst_height, mask);
        EXPECT_EQ(dst, std::vector<uint8_t>(16, SENTINEL));
        free_mask(&mask);
    }
}

}  // namespace
