// The two ways replace_file writes its temporary files (beside the target,
// and the one that stages what goes to a FIFO), named so that the tests can
// take the fallback on a file system that has the first.
#ifndef FILEIO_SRC_REPLACE_FILE_INTERNAL_H
#define FILEIO_SRC_REPLACE_FILE_INTERNAL_H

#include <cstdint>

#include "fileio/replace_file.h"

namespace fileio {

constexpr int32_t TEMP_UNNAMED = 0;  // O_TMPFILE, falling back to TEMP_NAMED where unsupported
// A short random name: beside the target removed by the terminating
// signals, in temporary_directory() unlinked as soon as it is opened.
constexpr int32_t TEMP_NAMED = 1;

ReplaceResult replace_file_via(const char* path, WriteContent write_content, void* context, int32_t temp_kind);

}  // namespace fileio

#endif
