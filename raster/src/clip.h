// Clipping a rectangle to a destination buffer, shared by the operations
// that draw into one.
#ifndef RASTER_SRC_CLIP_H
#define RASTER_SRC_CLIP_H

#include <algorithm>
#include <cstdint>

namespace raster {

// A rectangle clipped to the buffer.
struct RectClip {
    int32_t c0, c1;  // columns, end exclusive, c0 < c1
    int32_t r0, r1;  // rows, end exclusive, r0 < r1
};

// The part of the rect_width × rect_height rectangle at (x, y) that lies in
// a dst_width × dst_height buffer; false when none does. 64-bit, since
// x + rect_width may leave the 32-bit range; a width or height of 0 or less
// gives an empty rectangle.
inline bool clip_rect(int32_t dst_width, int32_t dst_height, int32_t x, int32_t y, int32_t rect_width,
                      int32_t rect_height, RectClip* clip) {
    int64_t c0 = std::max<int64_t>(x, 0);
    int64_t c1 = std::min<int64_t>(int64_t(x) + rect_width, dst_width);
    int64_t r0 = std::max<int64_t>(y, 0);
    int64_t r1 = std::min<int64_t>(int64_t(y) + rect_height, dst_height);
    if (c0 >= c1 || r0 >= r1) return false;
    clip->c0 = int32_t(c0);
    clip->c1 = int32_t(c1);
    clip->r0 = int32_t(r0);
    clip->r1 = int32_t(r1);
    return true;
}

}  // namespace raster

#endif
