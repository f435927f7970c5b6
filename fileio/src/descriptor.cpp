/*
 * Closes the descriptor it owns when destroyed or reset, unless released first.
 */
#include "fileio/descriptor.h"

#include <utility>

#include <unistd.h>

namespace fileio {

Descriptor::~Descriptor() { reset(); }

// owned must differ from fd, which is closed first.
void Descriptor::reset(int owned) {
    if (fd >= 0) close(fd);
    fd = owned;
}

int Descriptor::release() { return std::exchange(fd, -1); }

}  // namespace fileio
