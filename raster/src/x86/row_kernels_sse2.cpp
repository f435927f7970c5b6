// The row kernels 16 bytes at a time. SSE2 is part of every x86-64
// processor, and the 32-bit Windows build takes it for granted, so this file
// needs no target attribute; it is still chosen at run time, to let
// RASTER_CPU=portable take the word-at-a-time kernels.
#include "../row_kernels.h"

#include <emmintrin.h>

namespace raster {

namespace {

constexpr int32_t BLOCK = 16;

// 16 bytes of src into dst; where KEYED and a source byte is 0 the
// destination byte is written back unchanged. Without a branch: the rows
// that come here are gathered or 1:1 sprite rows, whose 0s fall anywhere.
template <bool KEYED>
inline void copy_block(uint8_t* dst, const uint8_t* src) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    if (KEYED) {
        __m128i clear = _mm_cmpeq_epi8(v, _mm_setzero_si128());
        __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        v = _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, v));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

// 16 source bytes, each twice, into 32 destination bytes; a block without a
// 0 skips the merge.
template <bool KEYED>
inline void double_block(uint8_t* dst, const uint8_t* src) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i lo = _mm_unpacklo_epi8(v, v);
    __m128i hi = _mm_unpackhi_epi8(v, v);
    if (KEYED) {
        __m128i clear = _mm_cmpeq_epi8(v, _mm_setzero_si128());
        if (_mm_movemask_epi8(clear) != 0) {
            __m128i clear_lo = _mm_unpacklo_epi8(clear, clear);
            __m128i clear_hi = _mm_unpackhi_epi8(clear, clear);
            __m128i old_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
            __m128i old_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + BLOCK));
            lo = _mm_or_si128(_mm_and_si128(clear_lo, old_lo), _mm_andnot_si128(clear_lo, lo));
            hi = _mm_or_si128(_mm_and_si128(clear_hi, old_hi), _mm_andnot_si128(clear_hi, hi));
        }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + BLOCK), hi);
}

}  // namespace

void copy_row_keyed_sse2(uint8_t* dst, const uint8_t* src, int32_t count) {
    copy_row_blockwise<BLOCK, true>(dst, src, count, copy_block<true>);
}

void double_pixels_sse2(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_blockwise<BLOCK, false>(dst, src, pairs, double_block<false>);
}

void double_pixels_keyed_sse2(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_blockwise<BLOCK, true>(dst, src, pairs, double_block<true>);
}

}  // namespace raster
