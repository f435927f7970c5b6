// The doubling row 32 source bytes at a time. The functions carry the avx2
// target attribute rather than the file an -mavx2 flag, so that no inline
// function shared with other files is compiled here with AVX2 instructions.
#include "../row_kernels.h"

#include <immintrin.h>

namespace raster {

namespace {

constexpr int32_t WIDE_BLOCK = 32;

// 32 source bytes, each twice, into 64 destination bytes; a block without a
// 0 skips the merge, as in the SSE2 kernel.
template <bool KEYED>
[[gnu::target("avx2")]] inline void double_wide_block(uint8_t* dst, const uint8_t* src) {
    // Quarters in the order 0, 2, 1, 3: unpacking each 128-bit half with
    // itself then gives the first 16 source bytes doubled, then the rest.
    __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), 0xd8);
    __m256i lo = _mm256_unpacklo_epi8(v, v);
    __m256i hi = _mm256_unpackhi_epi8(v, v);
    if (KEYED) {
        __m256i clear = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
        if (_mm256_movemask_epi8(clear) != 0) {
            __m256i old_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
            __m256i old_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + WIDE_BLOCK));
            lo = _mm256_blendv_epi8(lo, old_lo, _mm256_unpacklo_epi8(clear, clear));
            hi = _mm256_blendv_epi8(hi, old_hi, _mm256_unpackhi_epi8(clear, clear));
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + WIDE_BLOCK), hi);
}

// Fewer than WIDE_BLOCK pairs left go to the SSE2 kernel, which every
// processor with AVX2 can run.
template <bool KEYED>
[[gnu::target("avx2")]] void double_pixels_wide(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    int32_t k = 0;
    for (; k + WIDE_BLOCK <= pairs; k += WIDE_BLOCK) double_wide_block<KEYED>(dst + 2 * k, src + k);
    if (k < pairs) (KEYED ? double_pixels_keyed_sse2 : double_pixels_sse2)(dst + 2 * k, src + k, pairs - k);
}

}  // namespace

void double_pixels_avx2(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_wide<false>(dst, src, pairs);
}

void double_pixels_keyed_avx2(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_wide<true>(dst, src, pairs);
}

}  // namespace raster
