/*
 * Checks the path from a packed page bitmap to a frame and its run codes. Rendering first unpacks
 * the bitmap into a work image of one byte per page pixel, then doubles each pixel both ways into
 * the frame. Expected images are computed here from the bitmap's bits, and one run record is
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/render.h"

using namespace formats;

namespace {

using Bytes = std::vector<uint8_t>;

// A page rendered by the stateless functions, with the work image it left.
struct RenderedPage {
    Bytes work;
    Bytes frame;
};

RenderedPage render(const Bytes& bitmap) {
    RenderedPage out{Bytes(PAGE_WIDTH * PAGE_HEIGHT), Bytes(FRAME_PIXELS)};
    render_bitmap(bitmap.data(), out.work.data(), out.frame.data());
    return out;
}

Bytes page_with_pixels(std::initializer_list<std::pair<int, int>> pixels) {
    Bytes bitmap(PAGE_BYTES, 0);
    // Pixel (83, 57) lands in byte 10 of row 57, under the mask 0x80 >> 3 = 0x10.
    for (auto [x, y] : pixels) bitmap[size_t(y) * PAGE_ROW_BYTES + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bitmap;
}

TEST(UnpackBitmap, MostSignificantBitIsLeftmost) {
    // Besides the page corners, x = 7 and x = 8 lie on either side of a byte boundary.
    std::pair<int, int> corners[] = {{0, 0}, {159, 119}, {7, 0}, {8, 0}, {159, 0}, {0, 119}, {83, 57}};
    for (auto [x, y] : corners) {
        Bytes expected(PAGE_WIDTH * PAGE_HEIGHT, LOW_COLOUR);
        expected[size_t(y) * PAGE_WIDTH + x] = HIGH_COLOUR;
        Bytes bitmap = page_with_pixels({{x, y}});
        EXPECT_EQ(render(bitmap).work, expected) << x << "," << y;
        Bytes work(PAGE_WIDTH * PAGE_HEIGHT, 0);
        unpack_bitmap(bitmap.data(), work.data());
        EXPECT_EQ(work, expected) << x << "," << y;
    }
}

TEST(RenderBitmap, EveryPagePixelBecomesA2x2Block) {
    Bytes bitmap(PAGE_BYTES);
    for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(i * 37 + i / 20);
    RenderedPage page = render(bitmap);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            // A byte covers sixteen frame columns: x = 35 is page pixel 17, so byte 2 and mask
            // 0x40.
            bool set = bitmap[size_t(y / 2) * PAGE_ROW_BYTES + x / 16] & (0x80 >> (x / 2 % 8));
            ASSERT_EQ(page.frame[size_t(y) * FRAME_WIDTH + x], set ? HIGH_COLOUR : LOW_COLOUR) << x << "," << y;
        }
}

// Whatever the buffers held before, the frame is the page's alone.
TEST(RenderBitmap, KeepsNothingFromTheBuffersBefore) {
    Bytes bitmap = page_with_pixels({{5, 5}, {100, 60}});
    RenderedPage clean = render(bitmap);
    Bytes work(PAGE_WIDTH * PAGE_HEIGHT, 0);
    Bytes frame(FRAME_PIXELS, 0);
    render_bitmap(bitmap.data(), work.data(), frame.data());
    EXPECT_EQ(frame, clean.frame);
    EXPECT_EQ(work, clean.work);
}

TEST(RenderBitmap, TopLeftPixelGivesItsKnownRecord) {
    RenderedPage page = render(page_with_pixels({{0, 0}}));
    void* slot = nullptr;
    ASSERT_EQ(encode_frame_runs(page.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, &slot), 603);
    const uint8_t* codes = run_record_codes(static_cast<RunRecord*>(slot));
    // The page pixel covers two pixels in each of rows 0 and 1, and 129 codes a high run of 2. A
    // low code is the run length less one: the other 318 pixels of row 0 are 128 + 128 + 62,
    // giving 127, 127, 61. After the second pair 76478 pixels remain, which is 597 * 128 + 62.
    Bytes expected{129, 127, 127, 61, 129};
    expected.insert(expected.end(), 597, 127);
    expected.push_back(61);
    EXPECT_EQ(Bytes(codes, codes + 603), expected);
    std::free(slot);
}

}  // namespace
