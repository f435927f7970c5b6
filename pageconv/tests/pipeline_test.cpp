#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/render.h"
#include "pipeline.h"

using namespace pageconv;
using formats::FRAME_PIXELS;
using formats::PAGE_BYTES;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

namespace {

using Bytes = std::vector<uint8_t>;

// unpack_page and render_page reach the page and the work image through the
// module state, as the conversion sets it for each file; they must give
// what the stateless rendering gives.
TEST(PipelineState, UnpackAndRenderThroughThePageTable) {
    Bytes bitmaps(size_t(2) * PAGE_BYTES);
    for (size_t i = 0; i < bitmaps.size(); ++i) bitmaps[i] = uint8_t(i * 29 + i / 7);
    void* slots[2] = {bitmaps.data(), bitmaps.data() + PAGE_BYTES};
    Bytes work(PAGE_WIDTH * PAGE_HEIGHT);
    page_table = slots;
    work_image = work.data();
    work_image_width = PAGE_WIDTH;
    work_image_height = PAGE_HEIGHT;

    Bytes expected_work(work.size());
    Bytes expected_frame(FRAME_PIXELS);
    Bytes frame(FRAME_PIXELS);
    for (int32_t i = 0; i < 2; ++i) {
        const uint8_t* bitmap = bitmaps.data() + size_t(i) * PAGE_BYTES;
        formats::render_bitmap(bitmap, expected_work.data(), expected_frame.data());
        std::memset(work.data(), 0, work.size());
        unpack_page(i);
        EXPECT_EQ(work, expected_work) << "page " << i;
        render_page(i, frame.data());
        EXPECT_EQ(frame, expected_frame) << "page " << i;
    }
    page_table = nullptr;
    work_image = nullptr;
}

}  // namespace
