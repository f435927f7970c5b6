// The JPEG reader: the bytes made a JPEG's, its start-of-image marker put
// over their first two (so that mutations reach the segments behind it:
// the Exif orientation, the Adobe marker, the frame header that sets the
// DCT scale, the scans), then read from a pipe as standard input is,
// picture by picture, as a stream of JPEGs each right behind the one
// before. Beyond the sanitizers: every picture gives the rows its size
// promised, every level lies from black to white, and every failure can be
// put in words.
#include <cstdint>
#include <vector>

#include "fuzz_piped_pictures.h"

namespace {

// Enough pictures to reach a stream's second and third.
constexpr int32_t MOST_PICTURES = 8;
constexpr uint8_t START_OF_IMAGE[] = {0xff, 0xd8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t i = 0; i < sizeof START_OF_IMAGE && i < bytes.size(); ++i) bytes[i] = START_OF_IMAGE[i];
    read_piped_pictures(bytes.data(), bytes.size(), 0, MOST_PICTURES);
    return 0;
}
