// A frame file's frame as the page it draws, where it draws one.
#include "formats/two_level.h"

#include <cstdio>
#include <cstring>

namespace formats {

// Halves the frame each way, one page bit per 2 × 2 block; on false, page holds only the blocks
// before the mixed one.
bool frame_to_page(const uint8_t* frame, uint8_t page[PAGE_BYTES]) {
    const TwoLevelFrame two_level{nullptr, frame};
    std::memset(page, 0, PAGE_BYTES);
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y)
        for (int32_t x = 0; x < PAGE_WIDTH; ++x) {
            bool set = two_level_pixel(two_level, 2 * x, 2 * y);
            if (two_level_pixel(two_level, 2 * x + 1, 2 * y) != set ||
                two_level_pixel(two_level, 2 * x, 2 * y + 1) != set ||
                two_level_pixel(two_level, 2 * x + 1, 2 * y + 1) != set)
                return false;
            // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1 of its row.
            if (set) page[y * PAGE_ROW_BYTES + x / 8] |= uint8_t(0x80 >> x % 8);
        }
    return true;
}

std::string describe_not_a_page(int32_t frame) {
    char words[128];
    // Even an 11-character frame number leaves the sentence within 128 bytes.
    std::snprintf(words, sizeof words,
                  "frame %d is not made of 2 × 2 blocks of one level each, as pageconv draws a page, so it is no page",
                  frame);
    return words;
}

}  // namespace formats
