// A video being read, as its two halves share it: opening and probing
// (video_open.cpp), then timing and the choice of frames (video_timing.cpp).
// Each frame's grey is taken in video_picture.cpp.
#ifndef PICTURES_VIDEO_READER_H
#define PICTURES_VIDEO_READER_H

#include <cstdint>
#include <memory>
#include <string>

#include "decoder.h"
#include "libav/libav.h"

namespace pictures {

struct FormatCloser {
    void operator()(AVFormatContext* format) const noexcept { libav::table().avformat_close_input(&format); }
};
using libav::CodecCloser;
using libav::FrameCloser;
using libav::IoCloser;
using libav::PacketCloser;
using FrameHandle = std::unique_ptr<AVFrame, FrameCloser>;

// A regular file as libavformat reads it, through the descriptor the byte
// source holds: where it stands in it.
struct FileCursor {
    int fd = -1;
    int64_t offset = 0;
    int64_t size = 0;
};

// Where the frames read stand in time, since reading began or last moved.
struct Clock {
    int32_t frames = 0;      // decoded
    bool placed = false;     // a frame has been given its time
    double last_time = 0;    // of the latest frame, from the file's first time
    double next_time = 0;    // where the next is expected: behind the latest
    double shift = 0;        // added to the frames' stamps, mending discontinuities
    double reached = 0;      // the furthest next_time: frames' times may go back, the share done does not
};

struct VideoReader {
    FileCursor file;  // a regular file's
    // Every file's, closed after format: a regular file's over file, any
    // other's read through the byte source.
    std::unique_ptr<AVIOContext, IoCloser> io;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<AVPacket, PacketCloser> packet;
    const AVInputFormat* kind = nullptr;
    // With fps: the frame shown at the ticks before bound, and the frame
    // decoded behind it. Without: pending holds each frame in turn.
    FrameHandle held;
    FrameHandle pending;
    bool held_valid = false;
    bool pending_valid = false;
    bool landed = false;       // pending holds the frame a seek landed on, not yet taken
    // Ticks counted from the first frame's, which is first_tick.
    int64_t next_tick = 0;
    int64_t bound = 0;
    double first_tick = 0;
    bool ticking = false;  // first_tick is set, by the first frame
    int32_t stream = 0;
    AVRational time_base{0, 1};
    int64_t origin = 0;        // the file's first time, in time_base
    VideoTiming timing;
    VideoLook look;            // how the stream's frames are shown
    double stated_end = -1;    // where the stream states its frames end, from the file's first time, or -1
    double stated_length = -1; // how long it states they last, from its own first time, or -1
    double interval = 0;       // seconds between frames as the stream states them, or 0
    double read_from = 0;      // where reading began, from the file's first time
    Clock clock;
    double last_end = 0;       // seconds behind the latest frame taken, counted from start
    bool in_part = false;      // a frame of the part has been taken
    bool seekable = false;
    bool ended = false;
    // Read from standard input in a QuickTime-family container (MP4, MOV),
    // whose index may follow the frames: a failure before the first frame
    // says how to read it.
    bool index_may_be_behind = false;
};

std::string av_message(int code);
// libavutil's words for an error code.

int32_t open_container(VideoReader& video, PictureError& error);
// The container opened on video.io, where it stands, by the probe's kind
// and without a name, so that no name is ever taken for a protocol or
// another file; its first video stream found, the others left unread, and
// its decoder opened on every core. 0, or -1.

int32_t start_part(VideoReader& video, PictureError& error);
// With the container open: the stream's clock and stated length read from
// it, a part and rate that would give more than VIDEO_MAX_PICTURES refused,
// and the frames of the part made the next decoded. 0, or -1.

}  // namespace pictures

#endif
