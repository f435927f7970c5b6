// The palette store: one module-wide table of 256 colours.
#include "raster/raster.h"

#include <cstdlib>
#include <cstring>

namespace raster {

namespace {

// 256 entries of three bytes, followed by three bytes that nothing uses.
constexpr size_t PALETTE_BLOCK_BYTES = 771;

// The grey ramp: entries RAMP_FIRST … RAMP_LAST, advancing by RAMP_STEP in
// 16.16 fixed point, a little over one level per entry.
constexpr int32_t RAMP_FIRST = 10;
constexpr int32_t RAMP_LAST = 245;
constexpr int32_t RAMP_STEP = 71089;
constexpr int32_t RAMP_SHIFT = 16;

// Null while the store has no block.
uint8_t* palette_block = nullptr;

inline bool valid_index(int32_t index) {
    return index >= 0 && index < PALETTE_SIZE;
}

inline uint8_t* entry_bytes(int32_t index) {
    return palette_block + size_t(index) * sizeof(PaletteEntry);
}

}  // namespace

void palette_init() {
    std::free(palette_block);
    palette_block = static_cast<uint8_t*>(std::malloc(PALETTE_BLOCK_BYTES));
}

void palette_free() {
    std::free(palette_block);
    palette_block = nullptr;
}

PaletteEntry palette_get(int32_t index) {
    PaletteEntry entry{0, 0, 0};
    if (palette_block == nullptr) return entry;
    std::memcpy(&entry, entry_bytes(valid_index(index) ? index : 0), sizeof entry);
    return entry;
}

int32_t palette_set(int32_t index, PaletteEntry entry) {
    if (palette_block == nullptr || !valid_index(index)) return RESULT_OUT_OF_RANGE;
    std::memcpy(entry_bytes(index), &entry, sizeof entry);
    return RESULT_OK;
}

void palette_gradient(int32_t kind) {
    if (kind != PALETTE_GRADIENT_GREY_RAMP || palette_block == nullptr) return;
    // The accumulator peaks at (RAMP_LAST - RAMP_FIRST) × RAMP_STEP, far below
    // 2^31, so the shift sees no sign.
    int32_t accumulator = 0;
    for (int32_t k = RAMP_FIRST; k <= RAMP_LAST; ++k) {
        const uint8_t level = uint8_t(accumulator >> RAMP_SHIFT);
        std::memset(entry_bytes(k), level, sizeof(PaletteEntry));
        accumulator += RAMP_STEP;
    }
}

}  // namespace raster
