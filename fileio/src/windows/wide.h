// Names are UTF-8 inside the programs and UTF-16 at Windows' calls.
#ifndef FILEIO_SRC_WINDOWS_WIDE_H
#define FILEIO_SRC_WINDOWS_WIDE_H

#include <string>

#include <windows.h>

namespace fileio {

bool widen(const char* utf8, std::wstring* wide);
// utf8 as UTF-16 into *wide; false when it is no valid UTF-8.

std::string narrow(const wchar_t* wide);
// wide as UTF-8; a lone surrogate becomes U+FFFD.

int errno_of(unsigned long error);
// The errno that stands for Windows error code error (GetLastError()), so
// that fileio reports failures in one kind of code on every system: EIO for
// one without a counterpart.

HANDLE handle_of(int fd);
// The system's handle behind C runtime descriptor fd; INVALID_HANDLE_VALUE
// when there is none.

size_t name_start(const std::wstring& path);
// Where the last part of path begins: behind its last separator (\ or /),
// behind "C:" for a name relative to a drive's current directory, else 0.

}  // namespace fileio

#endif
