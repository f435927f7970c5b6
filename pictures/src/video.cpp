// Video files through libavformat and libavcodec: the first video stream's
// frames, decoded on every core, in the part and at the rate the timing
// asks; each frame's grey is taken in video_picture.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "decoder.h"

namespace pictures {

namespace {

// The probe needs this much of a format's score to take it: libavformat's
// own threshold for a probe that may look further, so that a text file
// whose bytes happen to fit no format is not read as one.
constexpr int PROBE_MIN_SCORE = AVPROBE_SCORE_RETRY;

// A file that stops more than this many frame intervals before the length
// its container states has been cut short; rounding of the last frame's
// duration stays well inside it.
constexpr double CUT_SHORT_FRAMES = 2;

// Standard input goes to libavformat through a buffer of this size.
constexpr int IO_BUFFER_SIZE = 1 << 16;

// The start of the name of libavformat's reader of MP4 and MOV.
constexpr std::string_view QUICKTIME = "mov,";

// The end of the names of libavformat's readers of single pictures.
constexpr std::string_view IMAGE_PIPE = "_pipe";

// libavformat's own unit of time; AV_TIME_BASE_Q is a C compound literal.
constexpr AVRational MICROSECONDS{1, AV_TIME_BASE};

// Times closer than this are one: libavformat counts in microseconds.
constexpr double TIME_PRECISION = 0.5e-6;

struct FormatCloser {
    void operator()(AVFormatContext* format) const noexcept { avformat_close_input(&format); }
};
struct CodecCloser {
    void operator()(AVCodecContext* codec) const noexcept { avcodec_free_context(&codec); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const noexcept {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
using FrameHandle = std::unique_ptr<AVFrame, FrameCloser>;

std::string av_message(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// libavformat's read callback over a byte source.
int read_through(void* context, uint8_t* out, int size) {
    auto* bytes = static_cast<ByteSource*>(context);
    size_t got = read_bytes(*bytes, out, size_t(size));
    if (got > 0) return int(got);
    return bytes->read_error != 0 ? AVERROR(bytes->read_error) : AVERROR_EOF;
}

}  // namespace

struct VideoReader {
    std::unique_ptr<AVIOContext, IoCloser> io;  // standard input's, read through the byte source; closed after format
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<AVPacket, PacketCloser> packet;
    // With fps: the frame shown at the ticks before bound, and the frame
    // decoded behind it. Without: pending holds each frame in turn.
    FrameHandle held;
    FrameHandle pending;
    bool held_valid = false;
    bool pending_valid = false;
    int64_t next_tick = 0;
    int64_t bound = 0;
    bool ticking = false;  // next_tick is set, by the first frame
    int32_t stream = 0;
    AVRational time_base{0, 1};
    int64_t origin = 0;        // the file's first time, in time_base
    VideoTiming timing;
    VideoLook look;            // how the stream's frames are shown
    double stated_length = -1; // seconds the container states, or -1
    double interval = 0;       // seconds between frames as the stream states them, or 0
    int32_t frames = 0;        // decoded so far
    double last_end = 0;       // seconds behind the latest frame taken, counted from start
    double last_time = 0;      // of the latest frame decoded, from the file's first
    bool ended = false;
    // Read from standard input in a QuickTime-family container (MP4, MOV),
    // whose index may follow the frames: a failure before the first frame
    // says how to read it.
    bool index_may_be_behind = false;
};

const bool READS_VIDEO_FILES = true;

void VideoCloser::operator()(VideoReader* video) const noexcept { delete video; }

namespace {

int32_t fail_video(VideoReader& video, PictureError& error, PictureErrorCode code, int av_code) {
    error.value = video.stream;
    error.frame = video.frames;
    error.library_message = av_message(av_code);
    bool unreachable = video.index_may_be_behind && video.frames == 0 && code == PictureErrorCode::VIDEO_DAMAGED;
    return fail(error, unreachable ? PictureErrorCode::VIDEO_INDEX_UNREACHABLE : code);
}

// The next frame decoded into video.pending: 1, 0 at the end of the stream,
// or -1.
int32_t decode_next(VideoReader& video, PictureError& error) {
    for (;;) {
        int got = avcodec_receive_frame(video.codec.get(), video.pending.get());
        if (got == 0) {
            ++video.frames;
            return 1;
        }
        if (got == AVERROR_EOF) return 0;
        if (got != AVERROR(EAGAIN)) return fail_video(video, error, PictureErrorCode::VIDEO_DAMAGED, got);
        int read = av_read_frame(video.format.get(), video.packet.get());
        if (read == AVERROR_EOF) {
            avcodec_send_packet(video.codec.get(), nullptr);  // drains the frames in flight
            continue;
        }
        if (read < 0) return fail_video(video, error, PictureErrorCode::VIDEO_DAMAGED, read);
        if (video.packet->stream_index == video.stream) got = avcodec_send_packet(video.codec.get(), video.packet.get());
        av_packet_unref(video.packet.get());
        if (got < 0 && got != AVERROR(EAGAIN)) return fail_video(video, error, PictureErrorCode::VIDEO_DAMAGED, got);
    }
}

double seconds(const VideoReader& video, int64_t time) { return double(time - video.origin) * av_q2d(video.time_base); }

// The end of the part taken, from start.
double part_end(const VideoReader& video) {
    return video.timing.duration >= 0 ? video.timing.duration : std::numeric_limits<double>::infinity();
}

// A stream that ended well before its stated length: VIDEO_CUT_SHORT, -1.
int32_t check_whole(VideoReader& video, PictureError& error) {
    double end = video.timing.start + video.last_end;
    double margin = CUT_SHORT_FRAMES * (video.interval > 0 ? video.interval : 0.1);
    bool reached_part_end = video.timing.start + part_end(video) <= end + margin;
    if (video.stated_length < 0 || reached_part_end || end + margin >= video.stated_length) return 0;
    error.value = video.stream;
    error.frame = video.frames;
    error.done = std::llround(end * 1000);
    error.total = std::llround(video.stated_length * 1000);
    return fail(error, PictureErrorCode::VIDEO_CUT_SHORT);
}

// The next frame of the part into video.pending, its time from start in
// *time: 1, 0 behind the part, or -1.
int32_t next_in_part(VideoReader& video, PictureError& error, double* time) {
    for (;;) {
        if (video.ended) return 0;
        int32_t got = decode_next(video, error);
        if (got < 0) return -1;
        AVFrame* frame = video.pending.get();
        if (got == 0) {
            video.ended = true;
            return check_whole(video, error);
        }
        int64_t stamp = frame->best_effort_timestamp;
        double at = stamp == AV_NOPTS_VALUE ? video.last_time + video.interval : seconds(video, stamp);
        video.last_time = at;
        double length = frame->pkt_duration > 0 ? double(frame->pkt_duration) * av_q2d(video.time_base) : video.interval;
        *time = at - video.timing.start;
        if (*time < -TIME_PRECISION) continue;
        if (*time >= part_end(video)) {
            video.ended = true;
            return 0;
        }
        video.last_end = std::min(*time + length, part_end(video));
        return 1;
    }
}

int32_t give_frame(Decoding& decoding, VideoReader& video, const AVFrame& frame) {
    int32_t given = give_video_picture(decoding, frame, video.look);
    if (given < 0 && decoding.error.code == PictureErrorCode::VIDEO_UNSUPPORTED_PIXELS) {
        decoding.error.value = video.stream;
        decoding.error.frame = video.frames - 1;
    }
    return given;
}

static_assert(VIDEO_PROBE_SIZE <= READ_BUFFER_SIZE, "a source's probe looks into its read buffer");

// The container libavformat's probe takes the size bytes at head for; null
// for none (or no memory to probe in). Single pictures of kinds flipbook
// does not read (JPEG, PAM, ...) stay refused: libavformat reads them
// through its image pipes.
const AVInputFormat* probe_container(const uint8_t* head, size_t size) {
    size = std::min(size, VIDEO_PROBE_SIZE);
    std::vector<uint8_t> padded;
    if (!fit_size(padded, size + AVPROBE_PADDING_SIZE)) return nullptr;
    std::copy_n(head, size, padded.begin());
    AVProbeData probe{"", padded.data(), int(size), nullptr};
    int score = PROBE_MIN_SCORE;
    const AVInputFormat* kind = av_probe_input_format2(&probe, 1, &score);
    if (!kind || std::string_view(kind->name).ends_with(IMAGE_PIPE)) return nullptr;
    return kind;
}

}  // namespace

const char* tell_video_container(const uint8_t* head, size_t size) {
    const AVInputFormat* kind = probe_container(head, size);
    if (!kind) return nullptr;
    return kind->long_name ? kind->long_name : kind->name;
}

int32_t open_video(const char* name, ByteSource& bytes, const VideoTiming& timing, VideoHandle* video,
                   PictureError& error) {
    size_t have = ensure(bytes, VIDEO_PROBE_SIZE);
    const AVInputFormat* kind = probe_container(next_bytes(bytes), have);
    if (!kind) return 1;

    VideoHandle opened(new (std::nothrow) VideoReader);
    if (!opened) return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    VideoReader& v = *opened;
    v.timing = timing;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    // Standard input, and any other source that is no regular file (a pipe
    // or FIFO by its name, as /dev/stdin or <(...) name one), is read from
    // where the probe looked, through the byte source, as a stream that
    // cannot seek: as ffmpeg reads "-". Opened again by its name, a pipe
    // would go on behind the bytes the probe took. A regular file is opened
    // again by its name, so that libavformat can seek in it.
    fileio::FileType type = fileio::FileType::OTHER;
    int64_t size = 0;
    bool piped = std::strcmp(name, "-") == 0 || fileio::type_of_descriptor(bytes.file.fd, &type, &size) != 0 ||
                 type != fileio::FileType::REGULAR;
    if (piped) {
        format = avformat_alloc_context();
        auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_SIZE));
        if (buffer) v.io.reset(avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, &bytes, read_through, nullptr, nullptr));
        if (!v.io) av_free(buffer);
        if (!format || !v.io) {
            avformat_free_context(format);
            return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
        }
        format->pb = v.io.get();
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int code = avformat_open_input(&format, piped ? "" : name, kind, nullptr);
    if (code < 0) {
        error.library_message = av_message(code);
        return fail(error, PictureErrorCode::VIDEO_OPEN_FAILED);
    }
    v.format.reset(format);
    code = avformat_find_stream_info(format, nullptr);
    if (code < 0) {
        error.library_message = av_message(code);
        return fail(error, PictureErrorCode::VIDEO_OPEN_FAILED);
    }
    const AVCodec* decoder = nullptr;
    int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) return fail(error, PictureErrorCode::VIDEO_NO_STREAM);
    if (stream < 0 || !decoder) {
        int index = stream >= 0 ? stream : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        error.value = std::max(index, 0);
        error.library_message = avcodec_get_name(format->streams[error.value]->codecpar->codec_id);
        return fail(error, PictureErrorCode::VIDEO_UNSUPPORTED_CODEC);
    }
    v.stream = stream;
    v.index_may_be_behind = piped && std::string_view(kind->name).starts_with(QUICKTIME);
    AVStream* chosen = format->streams[stream];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    v.look = look_of_stream(*chosen);
    v.time_base = chosen->time_base;
    v.origin = format->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(format->start_time, MICROSECONDS, v.time_base);
    if (format->duration > 0) v.stated_length = double(format->duration) / AV_TIME_BASE;
    if (chosen->avg_frame_rate.num > 0 && chosen->avg_frame_rate.den > 0) v.interval = 1 / av_q2d(chosen->avg_frame_rate);

    v.codec.reset(avcodec_alloc_context3(decoder));
    v.packet.reset(av_packet_alloc());
    v.held.reset(av_frame_alloc());
    v.pending.reset(av_frame_alloc());
    if (!v.codec || !v.packet || !v.held || !v.pending) return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    code = avcodec_parameters_to_context(v.codec.get(), chosen->codecpar);
    v.codec->thread_count = 0;  // every core
    v.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (code >= 0) code = avcodec_open2(v.codec.get(), decoder, nullptr);
    if (code < 0) {
        error.value = stream;
        error.library_message = av_message(code);
        return fail(error, PictureErrorCode::VIDEO_DAMAGED);
    }
    if (timing.start > 0) {
        // To the key frame at or before start; frames before start are
        // decoded and dropped. Where the file cannot seek, all of them are.
        int64_t target = v.origin + int64_t(timing.start / av_q2d(v.time_base));
        if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(v.codec.get());
        else
            av_seek_frame(format, stream, v.origin, AVSEEK_FLAG_BACKWARD);
    }
    *video = std::move(opened);
    return 0;
}

int32_t decode_video_frame(Decoding& decoding, VideoReader& video) {
    PictureError& error = decoding.error;
    double fps = video.timing.fps;
    for (;;) {
        if (fps <= 0) {
            double time = 0;
            int32_t got = next_in_part(video, error, &time);
            if (got <= 0) return got;
            return give_frame(decoding, video, *video.pending);
        }
        if (video.held_valid && video.next_tick < video.bound) {
            ++video.next_tick;
            return give_frame(decoding, video, *video.held);
        }
        if (video.pending_valid) {
            std::swap(video.held, video.pending);
            video.held_valid = true;
            video.pending_valid = false;
            video.bound = std::numeric_limits<int64_t>::min();
        }
        if (video.ended) {
            if (!video.held_valid || video.bound == std::llround(video.last_end * fps)) return 0;
            video.bound = std::llround(video.last_end * fps);
            continue;
        }
        double time = 0;
        int32_t got = next_in_part(video, error, &time);
        if (got < 0) return -1;
        if (got == 0) continue;
        int64_t tick = std::llround(time * fps);
        if (!video.ticking) {
            video.next_tick = tick;
            video.ticking = true;
        }
        video.pending_valid = true;
        video.bound = tick;
    }
}

double video_share_done(const VideoReader& video) {
    double length = video.stated_length - video.timing.start;
    if (video.timing.duration >= 0 && (length < 0 || video.timing.duration < length)) length = video.timing.duration;
    if (length <= 0) return -1;
    return std::clamp((video.last_time - video.timing.start) / length, 0.0, 1.0);
}

}  // namespace pictures
