// The writers' failures in words, apart from the encoders and their
// libraries.
#include "writers/writers.h"

namespace writers {

const char* describe_write_error(WriteError error) {
    switch (error) {
        case WriteError::NONE:
            return "";
        case WriteError::OUT_OF_MEMORY:
            return "out of memory";
        case WriteError::TOO_TALL:
            return "more rows than libpng writes";
    }
    return "";
}

}  // namespace writers
