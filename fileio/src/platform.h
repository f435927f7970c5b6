// What the portable sources of fileio ask of the platform's own.
#ifndef FILEIO_SRC_PLATFORM_H
#define FILEIO_SRC_PLATFORM_H

#include <cstdint>

namespace fileio {

int32_t columns_of_other(char32_t code);
// The columns a UTF-8 terminal gives code point code, any but printable
// ASCII (a control character counts 2, as one the table does not know): by
// glibc's C.UTF-8 width table where that locale is installed, 2 where the
// table leaves it undecided or there is no table (Windows), so that a line is
// cut short rather than run over.

}  // namespace fileio

#endif
