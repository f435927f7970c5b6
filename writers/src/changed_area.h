// The rectangle of a screen a frame changes, for the animations that draw
// each frame after the first over the last (GIF, APNG).
#ifndef WRITERS_CHANGED_AREA_H
#define WRITERS_CHANGED_AREA_H

#include <cstdint>

namespace writers {

// The rectangle of a screen an image covers.
struct Area {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

Area changed_area(const uint8_t* shown, const uint8_t* now, int32_t width, int32_t height);
// The smallest rectangle of the width × height screen holding every pixel
// where now differs from shown (a byte a pixel); a single pixel at the
// top left when none does, since every frame needs an image.

}  // namespace writers

#endif
