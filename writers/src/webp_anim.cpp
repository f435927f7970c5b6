// The animated WebP through libwebp's animation encoder, lossless and exact:
// no frame lossy (allow_mixed off), no key frames forced (kmax 0), so that
// every frame is the rectangle it changes, as the encoder finds it smallest
// (blended or not, the one before disposed or not) when it tries every way
// (minimize_size: 9% smaller on the sample, 32% on noise, 7% on 5100 pages,
// at 1.7 times the time). The encoder folds a frame that changes nothing
// into the one before, lengthening it; the file it assembles is taken apart
// at the end to give each such frame back, so that every frame added is a
// frame of the file.
#include <cmath>

#include <webp/encode.h>
#include <webp/mux.h>

#include "writers/writers.h"

namespace writers {

namespace {

// libwebp's lossless effort, 0 (fastest) to 9 (smallest).
constexpr int LOSSLESS_LEVEL = 6;
constexpr uint32_t WEBP_BLACK = 0xFF000000;  // ARGB, opaque
constexpr uint32_t WEBP_WHITE = 0xFFFFFFFF;
constexpr uint8_t SET = 1;
constexpr uint8_t UNSET = 0;

struct EncoderCloser {
    void operator()(WebPAnimEncoder* encoder) const noexcept { WebPAnimEncoderDelete(encoder); }
};

struct MuxCloser {
    void operator()(WebPMux* mux) const noexcept { WebPMuxDelete(mux); }
};
using MuxHandle = std::unique_ptr<WebPMux, MuxCloser>;

// Bytes libwebp allocated, freed by it.
struct WebpBytes {
    WebPData data{};
    WebpBytes() { WebPDataInit(&data); }
    WebpBytes(const WebpBytes&) = delete;
    WebpBytes& operator=(const WebpBytes&) = delete;
    ~WebpBytes() { WebPDataClear(&data); }
};

}  // namespace

struct WebpAnimation {
    std::vector<uint8_t>* out;
    double fps;
    int32_t scale;
    int32_t width;
    int32_t height;
    int32_t frames = 0;  // added so far
    WebPConfig config;
    WebPPicture picture;  // the frame being added, its ARGB pixels
    std::vector<uint8_t> row;
    std::unique_ptr<WebPAnimEncoder, EncoderCloser> encoder;
};

void WebpAnimationDeleter::operator()(WebpAnimation* animation) const {
    WebPPictureFree(&animation->picture);
    delete animation;
}

namespace {

// When frame index begins, in milliseconds.
int frame_start(const WebpAnimation& animation, int32_t index) {
    return int(std::lround(1000.0 * index / animation.fps));
}

// One fully transparent pixel, blended: a frame that changes nothing, as the
// encoder itself writes one.
bool encode_clear_pixel(const WebPConfig& config, WebPMemoryWriter* writer) {
    WebPPicture pixel;
    if (!WebPPictureInit(&pixel)) return false;
    pixel.use_argb = 1;
    pixel.width = 1;
    pixel.height = 1;
    bool encoded = WebPPictureAlloc(&pixel);
    if (encoded) {
        pixel.argb[0] = 0;
        pixel.writer = WebPMemoryWrite;
        pixel.custom_ptr = writer;
        encoded = WebPEncode(&config, &pixel);
    }
    WebPPictureFree(&pixel);
    return encoded;
}

// The assembled file as a frame for every frame added: each of the file's
// frames begins where one of them does, and each added frame the encoder
// folded into the one before gets the transparent pixel back, with its own
// duration. A frame the next disposes of before it is drawn is disposed of
// after the last frame folded into it, as a copy of it drawn again, which
// changes nothing.
bool unfold(const WebpAnimation& animation, const WebPMux* from, int chunks, WebpBytes* file) {
    MuxHandle to(WebPMuxNew());
    WebPMuxAnimParams params;
    if (!to || WebPMuxGetAnimationParams(from, &params) != WEBP_MUX_OK ||
        WebPMuxSetAnimationParams(to.get(), &params) != WEBP_MUX_OK ||
        WebPMuxSetCanvasSize(to.get(), animation.width, animation.height) != WEBP_MUX_OK)
        return false;
    WebPMemoryWriter pixel;
    WebPMemoryWriterInit(&pixel);
    bool ok = encode_clear_pixel(animation.config, &pixel);
    int32_t added = 0;  // the frames added that the file's frames so far stand for
    int begins = 0;     // when the file's next frame does
    for (int chunk = 1; ok && chunk <= chunks; ++chunk) {
        WebPMuxFrameInfo frame;
        ok = WebPMuxGetFrame(from, uint32_t(chunk), &frame) == WEBP_MUX_OK;
        if (!ok) break;
        // The frame stands for the added frames from its own to before the
        // file's next.
        int32_t first = added;
        begins += frame.duration;
        while (added < animation.frames && frame_start(animation, added) < begins) ++added;
        WebPMuxAnimDispose dispose = frame.dispose_method;
        for (int32_t index = first; ok && index < added; ++index) {
            bool last = index + 1 == added;
            WebPMuxFrameInfo put = frame;
            if (index > first && !(last && dispose == WEBP_MUX_DISPOSE_BACKGROUND)) {
                put.bitstream = WebPData{pixel.mem, pixel.size};
                put.x_offset = 0;
                put.y_offset = 0;
                put.blend_method = WEBP_MUX_BLEND;
            }
            put.dispose_method = last ? dispose : WEBP_MUX_DISPOSE_NONE;
            put.duration = frame_start(animation, index + 1) - frame_start(animation, index);
            ok = WebPMuxPushFrame(to.get(), &put, 1) == WEBP_MUX_OK;
        }
        WebPDataClear(&frame.bitstream);
    }
    WebPMemoryWriterClear(&pixel);
    return ok && added == animation.frames && WebPMuxAssemble(to.get(), &file->data) == WEBP_MUX_OK;
}

// Appends the file to out: as assembled when it has a frame for every frame
// added, or is a still picture (the encoder's way with a single frame, when
// that is smaller), else unfolded.
bool put_unfolded(const WebpAnimation& animation, const WebPData& assembled) {
    MuxHandle from(WebPMuxCreate(&assembled, 0));
    int chunks = 0;
    if (!from || WebPMuxNumChunks(from.get(), WEBP_CHUNK_ANMF, &chunks) != WEBP_MUX_OK) return false;
    WebpBytes unfolded;
    const WebPData* file = &assembled;
    if (chunks != 0 && chunks != animation.frames) {
        if (!unfold(animation, from.get(), chunks, &unfolded)) return false;
        file = &unfolded.data;
    }
    animation.out->insert(animation.out->end(), file->bytes, file->bytes + file->size);
    return true;
}

}  // namespace

WriteError webp_begin(WebpAnimationHandle* animation, double fps, int32_t loop_count, int32_t scale,
                      std::vector<uint8_t>* out) {
    animation->reset();
    WebpAnimationHandle started(new WebpAnimation{});
    WebpAnimation& a = *started;
    a.out = out;
    a.fps = fps;
    a.scale = scale;
    a.width = scaled_width(scale);
    a.height = scaled_height(scale);
    a.row.resize(size_t(a.width));
    if (!WebPPictureInit(&a.picture) || !WebPConfigInit(&a.config) ||
        !WebPConfigLosslessPreset(&a.config, LOSSLESS_LEVEL))
        return WriteError::OUT_OF_MEMORY;
    a.config.exact = 1;
    a.picture.use_argb = 1;
    a.picture.width = a.width;
    a.picture.height = a.height;
    if (!WebPPictureAlloc(&a.picture)) return WriteError::OUT_OF_MEMORY;
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return WriteError::OUT_OF_MEMORY;
    options.anim_params.loop_count = loop_count == GIF_PLAY_ONCE ? 1 : loop_count;
    options.minimize_size = 1;
    options.kmin = 0;
    options.kmax = 0;
    options.allow_mixed = 0;
    a.encoder.reset(WebPAnimEncoderNew(a.width, a.height, &options));
    if (!a.encoder) return WriteError::OUT_OF_MEMORY;
    *animation = std::move(started);
    return WriteError::NONE;
}

WriteError webp_add_frame(WebpAnimation* animation, const TwoLevelFrame& frame) {
    WebPPicture& picture = animation->picture;
    for (int32_t y = 0; y < animation->height; ++y) {
        scaled_row(frame, animation->scale, y, SET, UNSET, animation->row.data());
        uint32_t* argb = picture.argb + size_t(y) * size_t(picture.argb_stride);
        for (int32_t x = 0; x < animation->width; ++x) argb[x] = animation->row[size_t(x)] == SET ? WEBP_WHITE : WEBP_BLACK;
    }
    if (!WebPAnimEncoderAdd(animation->encoder.get(), &picture, frame_start(*animation, animation->frames),
                            &animation->config))
        return WriteError::OUT_OF_MEMORY;
    ++animation->frames;
    return WriteError::NONE;
}

WriteError webp_end(WebpAnimationHandle* animation) {
    WebpAnimationHandle ending = std::move(*animation);
    WebpAnimation& a = *ending;
    WebpBytes assembled;
    bool put = WebPAnimEncoderAdd(a.encoder.get(), nullptr, frame_start(a, a.frames), nullptr) &&
               WebPAnimEncoderAssemble(a.encoder.get(), &assembled.data) && put_unfolded(a, assembled.data);
    return put ? WriteError::NONE : WriteError::OUT_OF_MEMORY;
}

}  // namespace writers
