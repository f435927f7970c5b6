// A frame of two levels, black and white, in the form the frame reader
// gives it: a page file's frame as its decoded page, a frame file's as its
// palette indices. The picture writers and the braille renderer take either
// without enlarging a page, and ask this header alone whether a pixel is set.
#ifndef FORMATS_TWO_LEVEL_H
#define FORMATS_TWO_LEVEL_H

#include <cstdint>
#include <string>

#include "formats/frame_file.h"
#include "formats/page_file.h"

namespace formats {

// Exactly one of the two is not null. page: PAGE_BYTES, each page pixel a
// 2 × 2 block of the FRAME_WIDTH × FRAME_HEIGHT frame, a set bit white.
// frame: FRAME_WIDTH × FRAME_HEIGHT palette indices, LOW_COLOUR black and
// any other index white, as the frame file's pixel classes have it.
struct TwoLevelFrame {
    const uint8_t* page;
    const uint8_t* frame;
};

inline bool two_level_pixel(const TwoLevelFrame& frame, int32_t x, int32_t y) {
    if (frame.page) return page_pixel(frame.page, x / 2, y / 2);
    return is_high_pixel(frame.frame[y * FRAME_WIDTH + x]);
}
// Whether frame pixel (x, y) of the FRAME_WIDTH × FRAME_HEIGHT frame is set
// (white); no clipping: the caller keeps x and y inside.

bool frame_to_page(const uint8_t* frame, uint8_t page[PAGE_BYTES]);
// The page a frame file's frame (FRAME_WIDTH × FRAME_HEIGHT palette indices)
// draws, when each 2 × 2 block of its pixels is of one level
// (two_level_pixel), as pageconv draws a page: true; false when one is not,
// and the frame is no page.

std::string describe_not_a_page(int32_t frame);
// Why frame_to_page refused frame `frame`, as one line: "frame 3 is not
// made of 2 × 2 blocks of one level each, ...". May throw std::bad_alloc.

}  // namespace formats

#endif
