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
        case WriteError::NO_VIDEO:
            return "libavcodec and libavformat cannot be loaded";
        case WriteError::VIDEO_REFUSED:
            return "libavcodec or libavformat refused the video";
    }
    return "";
}

}  // namespace writers
