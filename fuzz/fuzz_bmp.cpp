// The BMP reader: one byte of options (the background), one that picks the
// size of the info header, then a BMP from its third byte on, its two
// letters, its header's size and its pixels' offset put right so that every
// input is read as one, or as the first of a stream of pictures. It is
// written whole into a pipe and read from the far end, forward only, as
// from standard input. Beyond the sanitizers: every picture gives the rows
// its size promised, each of levels from 0 to 255, and every failure can be
// put in words.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_piped_pictures.h"
#include "signatures.h"

namespace {

// Enough pictures to reach a stream's third, few enough to stay fast.
constexpr int32_t MOST_PICTURES = 8;

// The offset put right: behind the info header, within this many bytes of
// it, room for masks and a colour table.
constexpr uint32_t PIXELS_SPREAD = 2048;

void put_le32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using pictures::BMP_FILE_HEADER_SIZE;
    if (size < 2 + BMP_FILE_HEADER_SIZE + 4 || size > PIPE_BUFFER) return 0;
    uint8_t background = data[0];
    uint32_t header_size = pictures::BMP_INFO_HEADER_SIZES[data[1] % std::size(pictures::BMP_INFO_HEADER_SIZES)];
    std::vector<uint8_t> bmp(data + 2, data + size);
    std::memcpy(bmp.data(), pictures::BMP_SIGNATURE.data(), pictures::BMP_SIGNATURE.size());
    put_le32(bmp.data() + BMP_FILE_HEADER_SIZE, header_size);
    uint32_t pixels_at = uint32_t(bmp[10]) | uint32_t(bmp[11]) << 8;
    put_le32(bmp.data() + 10, uint32_t(BMP_FILE_HEADER_SIZE) + header_size + pixels_at % PIXELS_SPREAD);
    read_piped_pictures(bmp.data(), bmp.size(), background, MOST_PICTURES);
    return 0;
}
