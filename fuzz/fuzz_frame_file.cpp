// The frame file validator on arbitrary bytes in memory; every record it
// accepts is drawn into a frame of exactly FRAME_PIXELS bytes.
#include <cstdlib>
#include <vector>

#include "formats/frame_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    formats::FrameFileFault fault;
    if (formats::check_frame_file(data, int64_t(size), nullptr, &fault) != formats::FRAME_FILE_OK) return 0;
    std::vector<int64_t> offsets(size_t(fault.frame_count));
    if (formats::check_frame_file(data, int64_t(size), offsets.data(), &fault) != formats::FRAME_FILE_OK)
        std::abort();
    std::vector<uint8_t> frame(formats::FRAME_PIXELS);
    for (int64_t offset : offsets)
        formats::draw_frame_runs(frame.data(), 0, 0, reinterpret_cast<const formats::RunRecord*>(data + offset),
                                 formats::LOW_COLOUR, formats::HIGH_COLOUR);
    return 0;
}
