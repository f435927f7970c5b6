// A block that grows as a picture's rows or widths need and is reused from
// one picture to the next.
#ifndef FLIPBOOK_GROW_H
#define FLIPBOOK_GROW_H

#include <cstddef>
#include <cstdlib>

namespace flipbook {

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

}  // namespace flipbook

#endif
