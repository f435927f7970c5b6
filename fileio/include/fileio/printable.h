// Names as a terminal may show them: a file name can hold any byte but '/'
// and NUL, and its control characters, written raw, would move the cursor,
// retitle the window or recolour the screen. Every name a program writes to
// standard output or standard error goes through these.
#ifndef FILEIO_PRINTABLE_H
#define FILEIO_PRINTABLE_H

#include <cstddef>
#include <cstdio>

namespace fileio {

// The most one byte of a name takes once escaped: "\xHH".
constexpr size_t ESCAPED_BYTE_MAX = 4;

size_t escape_controls(const char* text, char* out, size_t out_size);
// Copies text into out with each control character (bytes 0x01 to 0x1F and
// 0x7F) written as a C escape: \a \b \t \n \v \f \r, \e for ESC, \xHH for the
// rest. Every other byte, UTF-8 included, is copied as it is. out always ends
// with a NUL when out_size > 0; an escape that does not fit whole is left out
// with everything after it. Returns the length the whole escaped text needs,
// without the NUL, so that a result >= out_size says the text was cut.

void print_escaped(FILE* stream, const char* text);
// Writes text to stream escaped as escape_controls does, however long it is.

}  // namespace fileio

#endif
