// The portable row kernels, and the choice of kernel for each family.
#include "row_kernels.h"

namespace raster {

namespace {

// Every step treats each byte of the word on its own, so the host's byte
// order does not matter.
constexpr int32_t WORD = 8;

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

// Four bytes spread over eight, each byte onto two neighbours.
inline uint64_t spread(uint32_t bytes) {
    uint64_t x = bytes;
    x = (x | x << 16) & 0x0000ffff0000ffffu;
    x = (x | x << 8) & 0x00ff00ff00ff00ffu;
    return x | x << 8;
}

// WORD source bytes, each twice, into 2 × WORD destination bytes.
template <bool KEYED>
inline void double_word(uint8_t* dst, const uint8_t* src) {
    uint32_t first, second;
    std::memcpy(&first, src, sizeof first);
    std::memcpy(&second, src + sizeof first, sizeof second);
    store_word<KEYED>(dst, spread(first));
    store_word<KEYED>(dst + WORD, spread(second));
}

}  // namespace

void copy_row_keyed_portable(uint8_t* dst, const uint8_t* src, int32_t count) {
    copy_row_blockwise<WORD, true>(dst, src, count, [](uint8_t* d, const uint8_t* s) {
        uint64_t word;
        std::memcpy(&word, s, sizeof word);
        store_word<true>(d, word);
    });
}

void double_pixels_portable(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_blockwise<WORD, false>(dst, src, pairs, double_word<false>);
}

void double_pixels_keyed_portable(uint8_t* dst, const uint8_t* src, int32_t pairs) {
    double_pixels_blockwise<WORD, true>(dst, src, pairs, double_word<true>);
}

RowKernels row_kernels_for([[maybe_unused]] int32_t level) {
    RowKernels kernels{copy_row_keyed_portable, double_pixels_portable, double_pixels_keyed_portable};
#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTER_PORTABLE)
    if (level >= CPU_SSE2) {
        kernels.copy_row_keyed = copy_row_keyed_sse2;
        kernels.double_pixels = double_pixels_sse2;
        kernels.double_pixels_keyed = double_pixels_keyed_sse2;
    }
    if (level >= CPU_AVX2) {
        kernels.double_pixels = double_pixels_avx2;
        kernels.double_pixels_keyed = double_pixels_keyed_avx2;
    }
#endif
#if defined(__wasm_simd128__)
    kernels = RowKernels{copy_row_keyed_simd128, double_pixels_simd128, double_pixels_keyed_simd128};
#endif
    return kernels;
}

const RowKernels& row_kernels() {
    static const RowKernels chosen = row_kernels_for(cpu_level());
    return chosen;
}

}  // namespace raster
