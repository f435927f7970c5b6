// The page file from bytes in memory: validation, the XOR chain, rendering
// each page into a frame, coding the frame with the encoder core into one
// record area and drawing the record back, which must give the frame again.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    formats::PageFileLayout layout;
    if (formats::check_page_file(data, int64_t(size), &layout) != formats::PAGE_FILE_OK) return 0;
    std::vector<uint8_t> pages(data + formats::PAGE_FILE_HEADER_SIZE,
                               data + formats::PAGE_FILE_HEADER_SIZE + size_t(layout.page_count) * formats::PAGE_BYTES);
    formats::decode_pages(pages.data(), layout.page_count);
    std::vector<uint8_t> work(formats::PAGE_WIDTH * formats::PAGE_HEIGHT);
    std::vector<uint8_t> frame(formats::FRAME_PIXELS);
    std::vector<uint8_t> drawn(formats::FRAME_PIXELS);
    std::vector<uint8_t> record(formats::RUN_RECORD_PREFIX_SIZE + formats::FRAME_CODES_CAPACITY);
    for (int32_t i = 0; i < layout.page_count; ++i) {
        formats::render_bitmap(pages.data() + size_t(i) * formats::PAGE_BYTES, work.data(), frame.data());
        int32_t n = formats::encode_frame_codes(frame.data(), formats::FRAME_WIDTH, formats::FRAME_HEIGHT,
                                                record.data() + formats::RUN_RECORD_PREFIX_SIZE);
        if (n < 1) std::abort();
        formats::store_le32(record.data(), n);
        formats::draw_frame_runs(drawn.data(), formats::FRAME_WIDTH, formats::FRAME_HEIGHT,
                                 reinterpret_cast<const formats::RunRecord*>(record.data()), formats::LOW_COLOUR,
                                 formats::HIGH_COLOUR);
        if (drawn != frame) std::abort();
    }
    return 0;
}
