// flipbook import's command: the options as given, checked, and the page
// file written through write_page_file.
#ifndef FLIPBOOK_IMPORT_COMMAND_H
#define FLIPBOOK_IMPORT_COMMAND_H

#include <cstdint>
#include <optional>

#include "import.h"

namespace flipbook {

struct ImportCommand {
    const char* out_path;
    const char* const* sources;
    int32_t source_count;
    Fit fit;
    Dither dither;
    std::optional<int32_t> threshold;  // --dither none only (DEFAULT_THRESHOLD)
    uint8_t background;
    bool invert;
    bool force;  // replace out_path even when it is something other than a page file
};

int32_t run_import(const ImportCommand* command);
// Makes a page file of one page per picture of the sources, in order (see
// write_page_file). A threshold with a dither other than NONE is a usage
// error; so is an existing regular file at out_path that is not a page file,
// unless command->force. Nothing is written unless every source can be read
// and they hold at least one picture.

}  // namespace flipbook

#endif
