// The parts of cpu_level() that the tests hold apart: what the processor
// offers, and how a RASTER_CPU value lowers it.
#ifndef RASTER_SRC_CPU_FEATURES_H
#define RASTER_SRC_CPU_FEATURES_H

#include <cstdint>

namespace raster {

// The best level the processor has among those this build can pick:
// CPU_PORTABLE off x86-64 or in a build without the x86 kernels.
int32_t detected_cpu_level();

// The level to dispatch on when RASTER_CPU holds request (null when it is
// unset) and the processor offers detected: the named level where the
// processor has it, else detected. An unknown name counts as unset.
int32_t cpu_level_for(const char* request, int32_t detected);

}  // namespace raster

#endif
