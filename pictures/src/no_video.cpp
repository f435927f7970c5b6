// The video reader of a build without libavformat (Windows): its probe tells
// no format, so that a file that begins no picture is NOT_A_PICTURE, and no
// video is ever opened.
#include "decoder.h"

namespace pictures {

const bool READS_VIDEO_FILES = false;

const char* tell_video_container(const uint8_t*, size_t) { return nullptr; }

struct VideoReader {};

void VideoCloser::operator()(VideoReader* video) const noexcept { delete video; }

int32_t open_video(const char*, ByteSource&, const VideoTiming&, VideoHandle*, PictureError&) { return 1; }

int32_t decode_video_frame(Decoding&, VideoReader&) { return 0; }

double video_share_done(const VideoReader&) { return -1; }

}  // namespace pictures
