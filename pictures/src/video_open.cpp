// Video files opened and probed through libavformat and libavcodec, which
// are loaded for the first source that needs them (libav/libav.h): libavformat's
// probe of a source's first bytes tells its container, its first video
// stream is found and its decoder opened on every core, the file read
// through the descriptor already open on it, or through its byte source
// where it cannot seek. The timing and the choice of frames follow in
// video_timing.cpp.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "video_reader.h"

namespace pictures {

namespace {

// The probe needs this much of a format's score to take it: libavformat's
// own threshold for a probe that may look further, so that a text file
// whose bytes happen to fit no format is not read as one.
constexpr int PROBE_MIN_SCORE = AVPROBE_SCORE_RETRY;

// Standard input goes to libavformat through a buffer of this size.
constexpr int IO_BUFFER_SIZE = 1 << 16;

// The start of the name of libavformat's reader of MP4 and MOV.
constexpr std::string_view QUICKTIME = "mov,";

// The end of the names of libavformat's readers of single pictures.
constexpr std::string_view IMAGE_PIPE = "_pipe";

// libavformat's read callback over a byte source.
int read_through(void* context, uint8_t* out, int size) {
    auto* bytes = static_cast<ByteSource*>(context);
    size_t got = read_bytes(*bytes, out, size_t(size));
    if (got > 0) return int(got);
    return bytes->read_error != 0 ? AVERROR(bytes->read_error) : AVERROR_EOF;
}

int read_file(void* context, uint8_t* out, int size) {
    auto* file = static_cast<FileCursor*>(context);
    size_t got = 0;
    int error = fileio::read_at(file->fd, out, size_t(size), file->offset, &got);
    if (error != 0) return AVERROR(error);
    if (got == 0) return AVERROR_EOF;
    file->offset += int64_t(got);
    return int(got);
}

int64_t seek_file(void* context, int64_t offset, int whence) {
    auto* file = static_cast<FileCursor*>(context);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return file->size;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    int64_t base = whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->size : 0;
    if (offset < -base || offset > std::numeric_limits<int64_t>::max() - base) return AVERROR(EINVAL);
    file->offset = base + offset;
    return file->offset;
}

static_assert(VIDEO_PROBE_SIZE <= READ_BUFFER_SIZE, "a source's probe looks into its read buffer");

// The container libavformat's probe takes the size bytes at head for; null
// for none (or no memory to probe in). Single pictures of kinds flipbook
// does not read (JPEG, PAM, ...) stay refused: libavformat reads them
// through its image pipes.
const AVInputFormat* probe_container(const uint8_t* head, size_t size) {
    const libav::Table& av = libav::table();
    size = std::min(size, VIDEO_PROBE_SIZE);
    std::vector<uint8_t> padded;
    if (!fit_size(padded, size + AVPROBE_PADDING_SIZE)) return nullptr;
    std::copy_n(head, size, padded.begin());
    AVProbeData probe{"", padded.data(), int(size), nullptr};
    int score = PROBE_MIN_SCORE;
    const AVInputFormat* kind = av.av_probe_input_format2(&probe, 1, &score);
    if (!kind || std::string_view(kind->name).ends_with(IMAGE_PIPE)) return nullptr;
    return kind;
}

// The first video stream, as flipbook(1) names it, whatever stream the
// file flags as its default; a cover picture (an MP3's, attached to the
// file) only where no other video stream is there. -1 for none.
int32_t first_video_stream(const AVFormatContext& format) {
    int32_t cover = -1;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) return int32_t(i);
        if (cover < 0) cover = int32_t(i);
    }
    return cover;
}

}  // namespace

const bool READS_VIDEO_FILES = true;

void VideoCloser::operator()(VideoReader* video) const noexcept { delete video; }

std::string av_message(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    libav::table().av_strerror(code, text, sizeof text);
    return text;
}

int32_t open_container(VideoReader& v, PictureError& error) {
    const libav::Table& av = libav::table();
    AVFormatContext* format = av.avformat_alloc_context();
    if (!format) return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    format->pb = v.io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int code = av.avformat_open_input(&format, "", v.kind, nullptr);
    if (code < 0) {
        error.library_message = av_message(code);
        return fail(error, PictureErrorCode::VIDEO_OPEN_FAILED);
    }
    v.format.reset(format);
    code = av.avformat_find_stream_info(format, nullptr);
    if (code < 0) {
        error.library_message = av_message(code);
        return fail(error, PictureErrorCode::VIDEO_OPEN_FAILED);
    }
    int32_t stream = first_video_stream(*format);
    if (stream < 0) return fail(error, PictureErrorCode::VIDEO_NO_STREAM);
    v.stream = stream;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int32_t(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters& parameters = *format->streams[stream]->codecpar;
    const AVCodec* decoder = av.avcodec_find_decoder(parameters.codec_id);
    if (!decoder) {
        error.value = stream;
        error.library_message = av.avcodec_get_name(parameters.codec_id);
        return fail(error, PictureErrorCode::VIDEO_UNSUPPORTED_CODEC);
    }
    v.codec.reset(av.avcodec_alloc_context3(decoder));
    if (!v.codec) return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    code = av.avcodec_parameters_to_context(v.codec.get(), &parameters);
    v.codec->thread_count = 0;  // every core
    v.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (code >= 0) code = av.avcodec_open2(v.codec.get(), decoder, nullptr);
    if (code < 0) {
        error.value = stream;
        error.library_message = av_message(code);
        return fail(error, PictureErrorCode::VIDEO_DAMAGED);
    }
    return 0;
}

const char* tell_video_container(const uint8_t* head, size_t size) {
    if (!libav::load(nullptr)) return nullptr;
    const AVInputFormat* kind = probe_container(head, size);
    if (!kind) return nullptr;
    return kind->long_name ? kind->long_name : kind->name;
}

int32_t open_video(const char* name, ByteSource& bytes, const VideoTiming& timing, VideoHandle* video,
                   PictureError& error) {
    if (!libav::load(&error.library_message)) return fail(error, PictureErrorCode::VIDEO_LIBRARY_MISSING);
    const libav::Table& av = libav::table();
    size_t have = ensure(bytes, VIDEO_PROBE_SIZE);
    const AVInputFormat* kind = probe_container(next_bytes(bytes), have);
    if (!kind) return 1;

    VideoHandle opened(new (std::nothrow) VideoReader);
    if (!opened) return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    VideoReader& v = *opened;
    v.timing = timing;
    v.kind = kind;
    av.av_log_set_level(AV_LOG_QUIET);
    // A regular file is read through the descriptor already open, so that
    // libavformat can seek in it. Standard input, and any other source that
    // is no regular file (a pipe or FIFO by its name, as /dev/stdin or
    // <(...) name one), is read from where the probe looked, through the
    // byte source, as a stream that cannot seek: as ffmpeg reads "-".
    // Opened again by its name, a pipe would go on behind the bytes the
    // probe took.
    fileio::FileType type = fileio::FileType::OTHER;
    int64_t size = 0;
    bool piped = std::strcmp(name, "-") == 0 || fileio::type_of_descriptor(bytes.file.fd, &type, &size) != 0 ||
                 type != fileio::FileType::REGULAR;
    v.file = FileCursor{bytes.file.fd, 0, size};
    auto* buffer = static_cast<uint8_t*>(av.av_malloc(IO_BUFFER_SIZE));
    if (buffer && piped)
        v.io.reset(av.avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, &bytes, read_through, nullptr, nullptr));
    if (buffer && !piped)
        v.io.reset(av.avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, &v.file, read_file, nullptr, seek_file));
    if (!v.io) av.av_free(buffer);
    v.packet.reset(av.av_packet_alloc());
    v.held.reset(av.av_frame_alloc());
    v.pending.reset(av.av_frame_alloc());
    if (!v.io || !v.packet || !v.held || !v.pending) return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    v.seekable = !piped;
    if (open_container(v, error) != 0) return -1;
    v.index_may_be_behind = piped && std::string_view(kind->name).starts_with(QUICKTIME);
    v.look = look_of_stream(*v.format->streams[v.stream]);
    if (start_part(v, error) != 0) return -1;
    *video = std::move(opened);
    return 0;
}

}  // namespace pictures
