// The row kernels 16 bytes at a time in WebAssembly SIMD, for the page's
// module (built with -msimd128): the SSE2 kernels' steps in its
// instructions.
#include "../row_kernels.h"

#include <wasm_simd128.h>

namespace raster {

namespace {

constexpr int32_t BLOCK = 16;

// 16 bytes of src into dst; where KEYED and a source byte is 0 the
// destination byte is written back unchanged.
template <bool KEYED>
inline void copy_block(uint8_t* dst, const uint8_t* src) {
    v128_t v = wasm_v128_load(src);
    if (KEYED) v = wasm_v128_bitselect(wasm_v128_load(dst), v, wasm_i8x16_eq(v, wasm_i8x16_splat(0)));
    wasm_v128_store(dst, v);
}

// 16 source bytes, each twice, into 32 destination bytes; a block without a
// 0 skips the merge.
template <bool KEYED>
inline void double_block(uint8_t* dst, const uint8_t* src) {
    v128_t v = wasm_v128_load(src);
    v128_t lo = wasm_i8x16_shuffle(v, v, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    v128_t hi = wasm_i8x16_shuffle(v, v, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
    if (KEYED) {
        v128_t clear = wasm_i8x16_eq(v, wasm_i8x16_splat(0));
        if (wasm_v128_any_true(clear)) {
            v128_t clear_lo = wasm_i8x16_shuffle(clear, clear, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
            v128_t clear_hi =
                wasm_i8x16_shuffle(clear, clear, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
            lo = wasm_v128_bitselect(wasm_v128_load(dst), lo, clear_lo);
            hi = wasm_v128_bitselect(wasm_v128_load(dst + BLOCK), hi, clear_hi);
        }
    }
    wasm_v128_store(dst, lo);
    wasm_v128_store(dst + BLOCK, hi);
}

}  // namespace

void copy_row_keyed_simd128(uint8_t* dst, const uint8_t* src, int32_t count) {
    copy_row_blockwise<BLOCK, true>(dst, src, count, copy_block<true>);
}

void double_pixels_simd128(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_blockwise<BLOCK, false>(dst, src, pairs, double_block<false>);
}

void double_pixels_keyed_simd128(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_blockwise<BLOCK, true>(dst, src, pairs, double_block<true>);
}

}  // namespace raster
