// The rectangle a frame changes, found from the rows in from each side.
#include "changed_area.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace writers {

// Trims equal rows off the top and bottom, then finds the columns from the rows left, for images
// of one byte a pixel.
Area changed_area(const uint8_t* shown, const uint8_t* now, int32_t width, int32_t height) {
    auto row_differs = [&](int32_t y) {
        return std::memcmp(shown + size_t(y) * size_t(width), now + size_t(y) * size_t(width), size_t(width)) != 0;
    };
    int32_t top = 0;
    while (top < height && !row_differs(top)) ++top;
    // Identical images still give one pixel; past here some row differs, which is what stops the
    // unbounded scan up from the bottom.
    if (top == height) return Area{0, 0, 1, 1};
    int32_t bottom = height - 1;
    while (!row_differs(bottom)) --bottom;
    // Empty bounds that rows can only widen: once left is 5, later rows are compared from the left
    // in columns 0 to 4 alone.
    int32_t left = width;
    int32_t right = -1;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* a = shown + size_t(y) * size_t(width);
        const uint8_t* b = now + size_t(y) * size_t(width);
        int32_t x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = std::min(left, x);
        x = width - 1;
        while (x > right && a[x] == b[x]) --x;
        right = std::max(right, x);
    }
    // Both ends are included: columns 3 to 7 give width 5.
    return Area{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace writers
