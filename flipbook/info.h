// flipbook info: what each file is, and its first fault.
#ifndef FLIPBOOK_INFO_H
#define FLIPBOOK_INFO_H

#include <cstdint>

namespace flipbook {

struct InfoOptions {
    const char* const* paths;
    int32_t count;
};

int32_t run_info(const InfoOptions* options);
// Describes and checks each file on standard output, a fault on standard
// error; EXIT_FILE_FAILED when any is invalid or unreadable.

}  // namespace flipbook

#endif
