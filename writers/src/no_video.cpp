// The video writer of a build without libav (Windows, the page's module):
// every video is refused, saying why.
#include "writers/writers.h"

namespace writers {

struct VideoWriter {};

void VideoWriterDeleter::operator()(VideoWriter* video) const { delete video; }

bool video_writable(VideoFormat, std::string* reason) {
    *reason = "this build writes no video: MP4 and WebM need libavcodec and libavformat, which it does not have";
    return false;
}

WriteError video_begin(VideoHandle*, VideoFormat, double, int32_t, std::vector<uint8_t>*) { return WriteError::NO_VIDEO; }

WriteError video_add_frame(VideoWriter*, const TwoLevelFrame&) { return WriteError::NO_VIDEO; }

WriteError video_end(VideoHandle*) { return WriteError::NO_VIDEO; }

}  // namespace writers
