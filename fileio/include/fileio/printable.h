// Names as a terminal may show them: a file name can hold any byte but '/'
// and NUL, and its control characters, written raw, would move the cursor,
// retitle the window or recolour the screen. Every name a program writes to
// standard output or standard error goes through these.
#ifndef FILEIO_PRINTABLE_H
#define FILEIO_PRINTABLE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fileio {

[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);
// What printf would print for format and its arguments, as a string: the
// words a library makes of its faults and facts.

[[gnu::format(printf, 1, 0)]] std::string format_text_list(const char* format, va_list args);
// format_text for the arguments of a function that takes them as "...".

// The most a byte of a name takes once escaped: "\xHH" for one byte (a C1
// control's two bytes take six, "\uHHHH"), so that ESCAPED_BYTE_MAX times a
// name's length holds the whole escaped name.
constexpr size_t ESCAPED_BYTE_MAX = 4;

size_t escape_controls(const char* text, char* out, size_t out_size);
// Copies text into out with each control character written as an escape:
// the C0 controls (bytes 0x01 to 0x1F) and DEL (0x7F) as C escapes, \a \b \t
// \n \v \f \r, \e for ESC, \xHH for the rest; the C1 controls U+0080 to
// U+009F, in UTF-8 the two bytes C2 80 to C2 9F, as \u0080 to \u009f, since
// a UTF-8 terminal may act on them (U+009B is CSI). Hexadecimal digits are
// lower case. Every other byte is copied as it is: the rest of UTF-8, and
// also a byte 0x80 to 0x9F that is not part of such a sequence (a lone 0x9B
// is no character in UTF-8, shown as a replacement, and in Shift_JIS it
// begins a two-byte character, which escaping would break). out always ends
// with a NUL when out_size > 0; an escape that does not fit whole is left out
// with everything after it. Returns the length the whole escaped text needs,
// without the NUL, so that a result >= out_size says the text was cut.

std::string escape_text(const char* text);
// text escaped as escape_controls does, whole, however long it is.

void print_escaped(FILE* stream, const char* text);
// Writes text (UTF-8) to stream escaped as escape_controls does, however
// long it is, in one message (print_message), so that a console never gets
// a character of it in pieces.

size_t fit_columns(const char* text, size_t size, int32_t columns);
// How many of text's first size bytes a UTF-8 terminal shows within columns
// columns (none when columns <= 0), cut only between characters, so that no
// character is split and none runs past the last column. Each character
// counts the columns of glibc's C.UTF-8 width table (wcwidth), whatever the
// user's locale, since every UTF-8 locale shares that table: 2 for wide East
// Asian characters, 0 for combining marks, which stay with the character
// before them. What the table leaves undecided counts 2, and where C.UTF-8
// is not installed every character past ASCII counts 2, so that a line is
// cut short rather than run over. A byte that is not valid UTF-8 counts 1,
// as the terminal's replacement character does.

}  // namespace fileio

#endif
