// Video through libavcodec and libavformat, loaded for the first video
// (libav/): H.264 in MP4 and VP9 in WebM, muxed into memory and handed on
// whole once the muxer is done with it. An MP4 whose index comes before its
// frames starts to play before it has all arrived, and libavformat's mov
// muxer puts it there only at the end, by reading back what it wrote and
// writing it again behind the index: it is given a file in memory that it
// can seek in, and the same bytes to read through its io_open. These
// two-level videos are small (a few kilobytes a frame), and a file in
// memory keeps libavformat from ever opening a path.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <vector>

#include "libav/libav.h"
#include "writers/writers.h"

namespace writers {

namespace {

// yuv420p's luma in its usual, limited range, as ffmpeg's scaler makes a
// PBM's black and white, and its chroma grey.
constexpr uint8_t LUMA_BLACK = 16;
constexpr uint8_t LUMA_WHITE = 235;
constexpr uint8_t CHROMA_GREY = 128;

// fps as a fraction: the rate's denominator at most this.
constexpr int FPS_MAX_DENOMINATOR = 1000;

// The buffer libavformat writes and reads the file in memory through.
constexpr int IO_BUFFER_SIZE = 64 * 1024;

struct Setting {
    const char* key;
    const char* value;
};

// The encoders' settings, measured on the sample and on pages of noise
// (BENCHMARKS.md): each frame decoded and thresholded at the middle grey
// must keep all but 0.5% of its pixels, and within that the file is as
// small as the encoder makes it.
//   * H.264: tune animation (fewer, larger blocks and more reference
//     frames, for flat areas with hard edges) and preset slow, which is 10%
//     smaller than medium at the same errors; crf 35. Errors stay near
//     0.01% up to crf 36 and jump past 1% at 37: crf 35 leaves a step of
//     margin. At scale 1, where a page pixel is one pixel of the video, not
//     a square, crf 35 loses 1.2% and 33 0.44%: crf 31 there (0.09%).
//   * VP9: constant quality (crf with no target bitrate, b 0), crf 56 at
//     every scale; errors stay below 0.01% to 58 and reach 0.4% at 63 (at
//     scale 1 0.19% at 56). Deadline good at cpu-used 1: cpu-used 2 is 20%
//     larger, 4 is four times as large. Row-based threads (row-mt) for the
//     speed of every core.
constexpr Setting X264_SETTINGS[] = {{"preset", "slow"}, {"tune", "animation"}};
constexpr Setting VP9_SETTINGS[] = {{"b", "0"}, {"deadline", "good"}, {"cpu-used", "1"}, {"row-mt", "1"}};
// The mov muxer's second pass, which puts the index in front.
constexpr Setting MP4_MUXER_SETTINGS[] = {{"movflags", "+faststart"}};

struct VideoKind {
    const char* name;     // in messages
    const char* muxer;    // libavformat's
    const char* encoder;  // libavcodec's
    std::span<const Setting> encoder_settings;
    const char* crf;             // at every scale but SCALE_MIN
    const char* crf_scale_min;   // at SCALE_MIN
    std::span<const Setting> muxer_settings;
};

constexpr VideoKind VIDEO_KINDS[] = {
    {"MP4", "mp4", "libx264", X264_SETTINGS, "35", "31", MP4_MUXER_SETTINGS},
    {"WebM", "webm", "libvpx-vp9", VP9_SETTINGS, "56", "56", {}},
};
static_assert(std::size(VIDEO_KINDS) == size_t(VideoFormat::WEBM) + 1, "a kind for every video format");

const VideoKind& kind_of(VideoFormat format) { return VIDEO_KINDS[size_t(format)]; }

// Where a reader or the writer of the file in memory stands in it.
struct MemoryCursor {
    std::vector<uint8_t>* bytes;
    int64_t at;
};

int64_t seek_memory(void* opaque, int64_t offset, int whence) {
    auto* cursor = static_cast<MemoryCursor*>(opaque);
    int64_t size = int64_t(cursor->bytes->size());
    int64_t to = -1;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = cursor->at + offset;
            break;
        case SEEK_END:
            to = size + offset;
            break;
    }
    if (to < 0) return AVERROR(EINVAL);
    cursor->at = to;
    return to;
}

// The callbacks take the buffer const or not by libavformat's version: a
// generic lambda fits either.
constexpr auto write_memory = [](void* opaque, auto* buffer, int size) -> int {
    auto* cursor = static_cast<MemoryCursor*>(opaque);
    std::vector<uint8_t>& bytes = *cursor->bytes;
    try {
        if (size_t(cursor->at) + size_t(size) > bytes.size()) bytes.resize(size_t(cursor->at) + size_t(size));
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    }
    std::memcpy(bytes.data() + cursor->at, buffer, size_t(size));
    cursor->at += size;
    return size;
};

int read_memory(void* opaque, uint8_t* buffer, int size) {
    auto* cursor = static_cast<MemoryCursor*>(opaque);
    int64_t left = int64_t(cursor->bytes->size()) - cursor->at;
    if (left <= 0) return AVERROR_EOF;
    int taken = int(std::min<int64_t>(left, size));
    std::memcpy(buffer, cursor->bytes->data() + cursor->at, size_t(taken));
    cursor->at += taken;
    return taken;
}

// A context over cursor, for writing or reading; null when out of memory.
AVIOContext* memory_io(const libav::Table& av, MemoryCursor* cursor, bool writing) {
    auto* buffer = static_cast<unsigned char*>(av.av_malloc(IO_BUFFER_SIZE));
    if (!buffer) return nullptr;
    AVIOContext* io = writing ? av.avio_alloc_context(buffer, IO_BUFFER_SIZE, 1, cursor, nullptr, write_memory, seek_memory)
                              : av.avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, cursor, read_memory, nullptr, seek_memory);
    if (!io) av.av_free(buffer);
    return io;
}

struct OutputCloser {
    void operator()(AVFormatContext* format) const noexcept { libav::table().avformat_free_context(format); }
};

// A dictionary of settings for libavcodec or libavformat, which take those
// they know out of it.
struct Dictionary {
    AVDictionary* entries = nullptr;
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { libav::table().av_dict_free(&entries); }
};

// settings added to dictionary; false when out of memory.
bool add_settings(const libav::Table& av, std::span<const Setting> settings, Dictionary* dictionary) {
    bool added = true;
    for (const Setting& setting : settings)
        added = added && av.av_dict_set(&dictionary->entries, setting.key, setting.value, 0) >= 0;
    return added;
}

// What every encoder is given: a thread for every core, as ffmpeg gives its
// encoders unless told.
constexpr Setting EVERY_ENCODER[] = {{"threads", "auto"}};

}  // namespace

struct VideoWriter {
    const libav::Table* av = nullptr;
    std::vector<uint8_t>* out = nullptr;
    std::vector<uint8_t> file;      // the video in memory, as the muxer wrote it
    MemoryCursor cursor{&file, 0};  // where the muxer writes in it
    std::unique_ptr<AVIOContext, libav::IoCloser> io;
    std::unique_ptr<AVFormatContext, OutputCloser> format;
    std::unique_ptr<AVCodecContext, libav::CodecCloser> codec;
    std::unique_ptr<AVFrame, libav::FrameCloser> picture;
    std::unique_ptr<AVPacket, libav::PacketCloser> packet;
    AVStream* stream = nullptr;
    int32_t scale = SCALE_DEFAULT;
    int64_t frames = 0;  // sent to the encoder
};

void VideoWriterDeleter::operator()(VideoWriter* video) const { delete video; }

namespace {

// libavformat's second pass opens the file it wrote to read it back: the
// bytes in memory, at a cursor of the reader's own. Nothing else is opened.
int open_written(AVFormatContext* format, AVIOContext** io, const char*, int flags, AVDictionary**) {
    if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
    auto* video = static_cast<VideoWriter*>(format->opaque);
    auto* cursor = new (std::nothrow) MemoryCursor{&video->file, 0};
    if (!cursor) return AVERROR(ENOMEM);
    *io = memory_io(*video->av, cursor, false);
    if (*io) return 0;
    delete cursor;
    return AVERROR(ENOMEM);
}

int close_written(AVFormatContext*, AVIOContext* io) {
    delete static_cast<MemoryCursor*>(io->opaque);
    libav::IoCloser{}(io);
    return 0;
}

// The encoder's packets so far, to the muxer.
WriteError drain(VideoWriter* video) {
    const libav::Table& av = *video->av;
    AVPacket* packet = video->packet.get();
    for (;;) {
        int got = av.avcodec_receive_packet(video->codec.get(), packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return WriteError::NONE;
        if (got < 0) return WriteError::VIDEO_REFUSED;
        av.av_packet_rescale_ts(packet, video->codec->time_base, video->stream->time_base);
        packet->stream_index = video->stream->index;
        // The muxer takes the packet's data and leaves it empty.
        if (av.av_interleaved_write_frame(video->format.get(), packet) < 0) return WriteError::VIDEO_REFUSED;
    }
}

// The encoder of kind at rate, opened; false where it will not open or
// leaves a setting unknown.
bool open_encoder(VideoWriter* video, const VideoKind& kind, AVRational rate) {
    const libav::Table& av = *video->av;
    AVCodecContext* codec = video->codec.get();
    codec->width = scaled_width(video->scale);
    codec->height = scaled_height(video->scale);
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->framerate = rate;
    codec->time_base = AVRational{rate.den, rate.num};
    if (video->format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Dictionary settings;
    const Setting crf[] = {{"crf", video->scale == SCALE_MIN ? kind.crf_scale_min : kind.crf}};
    if (!add_settings(av, kind.encoder_settings, &settings) || !add_settings(av, crf, &settings) ||
        !add_settings(av, EVERY_ENCODER, &settings))
        return false;
    // Whatever the encoder leaves it did not know.
    return av.avcodec_open2(codec, av.avcodec_find_encoder_by_name(kind.encoder), &settings.entries) >= 0 &&
           !settings.entries;
}

WriteError open_video(VideoWriter* video, const VideoKind& kind, double fps) {
    const libav::Table& av = *video->av;
    av.av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    if (av.avformat_alloc_output_context2(&format, nullptr, kind.muxer, nullptr) < 0) return WriteError::VIDEO_REFUSED;
    video->format.reset(format);
    video->io.reset(memory_io(av, &video->cursor, true));
    video->codec.reset(av.avcodec_alloc_context3(av.avcodec_find_encoder_by_name(kind.encoder)));
    video->picture.reset(av.av_frame_alloc());
    video->packet.reset(av.av_packet_alloc());
    if (!video->io || !video->codec || !video->picture || !video->packet) return WriteError::OUT_OF_MEMORY;
    format->pb = video->io.get();
    // BITEXACT: the same frames make the same file, with no random
    // identifiers (WebM's segment and track UIDs) and no library versions.
    format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    format->opaque = video;
    format->io_open = open_written;
    format->io_close2 = close_written;

    AVRational rate = av.av_d2q(fps, FPS_MAX_DENOMINATOR);
    if (!open_encoder(video, kind, rate)) return WriteError::VIDEO_REFUSED;
    AVFrame* picture = video->picture.get();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = scaled_width(video->scale);
    picture->height = scaled_height(video->scale);
    picture->color_range = AVCOL_RANGE_MPEG;
    if (av.av_frame_get_buffer(picture, 0) < 0) return WriteError::OUT_OF_MEMORY;
    for (int plane = 1; plane <= 2; ++plane)
        std::memset(picture->data[plane], CHROMA_GREY, size_t(picture->linesize[plane]) * size_t(picture->height / 2));

    video->stream = av.avformat_new_stream(format, nullptr);
    if (!video->stream) return WriteError::OUT_OF_MEMORY;
    if (av.avcodec_parameters_from_context(video->stream->codecpar, video->codec.get()) < 0)
        return WriteError::OUT_OF_MEMORY;
    video->stream->time_base = video->codec->time_base;
    video->stream->avg_frame_rate = rate;
    Dictionary settings;
    if (!add_settings(av, kind.muxer_settings, &settings)) return WriteError::OUT_OF_MEMORY;
    bool written = av.avformat_write_header(format, &settings.entries) >= 0;
    return written && !settings.entries ? WriteError::NONE : WriteError::VIDEO_REFUSED;
}

}  // namespace

bool video_writable(VideoFormat format, std::string* reason) {
    const VideoKind& kind = kind_of(format);
    std::string failure;
    const libav::Table* av = libav::load(&failure);
    if (!av) {
        *reason = std::string(kind.name) + " video needs libavcodec and libavformat, which cannot be loaded (" + failure +
                  ")";
        return false;
    }
    if (!av->avcodec_find_encoder_by_name(kind.encoder)) {
        *reason = std::string(kind.name) + " video needs libavcodec's " + kind.encoder +
                  " encoder, which this system's libavcodec does not have";
        return false;
    }
    return true;
}

WriteError video_begin(VideoHandle* video, VideoFormat format, double fps, int32_t scale, std::vector<uint8_t>* out) {
    std::string reason;
    if (!video_writable(format, &reason)) return WriteError::NO_VIDEO;
    video->reset(new VideoWriter);
    (*video)->av = &libav::table();
    (*video)->out = out;
    (*video)->scale = scale;
    return open_video(video->get(), kind_of(format), fps);
}

WriteError video_add_frame(VideoWriter* video, const TwoLevelFrame& frame) {
    const libav::Table& av = *video->av;
    AVFrame* picture = video->picture.get();
    // The encoder may still hold the last frame's pixels.
    if (av.av_frame_make_writable(picture) < 0) return WriteError::OUT_OF_MEMORY;
    for (int32_t y = 0; y < picture->height; ++y)
        scaled_row(frame, video->scale, y, LUMA_WHITE, LUMA_BLACK, picture->data[0] + ptrdiff_t(y) * picture->linesize[0]);
    picture->pts = video->frames++;
    if (av.avcodec_send_frame(video->codec.get(), picture) < 0) return WriteError::VIDEO_REFUSED;
    return drain(video);
}

WriteError video_end(VideoHandle* handle) {
    VideoWriter* video = handle->get();
    const libav::Table& av = *video->av;
    if (av.avcodec_send_frame(video->codec.get(), nullptr) < 0) return WriteError::VIDEO_REFUSED;
    WriteError drained = drain(video);
    if (drained != WriteError::NONE) return drained;
    if (av.av_write_trailer(video->format.get()) < 0) return WriteError::VIDEO_REFUSED;
    video->out->insert(video->out->end(), video->file.begin(), video->file.end());
    handle->reset();
    return WriteError::NONE;
}

}  // namespace writers
