// The one processor check of the library, made once for every dispatch.
#include "raster/raster.h"
#include "cpu_features.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace raster {

namespace {

struct LevelName {
    const char* name;
    int32_t level;
};

constexpr LevelName LEVEL_NAMES[] = {
    {"portable", CPU_PORTABLE},
    {"sse2", CPU_SSE2},
    {"avx2", CPU_AVX2},
    {"avx512", CPU_AVX512},
};

}  // namespace

int32_t detected_cpu_level() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTER_PORTABLE)
    __builtin_cpu_init();
    // The AVX-512 level promises AVX2 too, so a kernel of that level may
    // use both.
    bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2"))
        return CPU_AVX512;
    if (avx2) return CPU_AVX2;
    // SSE2 is part of every x86-64 processor, and of every 32-bit one that
    // the only 32-bit build with these kernels, Windows', runs on.
    return CPU_SSE2;
#else
    return CPU_PORTABLE;
#endif
}

int32_t cpu_level_for(const char* request, int32_t detected) {
    if (request == nullptr) return detected;
    for (const LevelName& entry : LEVEL_NAMES)
        if (std::strcmp(request, entry.name) == 0) return std::min(entry.level, detected);
    return detected;
}

int32_t cpu_level() {
    static const int32_t level = cpu_level_for(std::getenv("RASTER_CPU"), detected_cpu_level());
    return level;
}

}  // namespace raster
