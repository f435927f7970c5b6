// Every integer in both file formats is 32-bit little-endian; these read and
// write one whatever the host's byte order.
#ifndef FORMATS_LITTLE_ENDIAN_H
#define FORMATS_LITTLE_ENDIAN_H

#include <cstdint>

namespace formats {

inline int32_t load_le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

inline void store_le32(uint8_t* p, int32_t value) {
    uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace formats

#endif
