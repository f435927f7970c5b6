// The portable scan, and the one place that picks a scan.
#include "frame_scan.h"
#include "frame_scan_impl.h"

#include "raster/raster.h"

namespace formats {

namespace {

// A word at a time. Every step treats each byte of the word on its own, so
// the host's byte order does not matter.
struct PortableKernel {
    // Byte k of the result is p[k].
    static uint64_t load_le64(const uint8_t* p) {
        uint64_t word = 0;
        for (int32_t k = 0; k < 8; ++k) word |= uint64_t(p[k]) << (8 * k);
        return word;
    }

    // A byte of word ^ 0x0a0a… is 0 exactly where the pixel is 10; the top
    // bit of each byte then says "not 10", and one multiplication gathers the
    // eight top bits into one byte, byte k into bit k.
    static uint64_t high_mask(const uint8_t* pixels) {
        constexpr uint64_t LOW_BYTES = 0x0101010101010101u * LOW_COLOUR;
        constexpr uint64_t SEVEN_BITS = 0x7f7f7f7f7f7f7f7fu;
        constexpr uint64_t TOP_BITS = 0x8080808080808080u;
        constexpr uint64_t GATHER = 0x0102040810204080u;
        uint64_t mask = 0;
        for (int32_t k = 0; k < SCAN_BLOCK / 8; ++k) {
            uint64_t x = load_le64(pixels + 8 * k) ^ LOW_BYTES;
            uint64_t nonzero = (((x & SEVEN_BITS) + SEVEN_BITS) | x) & TOP_BITS;
            mask |= ((nonzero >> 7) * GATHER >> 56) << (8 * k);
        }
        return mask;
    }

    static void single_pixel_codes(uint8_t* out, const uint8_t*, uint64_t high) {
        for (int32_t j = 0; j < SCAN_BLOCK; ++j) out[j] = uint8_t((high >> j & 1) << 7);
    }
};

}  // namespace

int32_t scan_runs_portable(const uint8_t* pixels, int32_t total, uint8_t* codes) {
    return scan_runs_blocks<PortableKernel>(pixels, total, codes);
}

ScanRuns pick_scan_runs([[maybe_unused]] int32_t cpu_level) {
#if defined(FORMATS_X86_KERNELS)
    if (cpu_level >= raster::CPU_AVX512) return scan_runs_avx512;
    if (cpu_level >= raster::CPU_SSE2) return scan_runs_sse2;
#endif
#if defined(__wasm_simd128__)
    return scan_runs_simd128;
#else
    return scan_runs_portable;
#endif
}

int32_t scan_runs(const uint8_t* pixels, int32_t total, uint8_t* codes) {
    static const ScanRuns chosen = pick_scan_runs(raster::cpu_level());
    return chosen(pixels, total, codes);
}

}  // namespace formats
