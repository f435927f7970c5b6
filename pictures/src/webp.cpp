// WebP through libwebp, which reads a file held whole: a still picture
// decoded at once, lossy or lossless, and an animation frame by frame on the
// canvas libwebp's animation decoder composes, by the frames' blend and
// dispose rules, as a browser shows it.
#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include <webp/decode.h>
#include <webp/demux.h>

#include "decoder.h"
#include "formats/little_endian.h"
#include "signatures.h"

namespace pictures {

namespace {

constexpr int32_t RGB = 3;
constexpr int32_t RGBA = 4;

// libwebp's VP8StatusCode in words, in its order.
constexpr const char* STATUS_WORDS[] = {"no error",        "out of memory",       "invalid parameter",
                                        "bitstream error", "unsupported feature", "suspended",
                                        "user abort",      "not enough data"};
static_assert(std::size(STATUS_WORDS) == size_t(VP8_STATUS_NOT_ENOUGH_DATA) + 1);

struct AnimationCloser {
    void operator()(WebPAnimDecoder* decoder) const noexcept { WebPAnimDecoderDelete(decoder); }
};

struct DemuxCloser {
    void operator()(WebPDemuxer* demuxer) const noexcept { WebPDemuxDelete(demuxer); }
};

// libwebp's status, in its words (left out when memory for them runs out).
int32_t fail_status(PictureError& error, VP8StatusCode status) {
    error.library_code = status;
    try {
        error.library_message = STATUS_WORDS[size_t(status)];
    } catch (const std::exception&) {
    }
    return fail(error, PictureErrorCode::WEBP_DAMAGED);
}

// The WebP that begins at the bytes, whole: the count its RIFF header
// states, at most WEBP_MAX_FILE_SIZE, read into file, which grows as the
// bytes come so that a count larger than the file costs no more than the
// file. The bytes behind it are left for the next picture. 0, or -1.
int32_t read_webp_file(ByteSource& bytes, std::vector<uint8_t>& file, PictureError& error) {
    size_t head = ensure(bytes, WEBP_HEADER_SIZE);
    uint32_t counted = uint32_t(formats::load_le32(next_bytes(bytes) + RIFF_SIGNATURE.size()));
    // A count too small to hold the form is libwebp's to refuse.
    auto total = size_t(std::max(int64_t(WEBP_FORM_AT) + counted, int64_t(head)));
    if (int64_t(total) > WEBP_MAX_FILE_SIZE) {
        error.total = int64_t(total);
        return fail(error, PictureErrorCode::WEBP_FILE_TOO_LARGE);
    }
    for (size_t got = 0; got < total;) {
        size_t size = std::min(total, std::max(2 * got, READ_BUFFER_SIZE));
        if (!fit_size(file, size)) {
            error.total = int64_t(total);
            return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_WEBP);
        }
        got += read_bytes(bytes, file.data() + got, size - got);
        if (got < size) {
            error.done = int64_t(got);
            error.total = int64_t(total);
            return fail_short(bytes, error, PictureErrorCode::WEBP_CUT_SHORT);
        }
    }
    return 0;
}

// A still picture, decoded whole into the scratch, as RGB or, where it has
// alpha, RGBA, which is composited over the background. Given to the sink
// only once decoded: a damaged one gives nothing.
int32_t decode_still_webp(Decoding& decoding, const std::vector<uint8_t>& file,
                          const WebPBitstreamFeatures& features) {
    PictureError& error = decoding.error;
    int32_t channels = features.has_alpha ? RGBA : RGB;
    size_t stride = size_t(features.width) * size_t(channels);
    std::vector<uint8_t>& raw = decoding.scratch.raw;
    if (!fit_size(raw, stride * size_t(features.height))) {
        error.width = features.width;
        error.height = features.height;
        return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail_status(error, VP8_STATUS_INVALID_PARAM);
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = raw.data();
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = stride * size_t(features.height);
    VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return fail_status(error, status);
    if (begin_picture(decoding, features.width, features.height) != 0) return -1;
    float* grey = decoding.scratch.row.data();
    for (int32_t y = 0; y < features.height; ++y) {
        samples_to_grey(raw.data() + size_t(y) * stride, features.width, channels, false, BYTE_MAXVAL,
                        decoding.background, grey);
        decoding.sink.row(decoding.sink.context, grey);
    }
    return 1;
}

}  // namespace

// An animation being read: its file, which libwebp's decoder reads in place
// (so the decoder goes first), the canvas's size, and what the sink keeps of
// the canvas as last given: which sink, over which background, and the rows
// the last frame covers when it is cleared to transparent before the next.
struct WebpReader {
    std::vector<uint8_t> file;
    std::unique_ptr<WebPAnimDecoder, AnimationCloser> decoder;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frames_given = 0;
    KeptScreen kept;
    int32_t disposed_top = 0;
    int32_t disposed_end = 0;
};

void WebpCloser::operator()(WebpReader* webp) const noexcept { delete webp; }

namespace {

// Why the animation's frame failed: libwebp's animation decoder gives no
// reason, its decode of the frame alone does. A frame that decodes alone
// failed for want of memory, the only other way the animation decoder
// fails.
int32_t fail_frame(const WebPIterator& frame, PictureError& error) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail_status(error, VP8_STATUS_INVALID_PARAM);
    config.output.colorspace = MODE_RGBA;
    VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    return fail_status(error, status == VP8_STATUS_OK ? VP8_STATUS_OUT_OF_MEMORY : status);
}

// The canvas to the sink: whole, or where the sink keeps it as given last,
// the rows from top to before end, which the frame covers or the frame
// before cleared.
int32_t canvas_to_sink(WebpReader& webp, const uint8_t* canvas, int32_t top, int32_t end, Decoding& decoding) {
    const PictureSink& sink = decoding.sink;
    if (begin_screen_rows(decoding, webp.kept, webp.width, webp.height, &top, &end) != 0) return -1;
    size_t stride = size_t(webp.width) * RGBA;
    float* grey = decoding.scratch.row.data();
    for (int32_t y = top; y < end; ++y) {
        samples_to_grey(canvas + size_t(y) * stride, webp.width, RGBA, false, BYTE_MAXVAL, decoding.background, grey);
        sink.row(sink.context, grey);
    }
    return 0;
}

// The animation's next frame composed on the canvas and given: 1, the
// reader closed behind the last frame, or -1.
int32_t next_frame(Decoding& decoding, WebpHandle& webp) {
    WebpReader& reader = *webp;
    const WebPDemuxer* demuxer = WebPAnimDecoderGetDemuxer(reader.decoder.get());
    WebPIterator frame;
    // The demuxer counts the frames the decoder gives, from 1.
    if (!WebPDemuxGetFrame(demuxer, reader.frames_given + 1, &frame))
        return fail(decoding.error, PictureErrorCode::WEBP_CHUNKS_DAMAGED);
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    int32_t result = 0;
    if (!WebPAnimDecoderGetNext(reader.decoder.get(), &canvas, &timestamp)) {
        result = fail_frame(frame, decoding.error);
    } else {
        // Only the frame's rows change, and those the frame before cleared.
        int32_t top = frame.y_offset;
        int32_t end = frame.y_offset + frame.height;
        if (reader.disposed_top < reader.disposed_end) {
            top = std::min(top, reader.disposed_top);
            end = std::max(end, reader.disposed_end);
        }
        bool disposed = frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
        reader.disposed_top = disposed ? frame.y_offset : 0;
        reader.disposed_end = disposed ? frame.y_offset + frame.height : 0;
        result = canvas_to_sink(reader, canvas, top, end, decoding) == 0 ? 1 : -1;
    }
    WebPDemuxReleaseIterator(&frame);
    if (result < 0) return -1;
    ++reader.frames_given;
    if (!WebPAnimDecoderHasMoreFrames(reader.decoder.get())) webp.reset();
    return 1;
}

// Opens the animation in file on a canvas of the features' size, held by
// *webp, which takes the file. 0, or -1 with *webp closed.
int32_t open_animation(std::vector<uint8_t>& file, const WebPBitstreamFeatures& features, WebpHandle& webp,
                       PictureError& error) {
    webp.reset(new (std::nothrow) WebpReader);
    if (!webp) {
        error.width = features.width;
        error.height = features.height;
        return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    }
    webp->file = std::move(file);
    webp->width = features.width;
    webp->height = features.height;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{webp->file.data(), webp->file.size()};
    webp->decoder.reset(WebPAnimDecoderNew(&data, &options));
    if (webp->decoder) return 0;
    // The decoder gives no reason: its demuxer alone tells chunks it cannot
    // read from memory that ran out for the canvas.
    bool readable = std::unique_ptr<WebPDemuxer, DemuxCloser>(WebPDemux(&data)) != nullptr;
    webp.reset();
    error.width = features.width;
    error.height = features.height;
    return fail(error, readable ? PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE : PictureErrorCode::WEBP_CHUNKS_DAMAGED);
}

}  // namespace

int32_t decode_webp(Decoding& decoding, WebpHandle& webp) {
    if (webp) return next_frame(decoding, webp);
    PictureError& error = decoding.error;
    std::vector<uint8_t> file;
    if (read_webp_file(decoding.bytes, file, error) != 0) return -1;
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) return fail_status(error, status);
    if (check_whole_size(PictureErrorCode::WEBP_TOO_LARGE, features.width, features.height, error) != 0) return -1;
    if (!features.has_animation) return decode_still_webp(decoding, file, features);
    if (open_animation(file, features, webp, error) != 0) return -1;
    return next_frame(decoding, webp);
}

}  // namespace pictures
