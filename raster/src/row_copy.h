// Row copies shared by the blits: plain, or keyed, where a source byte 0
// leaves the destination byte as it was.
#ifndef RASTER_SRC_ROW_COPY_H
#define RASTER_SRC_ROW_COPY_H

#include <cstdint>
#include <cstring>

#include "raster/raster.h"

#if defined(__SSE2__) && !defined(RASTER_PORTABLE)
#include <emmintrin.h>
#endif

namespace raster {

template <bool KEYED>
inline void put(uint8_t* dst, uint8_t v) {
    if (!KEYED || v != TRANSPARENT_INDEX) *dst = v;
}

#if defined(__SSE2__) && !defined(RASTER_PORTABLE)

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

#else

// A word at a time where SSE2 is not to be had. Every step treats each byte
// of the word on its own, so the host's byte order does not matter.
constexpr int32_t BLOCK = 8;

// Where KEYED, the bytes of word that are 0 take the destination's instead.
template <bool KEYED>
inline void store_word(uint8_t* dst, uint64_t word) {
    if (KEYED) {
        constexpr uint64_t SEVEN_BITS = 0x7f7f7f7f7f7f7f7fu;
        // Bit 7 of a byte set where the byte is not 0, then the whole byte.
        uint64_t opaque = (((word & SEVEN_BITS) + SEVEN_BITS) | word) & ~SEVEN_BITS;
        uint64_t keep = (opaque >> 7) * 0xff;
        uint64_t old;
        std::memcpy(&old, dst, sizeof old);
        word = (word & keep) | (old & ~keep);
    }
    std::memcpy(dst, &word, sizeof word);
}

template <bool KEYED>
inline void copy_block(uint8_t* dst, const uint8_t* src) {
    uint64_t word;
    std::memcpy(&word, src, sizeof word);
    store_word<KEYED>(dst, word);
}

#endif

template <bool KEYED>
inline void copy_row(uint8_t* dst, const uint8_t* src, int32_t count) {
    if (!KEYED) {
        std::memcpy(dst, src, size_t(count));
        return;
    }
    int32_t i = 0;
    for (; i + BLOCK <= count; i += BLOCK) copy_block<KEYED>(dst + i, src + i);
    for (; i < count; ++i) put<KEYED>(dst + i, src[i]);
}

}  // namespace raster

#endif
