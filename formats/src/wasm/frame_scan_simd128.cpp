// The block scan for the page's module (built with -msimd128): class masks
// in WebAssembly SIMD, then a block's codes as the AVX-512 scan makes them,
// but one at a time, since WebAssembly has no compress instruction: a code
// begins at each change of class and at the 129th pixel of a code, and its
// length is the distance to the next beginning. The first BLOCK_CODES
// beginnings of a block are taken whether the block holds them or not (the
// surplus is written past the last code and overwritten by the next), so
// that how many changes a block holds, which varies from block to block,
// mispredicts no loop's end in most blocks: an eighth faster in V8 than the
// SSE2 scan's steps, whose loop over the changes ends at another count in
// every block.
#include <wasm_simd128.h>

#include <bit>

#include "formats/frame_file.h"
#include "../frame_scan.h"

namespace formats {

namespace {

constexpr uint64_t ALL_BITS = ~uint64_t(0);

// Beginnings taken without a test in every block: as many as two blocks in
// three of a converted film hold (more were measured slower).
constexpr int32_t BLOCK_CODES = 4;

// Bit j set when pixel j of the SCAN_BLOCK is of class 255.
uint64_t high_mask(const uint8_t* pixels) {
    const v128_t low = wasm_i8x16_splat(int8_t(LOW_COLOUR));
    uint64_t is_low = 0;
    for (int32_t k = 0; k < SCAN_BLOCK / 16; ++k) {
        v128_t v = wasm_v128_load(pixels + 16 * k);
        is_low |= uint64_t(wasm_i8x16_bitmask(wasm_i8x16_eq(v, low))) << (16 * k);
    }
    return ~is_low;
}

// The code that ends before the lowest beginning of begins (bit j: pixel j
// of the block), the code under way having begun at pixel previous of the
// block (-MAX_RUN at the least): its class is that of pixel j - 1, bit j of
// high_before. previous becomes j.
[[gnu::always_inline]] inline uint8_t next_code(uint64_t* begins, uint64_t high_before, int32_t* previous) {
    int32_t at = std::countr_zero(*begins) & (SCAN_BLOCK - 1);
    uint8_t code = uint8_t((high_before >> at & 1) << 7 | ((at - *previous - 1) & (MAX_RUN - 1)));
    *previous = at;
    *begins &= *begins - 1;
    return code;
}

// The codes that end in a block of valid pixels (all bits, or the low ones
// of a last block shorter than SCAN_BLOCK) whose class bits are high, the
// pixel before it of class before; code_start is the first pixel of the code
// under way, relative to the block, and becomes that of the last code begun.
[[gnu::always_inline]] inline uint8_t* block_codes(uint8_t* out, uint64_t high, uint64_t before, uint64_t valid,
                                                   int32_t* code_start) {
    uint64_t high_before = high << 1 | before;  // bit j: class of pixel j - 1
    uint64_t starts = (high ^ high_before) & valid;
    // The code under way reaches 129 pixels at most once in the block, and
    // only before its first change of class.
    int32_t full = *code_start + MAX_RUN;
    uint64_t full_bit = 0;
    if (full < std::popcount(valid) && full <= std::countr_zero(starts)) full_bit = uint64_t(1) << full;
    uint64_t begins = starts | full_bit;
    int32_t count = std::popcount(begins);
    int32_t previous = *code_start;
    if (begins != 0) *code_start = SCAN_BLOCK - 1 - std::countl_zero(begins);
    for (int32_t k = 0; k < BLOCK_CODES; ++k) out[k] = next_code(&begins, high_before, &previous);
    for (int32_t k = BLOCK_CODES; k < count; ++k) out[k] = next_code(&begins, high_before, &previous);
    return out + count;
}

}  // namespace

int32_t scan_runs_simd128(const uint8_t* pixels, int32_t total, uint8_t* codes) {
    uint8_t* out = codes;
    uint64_t before = is_high_pixel(pixels[0]);
    int32_t code_start = 0;
    int32_t base = 0;
    for (; base + SCAN_BLOCK <= total; base += SCAN_BLOCK) {
        uint64_t high = high_mask(pixels + base);
        out = block_codes(out, high, before, ALL_BITS, &code_start);
        before = high >> 63;
        code_start -= SCAN_BLOCK;
    }
    int32_t rest = total - base;
    if (rest > 0) {
        uint64_t high = 0;
        for (int32_t j = 0; j < rest; ++j) high |= uint64_t(is_high_pixel(pixels[base + j])) << j;
        out = block_codes(out, high, before, ALL_BITS >> (SCAN_BLOCK - rest), &code_start);
        code_start -= rest;
    }
    // The last code: what remains after the last beginning, at most MAX_RUN.
    *out++ = run_code(is_high_pixel(pixels[total - 1]), -code_start);
    return int32_t(out - codes);
}

}  // namespace formats
