// A source's pictures one after another: the kind of each told by its
// first bytes, then read by that kind's decoder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "decoder.h"
#include "signatures.h"

namespace pictures {

// Where the stream stands.
struct StreamPosition {
    SourceKind kind = SourceKind::PNG;  // of the picture read last, or of the next once located
    bool located = false;               // the next bytes begin a picture of kind (for a GIF: it is open)
    int32_t pictures = 0;               // read so far: the next one's number
    bool ended = false;
};

// Each part with its own job: the file's bytes, the scratch of the picture
// being read, the screen of the GIF being read, where the stream stands. The
// parts go in reverse order, the GIF, which reads through bytes, before them.
struct PictureSource {
    ByteSource bytes;
    PictureScratch scratch;
    GifScreen gif;
    StreamPosition stream;
    VideoHandle video;  // a video's, read through bytes or the descriptor they hold
    TiffHandle tiff;    // a TIFF's, read through the descriptor or held whole: it ends the source
    WebpHandle webp;    // an animated WebP's, held whole, while frames follow
};

namespace {

// A PNG's first chunk, right behind its signature, damaged or not.
constexpr std::string_view PNG_HEADER_CHUNK{"\0\0\0\x0dIHDR", 8};
constexpr std::string_view PICTURE_MARKS[] = {PNG_SIGNATURE, GIF87_SIGNATURE, GIF89_SIGNATURE, PNG_HEADER_CHUNK};
constexpr size_t LONGEST_MARK = 8;

// A PNG chunk's length and type, ahead of its data, and its CRC, behind.
constexpr size_t PNG_CHUNK_HEAD = 8;
constexpr size_t PNG_CHUNK_CRC = 4;
constexpr std::string_view PNG_ANIMATION_CHUNK = "acTL";
constexpr std::string_view PNG_DATA_CHUNK = "IDAT";

// Whether the PNG the source begins is animated: an acTL chunk ahead of its
// first IDAT, as an APNG has it, within the bytes the video probe looks at.
// Only the chunks ahead of the image data are waited for, so that a stream
// of still pictures is not held up.
bool begins_animated_png(ByteSource& bytes) {
    for (size_t at = PNG_SIGNATURE.size(); at + PNG_CHUNK_HEAD <= VIDEO_PROBE_SIZE;) {
        if (ensure(bytes, at + PNG_CHUNK_HEAD) < at + PNG_CHUNK_HEAD) return false;
        const uint8_t* chunk = next_bytes(bytes) + at;
        std::string_view type(reinterpret_cast<const char*>(chunk) + 4, 4);
        if (type == PNG_ANIMATION_CHUNK) return true;
        if (type == PNG_DATA_CHUNK) return false;
        size_t length = size_t(chunk[0]) << 24 | size_t(chunk[1]) << 16 | size_t(chunk[2]) << 8 | chunk[3];
        at += PNG_CHUNK_HEAD + length + PNG_CHUNK_CRC;
    }
    return false;
}

// Reads the rest of the bytes, looking for a mark of a picture: whether one
// is there. Text or padding behind a PNG or GIF has none; a picture whose
// signature is damaged still has a PNG's header chunk or pictures behind it.
bool rest_holds_picture(ByteSource& bytes) {
    for (;;) {
        size_t have = ensure(bytes, READ_BUFFER_SIZE);
        std::string_view rest(reinterpret_cast<const char*>(next_bytes(bytes)), have);
        for (std::string_view mark : PICTURE_MARKS)
            if (rest.find(mark) != std::string_view::npos) return true;
        if (have < READ_BUFFER_SIZE) return false;
        // A mark may reach across the next refill.
        bytes.pos += have - (LONGEST_MARK - 1);
    }
}

// Between pictures: the end of the source, 0, or a failed read, -1 naming
// the picture that would come next.
int32_t end_between(const ByteSource& bytes, const StreamPosition& stream, PictureError& error) {
    if (bytes.read_error == 0) return 0;
    error.image = stream.pictures;
    error.system_error = bytes.read_error;
    return fail(error, PictureErrorCode::READ_FAILED);
}

// What follows a picture. White space and comments are passed over, as
// between netpbm images; then a picture of any kind may begin. Bytes that
// begin none end the source behind a PNG or GIF, unless they hide a picture;
// behind a netpbm image the netpbm decoder names what is wrong with them.
// 1 with the stream located on the next picture, 0 at the end, or -1.
int32_t locate_next_picture(PictureSource& source, PictureError& error) {
    ByteSource& bytes = source.bytes;
    StreamPosition& stream = source.stream;
    if (skip_netpbm_filler(bytes) < 0) return end_between(bytes, stream, error);
    unread_byte(bytes);
    size_t head = ensure(bytes, SIGNATURE_SIZE);
    SourceKind kind = SourceKind::NETPBM;  // where none is told, for the netpbm decoder to name
    if (!tell_picture_kind(next_bytes(bytes), head, &kind) && stream.kind != SourceKind::NETPBM) {
        if (!rest_holds_picture(bytes)) return end_between(bytes, stream, error);
        error.image = stream.pictures;
        return fail(error, PictureErrorCode::NOT_A_PICTURE);
    }
    stream.kind = kind;
    if (kind == SourceKind::GIF && open_gif(bytes, &source.gif, error) != 0) return -1;
    if (kind == SourceKind::TIFF && open_tiff(nullptr, bytes, &source.tiff, error) != 0) return -1;
    stream.located = true;
    return 1;
}

// The decoders of the kinds read a picture at a time, one per kind this
// build reads: the page's module has neither libpng nor libjpeg, and its
// PNGs and JPEGs are refused in words (UNREAD_KINDS). A GIF is read frame
// by frame on its screen.
struct StillDecoder {
    SourceKind kind;
    int32_t (*decode)(Decoding& decoding);
};
constexpr StillDecoder STILL_DECODERS[] = {
#ifdef PICTURES_READ_PNG
    {SourceKind::PNG, decode_png},
#endif
#ifdef PICTURES_READ_JPEG
    {SourceKind::JPEG, decode_jpeg},
#endif
    {SourceKind::NETPBM, decode_netpbm},
    {SourceKind::BMP, decode_bmp},
};

// The still kinds whose library a build may lack, and the refusal of each
// there.
struct UnreadKind {
    SourceKind kind;
    PictureErrorCode refusal;
};
constexpr UnreadKind UNREAD_KINDS[] = {
    {SourceKind::PNG, PictureErrorCode::PNG_NOT_READ},
    {SourceKind::JPEG, PictureErrorCode::JPEG_NOT_READ},
};

int32_t decode_still(SourceKind kind, Decoding& decoding) {
    for (const StillDecoder& decoder : STILL_DECODERS)
        if (decoder.kind == kind) return decoder.decode(decoding);
    for (const UnreadKind& unread : UNREAD_KINDS)
        if (unread.kind == kind) return fail(decoding.error, unread.refusal);
    return fail(decoding.error, PictureErrorCode::NOT_A_PICTURE);
}

int32_t read_picture(PictureSource& source, Decoding& decoding) {
    StreamPosition& stream = source.stream;
    for (;;) {
        if (!stream.located) {
            int32_t found = locate_next_picture(source, decoding.error);
            if (found <= 0) return found;
        }
        if (stream.kind == SourceKind::TIFF) return decode_tiff_page(decoding, *source.tiff);
        if (stream.kind == SourceKind::WEBP) {
            int32_t got = decode_webp(decoding, source.webp);
            // An animation's failure names its frame, as a GIF's does.
            if (got < 0 && source.webp) decoding.error.frame = stream.pictures;
            stream.located = source.webp != nullptr;
            return got;
        }
        if (stream.kind != SourceKind::GIF) {
            stream.located = false;
            return decode_still(stream.kind, decoding);
        }
        int32_t got = decode_gif_frame(decoding, source.gif);
        if (got != 0) return got;
        stream.located = false;
    }
}

// A failure names its picture, counted from 0: a GIF's frame, any other
// picture an image, but for the PNG a file begins with, which the file
// names.
void name_picture(const StreamPosition& stream, PictureError& error) {
    if (error.image >= 0 || error.frame >= 0) return;
    if (stream.kind == SourceKind::GIF)
        error.frame = stream.pictures;
    else if (stream.kind == SourceKind::NETPBM || stream.pictures > 0)
        error.image = stream.pictures;
}

}  // namespace

void SourceCloser::operator()(PictureSource* source) const noexcept { delete source; }

namespace {

// The name a source held in memory goes by: none, so that no reader takes it
// for standard input or opens it again.
constexpr char IN_MEMORY[] = "";

// open_source's work: the source's bytes readied by open (0, or errno) and
// named name.
template <typename Open>
SourceHandle opened_source(const char* name, const Open& open, PictureError* error, const VideoTiming& timing,
                           std::span<const uint8_t> read_ahead) {
    *error = PictureError{};
    SourceHandle source(new (std::nothrow) PictureSource);
    if (!source) {
        error->system_error = ENOMEM;
        fail(*error, PictureErrorCode::READ_FAILED);
        return nullptr;
    }
    ByteSource& bytes = source->bytes;
    int opened = open(&bytes);
    if (opened != 0) {
        error->system_error = opened;
        fail(*error, PictureErrorCode::READ_FAILED);
        return nullptr;
    }
    bytes.end = std::min(read_ahead.size(), READ_BUFFER_SIZE);
    std::copy_n(read_ahead.begin(), bytes.end, bytes.buffer.get());
    size_t head = ensure(bytes, SIGNATURE_SIZE);
    if (head == 0) {
        error->system_error = bytes.read_error;
        fail(*error, bytes.read_error != 0 ? PictureErrorCode::READ_FAILED : PictureErrorCode::EMPTY);
        return nullptr;
    }
    StreamPosition& stream = source->stream;
    if (!tell_picture_kind(next_bytes(bytes), head, &stream.kind)) {
        int32_t video = open_video(name, bytes, timing, &source->video, *error);
        if (video == 1) fail(*error, PictureErrorCode::NOT_A_PICTURE);
        return video == 0 ? std::move(source) : nullptr;
    }
    // An APNG that begins a file is a video, read by libavformat's apng
    // reader, in a build that reads them. That reader seeks: an APNG in a
    // stream, or further on in a stream of pictures, and any in a build
    // without video, is refused as a PNG.
    fileio::FileType type = fileio::FileType::OTHER;
    int64_t size = 0;
    if (stream.kind == SourceKind::PNG && fileio::type_of_descriptor(bytes.file.fd, &type, &size) == 0 &&
        type == fileio::FileType::REGULAR && begins_animated_png(bytes)) {
        int32_t video = open_video(name, bytes, timing, &source->video, *error);
        if (video <= 0) return video == 0 ? std::move(source) : nullptr;
    }
    if (stream.kind == SourceKind::GIF && open_gif(bytes, &source->gif, *error) != 0) return nullptr;
    if (stream.kind == SourceKind::TIFF && open_tiff(name, bytes, &source->tiff, *error) != 0) return nullptr;
    stream.located = true;
    return source;
}

}  // namespace

SourceHandle open_source(const char* name, PictureError* error, const VideoTiming& timing,
                         std::span<const uint8_t> read_ahead) {
    return opened_source(name, [&](ByteSource* bytes) { return open_bytes(name, bytes); }, error, timing, read_ahead);
}

SourceHandle open_source(std::span<const uint8_t> source, PictureError* error, const VideoTiming& timing) {
    return opened_source(IN_MEMORY, [&](ByteSource* bytes) { return open_memory(source, bytes); }, error, timing, {});
}

int32_t next_picture(PictureSource& source, uint8_t background, const PictureSink& sink, PictureError* error) {
    *error = PictureError{};
    StreamPosition& stream = source.stream;
    if (stream.ended) return 0;
    Decoding decoding{source.bytes, source.scratch, background, sink, *error};
    int32_t result = source.video ? decode_video_frame(decoding, *source.video) : read_picture(source, decoding);
    if (result < 0 && !source.video) name_picture(stream, *error);
    if (result > 0)
        ++stream.pictures;
    else
        stream.ended = true;
    return result;
}

double share_done(const PictureSource& source) { return source.video ? video_share_done(*source.video) : -1; }

}  // namespace pictures
