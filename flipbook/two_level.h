// A frame of two levels, black and white, in the form the frame reader
// gives it: a page file's frame as its decoded page, a frame file's as its
// palette indices. The picture writers take either without enlarging a page
// or classifying pixels twice.
#ifndef FLIPBOOK_TWO_LEVEL_H
#define FLIPBOOK_TWO_LEVEL_H

#include <cstdint>

namespace flipbook {

// Exactly one of the two is not null. page: PAGE_BYTES, each page pixel a
// 2 × 2 block of the FRAME_WIDTH × FRAME_HEIGHT frame, a set bit white.
// frame: FRAME_WIDTH × FRAME_HEIGHT palette indices, LOW_COLOUR black and
// any other index white, as the frame file's pixel classes have it.
struct TwoLevelFrame {
    const uint8_t* page;
    const uint8_t* frame;
};

}  // namespace flipbook

#endif
