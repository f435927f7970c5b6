// raster — drawing operations over caller-owned 8-bit indexed pixel buffers.
//
// Conventions shared by every operation:
//   * A pixel buffer is width × height bytes, one palette index per byte,
//     row-major with the width as row stride: pixel (x, y) is byte y*width + x.
//     x grows to the right, y downward. A destination is passed as three
//     arguments: dst, dst_width, dst_height.
//   * The caller owns every buffer. The library never allocates, resizes or
//     frees a buffer it draws into or reads from; it allocates only the
//     temporary row of flip_vertical, the blocks of a SpanMask (released by the
//     client with free()) and the palette block.
//   * Drawing operations clip silently and return nothing; an empty or wholly
//     outside area draws nothing. Operations that can fail return 0 or a
//     negative code (see Result codes) and leave out-arguments untouched on a
//     range failure.
//   * A value to write is an int32_t of which only the low 8 bits are used:
//     -1 writes 255, 300 writes 44.
//   * Positions and steps are 12-bit fixed point: quantity × 4096, integer part
//     by arithmetic shift right by 12, ratios (a × 4096) / b truncated toward 0.
//   * Palette index 0 is transparent for the keyed operations.
//   * Not thread-safe where module state is involved (the palette store).
//   * The fast paths are picked at run time by cpu_level(); every level
//     writes the same bytes, it changes only the speed.
#ifndef RASTER_RASTER_H
#define RASTER_RASTER_H

#include <cstdint>

// Every declaration between the push and the pop below is the library's
// interface: the only symbols libraster.so exports. The library itself is
// built with hidden visibility, so its internals stay out of the ABI.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

namespace raster {

// ---------------------------------------------------------------- constants

// Result codes of the operations that can fail.
constexpr int32_t RESULT_OK = 0;
constexpr int32_t RESULT_OUT_OF_RANGE = -1;  // coordinate or index outside the accepted range
constexpr int32_t RESULT_NO_MEMORY = -1;     // a heap allocation failed
constexpr int32_t RESULT_SPAN_CAPACITY = -2; // span lists would reach SPAN_LIST_CAPACITY entries

constexpr int32_t FIXED_SHIFT = 12;
constexpr int32_t FIXED_ONE = 1 << FIXED_SHIFT;  // 1.0 in 12-bit fixed point

constexpr uint8_t TRANSPARENT_INDEX = 0;

// Span list markers and capacity (see SpanMask).
constexpr int32_t SPAN_ROW_END = -1;
constexpr int32_t SPAN_MASK_END = -2;
constexpr int32_t SPAN_LIST_CAPACITY = 0xffff;

constexpr int32_t PALETTE_SIZE = 256;
constexpr int32_t PALETTE_GRADIENT_GREY_RAMP = 11000;  // the one kind palette_gradient knows

// Instruction-set levels of the fast paths, lowest first.
constexpr int32_t CPU_PORTABLE = 0;  // plain C++, a word at a time
constexpr int32_t CPU_SSE2 = 1;
constexpr int32_t CPU_AVX2 = 2;
constexpr int32_t CPU_AVX512 = 3;    // AVX-512 F, BW, VBMI and VBMI2

// ---------------------------------------------------------------- records

// An image and where (and, for the scaled blits, how large) it is drawn.
// Passed by value to the operations that read it; filled through a pointer by
// make_image_view / make_image_view_from, which set pixels, width, height only.
struct ImageView {
    uint8_t* pixels;      // input: first byte of the image; not owned by the view
    int32_t width;        // input: width in pixels, also the row stride
    int32_t height;       // input: number of rows
    int32_t x;            // input: destination column of the top-left corner; may be negative
    int32_t y;            // input: destination row of the top-left corner; may be negative
    int32_t draw_width;   // input: width of the rectangle the scaled blits fill
    int32_t draw_height;  // input: height of that rectangle
};

// An image compiled into per-row runs ("spans") of non-zero pixels.
// starts/ends are parallel lists: for each row its spans left to right as
// (first column, column after the last), then SPAN_ROW_END in both lists;
// after the last row SPAN_MASK_END in both. At most SPAN_LIST_CAPACITY - 1
// entries in all. The mask owns the five blocks (from malloc); the client
// releases each with free(). x and y may be changed between draws.
struct SpanMask {
    int32_t width;    // output: image width, also the row stride of pixels
    int32_t height;   // output: image rows
    int32_t x;        // output/input: destination column of the top-left corner
    int32_t y;        // output/input: destination row of the top-left corner
    int32_t* starts;  // output: span start columns and markers
    int32_t* ends;    // output: span end columns (exclusive) and markers
    int32_t* aux_a;   // output: as many entries as starts, contents undefined, free for the client
    int32_t* aux_b;   // output: a second such list
    uint8_t* pixels;  // output: the mask's own copy of the image, width × height bytes
};

// One palette colour: three components in this order, 3 bytes, no padding.
struct PaletteEntry {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};
static_assert(sizeof(PaletteEntry) == 3, "PaletteEntry must be exactly three bytes");

// ---------------------------------------------------------------- core: fills, views, scaled blits

void fill_pixels(uint8_t* dst, int32_t width, int32_t height, int32_t value);
// Sets the width × height bytes at dst to the low 8 bits of value. A width or
// height of 0 or less writes nothing.

void make_image_view(uint8_t* pixels, int32_t width, int32_t height, ImageView* view);
// Sets view->pixels, ->width, ->height; leaves x, y, draw_width, draw_height
// as they were. Checks nothing and allocates nothing.

void make_image_view_from(ImageView image, ImageView* view);
// Copies image.pixels, .width, .height into view; the other members stay.

void blit_scaled_keyed(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image);
// Draws the image scaled into the rectangle (image.x, image.y,
// image.draw_width, image.draw_height), clipped to the destination, skipping
// source bytes 0. Steps are (width × 4096) / draw_width and likewise for rows;
// destination (c, r) shows source ((c - x) × step_x >> 12, (r - y) × step_y >> 12)
// whether clipped or not. All of it is computed as if in unbounded integers,
// so every int32_t size and position is drawn as defined, with no size limit:
// a step above 2^31 (an image more than 524 288 times wider or taller than
// its rectangle) too. Draws nothing when the image has no pixels (or a
// negative size), the rectangle is empty or lies outside, or a step comes out
// 0 (rectangle more than 4096 times the image). Never reads outside the image.

void blit_scaled(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image);
// As blit_scaled_keyed, but source bytes 0 are copied too.

// ---------------------------------------------------------------- pixel access and 1:1 blits

void fill_split(uint8_t* dst, int32_t width, int32_t height, int32_t split_row, int32_t top_value,
                int32_t bottom_value);
// Rows above split_row get top_value, the others bottom_value. split_row is
// clamped into 0 … height, so no split is an error.

int32_t get_pixel_address(ImageView image, int32_t x, int32_t y, uint8_t** address);
// Stores the address of pixel (x, y) of the image in *address and returns 0;
// returns RESULT_OUT_OF_RANGE (-1), *address untouched, when (x, y) lies
// outside the image. Reads only pixels, width, height; touches no pixel.

void put_pixel(uint8_t* dst, int32_t width, int32_t height, int32_t x, int32_t y, int32_t value);
// Writes value at (x, y) when it lies inside the buffer; otherwise nothing.

void flip_vertical(ImageView image);
// Reverses the order of the image's rows in place, through one temporary row
// from the heap. Leaves the image unchanged when that row cannot be had.

void blit_keyed(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image);
// Copies the image 1:1 with its top-left corner at (image.x, image.y),
// clipped to the destination, skipping source bytes 0. A negative image width
// or height draws nothing. Does not read draw_width / draw_height.

void blit(uint8_t* dst, int32_t dst_width, int32_t dst_height, ImageView image);
// As blit_keyed, but source bytes 0 are copied too.

// ---------------------------------------------------------------- lines, rectangles, strided fills

void draw_line(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1, int32_t value);
// Walks from (x0, y0) toward (x1, y1) in isqrt(dx² + dy²) fixed-point steps;
// the end point itself is never drawn, and the pixel set depends on the
// direction. A step that comes out 0 becomes 1/4096. Only pixels with
// 0 < x < dst_width and 0 < y < dst_height are written: column 0 and row 0
// never are. Coordinates and differences up to ±32767.

void draw_rect_outline(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1, int32_t thickness, int32_t value);
// Outline of the rectangle with opposite corners (x0, y0), (x1, y1), in any
// order, made of draw_line calls: each band is thickness pixels wide and
// extends toward +x / +y from its side, so the right and bottom bands lie
// outside the given rectangle. Thickness 0 or less draws nothing. Only the
// band lines that can reach the destination are drawn, so far corners and a
// huge thickness cost no more than the destination's width and height.

void fill_rect_strided(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x, int32_t y,
                       int32_t rect_width, int32_t rect_height, int32_t value, int32_t step);
// Writes every step-th pixel of every step-th row of the rectangle clipped to
// the buffer, the lattice anchored at the first visible pixel. step is the
// low byte of the argument read as a signed 8-bit number; a step outside
// 1 … 127 draws nothing. Step 1 fills the clipped rectangle solid.

int32_t interp_y_at_x(int32_t x, int32_t* y_out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// y for a given x on the rising line from (min x, min y) to (max x, max y):
// the pairs are ordered separately, not as points. With x1 == x2 stores
// min(y1, y2). Returns -1, *y_out untouched, when x lies outside [x1, x2].

int32_t interp_x_at_y(int32_t* x_out, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The same with the roles of x and y exchanged.

void order_ints(int32_t* a, int32_t* b);
// Puts the smaller of *a and *b into *a.

// ---------------------------------------------------------------- triangles

void fill_triangle(uint8_t* dst, int32_t dst_width, int32_t dst_height, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, int32_t x2, int32_t y2, int32_t value);
// Fills a flat triangle; the vertex order does not matter. Rows from the top
// vertex's row + 1 to the bottom vertex's row are filled, each span including
// its left end and excluding its right one, both ends clamped to
// 0 … dst_width - 1 (so the last column is never filled). Writes stay inside
// rows 0 … dst_height - 1. Coordinates and their differences × 4096 must fit
// in 32 bits.

void swap_ints(int32_t* a, int32_t* b);
// Exchanges *a and *b.

// ---------------------------------------------------------------- span masks

int32_t build_span_mask(ImageView image, SpanMask* mask);
// Compiles the image's non-zero pixels into span lists and copies its pixels
// and position (image.x, image.y) into *mask. Returns 0; RESULT_NO_MEMORY
// (-1) when an allocation failed; RESULT_SPAN_CAPACITY (-2) when the lists
// would reach SPAN_LIST_CAPACITY entries. Whatever was allocated stays in
// *mask on failure for the client to free(); a mask that failed must not be
// drawn. Does not release what *mask held before. A negative width or height
// is taken as an image with no pixels.

void draw_span_mask(uint8_t* dst, int32_t dst_width, int32_t dst_height, SpanMask mask);
// Copies every span of the mask, clipped, to the destination at
// (mask.x, mask.y), one block copy per visible span part; pixels outside the
// spans stay as they were. Bytes inside a span are copied unchanged, 0
// included.

// ---------------------------------------------------------------- palette store

void palette_init();
// Gives the store a fresh 256-entry block (contents undefined until written),
// releasing any block it held. On allocation failure the store has no block.

void palette_free();
// Releases the block; the store has none afterwards. Safe to call twice.

PaletteEntry palette_get(int32_t index);
// Copy of the entry at index, or of entry 0 when index is outside 0 … 255.
// An all-zero entry when the store has no block.

int32_t palette_set(int32_t index, PaletteEntry entry);
// Stores entry at index and returns 0. Returns -1, the table unchanged, when
// index is outside 0 … 255 or the store has no block.

void palette_gradient(int32_t kind);
// With kind PALETTE_GRADIENT_GREY_RAMP writes the grey ramp
// ((k - 10) × 71089) >> 16 into entries 10 … 245; other entries stay. Any
// other kind, or a store without a block, changes nothing.

// ---------------------------------------------------------------- processor levels

int32_t cpu_level();
// The highest CPU_* level that the fast paths may use: the best the processor
// offers (CPU_AVX512 needs AVX2 and AVX-512 F, BW, VBMI and VBMI2), lowered
// by the environment variable RASTER_CPU when it names a level below that:
// "portable", "sse2", "avx2" or "avx512". A named level the processor lacks,
// an unknown value or no variable leaves the best the processor offers.
// CPU_PORTABLE on a processor other than x86-64 and in a library built with
// RASTER_PORTABLE. Both are read once, at the first call, and the answer
// stays the same for the life of the process; safe to call from any thread.

}  // namespace raster

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif
