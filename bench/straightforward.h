// The operations written the straightforward way, one pixel at a time, as
// baselines for the benchmarks. Same results as the library and the codec.
#ifndef BENCH_STRAIGHTFORWARD_H
#define BENCH_STRAIGHTFORWARD_H

#include <cstdint>

#include "raster/raster.h"

namespace straightforward {

// The scaled blit's algorithm: per destination pixel one addition, one
// shift and one load.
void blit_scaled(uint8_t* dst, int32_t dst_width, int32_t dst_height, raster::ImageView image, bool keyed);

// The encoder's algorithm: a counter per pixel, codes collected in a scratch
// area, one record allocated; frees the block in *slot first.
int32_t encode_frame_runs(const uint8_t* pixels, int32_t width, int32_t height, void** slot);

// One page of pass 2: fills, bit-by-bit unpack, the blit and the encoder
// above. work is 160 × 120 bytes, frame 320 × 240.
void pipeline_page(const uint8_t* page, uint8_t* work, uint8_t* frame, void** slot);

}  // namespace straightforward

#endif
