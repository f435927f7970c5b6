// Pictures of any size to pages: scaling grey levels to the page's 160 × 120
// and reducing them to one bit per pixel.
#ifndef FLIPBOOK_TONE_H
#define FLIPBOOK_TONE_H

#include <cstdint>

namespace flipbook {

// How a picture of another shape takes the page.
enum class Fit : int32_t {
    FIT,      // whole, aspect kept, bars of the background beside or above and below
    FILL,     // aspect kept, the overflow cropped equally from both sides
    STRETCH,  // whole, the aspect ratio ignored
};

// How grey levels become one bit.
enum class Dither : int32_t {
    ORDERED,    // 8 × 8 Bayer matrix: the same grey gives the same pattern in every frame
    DIFFUSION,  // Floyd–Steinberg, serpentine
    NONE,       // a plain threshold
};

constexpr int32_t DEFAULT_THRESHOLD = 128;

int32_t scale_to_page(const float* grey, int32_t width, int32_t height, Fit fit, uint8_t background,
                      uint8_t* page_grey);
// Scales width × height grey levels (0 black to 255 white, fractions
// allowed) onto PAGE_WIDTH × PAGE_HEIGHT levels, each rounded to the nearest
// whole level; FIT's bars take the background level. Shrinking averages the
// area each page pixel covers, so that fine detail turns grey instead of
// aliasing; enlarging interpolates bilinearly. A picture of the page's size
// comes through unchanged. 0, or -1 when memory runs out.

void dither_page(const uint8_t* page_grey, Dither dither, int32_t threshold, bool invert, uint8_t* bits);
// PAGE_WIDTH × PAGE_HEIGHT grey levels to 255 (a set bit) or 0 (clear);
// threshold (0 to 255, a level at or above it sets the bit) applies to
// Dither::NONE only. Every method keeps pure black and pure white. invert
// swaps set and clear afterwards.

}  // namespace flipbook

#endif
