// flipbook import: pictures from any number of sources, one page each, in
// order, streamed into a page file.
#ifndef FLIPBOOK_IMPORT_H
#define FLIPBOOK_IMPORT_H

#include <cstdint>

#include "tone.h"

namespace flipbook {

struct ImportOptions {
    Fit fit;
    Dither dither;
    int32_t threshold;   // Dither::NONE: a grey level at or above it sets the bit
    uint8_t background;  // the level of FIT's bars and behind transparency: 0 or 255
    bool invert;         // set and clear swapped
};

// Why an import wrote nothing, besides a failed write.
enum class ImportFailure : int32_t {
    NONE,
    SOURCE,       // a source could not be read; each such one is named on standard error
    NO_PICTURES,  // the sources hold no picture, and a page file needs a page
    TOO_MANY,     // more pictures than a page file's count can say
};

struct ImportRun {
    const char* const* sources;  // file names, "-" for standard input
    int32_t source_count;
    const ImportOptions* options;
    int32_t pages;  // written so far
    ImportFailure failure;
};

int write_page_file(int fd, void* run);
// A fileio::WriteContent for an ImportRun: reads the sources in order, one
// picture at a time, and appends each as a page to fd behind the header,
// whose count is written last, so that memory does not grow with the number
// of pictures. After a source fails the later ones are still read, but not
// converted, so that one run names every source that cannot be read. Returns
// 0, the errno of a failed write, or ECANCELED with run->failure set.

}  // namespace flipbook

#endif
