// flipbook verify: a frame file against the page file it was made from.
#ifndef FLIPBOOK_VERIFY_H
#define FLIPBOOK_VERIFY_H

#include <cstdint>

namespace flipbook {

struct VerifyOptions {
    const char* page_path;
    const char* frame_path;  // null: pageconv's output name for page_path
};

int32_t run_verify(const VerifyOptions* options);
// Compares the frames of a page file, rendered as pageconv renders them,
// with those of a frame file, and names the first frame and pixel that
// differ, or a count that does.

}  // namespace flipbook

#endif
