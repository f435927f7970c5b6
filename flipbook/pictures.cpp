/*
 * Decodes PNG, GIF and netpbm streams into grey levels, floats from 0 for black to 255 for white,
 * one picture per call. A caller runs open_source, then next_picture until it returns 0 (the end)
 * or -1 (a failure, with its reason), then close_source. The kind is told from the first bytes,
 * which stay in the PictureSource and are handed out again by read_bytes and read_byte, so the
 * decoders see the stream from its start and standard input needs no seeking. The Picture's buffer
 * is kept between calls and grows when a larger picture comes.
 */
#include "pictures.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <png.h>

#include "image_codecs.h"

namespace flipbook {

namespace {

constexpr size_t READ_CHUNK = 1 << 16;
constexpr int32_t NETPBM_MAX_NUMBER = 1 << 24;  // far above any side or maxval, far below overflow
constexpr int32_t NETPBM_MAX_MAXVAL = 65535;
constexpr int32_t BYTE_MAXVAL = 255;
constexpr int32_t RGBA = 4;
constexpr uint8_t OPAQUE = 255;

// GIF's interlaced rows: four passes, each from its first row in its step.
constexpr int32_t INTERLACE_PASSES = 4;
// For a frame of 10 rows the passes bring rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and
// 9, so each row comes exactly once.
constexpr int32_t INTERLACE_FIRST[INTERLACE_PASSES] = {0, 4, 2, 1};
constexpr int32_t INTERLACE_STEP[INTERLACE_PASSES] = {8, 8, 4, 2};

// Returns -1 so that a caller can report and leave in one statement. The reason buffer must hold
// PICTURE_REASON_SIZE bytes; a longer message is cut to fit.
[[gnu::format(printf, 2, 3)]] int32_t fail(char* reason, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, PICTURE_REASON_SIZE, format, args);
    va_end(args);
    return -1;
}

// ---------------------------------------------------------------- reading bytes

// The byte given back first, then the bytes that told the kind, then the file.
size_t read_bytes(PictureSource* source, uint8_t* out, size_t size) {
    // A count below size means the end of the stream or a failed read, and read_error tells the
    // two apart. The three stores are drained in this order because that is the order of their
    // bytes in the stream.
    size_t got = 0;
    if (size > 0 && source->pushed_back >= 0) {
        out[got++] = uint8_t(source->pushed_back);
        source->pushed_back = -1;
    }
    while (got < size && source->head_used < source->head_size) out[got++] = source->head[source->head_used++];
    if (got < size) {
        size_t wanted = size - got;
        size_t read = std::fread(out + got, 1, wanted, source->file);
        // errno is saved at once, before another library call can change it, and is turned into
        // text later by whoever reports the failure.
        if (read < wanted && std::ferror(source->file)) source->read_error = errno;
        got += read;
    }
    return got;
}

// The next byte, or -1 at the end (or a failed read: see read_error).
int32_t read_byte(PictureSource* source) {
    // With a byte still in memory, read_bytes can serve the request without touching the file;
    // past that point getc avoids the longer path for each byte.
    if (source->pushed_back >= 0 || source->head_used < source->head_size) {
        uint8_t byte = 0;
        read_bytes(source, &byte, 1);
        return byte;
    }
    int c = std::getc(source->file);
    if (c != EOF) return c;
    if (std::ferror(source->file)) source->read_error = errno;
    return -1;
}

// A source that ended early: why, when a read failed, else what was missing.
[[gnu::format(printf, 3, 4)]] int32_t fail_short(const PictureSource* source, char* reason, const char* format,
                                                 ...) {
    // A failed read looks like an early end to a decoder, so the system's reason takes precedence
    // over the format's complaint, which would only be a consequence of it.
    if (source->read_error != 0) return fail(reason, "%s", std::strerror(source->read_error));
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, PICTURE_REASON_SIZE, format, args);
    va_end(args);
    return -1;
}

// ---------------------------------------------------------------- grey levels

int32_t reserve_picture(Picture* picture, int32_t width, int32_t height, char* reason) {
    size_t levels = size_t(width) * size_t(height);
    // The buffer never shrinks, and its old levels mean nothing to the new picture. Callers check
    // the size first, so the product here is bounded by PICTURE_MAX_PIXELS.
    if (levels > picture->capacity) {
        // The result goes to a local first: when realloc fails the old block is still owned by
        // picture, and free_picture can release it.
        auto* grey = static_cast<float*>(std::realloc(picture->grey, levels * sizeof(float)));
        if (!grey) return fail(reason, "out of memory for a picture of %d x %d", width, height);
        picture->grey = grey;
        picture->capacity = levels;
    }
    picture->width = width;
    picture->height = height;
    return 0;
}

// Takes 64-bit sides so that the product cannot wrap before it is compared: two netpbm sides of
// 2^24 give 2^48. It has to pass before memory is reserved for the pixels.
int32_t check_picture_size(int64_t width, int64_t height, char* reason) {
    if (width < 1 || height < 1)
        return fail(reason, "picture is %lld x %lld, without pixels", static_cast<long long>(width),
                    static_cast<long long>(height));
    if (width * height <= PICTURE_MAX_PIXELS) return 0;
    return fail(reason, "picture is %lld x %lld, more than the %lld pixels flipbook reads",
                static_cast<long long>(width), static_cast<long long>(height),
                static_cast<long long>(PICTURE_MAX_PIXELS));
}

// A sample of 0 to maxval as a level of 0 to 255; exact where the level is
// whole, such as every sample of maxval 255 and 257 · k of maxval 65535.
float grey_level(uint32_t sample, uint32_t maxval) { return float(double(sample) * 255 / maxval); }

// Luminance as a level: BT.709's weights in whole numbers, so that a grey
// colour keeps its level exactly.
float luminance(uint32_t red, uint32_t green, uint32_t blue, uint32_t maxval) {
    // The sum is formed in double, where whole weights times whole samples stay exact, and the one
    // division comes last. With weights that add up to LUMA_SCALE, a grey g of maxval 255 comes
    // back as g.
    double weighted = double(LUMA_RED) * red + double(LUMA_GREEN) * green + double(LUMA_BLUE) * blue;
    return float(weighted * 255 / (double(LUMA_SCALE) * maxval));
}

// Blends in proportion to alpha, which is not premultiplied into level. Level 100 with alpha 51
// over background 255 gives (100 * 51 + 255 * 204) / 255 = 224; alpha 0 gives the background
// itself.
float over_background(float level, uint32_t alpha, uint8_t background) {
    if (alpha == OPAQUE) return level;
    return (level * float(alpha) + float(background) * float(OPAQUE - alpha)) / float(OPAQUE);
}

// ---------------------------------------------------------------- PNG

int32_t read_png(PictureSource* source, uint8_t background, Picture* picture, char* reason) {
    // A PNG source yields one picture, so it is marked as ended before any work: the following
    // next_picture returns 0 whether this call succeeds or fails. The whole stream is gathered
    // first because the libpng call used here reads from memory.
    source->ended = true;
    ByteBuffer bytes{};
    uint8_t chunk[READ_CHUNK];
    size_t got = 0;
    // Turns false when append_bytes fails, which ends the loop and later selects ENOMEM as the
    // reason. While it stays true, the loop ends when read_bytes has nothing more, and read_error
    // decides whether that was a failure.
    bool grown = true;
    while (grown && (got = read_bytes(source, chunk, sizeof chunk)) > 0) grown = append_bytes(&bytes, chunk, got) == 0;
    if (!grown || source->read_error != 0) {
        free_buffer(&bytes);
        return fail(reason, "%s", std::strerror(grown ? source->read_error : ENOMEM));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Stays -1 until the last pixel is converted, so the failure branches need no return of their
    // own and all of them reach the common release at the bottom.
    int32_t result = -1;
    uint8_t* rgba = nullptr;
    if (!png_image_begin_read_from_memory(&image, bytes.data, bytes.size)) {
        fail(reason, "PNG: %s", image.message);
    } else if (check_picture_size(image.width, image.height, reason) == 0 &&
               reserve_picture(picture, int32_t(image.width), int32_t(image.height), reason) == 0) {
        // 8-bit RGBA, not premultiplied, whatever the PNG's colour type.
        image.format = PNG_FORMAT_RGBA;
        // PNG_IMAGE_SIZE depends on image.format, so the format has to be set before it: four
        // bytes a pixel here. The row stride of 0 passed below asks for rows without gaps, which
        // the index i * RGBA relies on.
        rgba = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
        if (!rgba) {
            fail(reason, "out of memory for a picture of %u x %u", image.width, image.height);
        } else if (!png_image_finish_read(&image, nullptr, rgba, 0, nullptr)) {
            fail(reason, "PNG: %s", image.message);
        } else {
            size_t pixels = size_t(picture->width) * size_t(picture->height);
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* p = rgba + i * RGBA;
                picture->grey[i] = over_background(luminance(p[0], p[1], p[2], BYTE_MAXVAL), p[3], background);
            }
            result = 1;
        }
    }
    png_image_free(&image);
    std::free(rgba);
    free_buffer(&bytes);
    return result;
}

// ---------------------------------------------------------------- GIF

int read_gif_bytes(GifFileType* gif, GifByteType* out, int size) {
    // giflib's read callback. UserData is the PictureSource passed to DGifOpen, and a short count
    // makes giflib fail, after which fail_short can still find the cause in read_error.
    return int(read_bytes(static_cast<PictureSource*>(gif->UserData), out, size_t(size)));
}

// Needs an open source->gif, since the error code is read from it. GifErrorString returns null for
// a code it does not know, hence the fallback text.
int32_t fail_gif(const PictureSource* source, char* reason) {
    const char* message = GifErrorString(source->gif->Error);
    return fail_short(source, reason, "GIF: %s", message ? message : "cannot be decoded");
}

size_t screen_bytes(const GifFileType* gif) { return size_t(gif->SWidth) * size_t(gif->SHeight) * RGBA; }

int32_t open_gif(PictureSource* source, char* reason) {
    int error = 0;
    // giflib parses the signature itself and gets it through read_bytes, from the bytes
    // open_source has already taken. Until there is a handle, the error code arrives in the local
    // variable.
    source->gif = DGifOpen(source, read_gif_bytes, &error);
    if (!source->gif) {
        const char* message = GifErrorString(error);
        return fail_short(source, reason, "GIF: %s", message ? message : "cannot be opened");
    }
    GifFileType* gif = source->gif;
    // Returning with the GIF half opened is fine here and below: open_source calls close_source on
    // a failure, and that releases the handle and whichever buffers exist.
    if (check_picture_size(gif->SWidth, gif->SHeight, reason) != 0) return -1;
    // calloc: the screen starts transparent, showing the background, as in a
    // browser (which ignores the GIF's own background colour).
    source->screen = static_cast<uint8_t*>(std::calloc(screen_bytes(gif), 1));
    // Left uninitialised, because draw_gif_frame fills it before dispose_gif_frame copies it back,
    // both under the same disposal mode.
    source->saved = static_cast<uint8_t*>(std::malloc(screen_bytes(gif)));
    if (!source->screen || !source->saved)
        return fail(reason, "out of memory for a GIF screen of %d x %d", gif->SWidth, gif->SHeight);
    source->disposal = DISPOSAL_UNSPECIFIED;
    source->transparent = NO_TRANSPARENT_COLOR;
    return 0;
}

// A graphics control block sets how the next frame is drawn and disposed of.
int32_t read_gif_extension(PictureSource* source, char* reason) {
    GifFileType* gif = source->gif;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail_gif(source, reason);
    // giflib gives a block with its length in block[0] and its data from block + 1. Extensions of
    // other kinds, such as comments, are not interpreted.
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
            return fail(reason, "GIF: graphics control block of %d bytes, not 4", block[0]);
        source->disposal = control.DisposalMode;
        source->transparent = control.TransparentColor;
    }
    // The remaining sub-blocks must be read up to the null that ends them, or the next
    // DGifGetRecordType would start in the middle of the extension.
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail_gif(source, reason);
    return 0;
}

void draw_gif_line(PictureSource* source, const ColorMapObject* map, int32_t row) {
    const GifFileType* gif = source->gif;
    const GifImageDesc* frame = &gif->Image;
    int32_t y = frame->Top + row;
    // A frame may reach past the screen, and what lies outside is dropped. The caller has decoded
    // the row even so, because the compressed rows can only be read in sequence.
    if (y >= gif->SHeight) return;
    for (int32_t x = 0; x < frame->Width && frame->Left + x < gif->SWidth; ++x) {
        int32_t index = source->line[x];
        // An index past the colour table has no colour: it is left out, as a
        // transparent one is.
        if (index == source->transparent || index >= map->ColorCount) continue;
        const GifColorType* colour = &map->Colors[index];
        // Pixels lie row by row, RGBA bytes each: on a screen 100 wide, row 2 and column 15 start
        // at byte (200 + 15) * 4 = 860. Widening to size_t comes before the multiplication.
        uint8_t* pixel = source->screen + (size_t(y) * size_t(gif->SWidth) + size_t(frame->Left + x)) * RGBA;
        pixel[0] = colour->Red;
        pixel[1] = colour->Green;
        pixel[2] = colour->Blue;
        pixel[3] = OPAQUE;
    }
}

int32_t draw_gif_frame(PictureSource* source, char* reason) {
    GifFileType* gif = source->gif;
    const GifImageDesc* frame = &gif->Image;
    // A frame's own colour table takes precedence over the one shared by the whole GIF.
    const ColorMapObject* map = frame->ColorMap ? frame->ColorMap : gif->SColorMap;
    if (!map) return fail(reason, "GIF: frame without a colour table");
    // The copy has to be made before the first row is drawn, as it is what dispose_gif_frame puts
    // back once the frame has been shown.
    if (source->disposal == DISPOSE_PREVIOUS) std::memcpy(source->saved, source->screen, screen_bytes(gif));
    // The extra byte keeps the size above zero for a frame of width 0, where realloc could return
    // null and be taken for a lack of memory.
    auto* line = static_cast<uint8_t*>(std::realloc(source->line, size_t(frame->Width) + 1));
    if (!line) return fail(reason, "out of memory for a GIF frame %d pixels wide", frame->Width);
    source->line = line;
    int32_t passes = frame->Interlace ? INTERLACE_PASSES : 1;
    for (int32_t pass = 0; pass < passes; ++pass) {
        int32_t first = frame->Interlace ? INTERLACE_FIRST[pass] : 0;
        int32_t step = frame->Interlace ? INTERLACE_STEP[pass] : 1;
        for (int32_t row = first; row < frame->Height; row += step) {
            // Rows arrive in stored order, which for an interlaced frame is the order of the
            // passes; row is where each belongs within the frame.
            if (DGifGetLine(gif, source->line, frame->Width) == GIF_ERROR) return fail_gif(source, reason);
            draw_gif_line(source, map, row);
        }
    }
    return 0;
}

// The picture must already have the screen's size. No blending is needed, since a screen pixel's
// alpha is either 0, from clearing, or OPAQUE, from drawing.
void screen_to_picture(const PictureSource* source, uint8_t background, Picture* picture) {
    size_t pixels = size_t(picture->width) * size_t(picture->height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = source->screen + i * RGBA;
        picture->grey[i] = p[3] == OPAQUE ? luminance(p[0], p[1], p[2], BYTE_MAXVAL) : float(background);
    }
}

// After the frame was shown: its area cleared to transparent, or the screen
// as it was before the frame, or left. The next frame has its own control.
void dispose_gif_frame(PictureSource* source) {
    const GifFileType* gif = source->gif;
    const GifImageDesc* frame = &gif->Image;
    if (source->disposal == DISPOSE_BACKGROUND) {
        for (int32_t y = frame->Top; y < frame->Top + frame->Height && y < gif->SHeight; ++y) {
            // A frame that starts right of the screen has nothing to clear, and going on would
            // make the width below zero or negative.
            if (frame->Left >= gif->SWidth) break;
            // Clipped to the screen's right edge: on a screen 100 wide, a frame 20 wide at column
            // 90 clears 10 pixels. Without this the clearing would run on into the next row.
            int32_t width = std::min(frame->Width, gif->SWidth - frame->Left);
            std::memset(source->screen + (size_t(y) * size_t(gif->SWidth) + size_t(frame->Left)) * RGBA, 0,
                        size_t(width) * RGBA);
        }
    } else if (source->disposal == DISPOSE_PREVIOUS) {
        std::memcpy(source->screen, source->saved, screen_bytes(gif));
    }
    source->disposal = DISPOSAL_UNSPECIFIED;
    source->transparent = NO_TRANSPARENT_COLOR;
}

int32_t read_gif_frame(PictureSource* source, uint8_t background, Picture* picture, char* reason) {
    GifFileType* gif = source->gif;
    // Extensions are consumed until an image or the terminator comes up, so a graphics control
    // block has set disposal and transparency by the time its frame is drawn.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail_gif(source, reason);
        if (type == TERMINATE_RECORD_TYPE) {
            source->ended = true;
            return 0;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            if (read_gif_extension(source, reason) != 0) return -1;
            continue;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) return fail_gif(source, reason);
        // giflib keeps a description of every frame it has read; dropping
        // them keeps memory the same however many frames the GIF has.
        GifFreeSavedImages(gif);
        // giflib stores the next description at index ImageCount, so the count has to return to 0
        // along with the list. The frame being drawn is described by gif->Image, which is not part
        // of that list.
        gif->ImageCount = 0;
        if (draw_gif_frame(source, reason) != 0 ||
            reserve_picture(picture, gif->SWidth, gif->SHeight, reason) != 0)
            return -1;
        // The picture is taken between drawing and disposal: disposal changes what the next frame
        // is drawn on, not what this one shows.
        screen_to_picture(source, background, picture);
        dispose_gif_frame(source);
        return 1;
    }
}

// ---------------------------------------------------------------- netpbm

struct NetpbmHeader {
    int32_t type;  // the digit of P1 to P6
    int32_t width;
    int32_t height;
    int32_t maxval;  // 1 for PBM
};

// The end marker -1 is not a space, which is what lets skip_filler stop at the end of the stream.
bool is_space(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Plain and raw variants share a name: types 2 and 5 both give index 1, PGM.
const char* netpbm_name(int32_t type) {
    static constexpr const char* NAMES[3] = {"PBM", "PGM", "PPM"};
    return NAMES[(type - 1) % 3];
}

bool is_raw(int32_t type) { return type >= 4; }
bool is_bitmap(int32_t type) { return type == 1 || type == 4; }
int32_t channels(int32_t type) { return type == 3 || type == 6 ? 3 : 1; }

// The first byte that is neither white space nor in a comment (which runs
// from '#' to the end of its line), or -1.
int32_t skip_filler(PictureSource* source) {
    for (;;) {
        int32_t c = read_byte(source);
        // The inner loop leaves on the line end or on -1. If the stream ended inside the comment,
        // the next read gives -1 again and the function returns it.
        if (c == '#')
            while (c >= 0 && c != '\n' && c != '\r') c = read_byte(source);
        else if (!is_space(c))
            return c;
    }
}

// A decimal number after filler; the byte behind it is given back. 0, or -1.
int32_t read_number(PictureSource* source, int32_t* value) {
    int32_t c = skip_filler(source);
    if (c < '0' || c > '9') return -1;
    int64_t number = 0;
    for (; c >= '0' && c <= '9'; c = read_byte(source)) {
        number = number * 10 + (c - '0');
        // Tested after each digit, so number is at most 2^24 before it is multiplied by ten, and a
        // long run of digits cannot overflow.
        if (number > NETPBM_MAX_NUMBER) return -1;
    }
    // In a raw image the byte behind the last header number is the single separator, which
    // read_netpbm_header still has to see. At the end of the stream c is -1, which is also the
    // mark for nothing given back.
    source->pushed_back = c;
    *value = int32_t(number);
    return 0;
}

int32_t read_netpbm_header(PictureSource* source, NetpbmHeader* header, char* reason) {
    int32_t p = skip_filler(source);
    // Read without skipping filler, as the digit must follow the P directly. open_source has
    // looked at these two bytes for the first image only; later images in the stream are checked
    // here.
    int32_t digit = read_byte(source);
    if (p != 'P' || digit < '1' || digit > '6') {
        if (source->read_error != 0) return fail(reason, "%s", std::strerror(source->read_error));
        return fail(reason, "does not begin with P1 to P6, as a PBM, PGM or PPM image does");
    }
    header->type = digit - '0';
    const char* name = netpbm_name(header->type);
    // Bitmaps carry no maxval in their header, so the value is set here and the reading of it
    // below is skipped for them.
    header->maxval = 1;
    if (read_number(source, &header->width) != 0 || read_number(source, &header->height) != 0 ||
        header->width < 1 || header->height < 1)
        return fail_short(source, reason, "%s header has no valid width and height", name);
    if (!is_bitmap(header->type) &&
        (read_number(source, &header->maxval) != 0 || header->maxval < 1 || header->maxval > NETPBM_MAX_MAXVAL))
        return fail_short(source, reason, "%s header has no valid maxval (1 to %d)", name, NETPBM_MAX_MAXVAL);
    // One white space byte parts a raw header from its raster.
    if (is_raw(header->type) && !is_space(read_byte(source)))
        return fail_short(source, reason, "%s header does not end in white space", name);
    // The last step of the header, so that the caller reserves memory only for a size that has
    // passed.
    return check_picture_size(header->width, header->height, reason);
}

void convert_raw_row(const NetpbmHeader* header, const uint8_t* row, float* grey) {
    if (is_bitmap(header->type)) {
        // Eight pixels a byte, the leftmost in the highest bit, and a set bit is black: pixel 10
        // is bit 5 of row[1]. Padding bits at the end of a row are never looked at.
        for (int32_t x = 0; x < header->width; ++x) grey[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0.0f : 255.0f;
        return;
    }
    bool wide = header->maxval > BYTE_MAXVAL;  // two bytes a sample, most significant first
    // Index i counts samples, not bytes. In a wide row the bytes 1 and 2 make the sample 1 * 256 +
    // 2 = 258.
    auto sample = [row, wide](int32_t i) { return wide ? uint32_t(row[2 * i] << 8 | row[2 * i + 1]) : row[i]; };
    auto maxval = uint32_t(header->maxval);
    for (int32_t x = 0; x < header->width; ++x)
        grey[x] = channels(header->type) == 1
                      ? grey_level(sample(x), maxval)
                      : luminance(sample(3 * x), sample(3 * x + 1), sample(3 * x + 2), maxval);
}

int32_t read_raw_raster(PictureSource* source, const NetpbmHeader* header, Picture* picture, char* reason) {
    // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2. A PPM row of 10
    // pixels with maxval 65535 takes 10 * 3 * 2 = 60.
    size_t row_bytes = is_bitmap(header->type)
                           ? (size_t(header->width) + 7) / 8
                           : size_t(header->width) * size_t(channels(header->type)) * (header->maxval > 255 ? 2 : 1);
    auto* row = static_cast<uint8_t*>(std::malloc(row_bytes));
    if (!row) return fail(reason, "out of memory for a row of %zu bytes", row_bytes);
    int32_t result = 1;
    for (int32_t y = 0; y < header->height && result == 1; ++y) {
        // One row is held at a time. A short one is not converted; it sets result to -1, which
        // ends the loop and still passes through the free below.
        size_t got = read_bytes(source, row, row_bytes);
        if (got < row_bytes)
            result = fail_short(source, reason, "%s raster ends after %zu of %zu bytes", netpbm_name(header->type),
                                size_t(y) * row_bytes + got, size_t(header->height) * row_bytes);
        else
            convert_raw_row(header, row, picture->grey + size_t(y) * size_t(header->width));
    }
    std::free(row);
    return result;
}

// Plain rasters: digits 0 and 1 (1 black) for PBM, where nothing need part
// them, else decimal samples parted by white space.
int32_t read_plain_raster(PictureSource* source, const NetpbmHeader* header, Picture* picture, char* reason) {
    size_t pixels = size_t(header->width) * size_t(header->height);
    const char* name = netpbm_name(header->type);
    auto maxval = uint32_t(header->maxval);
    for (size_t i = 0; i < pixels; ++i) {
        if (is_bitmap(header->type)) {
            // The byte returned is the pixel itself and is already consumed, so 0110 reads as four
            // pixels. read_number would take it for one number.
            int32_t c = skip_filler(source);
            if (c != '0' && c != '1')
                return fail_short(source, reason, "%s raster ends or breaks off at pixel %zu of %zu", name, i, pixels);
            picture->grey[i] = c == '1' ? 0.0f : 255.0f;
            continue;
        }
        int32_t samples[3] = {};
        for (int32_t k = 0; k < channels(header->type); ++k)
            if (read_number(source, &samples[k]) != 0)
                return fail_short(source, reason, "%s raster ends or breaks off at sample %zu of %zu", name,
                                  i * size_t(channels(header->type)) + size_t(k),
                                  pixels * size_t(channels(header->type)));
        picture->grey[i] = channels(header->type) == 1
                               ? grey_level(uint32_t(samples[0]), maxval)
                               : luminance(uint32_t(samples[0]), uint32_t(samples[1]), uint32_t(samples[2]), maxval);
    }
    return 1;
}

// The next image of the stream, after any white space behind the one before;
// the end of the stream there ends the source.
int32_t read_netpbm_image(PictureSource* source, Picture* picture, char* reason) {
    // The end of the stream is a normal end only after at least one image. Before the first it
    // falls through to the header, which reports it as a failure.
    if (source->pictures > 0) {
        int32_t c = skip_filler(source);
        if (c < 0) {
            if (source->read_error != 0) return fail(reason, "%s", std::strerror(source->read_error));
            source->ended = true;
            return 0;
        }
        // The first byte of the next image is given back for read_netpbm_header. Other data behind
        // an image therefore fails there, as a header that does not begin with P1 to P6.
        source->pushed_back = c;
    }
    NetpbmHeader header{};
    if (read_netpbm_header(source, &header, reason) != 0 ||
        reserve_picture(picture, header.width, header.height, reason) != 0)
        return -1;
    if (is_raw(header.type)) return read_raw_raster(source, &header, picture, reason);
    return read_plain_raster(source, &header, picture, reason);
}

}  // namespace

// Leaves an empty Picture, so that no pointer to the freed levels stays behind and reserve_picture
// can fill it again.
void free_picture(Picture* picture) {
    std::free(picture->grey);
    *picture = Picture{};
}

int32_t open_source(const char* name, PictureSource* source, char reason[PICTURE_REASON_SIZE]) {
    *source = PictureSource{};
    source->name = name;
    // Set by hand because 0 is a valid byte: left at 0, the first read would deliver a zero byte
    // that the stream does not hold.
    source->pushed_back = -1;
    bool standard_input = std::strcmp(name, "-") == 0;
    source->file = standard_input ? stdin : std::fopen(name, "rb");
    if (!source->file) return fail(reason, "%s", std::strerror(errno));
    // May bring fewer bytes than asked for, as from a tiny netpbm file, so each test below checks
    // head_size before it compares.
    source->head_size = int32_t(std::fread(source->head, 1, SIGNATURE_SIZE, source->file));
    int32_t result = 0;
    if (std::ferror(source->file)) {
        result = fail(reason, "%s", std::strerror(errno));
    } else if (source->head_size == 0) {
        result = fail(reason, "empty: no picture in it");
    } else if (source->head_size == SIGNATURE_SIZE && png_sig_cmp(source->head, 0, SIGNATURE_SIZE) == 0) {
        source->kind = SourceKind::PNG;
    } else if (source->head_size >= 6 &&
               (std::memcmp(source->head, "GIF87a", 6) == 0 || std::memcmp(source->head, "GIF89a", 6) == 0)) {
        source->kind = SourceKind::GIF;
        result = open_gif(source, reason);
    } else if (source->head_size >= 2 && source->head[0] == 'P' && source->head[1] >= '1' && source->head[1] <= '6') {
        source->kind = SourceKind::NETPBM;
    } else {
        result = fail(reason, "not a picture flipbook reads: PNG, GIF, PBM, PGM or PPM");
    }
    // Releases what was opened and resets the source, so the caller has nothing to close after a
    // failure. The reason lives in the caller's buffer and survives this.
    if (result != 0) close_source(source);
    return result;
}

int32_t next_picture(PictureSource* source, uint8_t background, Picture* picture,
                     char reason[PICTURE_REASON_SIZE]) {
    // A failure is reported once: it also sets ended, so a further call returns 0 like a source
    // that is used up.
    if (source->ended) return 0;
    // The decoders write here because reason is then composed from this text, and printing a
    // buffer into itself is undefined.
    char detail[PICTURE_REASON_SIZE];
    int32_t result = 0;
    if (source->kind == SourceKind::PNG) {
        result = read_png(source, background, picture, reason);
    } else {
        result = source->kind == SourceKind::GIF ? read_gif_frame(source, background, picture, detail)
                                                 : read_netpbm_image(source, picture, detail);
        // The number is that of pictures already delivered, so counting starts at 0: a GIF that
        // breaks in its third frame reports frame 2.
        if (result < 0)
            fail(reason, "%s %d: %s", source->kind == SourceKind::GIF ? "frame" : "image", source->pictures, detail);
    }
    if (result < 0) source->ended = true;
    if (result > 0) ++source->pictures;
    return result;
}

void close_source(PictureSource* source) {
    // DGifCloseFile does not close the file, which giflib reaches only through the callback; that
    // is left to the fclose below. The buffers may be null here, which free accepts.
    if (source->gif) {
        int error = 0;
        DGifCloseFile(source->gif, &error);
    }
    std::free(source->screen);
    std::free(source->saved);
    std::free(source->line);
    // Standard input was not opened here and stays open. The file can also be null, in a source
    // that was already closed.
    if (source->file && source->file != stdin) std::fclose(source->file);
    *source = PictureSource{};
}

}  // namespace flipbook
