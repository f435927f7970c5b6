// Allegro 4 on the same jobs as the library, behind thin wrappers: Allegro's
// header defines names (line, fixed, …) that must not meet raster.h, so it is
// seen by allegro_peers.cpp alone. Memory bitmaps only, no display.
#ifndef BENCH_ALLEGRO_PEERS_H
#define BENCH_ALLEGRO_PEERS_H

#include <cstdint>

namespace peer {

// An 8-bit Allegro memory bitmap, and an RLE sprite made from one.
struct Image;
struct RleSprite;

// Starts Allegro without a system driver at colour depth 8; false on failure.
bool start();

// A bitmap holding a copy of width × height pixels; null on failure.
Image* make_image(const uint8_t* pixels, int32_t width, int32_t height);
void free_image(Image* image);
// Copies the bitmap's pixels out, row by row, width × height bytes.
void read_pixels(const Image* image, uint8_t* out);
void fill(Image* image, int32_t value);

RleSprite* make_rle_sprite(const Image* image);
void free_rle_sprite(RleSprite* sprite);

// masked_stretch_blit of the whole source into (x, y, width, height).
void masked_stretch_blit(const Image* src, Image* dst, int32_t x, int32_t y, int32_t width, int32_t height);
// masked_blit of the whole source with its top-left corner at (x, y).
void masked_blit(const Image* src, Image* dst, int32_t x, int32_t y);
void draw_rle_sprite(Image* dst, const RleSprite* sprite, int32_t x, int32_t y);
void triangle(Image* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
void line(Image* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t value);

}  // namespace peer

#endif
