// The block scan with WebAssembly SIMD class masks, for the page's module
// (built with -msimd128): the SSE2 scan's steps in its instructions.
#include <wasm_simd128.h>

#include "../frame_scan.h"
#include "../frame_scan_impl.h"

namespace formats {

namespace {

struct Simd128Kernel {
    static uint64_t high_mask(const uint8_t* pixels) {
        const v128_t low = wasm_i8x16_splat(int8_t(LOW_COLOUR));
        uint64_t is_low = 0;
        for (int32_t k = 0; k < SCAN_BLOCK / 16; ++k) {
            v128_t v = wasm_v128_load(pixels + 16 * k);
            is_low |= uint64_t(wasm_i8x16_bitmask(wasm_i8x16_eq(v, low))) << (16 * k);
        }
        return ~is_low;
    }

    // 128 for class 255, 0 for class 10, straight from the pixels.
    static void single_pixel_codes(uint8_t* out, const uint8_t* pixels, uint64_t) {
        const v128_t low = wasm_i8x16_splat(int8_t(LOW_COLOUR));
        const v128_t top = wasm_i8x16_splat(int8_t(FIRST_HIGH_CODE));
        for (int32_t k = 0; k < SCAN_BLOCK / 16; ++k) {
            v128_t v = wasm_v128_load(pixels + 16 * k);
            wasm_v128_store(out + 16 * k, wasm_v128_andnot(top, wasm_i8x16_eq(v, low)));
        }
    }
};

}  // namespace

int32_t scan_runs_simd128(const uint8_t* pixels, int32_t total, uint8_t* codes) {
    return scan_runs_blocks<Simd128Kernel>(pixels, total, codes);
}

}  // namespace formats
