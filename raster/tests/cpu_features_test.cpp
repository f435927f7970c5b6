/*
 * Checks how the library picks its processor level and the row kernels that go with it. The choice
 * from a request and a detected level is tested as a plain function. Detection is compared with
 * the compiler's own processor query. The effect of RASTER_CPU is seen by starting this same
 * program again, where a static initializer prints the level and exits before main.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cpu_features.h"
#include "raster/raster.h"
#include "row_kernels.h"
#include "run_program.h"

namespace {

using raster::CPU_AVX2;
using raster::CPU_AVX512;
using raster::CPU_PORTABLE;
using raster::CPU_SSE2;

constexpr int32_t ALL_LEVELS[] = {CPU_PORTABLE, CPU_SSE2, CPU_AVX2, CPU_AVX512};

TEST(CpuLevelFor, UnsetOrUnknownKeepsTheDetectedLevel) {
    // Names must match exactly: wrong case, a shortened or lengthened name and a space at either
    // end all count as unknown, as do null and the empty string.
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

// A request can lower the level but not raise it: avx512 asked for on an AVX2 processor gives
// AVX2.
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
    // The top level needs the four features together; a processor with avx512f and avx512bw but
    // without the two vbmi sets counts as AVX2.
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

// cpu_level() reads RASTER_CPU once, at the first use in a process, so each
// value is tried in a fresh one: this program started again with
// RASTER_DISPATCH_REPORT set, which makes it print the level's name and exit
// before any test runs. make test prints the machine's levels the same way.
const char* const LEVEL_NAMES[] = {"portable", "sse2", "avx2", "avx512"};

// Initialised before main, so in a child process no test has started yet. Without the variable it
// is just false.
const bool REPORTED = [] {
    if (!std::getenv("RASTER_DISPATCH_REPORT")) return false;
    // The level itself is the index, so the order of the names must follow the values of the CPU_
    // constants. The names are compile-time constants and therefore ready this early.
    std::printf("%s\n", LEVEL_NAMES[raster::cpu_level()]);
    std::exit(0);
}();

TEST(CpuLevel, FollowsRasterCpuInAFreshProcess) {
    // The link leads to the running executable on Linux, whatever name or directory it was started
    // with.
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    struct Case {
        const char* request;  // null: unset
        int32_t expected;
    } cases[] = {
        {nullptr, processor_level()},
        {"portable", CPU_PORTABLE},
        {"sse2", std::min(CPU_SSE2, processor_level())},
        {"avx2", std::min(CPU_AVX2, processor_level())},
        {"avx512", std::min(CPU_AVX512, processor_level())},
        {"AVX2", processor_level()},
        {"", processor_level()},
    };
    for (const Case& c : cases) {
        RunOptions options;
        // For the unset case the bare name is passed, without an equals sign. The empty request
        // passes "RASTER_CPU=", which is set but empty, and both must give the detected level.
        options.environment = {"RASTER_DISPATCH_REPORT=1",
                               c.request ? std::string("RASTER_CPU=") + c.request : std::string("RASTER_CPU")};
        RunResult r = run_program(self, {}, options);
        const char* what = c.request ? c.request : "(unset)";
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.out, std::string(LEVEL_NAMES[c.expected]) + "\n") << what;
    }
}

TEST(CpuLevel, RowKernelsAreThoseOfTheLevel) {
    // Works under whatever RASTER_CPU this run has, since both sides come from the same
    // cpu_level(). The kernels are compared as function pointers.
    raster::RowKernels expected = raster::row_kernels_for(raster::cpu_level());
    const raster::RowKernels& chosen = raster::row_kernels();
    EXPECT_EQ(chosen.copy_row_keyed, expected.copy_row_keyed);
    EXPECT_EQ(chosen.double_pixels, expected.double_pixels);
    EXPECT_EQ(chosen.double_pixels_keyed, expected.double_pixels_keyed);
}

}  // namespace
