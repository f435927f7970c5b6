/*
 * Checks the way from a page bitmap through the work image to the enlarged frame, and on to its
 * run codes. render puts one page into the module's shared state, calls render_page and clears the
 * pointers again, so two renders must not overlap.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_file.h"
#include "pageconv.h"

using namespace pageconv;

namespace {

using Bytes = std::vector<uint8_t>;

// Sets up the module state for one page as the pipeline does, renders it, and
// releases everything again.
struct RenderedPage {
    Bytes work;   // the unpacked work image
    Bytes frame;  // the rendered frame
};

RenderedPage render(const Bytes& bitmap) {
    void* slot = std::malloc(PAGE_BYTES);
    std::memcpy(slot, bitmap.data(), PAGE_BYTES);
    // The table is a single entry on this stack frame: only page 0 exists, and page_table must be
    // cleared before the return.
    page_table = &slot;
    work_image = static_cast<uint8_t*>(std::malloc(PAGE_WIDTH * PAGE_HEIGHT));
    work_image_width = PAGE_WIDTH;
    work_image_height = PAGE_HEIGHT;
    RenderedPage out{Bytes(PAGE_WIDTH * PAGE_HEIGHT), Bytes(FRAME_PIXELS)};
    render_page(0, out.frame.data());
    std::memcpy(out.work.data(), work_image, out.work.size());
    std::free(work_image);
    work_image = nullptr;
    page_table = nullptr;
    std::free(slot);
    return out;
}

Bytes page_with_pixels(std::initializer_list<std::pair<int, int>> pixels) {
    Bytes bitmap(PAGE_BYTES, 0);
    // Pixel (83, 57) lands in byte 57 × 20 + 10 = 1150 with mask 0x80 >> 3 = 0x10.
    for (auto [x, y] : pixels) bitmap[size_t(y) * PAGE_ROW_BYTES + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bitmap;
}

TEST(UnpackPage, MostSignificantBitIsLeftmost) {
    // Columns 7 and 8 lie on either side of a byte boundary.
    std::pair<int, int> corners[] = {{0, 0}, {159, 119}, {7, 0}, {8, 0}, {159, 0}, {0, 119}, {83, 57}};
    for (auto [x, y] : corners) {
        RenderedPage page = render(page_with_pixels({{x, y}}));
        Bytes expected(PAGE_WIDTH * PAGE_HEIGHT, LOW_COLOUR);
        expected[size_t(y) * PAGE_WIDTH + x] = HIGH_COLOUR;
        EXPECT_EQ(page.work, expected) << x << "," << y;
    }
}

TEST(RenderPage, EveryPagePixelBecomesA2x2Block) {
    Bytes bitmap(PAGE_BYTES);
    for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(i * 37 + i / 20);
    RenderedPage page = render(bitmap);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            // Frame column 37 is page column 18, so byte 37 / 16 = 2 and mask 0x80 >> 2 = 0x20.
            bool set = bitmap[size_t(y / 2) * PAGE_ROW_BYTES + x / 16] & (0x80 >> (x / 2 % 8));
            ASSERT_EQ(page.frame[size_t(y) * FRAME_WIDTH + x], set ? HIGH_COLOUR : LOW_COLOUR) << x << "," << y;
        }
}

TEST(RenderPage, TopLeftPixelGivesItsKnownRecord) {
    RenderedPage page = render(page_with_pixels({{0, 0}}));
    void* slot = nullptr;
    ASSERT_EQ(encode_frame_runs(page.frame.data(), FRAME_WIDTH, FRAME_HEIGHT, &slot), 603);
    const uint8_t* codes = run_record_codes(static_cast<RunRecord*>(slot));
    // Row 0 is 2 high, then 318 low = 128 + 128 + 62; row 1 is 2 high, and the 76478 low pixels up
    // to the frame's end are 597 × 128 + 62. That makes 1 + 3 + 1 + 597 + 1 = 603 codes.
    Bytes expected{129, 127, 127, 61, 129};
    expected.insert(expected.end(), 597, 127);
    expected.push_back(61);
    EXPECT_EQ(Bytes(codes, codes + 603), expected);
    std::free(slot);
}

}  // namespace
