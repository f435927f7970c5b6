#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cpu_features.h"
#include "raster/raster.h"
#include "row_kernels.h"

namespace {

using raster::RowKernels;

// Bytes on either side of the destination row that no kernel may write.
constexpr size_t GUARD = 64;

// Long enough for several 32-byte blocks with every tail length after them.
constexpr int32_t MAX_COUNT = 200;

// A source row of count bytes after `offset` bytes, so that the kernels meet
// every alignment; sized exactly, so that a read past the end shows under
// AddressSanitizer. zero_every 0 gives no zeros, 1 only zeros.
std::vector<uint8_t> source_row(std::mt19937& rng, size_t offset, int32_t count, int zero_every) {
    std::vector<uint8_t> row(offset + size_t(count));
    for (auto& p : row) {
        bool zero = zero_every > 0 && std::uniform_int_distribution<int>(0, zero_every - 1)(rng) == 0;
        p = zero ? 0 : uint8_t(std::uniform_int_distribution<int>(1, 255)(rng));
    }
    return row;
}

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (auto& p : bytes) p = uint8_t(std::uniform_int_distribution<int>(0, 255)(rng));
    return bytes;
}

// Each source byte copied `times` times in a row, skipping 0s when keyed,
// into a copy of before at GUARD.
std::vector<uint8_t> reference(const std::vector<uint8_t>& before, const uint8_t* src, int32_t count, int32_t times,
                               bool keyed) {
    std::vector<uint8_t> out = before;
    for (int32_t k = 0; k < count; ++k)
        for (int32_t t = 0; t < times; ++t)
            if (!keyed || src[k] != 0) out[GUARD + size_t(k) * times + t] = src[k];
    return out;
}

struct Kernel {
    const char* name;
    void (*run)(uint8_t* dst, const uint8_t* src, int32_t count);
    int32_t times;  // destination bytes per source byte
    bool keyed;
};

// Every kernel of every level the processor has, against the per-pixel
// definition, at every length up to MAX_COUNT and four alignments.
TEST(RowKernels, EveryLevelMatchesThePerPixelDefinition) {
    std::mt19937 rng(31337);
    for (int32_t level = raster::CPU_PORTABLE; level <= raster::detected_cpu_level(); ++level) {
        RowKernels kernels = raster::row_kernels_for(level);
        const Kernel all[] = {
            {"copy_row_keyed", kernels.copy_row_keyed, 1, true},
            {"double_pixels", kernels.double_pixels, 2, false},
            {"double_pixels_keyed", kernels.double_pixels_keyed, 2, true},
        };
        for (const Kernel& kernel : all)
            for (int32_t count = 0; count <= MAX_COUNT; ++count)
                for (size_t offset : {0, 1, 7, 13})
                    for (int zero_every : {0, 1, 3, 40}) {
                        std::vector<uint8_t> src = source_row(rng, offset, count, zero_every);
                        const std::vector<uint8_t> src_before = src;
                        std::vector<uint8_t> dst =
                            random_bytes(rng, 2 * GUARD + size_t(count) * size_t(kernel.times));
                        std::vector<uint8_t> expected =
                            reference(dst, src.data() + offset, count, kernel.times, kernel.keyed);
                        kernel.run(dst.data() + GUARD, src.data() + offset, count);
                        ASSERT_EQ(dst, expected) << kernel.name << " at level " << level << ", " << count
                                                 << " bytes at offset " << offset << ", zero every " << zero_every;
                        ASSERT_EQ(src, src_before) << kernel.name << " at level " << level;
                    }
    }
}

// A lower level must bring other code, or RASTER_CPU would lower nothing and
// the faster kernels would go untested by the runs that ask for less.
TEST(RowKernels, EachLevelTheProcessorHasBringsItsOwnKernels) {
    int32_t detected = raster::detected_cpu_level();
    RowKernels portable = raster::row_kernels_for(raster::CPU_PORTABLE);
    RowKernels sse2 = raster::row_kernels_for(raster::CPU_SSE2);
    RowKernels avx2 = raster::row_kernels_for(raster::CPU_AVX2);
    if (detected >= raster::CPU_SSE2) {
        EXPECT_NE(sse2.copy_row_keyed, portable.copy_row_keyed);
        EXPECT_NE(sse2.double_pixels, portable.double_pixels);
        EXPECT_NE(sse2.double_pixels_keyed, portable.double_pixels_keyed);
    }
    if (detected >= raster::CPU_AVX2) {
        EXPECT_NE(avx2.double_pixels, sse2.double_pixels);
        EXPECT_NE(avx2.double_pixels_keyed, sse2.double_pixels_keyed);
    }
    if (detected == raster::CPU_PORTABLE) {
        EXPECT_EQ(sse2.copy_row_keyed, portable.copy_row_keyed);
        EXPECT_EQ(avx2.double_pixels_keyed, portable.double_pixels_keyed);
    }
}

}  // namespace
