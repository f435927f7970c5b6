// A block that grows as a picture's rows or widths need and is reused from
// one picture to the next.
#ifndef PICTURES_GROW_H
#define PICTURES_GROW_H

#include <cstddef>
#include <cstdlib>

namespace pictures {

// Makes *block hold at least wanted elements, keeping what it holds; false,
// with the block as it was, when memory runs out.
template <typename T>
bool grow(T** block, size_t* capacity, size_t wanted) {
    if (wanted <= *capacity) return true;
    auto* grown = static_cast<T*>(std::realloc(*block, wanted * sizeof(T)));
    if (!grown) return false;
    *block = grown;
    *capacity = wanted;
    return true;
}

}  // namespace pictures

#endif
