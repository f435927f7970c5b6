#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "cpu_features.h"
#include "raster/raster.h"
#include "row_kernels.h"

namespace {

using raster::CPU_AVX2;
using raster::CPU_AVX512;
using raster::CPU_PORTABLE;
using raster::CPU_SSE2;

constexpr int32_t ALL_LEVELS[] = {CPU_PORTABLE, CPU_SSE2, CPU_AVX2, CPU_AVX512};

TEST(CpuLevelFor, UnsetOrUnknownKeepsTheDetectedLevel) {
    const char* unknown[] = {nullptr, "", "AVX2", "Portable", "avx", "sse2 ", " avx2", "avx5120", "sse4", "3"};
    for (const char* request : unknown)
        for (int32_t detected : ALL_LEVELS)
            EXPECT_EQ(raster::cpu_level_for(request, detected), detected)
                << (request ? request : "(unset)") << " on level " << detected;
}

TEST(CpuLevelFor, NamedLevelIsTakenWhereTheProcessorHasIt) {
    struct Case {
        const char* request;
        int32_t detected;
        int32_t expected;
    } cases[] = {
        {"portable", CPU_AVX512, CPU_PORTABLE}, {"sse2", CPU_AVX512, CPU_SSE2},
        {"avx2", CPU_AVX512, CPU_AVX2},         {"avx512", CPU_AVX512, CPU_AVX512},
        {"portable", CPU_SSE2, CPU_PORTABLE},   {"sse2", CPU_AVX2, CPU_SSE2},
        {"portable", CPU_PORTABLE, CPU_PORTABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raster::cpu_level_for(c.request, c.detected), c.expected) << c.request << " on level " << c.detected;
}

TEST(CpuLevelFor, LevelAboveTheProcessorGivesTheBestItHas) {
    struct Case {
        const char* request;
        int32_t detected;
        int32_t expected;
    } cases[] = {
        {"avx512", CPU_AVX2, CPU_AVX2},     {"avx512", CPU_SSE2, CPU_SSE2}, {"avx512", CPU_PORTABLE, CPU_PORTABLE},
        {"avx2", CPU_SSE2, CPU_SSE2},       {"avx2", CPU_PORTABLE, CPU_PORTABLE},
        {"sse2", CPU_PORTABLE, CPU_PORTABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raster::cpu_level_for(c.request, c.detected), c.expected) << c.request << " on level " << c.detected;
}

// Asked of the processor here rather than through the library, so that a
// wrong feature name or a missing one in the library shows.
int32_t processor_level() {
#if defined(__x86_64__) && !defined(RASTER_PORTABLE)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return CPU_SSE2;
    bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
    return avx512 ? CPU_AVX512 : CPU_AVX2;
#else
    return CPU_PORTABLE;
#endif
}

TEST(CpuLevel, DetectsTheProcessorsLevel) {
    EXPECT_EQ(raster::detected_cpu_level(), processor_level());
}

// Run by ctest once per RASTER_CPU value as well as without it.
TEST(CpuLevel, FollowsRasterCpuInTheEnvironment) {
    const char* request = std::getenv("RASTER_CPU");
    int32_t level = raster::cpu_level();
    EXPECT_EQ(level, raster::cpu_level_for(request, processor_level())) << (request ? request : "(unset)");
    EXPECT_EQ(raster::cpu_level(), level);
}

TEST(CpuLevel, RowKernelsAreThoseOfTheLevel) {
    raster::RowKernels expected = raster::row_kernels_for(raster::cpu_level());
    const raster::RowKernels& chosen = raster::row_kernels();
    EXPECT_EQ(chosen.copy_row_keyed, expected.copy_row_keyed);
    EXPECT_EQ(chosen.double_pixels, expected.double_pixels);
    EXPECT_EQ(chosen.double_pixels_keyed, expected.double_pixels_keyed);
}

}  // namespace
