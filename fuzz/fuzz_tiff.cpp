// The TIFF reader through libtiff: one byte of options (the background),
// then a TIFF, written whole into a pipe and opened by the name the system
// gives its far end, so that it is held in memory and read there, every
// page in turn. (The pictures target reads the seeds' TIFFs from a file, by
// offset through its descriptor.) Beyond the sanitizers: every page gives
// the rows its size promised, each of levels from 0 to 255, and every
// failure can be put in words.
#include <cstdint>

#include "fuzz_piped_pictures.h"

namespace {

// Enough pages to reach a file's third, few enough to stay fast.
constexpr int32_t MOST_PAGES = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > PIPE_BUFFER) return 0;
    uint8_t background = data[0];
    read_piped_pictures(data + 1, size - 1, background, MOST_PAGES);
    return 0;
}
