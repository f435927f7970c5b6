// A video's timing and the choice of its frames, as ffmpeg's -ss, -t and
// fps filter make them: each decoded frame placed in time (discontinuities
// mended), the part asked for found by seeking where the file lets it and
// checked where the seek lands, frames before it dropped, frames dropped or
// repeated to the rate's ticks, and a file that ends well before the length
// its stream states found cut short.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "video_reader.h"

namespace pictures {

namespace {

// A file that stops more than this many frame intervals before the length
// its video stream states has been cut short; rounding of the last frame's
// duration stays well inside it.
constexpr double CUT_SHORT_FRAMES = 2;

// libavformat's own unit of time; AV_TIME_BASE_Q is a C compound literal.
constexpr AVRational MICROSECONDS{1, AV_TIME_BASE};

// Times closer than this are one: libavformat counts in microseconds.
constexpr double TIME_PRECISION = 0.5e-6;

// Matroska states a stream's end in a tag of this name ("00:00:02.000000000"),
// counted from 0 as its timestamps are, where its header states no length.
constexpr const char* MATROSKA_DURATION_TAG = "DURATION";

// Where a seek to start lands behind it, the next seeks go this many
// seconds before start, then twice as many each time.
constexpr double SEEK_BACK_FIRST = 1;

// A seek target in a stream's time base stays within this, far from
// overflow whatever start is asked.
constexpr double SEEK_TARGET_LIMIT = 0x1p62;

// MPEG-TS and MPEG-PS times jump where recordings were joined or a clock
// wrapped; their readers mark them so (AVFMT_TS_DISCONT). As ffmpeg takes
// it, a frame more than TS_JUMP_SECONDS either way from where the one
// before leads, or more than TS_BACK_SECONDS before it, is behind a
// discontinuity.
constexpr double TS_JUMP_SECONDS = 10;
constexpr double TS_BACK_SECONDS = 0.1;

int32_t fail_video(VideoReader& video, PictureError& error, PictureErrorCode code, int av_code) {
    error.value = video.stream;
    error.frame = video.clock.frames;
    error.library_message = av_message(av_code);
    bool unreachable = video.index_may_be_behind && video.clock.frames == 0 && code == PictureErrorCode::VIDEO_DAMAGED;
    return fail(error, unreachable ? PictureErrorCode::VIDEO_INDEX_UNREACHABLE : code);
}

// The next frame decoded into video.pending: 1, 0 at the end of the stream,
// or -1.
int32_t decode_next(VideoReader& video, PictureError& error) {
    const libav::Table& av = libav::table();
    for (;;) {
        int got = av.avcodec_receive_frame(video.codec.get(), video.pending.get());
        if (got == 0) {
            ++video.clock.frames;
            return 1;
        }
        if (got == AVERROR_EOF) return 0;
        if (got != AVERROR(EAGAIN)) return fail_video(video, error, PictureErrorCode::VIDEO_DAMAGED, got);
        int read = av.av_read_frame(video.format.get(), video.packet.get());
        if (read == AVERROR_EOF) {
            av.avcodec_send_packet(video.codec.get(), nullptr);  // drains the frames in flight
            continue;
        }
        if (read < 0) return fail_video(video, error, PictureErrorCode::VIDEO_DAMAGED, read);
        if (video.packet->stream_index == video.stream)
            got = av.avcodec_send_packet(video.codec.get(), video.packet.get());
        av.av_packet_unref(video.packet.get());
        if (got < 0 && got != AVERROR(EAGAIN)) return fail_video(video, error, PictureErrorCode::VIDEO_DAMAGED, got);
    }
}

// A stamp in seconds from the file's first time; in doubles, so that no
// stamp a file holds overflows.
double seconds(const VideoReader& video, int64_t time) {
    return (double(time) - double(video.origin)) * av_q2d(video.time_base);
}

// Whether a frame stamped at (discontinuities before it mended) lies behind
// a discontinuity: further after the one before than the stream states it
// lasts, in any container; or, in one that marks them, as ffmpeg takes them.
bool discontinuous(const VideoReader& video, double at) {
    double jump = at - video.clock.next_time;
    if (video.stated_length > 0 && jump > video.stated_length) return true;
    return (video.kind->flags & AVFMT_TS_DISCONT) != 0 &&
           (std::abs(jump) > TS_JUMP_SECONDS || at + TS_BACK_SECONDS < video.clock.last_time);
}

// The frame's time from the file's first time: its stamp, time carrying on
// over a discontinuity from where the frame before leads; a frame without a
// stamp is where the one before leads, the first at 0.
double place_frame(VideoReader& video, const AVFrame& frame) {
    Clock& clock = video.clock;
    double at = clock.next_time;
    if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
        at = seconds(video, frame.best_effort_timestamp) + clock.shift;
        if (clock.placed && discontinuous(video, at)) {
            clock.shift += clock.next_time - at;
            at = clock.next_time;
        }
    }
    double length = frame.pkt_duration > 0 ? double(frame.pkt_duration) * av_q2d(video.time_base) : video.interval;
    clock.placed = true;
    clock.last_time = at;
    clock.next_time = at + length;
    clock.reached = std::max(clock.reached, clock.next_time);
    return at;
}

// The end of the part taken, from start.
double part_end(const VideoReader& video) {
    return video.timing.duration >= 0 ? video.timing.duration : std::numeric_limits<double>::infinity();
}

// The end of the part as far as it is known before reading, from the
// file's first time: -1 where the stream states no length and no duration
// is asked.
double known_part_end(const VideoReader& video) {
    double asked = video.timing.start + part_end(video);
    return video.stated_end < 0 || asked < video.stated_end ? (std::isinf(asked) ? -1 : asked) : video.stated_end;
}

// More than VIDEO_MAX_PICTURES pictures, made at the rate of the seconds
// of the part that give them: VIDEO_TOO_MANY_PICTURES, -1; else 0.
int32_t check_pictures(const VideoReader& video, double pictures, double seconds, PictureError& error) {
    if (pictures <= double(VIDEO_MAX_PICTURES)) return 0;
    error.value = video.stream;
    error.seconds = seconds;
    error.rate = video.timing.fps;
    return fail(error, PictureErrorCode::VIDEO_TOO_MANY_PICTURES);
}

// At the end of the stream: no frame at or behind start, VIDEO_START_PAST_END;
// a stream that ended well before its stated length, VIDEO_CUT_SHORT: -1.
// Else 0.
int32_t check_end(VideoReader& video, PictureError& error) {
    error.value = video.stream;
    if (!video.in_part && video.clock.frames > 0 && video.timing.start > 0) {
        error.seconds = video.clock.last_time;
        return fail(error, PictureErrorCode::VIDEO_START_PAST_END);
    }
    double end = video.timing.start + video.last_end;
    double margin = CUT_SHORT_FRAMES * (video.interval > 0 ? video.interval : 0.1);
    bool reached_part_end = video.timing.start + part_end(video) <= end + margin;
    if (video.stated_end < 0 || reached_part_end || end + margin >= video.stated_end) return 0;
    error.frame = video.clock.frames;
    error.done = std::llround(end * 1000);
    error.total = std::llround(video.stated_end * 1000);
    return fail(error, PictureErrorCode::VIDEO_CUT_SHORT);
}

// The next frame of the part into video.pending, its time from start in
// *time: 1, 0 behind the part, or -1. Frames before the part are dropped,
// each told to the sink's progress.
int32_t next_in_part(VideoReader& video, Decoding& decoding, double* time) {
    const PictureSink& sink = decoding.sink;
    for (;;) {
        if (video.ended) return 0;
        int32_t got = video.landed ? 1 : decode_next(video, decoding.error);
        video.landed = false;
        if (got < 0) return -1;
        if (got == 0) {
            video.ended = true;
            return check_end(video, decoding.error);
        }
        const AVFrame& frame = *video.pending;
        *time = place_frame(video, frame) - video.timing.start;
        if (*time < -TIME_PRECISION) {
            if (sink.progress) sink.progress(sink.context);
            continue;
        }
        // A frame within the precision before start is at start.
        *time = std::max(*time, 0.0);
        if (*time >= part_end(video)) {
            video.ended = true;
            return 0;
        }
        video.in_part = true;
        video.last_end = std::min(video.clock.next_time - video.timing.start, part_end(video));
        return 1;
    }
}

int32_t give_frame(Decoding& decoding, VideoReader& video, const AVFrame& frame) {
    int32_t given = give_video_picture(decoding, frame, video.look);
    if (given < 0 && decoding.error.code == PictureErrorCode::VIDEO_UNSUPPORTED_PIXELS) {
        decoding.error.value = video.stream;
        decoding.error.frame = video.clock.frames - 1;
    }
    return given;
}

// What the stream's own header states of its length, not the container's,
// whose longest stream may be another (audio running on past the video):
// its duration or its count of frames (the larger, as a cut AVI keeps the
// count its header states), from its own first time, else Matroska's tag
// of its end. A cover picture has no length.
void state_length(VideoReader& v) {
    const AVFormatContext& format = *v.format;
    const AVStream& stream = *format.streams[v.stream];
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) return;
    double begin = stream.start_time != AV_NOPTS_VALUE ? seconds(v, stream.start_time) : 0;
    double length = -1;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) length = double(stream.duration) * av_q2d(v.time_base);
    if (stream.nb_frames > 0 && v.interval > 0) length = std::max(length, double(stream.nb_frames) * v.interval);
    const AVDictionaryEntry* tag = libav::table().av_dict_get(stream.metadata, MATROSKA_DURATION_TAG, nullptr, 0);
    int64_t end = 0;
    if (length < 0 && tag && libav::table().av_parse_time(&end, tag->value, 1) == 0) {
        double first = format.start_time != AV_NOPTS_VALUE ? double(format.start_time) / AV_TIME_BASE : 0;
        length = double(end) / AV_TIME_BASE - first - begin;
    }
    if (length <= 0) return;
    v.stated_length = length;
    v.stated_end = begin + length;
}

// How a seek to start landed.
enum class Landing : int32_t {
    AT_OR_BEFORE,  // on a frame at or before start, kept in pending
    BEHIND,        // on a frame behind start, one without a stamp, or on no frame
    REFUSED,       // the container did not seek
    FAILED,        // the frame could not be decoded: the error says why
};

// Seeks to the key frame at or before at (seconds from the file's first
// time) and decodes the frame it lands on.
Landing seek_before(VideoReader& v, double at, PictureError& error) {
    const libav::Table& av = libav::table();
    double ticks = std::clamp(double(v.origin) + at / av_q2d(v.time_base), -SEEK_TARGET_LIMIT, SEEK_TARGET_LIMIT);
    if (av.av_seek_frame(v.format.get(), v.stream, int64_t(ticks), AVSEEK_FLAG_BACKWARD) < 0) return Landing::REFUSED;
    av.avcodec_flush_buffers(v.codec.get());
    v.clock = Clock{};
    int32_t got = decode_next(v, error);
    if (got < 0) return Landing::FAILED;
    int64_t stamp = v.pending->best_effort_timestamp;
    if (got == 0 || stamp == AV_NOPTS_VALUE || seconds(v, stamp) > v.timing.start + TIME_PRECISION)
        return Landing::BEHIND;
    v.landed = true;
    v.read_from = seconds(v, stamp);
    return Landing::AT_OR_BEFORE;
}

// Makes the frames of the part the next decoded, as ffmpeg's -ss does:
// a file that can seek, by time stamps, is seeked to the key frame at or
// before start. No seek is trusted without its landing: a container may
// land on a frame that is no key frame, and the decoder give its first
// frame further on (MPEG-TS, MPEG-PS), or seek by bytes where the stream
// is not stamped (raw H.264); one that landed behind start is tried again
// further back, and in the end the file is read from its first frame.
// Frames before start are decoded and dropped; from a source that cannot
// seek, all of them. 0, or -1.
int32_t go_to_start(VideoReader& v, PictureError& error) {
    if (v.timing.start <= 0) return 0;
    if (!v.seekable || (v.kind->flags & AVFMT_NOTIMESTAMPS) != 0) return 0;
    for (double back = 0; back < v.timing.start; back = back > 0 ? 2 * back : SEEK_BACK_FIRST) {
        Landing landing = seek_before(v, v.timing.start - back, error);
        if (landing == Landing::AT_OR_BEFORE) return 0;
        if (landing == Landing::FAILED) return -1;
        if (landing == Landing::REFUSED) break;
    }
    // From the first frame: the container opened again from its first byte.
    v.codec.reset();
    v.format.reset();
    v.clock = Clock{};
    v.read_from = 0;
    int64_t first = libav::table().avio_seek(v.io.get(), 0, SEEK_SET);
    if (first < 0) {
        error.library_message = av_message(int(first));
        return fail(error, PictureErrorCode::VIDEO_OPEN_FAILED);
    }
    return open_container(v, error);
}

}  // namespace

int32_t start_part(VideoReader& v, PictureError& error) {
    const AVFormatContext& format = *v.format;
    const AVStream& chosen = *format.streams[v.stream];
    v.time_base = chosen.time_base;
    v.origin =
        format.start_time == AV_NOPTS_VALUE ? 0 : libav::table().av_rescale_q(format.start_time, MICROSECONDS, v.time_base);
    if (chosen.avg_frame_rate.num > 0 && chosen.avg_frame_rate.den > 0) v.interval = 1 / av_q2d(chosen.avg_frame_rate);
    state_length(v);
    double end = known_part_end(v);
    if (v.timing.fps > 0 && end >= 0) {
        double length = std::max(end - v.timing.start, 0.0);
        if (check_pictures(v, std::round(length * v.timing.fps), length, error) != 0) return -1;
    }
    return go_to_start(v, error);
}

int32_t decode_video_frame(Decoding& decoding, VideoReader& video) {
    PictureError& error = decoding.error;
    double fps = video.timing.fps;
    for (;;) {
        if (fps <= 0) {
            double time = 0;
            int32_t got = next_in_part(video, decoding, &time);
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
            // The last frame lasts to the tick its end rounds to.
            double last = std::max(std::round(video.last_end * fps) - video.first_tick, -1.0);
            if (!video.held_valid || double(video.bound) == last) return 0;
            if (check_pictures(video, last, video.last_end, error) != 0) return -1;
            video.bound = int64_t(last);
            continue;
        }
        double time = 0;
        int32_t got = next_in_part(video, decoding, &time);
        if (got < 0) return -1;
        if (got == 0) continue;
        double tick = std::round(time * fps);
        if (!video.ticking) {
            video.first_tick = tick;
            video.ticking = true;
        }
        // The frame is shown from its tick on: as many pictures up to it.
        if (check_pictures(video, tick - video.first_tick + 1, time, error) != 0) return -1;
        video.pending_valid = true;
        video.bound = int64_t(std::max(tick - video.first_tick, -1.0));
    }
}

double video_share_done(const VideoReader& video) {
    double end = known_part_end(video);
    if (end <= video.read_from) return -1;
    if (video.ended) return 1;
    return std::clamp((video.clock.reached - video.read_from) / (end - video.read_from), 0.0, 1.0);
}

}  // namespace pictures
