// Row kernels of the blits: the keyed row copy and the doubling row, one
// function per instruction-set level, and the one choice among them.
//
// A source byte 0 of a keyed kernel leaves its destination byte(s) as they
// were. Every kernel of a family writes the same bytes as its per-pixel
// definition and reads or writes nothing outside the given rows, so that a
// blit gives the same result at every level.
#ifndef RASTER_SRC_ROW_KERNELS_H
#define RASTER_SRC_ROW_KERNELS_H

#include <cstdint>
#include <cstring>

#include "raster/raster.h"

namespace raster {

// dst[i] shows src[i], for i < count; the rows do not overlap.
using CopyRowFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t count);

// dst[2k] and dst[2k + 1] show src[k], for k < pairs; the rows do not overlap.
using DoublePixelsFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t pairs);

struct RowKernels {
    CopyRowFn copy_row_keyed;
    DoublePixelsFn double_pixels;
    DoublePixelsFn double_pixels_keyed;
};

// The fastest kernel of each family built for a level no higher than level.
RowKernels row_kernels_for(int32_t level);

// row_kernels_for(cpu_level()), chosen at the first call.
const RowKernels& row_kernels();

template <bool KEYED>
inline void put(uint8_t* dst, uint8_t v) {
    if (!KEYED || v != TRANSPARENT_INDEX) *dst = v;
}

// The shape every kernel shares: whole blocks through the level's block
// step, then the rest pixel by pixel. A block step of a copy takes
// BLOCK_BYTES source bytes; one of a doubling takes BLOCK_BYTES source bytes
// and writes twice as many.
template <int32_t BLOCK_BYTES, bool KEYED, typename BlockStep>
inline void copy_row_blockwise(uint8_t* dst, const uint8_t* src, int32_t count, BlockStep block) {
    int32_t i = 0;
    for (; i + BLOCK_BYTES <= count; i += BLOCK_BYTES) block(dst + i, src + i);
    for (; i < count; ++i) put<KEYED>(dst + i, src[i]);
}

template <int32_t BLOCK_BYTES, bool KEYED, typename BlockStep>
inline void double_pixels_blockwise(uint8_t* dst, const uint8_t* src, int32_t pairs, BlockStep block) {
    int32_t k = 0;
    for (; k + BLOCK_BYTES <= pairs; k += BLOCK_BYTES) block(dst + 2 * k, src + k);
    for (; k < pairs; ++k) {
        put<KEYED>(dst + 2 * k, src[k]);
        put<KEYED>(dst + 2 * k + 1, src[k]);
    }
}

// An unkeyed copy is memcpy, which brings its own fast paths.
template <bool KEYED>
inline void copy_row(const RowKernels& kernels, uint8_t* dst, const uint8_t* src, int32_t count) {
    if (KEYED)
        kernels.copy_row_keyed(dst, src, count);
    else
        std::memcpy(dst, src, size_t(count));
}

template <bool KEYED>
inline void double_pixels(const RowKernels& kernels, uint8_t* dst, const uint8_t* src, int32_t pairs) {
    (KEYED ? kernels.double_pixels_keyed : kernels.double_pixels)(dst, src, pairs);
}

// A word at a time, on any processor.
void copy_row_keyed_portable(uint8_t* dst, const uint8_t* src, int32_t count);
void double_pixels_portable(uint8_t* dst, const uint8_t* src, int32_t pairs);
void double_pixels_keyed_portable(uint8_t* dst, const uint8_t* src, int32_t pairs);

#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTER_PORTABLE)

// x86/row_kernels_sse2.cpp: 16 bytes at a time.
void copy_row_keyed_sse2(uint8_t* dst, const uint8_t* src, int32_t count);
void double_pixels_sse2(uint8_t* dst, const uint8_t* src, int32_t pairs);
void double_pixels_keyed_sse2(uint8_t* dst, const uint8_t* src, int32_t pairs);

// x86/row_kernels_avx2.cpp: 32 source bytes at a time, the rest as SSE2.
void double_pixels_avx2(uint8_t* dst, const uint8_t* src, int32_t pairs);
void double_pixels_keyed_avx2(uint8_t* dst, const uint8_t* src, int32_t pairs);

#endif

#if defined(__wasm_simd128__)

// wasm/row_kernels_simd128.cpp: 16 bytes at a time, for a WebAssembly module.
void copy_row_keyed_simd128(uint8_t* dst, const uint8_t* src, int32_t count);
void double_pixels_simd128(uint8_t* dst, const uint8_t* src, int32_t pairs);
void double_pixels_keyed_simd128(uint8_t* dst, const uint8_t* src, int32_t pairs);

#endif

}  // namespace raster

#endif
