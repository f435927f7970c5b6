// Hints to the heap for a program that is about to hold much memory in many
// blocks of one size. Fresh memory is costly to fault in 4 KiB at a time, so
// while the blocks are allocated the heap grows at once by all they need,
// and that stretch is advised onto transparent huge pages, which fault in
// 2 MiB at a time. Both are hints to glibc's malloc and the kernel: where
// they do not apply (another C library, Windows) these calls do nothing and
// the blocks come as they always do.
#ifndef FILEIO_HEAP_H
#define FILEIO_HEAP_H

#include <cstddef>
#include <cstdint>

namespace fileio {

struct HeapGrowth {
    bool active;
    uintptr_t begin;  // the heap's end before it grew
};

HeapGrowth grow_heap_at_once(size_t block_size, size_t blocks);
// Lets the heap's next growth take room for blocks blocks of block_size
// bytes at once.

void advise_heap_growth(HeapGrowth* growth);
// Call after each block allocated: once the heap has grown, advises the
// stretch it grew by, of which the C library has touched only the start.

void end_heap_growth(HeapGrowth* growth);
// Puts the heap's growth back to the C library's own; safe to call twice.

}  // namespace fileio

#endif
