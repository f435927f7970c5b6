// The block scan with SSE2 class masks.
#include <emmintrin.h>

#include "../frame_scan.h"
#include "../frame_scan_impl.h"

namespace formats {

namespace {

// Supplies scan_runs_blocks with its two per-block steps, sixteen pixels to a register and four
// registers to a block.
struct Sse2Kernel {
    static uint64_t high_mask(const uint8_t* pixels) {
        const __m128i low = _mm_set1_epi8(char(LOW_COLOUR));
        uint64_t is_low = 0;
        for (int32_t k = 0; k < SCAN_BLOCK / 16; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
            // The mask's 16 bits, one per pixel, land at bit 16 * k, so bit j stands for pixel j.
            is_low |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, low)))) << (16 * k);
        }
        // Only LOW_COLOUR is compared, so any other value counts as high.
        return ~is_low;
    }

    // 128 for class 255, 0 for class 10, straight from the pixels.
    static void single_pixel_codes(uint8_t* out, const uint8_t* pixels, uint64_t) {
        const __m128i low = _mm_set1_epi8(char(LOW_COLOUR));
        const __m128i top = _mm_set1_epi8(char(FIRST_HIGH_CODE));
        for (int32_t k = 0; k < SCAN_BLOCK / 16; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
            // andnot inverts its first operand: equal lanes are all ones and clear the code to 0,
            // the others keep 128.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                             _mm_andnot_si128(_mm_cmpeq_epi8(v, low), top));
        }
    }
};

}  // namespace

[[gnu::target("sse2")]] int32_t scan_runs_sse2(const uint8_t* pixels, int32_t total, uint8_t* codes) {
    return scan_runs_blocks<Sse2Kernel>(pixels, total, codes);
}

}  // namespace formats
