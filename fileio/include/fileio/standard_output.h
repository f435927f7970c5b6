// Standard output as a program's result: a report that could not be written
// (a full disk, a closed descriptor) is a failure, not a success.
#ifndef FILEIO_STANDARD_OUTPUT_H
#define FILEIO_STANDARD_OUTPUT_H

#include <cstdint>

namespace fileio {

void open_standard_descriptors();
// Call first in main. Opens /dev/null on each of descriptors 0, 1 and 2 that
// is closed, the wrong way round (standard output and error read-only), so
// that no file the program opens later takes their place and receives its
// messages, and writing to a closed standard output still fails.

bool names_standard_output(const char* path);
// Whether path names the file that standard output is (the same device and
// inode: /dev/stdout, /dev/fd/1, the FIFO or terminal it was sent to), so
// that a program whose result went there can leave out the line reporting
// it, which would be appended to the result. False when either cannot be
// examined.

int32_t flush_standard_output();
// fflush(stdout), remembering why the first failure failed for
// close_standard_output. 0, or -1.

int32_t close_standard_output(const char* program);
// Closes standard output at the end of a program and checks that everything
// written to it arrived. 0, or -1 after printing one line on standard error:
// "<program>: write error: <reason>".

}  // namespace fileio

#endif
