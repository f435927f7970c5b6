/*
 * Forwards drawing jobs to Allegro 4 and keeps its bitmap and sprite pointers inside small heap
 * structs, so callers handle only opaque pointers. start() has to succeed before a bitmap is made.
 * Pixels enter through make_image and leave through read_pixels, both as tightly packed rows, and
 * each made object goes back to its matching free function.
 */
#include "allegro_peers.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace peer {

struct Image {
    BITMAP* bitmap;
};

struct RleSprite {
    RLE_SPRITE* sprite;
};

bool start() {
    // Given atexit, Allegro registers its own shutdown, so callers have nothing to stop.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
    set_color_depth(8);
    return true;
}

Image* make_image(const uint8_t* pixels, int32_t width, int32_t height) {
    BITMAP* bitmap = create_bitmap_ex(8, width, height);
    if (!bitmap) return nullptr;
    // Going through line[] avoids relying on how Allegro lays out rows; row 2 of a 160-wide image
    // comes from pixels + 320.
    for (int32_t y = 0; y < height; ++y) std::memcpy(bitmap->line[y], pixels + size_t(y) * width, size_t(width));
    return new Image{bitmap};
}

void free_image(Image* image) {
    destroy_bitmap(image->bitmap);
    delete image;
}

void read_pixels(const Image* image, uint8_t* out) {
    for (int32_t y = 0; y < image->bitmap->h; ++y)
        std::memcpy(out + size_t(y) * image->bitmap->w, image->bitmap->line[y], size_t(image->bitmap->w));
}

void fill(Image* image, int32_t value) { clear_to_color(image->bitmap, value); }

RleSprite* make_rle_sprite(const Image* image) {
    // The sprite is a compressed copy, so the image may be freed first.
    RLE_SPRITE* sprite = get_rle_sprite(image->bitmap);
    return sprite ? new RleSprite{sprite} : nullptr;
}

void free_rle_sprite(RleSprite* sprite) {
    destroy_rle_sprite(sprite->sprite);
    delete sprite;
}

void masked_stretch_blit(const Image* src, Image* dst, int32_t x, int32_t y, int32_t width, int32_t height) {
    ::masked_stretch_blit(src->bitmap, dst->bitmap, 0, 0, src->bitmap->w, src->bitmap->h, x, y, width, height);
}

void masked_blit(const Image* src, Image* dst, int32_t x, int32_t y) {
    ::masked_blit(src->bitmap, dst->bitmap, 0, 0, x, y, src->bitmap->w, src->bitmap->h);
}

void draw_rle_sprite(Image* dst, const RleSprite* sprite, int32_t x, int32_t y) {
    ::draw_rle_sprite(dst->bitmap, sprite->sprite, x, y);
}

void triangle(Image* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    ::triangle(dst->bitmap, x0, y0, x1, y1, x2, y2, value);
}

void line(Image* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t value) {
    ::line(dst->bitmap, x0, y0, x1, y1, value);
}

}  // namespace peer
