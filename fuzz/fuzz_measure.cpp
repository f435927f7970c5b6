// A picture's size read from the header in its first bytes, by every kind's
// measuring function over the same bytes, as info names a file: nothing
// read past them, and every size said is one of at least a pixel a side.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "measure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int32_t kind = 0; kind <= int32_t(pictures::SourceKind::WEBP); ++kind) {
        std::string said = pictures::describe_size(pictures::SourceKind(kind), data, size);
        if (said.empty()) continue;
        long long width = 0;
        long long height = 0;
        if (std::sscanf(said.c_str(), ", %lld \xc3\x97 %lld", &width, &height) != 2 || width < 1 || height < 1)
            std::abort();
    }
    return 0;
}
