// A decoded page as a frame: every page pixel becomes a 2 × 2 block of the
// frame, HIGH_COLOUR for a set bit and LOW_COLOUR for a clear one. pageconv
// codes these frames; flipbook shows them and checks frame files against them.
#ifndef FORMATS_RENDER_H
#define FORMATS_RENDER_H

#include <cstdint>

namespace formats {

void unpack_bitmap(const uint8_t* bitmap, uint8_t* work);
// Expands the PAGE_BYTES of a decoded page into the PAGE_WIDTH × PAGE_HEIGHT
// work image, one palette index per pixel: HIGH_COLOUR for a set bit,
// LOW_COLOUR for a clear one, the most significant bit of a byte leftmost.

void render_bitmap(const uint8_t* bitmap, uint8_t* work, uint8_t* frame);
// Renders a decoded page into frame (FRAME_WIDTH × FRAME_HEIGHT bytes) by way
// of the caller's work image (PAGE_WIDTH × PAGE_HEIGHT bytes): fills frame
// and work image with HIGH_COLOUR, unpacks the bitmap into the work image and
// draws it enlarged 2× with raster::blit_scaled_keyed. Both buffers are the
// caller's; nothing is kept between calls.

}  // namespace formats

#endif
