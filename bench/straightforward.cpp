/*
 * Turns a packed one-bit page into a run-length coded frame: bits become bytes in a work buffer, a
 * fixed-point blit enlarges them into the frame, and the encoder packs the frame into a heap
 * record owned by the caller's slot. The encoder collects its codes in one static buffer, so two
 * encodes must not overlap.
 */
#include "straightforward.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/frame_file.h"
#include "formats/page_file.h"

namespace straightforward {

namespace {

uint8_t code_scratch[formats::CODE_SCRATCH_SIZE];

}  // namespace

void blit_scaled(uint8_t* dst, int32_t dst_width, int32_t dst_height, raster::ImageView image, bool keyed) {
    if (image.x >= dst_width || image.y >= dst_height || image.width <= 0 || image.height <= 0 ||
        image.draw_width <= 0 || image.draw_height <= 0)
        return;
    // Source steps have 12 fractional bits: 160 pixels drawn 320 wide give 2048, so each source
    // pixel is used twice. Rounding down keeps the last index inside the image.
    int32_t step_x = image.width * 4096 / image.draw_width;
    int32_t step_y = image.height * 4096 / image.draw_height;
    if (step_x == 0 || step_y == 0) return;
    int32_t c0 = std::max(image.x, 0), c1 = std::min(image.x + image.draw_width, dst_width);
    int32_t r0 = std::max(image.y, 0), r1 = std::min(image.y + image.draw_height, dst_height);
    if (r0 >= r1) return;
    // Clipped columns still advance the source: x = -3 with step 2048 starts at 6144, source pixel
    // 1.
    int32_t ax0 = (c0 - image.x) * step_x;
    int32_t ay = (r0 - image.y) * step_y;
    uint8_t* out = dst + r0 * dst_width;
    for (int32_t r = r0; r < r1; ++r) {
        const uint8_t* src = image.pixels + (ay >> 12) * image.width;
        int32_t ax = ax0;
        for (int32_t c = c0; c < c1; ++c) {
            uint8_t v = src[ax >> 12];
            if (!keyed || v != 0) out[c] = v;
            ax += step_x;
        }
        out += dst_width;
        ay += step_y;
    }
}

int32_t encode_frame_runs(const uint8_t* pixels, int32_t width, int32_t height, void** slot) {
    std::free(*slot);
    *slot = nullptr;
    int32_t total = width * height;
    int32_t n = 0;
    // Reads a pixel before any size check, so the frame must not be empty.
    bool current = pixels[0] != formats::LOW_COLOUR;
    int32_t counter = 1;
    for (int32_t i = 1; i < total; ++i) {
        bool c = pixels[i] != formats::LOW_COLOUR;
        if (c == current) {
            // The 129th equal pixel closes a code of 128 and counts as the first of the next: 300
            // pixels give 128, 128 and 44.
            if (++counter == 129) {
                code_scratch[n++] = formats::run_code(current, 128);
                counter = 1;
            }
        } else {
            code_scratch[n++] = formats::run_code(current, counter);
            counter = 1;
        }
        current = c;
    }
    // The loop closes a run only when a later pixel arrives, so the last one is written here.
    code_scratch[n++] = formats::run_code(current, counter);
    auto* record = static_cast<uint8_t*>(std::malloc(size_t(n) + 4));
    if (!record) return -1;
    formats::store_le32(record, n);
    std::memcpy(record + 4, code_scratch, size_t(n));
    *slot = record;
    return n;
}

void pipeline_page(const uint8_t* page, uint8_t* work, uint8_t* frame, void** slot) {
    using namespace formats;
    for (int32_t i = 0; i < FRAME_PIXELS; ++i) frame[i] = HIGH_COLOUR;
    for (int32_t i = 0; i < PAGE_WIDTH * PAGE_HEIGHT; ++i) work[i] = HIGH_COLOUR;
    uint8_t* out = work;
    // The top bit is the leftmost pixel.
    for (int32_t k = 0; k < PAGE_BYTES; ++k)
        for (int32_t bit = 7; bit >= 0; --bit) *out++ = (page[k] >> bit) & 1 ? HIGH_COLOUR : LOW_COLOUR;
    raster::ImageView view{work, PAGE_WIDTH, PAGE_HEIGHT, 0, 0, FRAME_WIDTH, FRAME_HEIGHT};
    blit_scaled(frame, FRAME_WIDTH, FRAME_HEIGHT, view, true);
    // The result is dropped; a failed allocation shows as a null *slot.
    encode_frame_runs(frame, FRAME_WIDTH, FRAME_HEIGHT, slot);
}

}  // namespace straightforward
