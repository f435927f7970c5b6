/*
 * Encodes grey pictures as PNG and two-level frames as PBM images or an animated GIF, all appended
 * to a ByteBuffer that grows by realloc. Encoders make room through reserve_bytes, write past the
 * current size and then advance it; PBM and PNG output is reserved in full beforehand, while
 * giflib's arrives piecemeal through append_bytes. The functions that can fail return 0 on success
 * and -1 on failure. A GIF takes gif_begin, gif_add_frame for each frame and gif_end, with
 * GifStream holding the encoder and row buffer between calls.
 */
#include "writers/writers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <png.h>

#include "formats/frame_file.h"
#include "formats/page_file.h"


namespace writers {

namespace {

constexpr size_t MIN_BUFFER_CAPACITY = 1 << 16;
constexpr uint8_t GIF_BLACK_INDEX = 0;
constexpr uint8_t GIF_WHITE_INDEX = 1;
// Indices up to 15 still fit in 4 bits; one level more would need 8 and save nothing over plain
// grey.
constexpr int32_t PNG_MAX_PALETTE_LEVELS = 16;
static_assert(PNG_MAX_HEIGHT == PNG_USER_HEIGHT_MAX, "the row limit of the libpng flipbook is built with");

using formats::FRAME_HEIGHT;
using formats::FRAME_WIDTH;
using formats::PAGE_ROW_BYTES;

constexpr size_t PBM_ROW_BYTES = FRAME_WIDTH / 8;
static_assert(GIF_WHITE_INDEX == 1 && GIF_BLACK_INDEX == 0, "white_row's bytes are the GIF's colour indices");

// Row y of a two-level frame, one byte a pixel: 1 white, 0 black.
void white_row(const TwoLevelFrame& frame, int32_t y, uint8_t* row) {
    // A non-null page decides the form. Its pixels are 2 × 2 blocks in the frame, so page pixel
    // (x, y / 2) fills columns 2x and 2x + 1.
    if (frame.page) {
        for (int32_t x = 0; x < FRAME_WIDTH / 2; ++x) {
            auto white = uint8_t(formats::page_pixel(frame.page, x, y / 2));
            row[2 * x] = white;
            row[2 * x + 1] = white;
        }
        return;
    }
    const uint8_t* pixels = frame.frame + size_t(y) * FRAME_WIDTH;
    // Any index other than LOW_COLOUR counts as white; the comparison yields exactly 0 or 1.
    for (int32_t x = 0; x < FRAME_WIDTH; ++x) row[x] = pixels[x] != formats::LOW_COLOUR;
}

// The PBM bytes of a page byte's 8 pixels, each a 2-pixel-wide block: every
// bit doubled and inverted, set page bits (white) being PBM's 0.
struct PbmSpread {
    // For each page byte, the left four pixels come first, then the right four.
    uint8_t bytes[256][2];
};

// Bit n of the value governs bits 2n and 2n + 1 of the result. For 0x80 only the leftmost pixel is
// white, so doubled is 0x3FFF and the bytes are 0x3F, 0xFF.
constexpr PbmSpread make_pbm_spread() {
    PbmSpread spread{};
    for (int32_t value = 0; value < 256; ++value) {
        uint32_t doubled = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            if ((value >> bit & 1) == 0) doubled |= 3u << (2 * bit);
        spread.bytes[value][0] = uint8_t(doubled >> 8);
        spread.bytes[value][1] = uint8_t(doubled);
    }
    return spread;
}

constexpr PbmSpread PBM_SPREAD = make_pbm_spread();

// Row y of the frame as PBM bits.
void pbm_row(const TwoLevelFrame& frame, int32_t y, uint8_t* out) {
    if (frame.page) {
        // Halving y makes frame rows 0 and 1 both read page row 0, rows 2 and 3 page row 1, and so
        // on.
        const uint8_t* bits = frame.page + size_t(y / 2) * PAGE_ROW_BYTES;
        for (int32_t k = 0; k < PAGE_ROW_BYTES; ++k) {
            out[2 * k] = PBM_SPREAD.bytes[bits[k]][0];
            out[2 * k + 1] = PBM_SPREAD.bytes[bits[k]][1];
        }
        return;
    }
    // In this form neighbouring pixels may differ, so each is tested by itself.
    const uint8_t* pixels = frame.frame + size_t(y) * FRAME_WIDTH;
    for (size_t k = 0; k < PBM_ROW_BYTES; ++k) {
        // The first pixel is shifted up to the highest bit, which PBM shows leftmost: if only that
        // one is LOW_COLOUR, the byte is 0x80.
        uint8_t packed = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            packed = uint8_t(packed << 1 | (pixels[8 * k + size_t(bit)] == formats::LOW_COLOUR ? 1 : 0));
        out[k] = packed;
    }
}

// Ensures extra free bytes after size without changing size. Growth may move the block, so
// pointers into data taken before the call must not be used after it.
int32_t reserve_bytes(ByteBuffer* buffer, size_t extra) {
    // Subtracting cannot wrap while size is at most capacity, whereas size + extra could.
    if (buffer->capacity - buffer->size >= extra) return 0;
    // Doubling keeps repeated small appends cheap. With 60000 of 65536 bytes used, asking for
    // 10000 more gives a capacity of 131072.
    size_t capacity = buffer->capacity < MIN_BUFFER_CAPACITY ? MIN_BUFFER_CAPACITY : buffer->capacity;
    while (capacity - buffer->size < extra) capacity *= 2;
    auto* data = static_cast<uint8_t*>(std::realloc(buffer->data, capacity));
    // A failed realloc leaves the old block alive, and buffer still owns it with its contents.
    if (!data) return -1;
    buffer->data = data;
    buffer->capacity = capacity;
    return 0;
}

// ---------------------------------------------------------------- PNG

// The distinct grey levels of the pixels, in the order met, into levels;
// counting stops at one more than PNG_MAX_PALETTE_LEVELS.
int32_t count_grey_levels(const uint8_t* grey, size_t pixels, uint8_t* levels) {
    bool seen[256] = {};
    int32_t count = 0;
    for (size_t i = 0; i < pixels; ++i) {
        if (seen[grey[i]]) continue;
        // Returning 17 tells encode_png that a palette will not do; the extra level is not stored,
        // since levels holds 16.
        if (count == PNG_MAX_PALETTE_LEVELS) return count + 1;
        seen[grey[i]] = true;
        levels[count++] = grey[i];
    }
    return count;
}

int32_t write_png(png_image* image, const uint8_t* pixels, const uint8_t* colormap, ByteBuffer* out) {
    // An upper bound on the encoded size, so that one encoding pass is enough. The call below
    // takes size as the room available and sets it to the bytes written.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(*image);
    if (reserve_bytes(out, size) != 0) return -1;
    if (!png_image_write_to_memory(image, out->data + out->size, &size, 0, pixels, png_int_32(image->width),
                                   colormap))
        return -1;
    // Advanced only on success, so after a failure the buffer's contents end where they did
    // before.
    out->size += size;
    return 0;
}

// ---------------------------------------------------------------- GIF

int write_gif_bytes(GifFileType* gif, const GifByteType* bytes, int size) {
    auto* out = static_cast<ByteBuffer*>(gif->UserData);
    // Returning 0 in place of size makes giflib report the write as failed.
    return append_bytes(out, bytes, size_t(size)) == 0 ? size : 0;
}

// The NETSCAPE2.0 application extension: loop for ever (count 0).
int32_t put_gif_loop(GifFileType* gif) {
    static constexpr char APPLICATION[] = "NETSCAPE2.0";
    // Sub-block number 1, then the 16-bit loop count, low byte first.
    static constexpr GifByteType LOOP_FOR_EVER[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof APPLICATION - 1, APPLICATION) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof LOOP_FOR_EVER, LOOP_FOR_EVER) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
        return -1;
    return 0;
}

}  // namespace

// bytes must not point into the same buffer, because growing it may free the block they lie in.
int32_t append_bytes(ByteBuffer* buffer, const void* bytes, size_t size) {
    if (reserve_bytes(buffer, size) != 0) return -1;
    std::memcpy(buffer->data + buffer->size, bytes, size);
    buffer->size += size;
    return 0;
}

void free_buffer(ByteBuffer* buffer) {
    // Resetting the struct afterwards leaves no pointer to the freed block behind.
    std::free(buffer->data);
    *buffer = ByteBuffer{};
}

int32_t encode_png(const uint8_t* grey, int32_t width, int32_t height, ByteBuffer* out) {
    size_t pixels = size_t(width) * size_t(height);
    uint8_t levels[PNG_MAX_PALETTE_LEVELS];
    int32_t level_count = count_grey_levels(grey, pixels, levels);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    // Too many levels for a palette: the pixels go out as they are, and levels is not used.
    if (level_count > PNG_MAX_PALETTE_LEVELS) {
        image.format = PNG_FORMAT_GRAY;
        return write_png(&image, grey, nullptr, out);
    }
    // A picture of a few grey levels, such as a frame or a contact sheet,
    // packs into a palette PNG of 1, 2 or 4 bits per pixel, which libpng
    // chooses by the palette's size: a fraction of 8-bit grey.
    auto* indices = static_cast<uint8_t*>(std::malloc(pixels));
    if (!indices) return -1;
    // Only entries for levels in the picture are set. That suffices, since the full count met
    // every pixel looked up below.
    uint8_t index_of[256];
    for (int32_t i = 0; i < level_count; ++i) index_of[levels[i]] = uint8_t(i);
    for (size_t i = 0; i < pixels; ++i) indices[i] = index_of[grey[i]];
    image.format = PNG_FORMAT_FLAG_COLORMAP;  // a palette of grey levels, one byte each
    image.colormap_entries = png_uint_32(level_count);
    // The result is kept so that indices is freed on success and failure alike.
    int32_t result = write_png(&image, indices, levels, out);
    std::free(indices);
    return result;
}

int32_t append_pbm(const TwoLevelFrame& frame, ByteBuffer* out) {
    char header[64];
    int header_size = std::snprintf(header, sizeof header, "P4\n%d %d\n", FRAME_WIDTH, FRAME_HEIGHT);
    // Header and pixels are reserved together: the append below then needs no growth, and the rows
    // can be written straight into the buffer. For 320 × 240 that is 11 + 40 · 240 = 9611 bytes.
    if (reserve_bytes(out, size_t(header_size) + PBM_ROW_BYTES * FRAME_HEIGHT) != 0) return -1;
    append_bytes(out, header, size_t(header_size));
    for (int32_t y = 0; y < FRAME_HEIGHT; ++y) {
        pbm_row(frame, y, out->data + out->size);
        out->size += PBM_ROW_BYTES;
    }
    return 0;
}

int32_t gif_frame_delay(int32_t index, double fps) {
    // Rounding the end times instead of each delay keeps the animation from drifting: at 45 fps
    // the ends 2, 4, 7 give delays 2, 2, 3.
    return int32_t(std::lround(100.0 * (index + 1) / fps) - std::lround(100.0 * index / fps));
}

// out must stay alive and in place until gif_end, as giflib holds its address. On failure *stream
// is left in its initial state and owns nothing, though out may already have received some bytes.
int32_t gif_begin(GifStream* stream, ByteBuffer* out, double fps) {
    constexpr int32_t width = FRAME_WIDTH;
    constexpr int32_t height = FRAME_HEIGHT;
    *stream = GifStream{};
    int error = 0;
    GifFileType* gif = EGifOpen(out, write_gif_bytes, &error);
    if (!gif) return -1;
    // Selects GIF89a, the version that defines the extensions used for looping and delays.
    EGifSetGifVersion(gif, true);
    GifColorType colours[2];
    colours[GIF_BLACK_INDEX] = GifColorType{0, 0, 0};
    colours[GIF_WHITE_INDEX] = GifColorType{255, 255, 255};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    auto* row = static_cast<uint8_t*>(std::malloc(size_t(width)));
    // The checks run in order, so giflib is not called with a null map.
    bool ok = map && row && EGifPutScreenDesc(gif, width, height, 1, GIF_WHITE_INDEX, map) != GIF_ERROR &&
              put_gif_loop(gif) == 0;
    // The encoder has its own copy of the map; null is accepted.
    GifFreeMapObject(map);
    if (!ok) {
        std::free(row);
        EGifCloseFile(gif, &error);
        return -1;
    }
    *stream = GifStream{gif, width, height, fps, 0, row};
    return 0;
}

int32_t gif_add_frame(GifStream* stream, const TwoLevelFrame& frame) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    // frames is still this frame's index here; it is advanced only after all rows are written.
    control.DelayTime = gif_frame_delay(stream->frames, stream->fps);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    // The control extension must come before the image it times. No local map is given, so the
    // frame uses the two global colours.
    if (EGifPutExtension(stream->gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR ||
        EGifPutImageDesc(stream->gif, 0, 0, stream->width, stream->height, false, nullptr) == GIF_ERROR)
        return -1;
    for (int32_t y = 0; y < stream->height; ++y) {
        // A page's rows come in pairs: the second is the first again.
        if (!frame.page || y % 2 == 0) white_row(frame, y, stream->row);
        if (EGifPutLine(stream->gif, stream->row, stream->width) == GIF_ERROR) return -1;
    }
    ++stream->frames;
    return 0;
}

int32_t gif_end(GifStream* stream) {
    int error = 0;
    // Closing writes the GIF trailer through write_gif_bytes, so it can fail as any write can; the
    // row buffer is freed and the stream reset either way.
    int result = EGifCloseFile(stream->gif, &error);
    std::free(stream->row);
    *stream = GifStream{};
    return result == GIF_ERROR ? -1 : 0;
}

}  // namespace writers
