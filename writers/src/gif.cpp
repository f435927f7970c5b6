/*
 * Encodes two-level frames as an endlessly looping black and white GIF through giflib, whose
 * output is appended to the caller's vector. gif_begin opens the encoder and writes the screen
 * header, gif_add_frame is then called once a frame in showing order, and gif_end closes the file.
 * GifStream carries the encoder, the frame rate, the frame count that the delays are worked out
 * from, and one row of colour indices reused between calls. The vector must outlive the encoder,
 * which keeps a pointer to it.
 */
#include <cmath>
#include <new>

#include <gif_lib.h>

#include "formats/frame_file.h"
#include "writers/writers.h"

namespace writers {

namespace {

using formats::FRAME_HEIGHT;
using formats::FRAME_WIDTH;

constexpr uint8_t GIF_BLACK_INDEX = 0;
constexpr uint8_t GIF_WHITE_INDEX = 1;

// Row y of the frame as colour indices.
void colour_row(const TwoLevelFrame& frame, int32_t y, uint8_t* row) {
    for (int32_t x = 0; x < FRAME_WIDTH; ++x)
        row[x] = formats::two_level_pixel(frame, x, y) ? GIF_WHITE_INDEX : GIF_BLACK_INDEX;
}

int write_gif_bytes(GifFileType* gif, const GifByteType* bytes, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    // giflib is C, so an exception must not pass through its frames.
    try {
        out->insert(out->end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return 0;  // giflib takes a short write for a failed one
    }
    return size;
}

// The NETSCAPE2.0 application extension: loop for ever (count 0).
bool put_gif_loop(GifFileType* gif) {
    static constexpr char APPLICATION[] = "NETSCAPE2.0";
    static constexpr GifByteType LOOP_FOR_EVER[3] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(gif, sizeof APPLICATION - 1, APPLICATION) != GIF_ERROR &&
           EGifPutExtensionBlock(gif, sizeof LOOP_FOR_EVER, LOOP_FOR_EVER) != GIF_ERROR &&
           EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// The delay of frame index in centiseconds: frame i ends at
// round(100 · (i + 1) / fps).
int32_t frame_delay(int32_t index, double fps) {
    // Differences of rounded end times keep rounding errors from adding up: at 30 fps the ends 3,
    // 7, 10 give delays 3, 4, 3.
    return int32_t(std::lround(100.0 * (index + 1) / fps) - std::lround(100.0 * index / fps));
}

}  // namespace

// Closing writes the GIF trailer, so even an abandoned stream still needs its vector here.
void GifCloser::operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
}

WriteError gif_begin(GifStream* stream, std::vector<uint8_t>* out, double fps) {
    // Closes a stream left open before, while its own vector takes the last bytes.
    stream->gif.reset();
    int error = 0;
    stream->gif.reset(EGifOpen(out, write_gif_bytes, &error));
    if (!stream->gif) return WriteError::OUT_OF_MEMORY;
    stream->fps = fps;
    stream->frames = 0;
    stream->row.resize(FRAME_WIDTH);
    GifFileType* gif = stream->gif.get();
    EGifSetGifVersion(gif, true);
    GifColorType colours[2];
    colours[GIF_BLACK_INDEX] = GifColorType{0, 0, 0};
    colours[GIF_WHITE_INDEX] = GifColorType{255, 255, 255};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    bool ok = map && EGifPutScreenDesc(gif, FRAME_WIDTH, FRAME_HEIGHT, 1, GIF_WHITE_INDEX, map) != GIF_ERROR &&
              put_gif_loop(gif);
    // giflib has copied the map into the encoder by now; a null map is accepted.
    GifFreeMapObject(map);
    return ok ? WriteError::NONE : WriteError::OUT_OF_MEMORY;
}

WriteError gif_add_frame(GifStream* stream, const TwoLevelFrame& frame) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = frame_delay(stream->frames, stream->fps);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    GifFileType* gif = stream->gif.get();
    // The graphics control extension applies to the image that follows, so it goes first. The null
    // map selects the global two colours.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, false, nullptr) == GIF_ERROR)
        return WriteError::OUT_OF_MEMORY;
    for (int32_t y = 0; y < FRAME_HEIGHT; ++y) {
        // A page's rows come in pairs: the second is the first again.
        if (!frame.page || y % 2 == 0) colour_row(frame, y, stream->row.data());
        if (EGifPutLine(gif, stream->row.data(), FRAME_WIDTH) == GIF_ERROR) return WriteError::OUT_OF_MEMORY;
    }
    ++stream->frames;
    return WriteError::NONE;
}

WriteError gif_end(GifStream* stream) {
    int error = 0;
    // release() gives up ownership first, so GifCloser cannot close the encoder a second time.
    int result = EGifCloseFile(stream->gif.release(), &error);
    stream->row.clear();
    return result == GIF_ERROR ? WriteError::OUT_OF_MEMORY : WriteError::NONE;
}

}  // namespace writers
