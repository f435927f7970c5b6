// Writing a file so that it appears whole or not at all: pageconv's frame
// files and everything flipbook writes.
#ifndef FORMATS_REPLACE_FILE_H
#define FORMATS_REPLACE_FILE_H

#include <cstddef>
#include <cstdint>

namespace formats {

// Fills the open file fd; returns 0, or the errno of the write that failed.
using WriteContent = int (*)(int fd, const void* context);

int replace_file(const char* path, WriteContent write_content, const void* context);
// Creates a temporary file beside path (path + ".XXXXXX"), gives it the mode
// a plain create would (0666 less the umask; mkstemp alone makes 0600), lets
// write_content fill it and renames it over path once it was written and
// closed without error. Returns 0, or the errno of the step that failed; the
// temporary file is then removed and whatever stood at path is left as it was.

int write_all(int fd, const uint8_t* bytes, size_t size);
// Writes all size bytes, going on after short writes and interruptions.
// Returns 0 or the errno of the failed write.

}  // namespace formats

#endif
