#include "pictures/pictures.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <gif_lib.h>
#include <png.h>

#include "grow.h"

namespace pictures {

namespace {

// Reads of at least this size go to the file in one call; a pipe is widened
// to it where the system lets it, so that a producer writing whole frames
// wakes the reader less often.
constexpr size_t READ_BUFFER_SIZE = size_t(1) << 20;
constexpr int32_t NETPBM_MAX_MAXVAL = 65535;
constexpr int32_t BYTE_MAXVAL = 255;
constexpr int32_t WIDE_MAXVAL = 65535;
constexpr int32_t RGBA = 4;
constexpr uint8_t OPAQUE = 255;
constexpr uint8_t GIF_EXTENSION_INTRODUCER = 0x21;
constexpr uint8_t GIF_IMAGE_SEPARATOR = 0x2c;

// GIF's interlaced rows: four passes, each from its first row in its step.
constexpr int32_t INTERLACE_PASSES = 4;
constexpr int32_t INTERLACE_FIRST[INTERLACE_PASSES] = {0, 4, 2, 1};
constexpr int32_t INTERLACE_STEP[INTERLACE_PASSES] = {8, 8, 4, 2};

[[gnu::format(printf, 2, 3)]] int32_t fail(char* reason, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, PICTURE_REASON_SIZE, format, args);
    va_end(args);
    return -1;
}


// ---------------------------------------------------------------- reading bytes

// More of the file behind the bytes not yet taken, which move to the front.
// false when nothing more came.
bool refill(PictureSource* source) {
    if (source->fd < 0 || source->drained) return false;
    size_t kept = source->end - source->pos;
    if (source->pos > 0) std::memmove(source->buffer, source->buffer + source->pos, kept);
    source->pos = 0;
    source->end = kept;
    for (;;) {
        ssize_t got = read(source->fd, source->buffer + kept, READ_BUFFER_SIZE - kept);
        if (got > 0) {
            source->end = kept + size_t(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) source->read_error = errno;
        source->drained = true;
        return false;
    }
}

// At least size (at most READ_BUFFER_SIZE) bytes in the buffer, or all that
// is left of the source; how many.
size_t ensure(PictureSource* source, size_t size) {
    while (source->end - source->pos < size && refill(source)) {
    }
    return std::min(source->end - source->pos, size);
}

size_t read_bytes(PictureSource* source, uint8_t* out, size_t size) {
    size_t got = std::min(source->end - source->pos, size);
    std::memcpy(out, source->data + source->pos, got);
    source->pos += got;
    // The rest straight into out when it is large, else through the buffer.
    while (got < size && size - got >= READ_BUFFER_SIZE && source->fd >= 0 && !source->drained) {
        ssize_t read_now = read(source->fd, out + got, size - got);
        if (read_now > 0) {
            got += size_t(read_now);
        } else if (read_now == 0 || errno != EINTR) {
            if (read_now < 0) source->read_error = errno;
            source->drained = true;
        }
    }
    while (got < size && refill(source)) {
        size_t more = std::min(source->end - source->pos, size - got);
        std::memcpy(out + got, source->data + source->pos, more);
        source->pos += more;
        got += more;
    }
    return got;
}

// size bytes, in place in the buffer where they fit in it, else copied into
// the source's raw block; *got says how many there were.
const uint8_t* take_bytes(PictureSource* source, size_t size, size_t* got) {
    if (size <= READ_BUFFER_SIZE || source->fd < 0) {
        *got = ensure(source, size);
        const uint8_t* bytes = source->data + source->pos;
        source->pos += *got;
        return bytes;
    }
    if (!grow(&source->raw, &source->raw_capacity, size)) {
        *got = 0;
        return nullptr;
    }
    *got = read_bytes(source, source->raw, size);
    return source->raw;
}

// The next byte, or -1 at the end (or a failed read: see read_error). The
// byte stays in the buffer, so that unread_byte can give it back.
int32_t read_byte(PictureSource* source) {
    if (source->pos == source->end && !refill(source)) return -1;
    return source->data[source->pos++];
}

void unread_byte(PictureSource* source) { --source->pos; }

// Whether the next bytes begin a picture of the kind.
bool at_kind(PictureSource* source, SourceKind wanted) {
    size_t head = ensure(source, SIGNATURE_SIZE);
    SourceKind kind;
    return tell_picture_kind(source->data + source->pos, head, &kind) && kind == wanted;
}

bool at_gif(PictureSource* source) { return at_kind(source, SourceKind::GIF); }

bool at_png(PictureSource* source) { return at_kind(source, SourceKind::PNG); }

// A source that ended early: why, when a read failed, else what was missing.
[[gnu::format(printf, 3, 4)]] int32_t fail_short(const PictureSource* source, char* reason, const char* format,
                                                 ...) {
    if (source->read_error != 0) return fail(reason, "%s", std::strerror(source->read_error));
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, PICTURE_REASON_SIZE, format, args);
    va_end(args);
    return -1;
}

// ---------------------------------------------------------------- grey levels

int32_t begin_picture(PictureSource* source, const PictureSink* sink, int32_t width, int32_t height, char* reason) {
    if (!grow(&source->row, &source->row_capacity, size_t(width)) || sink->begin(sink->context, width, height) != 0)
        return fail(reason, "out of memory for a picture of %d x %d", width, height);
    return 0;
}

// A picture that is held whole: GIF's screen, an interlaced PNG.
int32_t check_whole_size(const char* what, int64_t width, int64_t height, char* reason) {
    if (width < 1 || height < 1)
        return fail(reason, "picture is %lld x %lld, without pixels", static_cast<long long>(width),
                    static_cast<long long>(height));
    if (width * height <= PICTURE_MAX_PIXELS) return 0;
    return fail(reason, "%s is %lld x %lld, more than the %lld pixels flipbook reads for one", what,
                static_cast<long long>(width), static_cast<long long>(height),
                static_cast<long long>(PICTURE_MAX_PIXELS));
}

// A sample of 0 to maxval as a level of 0 to 255; exact where the level is
// whole, such as every sample of maxval 255 and 257 · k of maxval 65535.
float grey_level(uint32_t sample, uint32_t maxval) { return float(double(sample) * 255 / maxval); }

// Luminance as a level: BT.709's weights in whole numbers, so that a grey
// colour keeps its level exactly. The weighted sum is exact in integers, as
// it would be in doubles.
float luminance(uint32_t red, uint32_t green, uint32_t blue, uint32_t maxval) {
    int64_t weighted = int64_t(LUMA_RED) * red + int64_t(LUMA_GREEN) * green + int64_t(LUMA_BLUE) * blue;
    return float(double(weighted) * 255 / (double(LUMA_SCALE) * maxval));
}

float over_background(float level, uint32_t alpha, uint32_t opaque, uint8_t background) {
    if (alpha == opaque) return level;
    return (level * float(alpha) + float(background) * float(opaque - alpha)) / float(opaque);
}

// Samples of one, two (with alpha), three or four channels, 8 or 16 bits
// (most significant byte first), to grey levels over the background.
void samples_to_grey(const uint8_t* bytes, int32_t width, int32_t channels, bool wide, uint32_t maxval,
                     uint8_t background, float* grey) {
    auto sample = [bytes, wide](size_t i) { return wide ? uint32_t(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i]; };
    bool colour = channels >= 3;
    bool alpha = channels == 2 || channels == 4;
    for (int32_t x = 0; x < width; ++x) {
        size_t i = size_t(x) * size_t(channels);
        float level = colour ? luminance(sample(i), sample(i + 1), sample(i + 2), maxval) : grey_level(sample(i), maxval);
        grey[x] = alpha ? over_background(level, sample(i + size_t(channels) - 1), maxval, background) : level;
    }
}

// ---------------------------------------------------------------- PNG

struct PngReading {
    PictureSource* source;
    char* reason;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
    fail(reading->reason, "PNG: %s", message);
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

void read_png_bytes(png_structp png, png_bytep out, size_t size) {
    auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
    PictureSource* source = reading->source;
    if (read_bytes(source, out, size) == size) return;
    if (source->read_error != 0) {
        fail(reading->reason, "%s", std::strerror(source->read_error));
        png_longjmp(png, 1);
    }
    png_error(png, "file ends before the picture does");
}

// Levels as stored: no gamma conversion (a gAMA chunk is ignored), 16-bit
// samples scaled from 65535 as netpbm's are, low bit depths and palettes
// widened to 8 bits, transparency as an alpha channel. Rows go to the sink as
// they are read; an interlaced picture, whose rows come in seven passes, is
// read whole first.
int32_t read_png(PictureSource* source, uint8_t background, const PictureSink* sink, char* reason) {
    PngReading reading{source, reason};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, png_failed, png_warned);
    if (!png) return fail(reason, "out of memory for PNG");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return -1;
    }
    png_set_read_fn(png, &reading, read_png_bytes);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    auto width = int32_t(png_get_image_width(png, info));
    auto height = int32_t(png_get_image_height(png, info));
    int32_t channels = png_get_channels(png, info);
    bool wide = png_get_bit_depth(png, info) == 16;
    size_t row_bytes = png_get_rowbytes(png, info);
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (interlaced && check_whole_size("interlaced PNG", width, height, reason) != 0) png_longjmp(png, 1);
    size_t held = interlaced ? row_bytes * size_t(height) : row_bytes;
    if (!grow(&source->raw, &source->raw_capacity, held)) {
        fail(reason, "out of memory for a picture of %d x %d", width, height);
        png_longjmp(png, 1);
    }
    if (begin_picture(source, sink, width, height, reason) != 0) png_longjmp(png, 1);
    uint32_t maxval = wide ? WIDE_MAXVAL : BYTE_MAXVAL;
    if (interlaced) {
        for (int32_t pass = png_set_interlace_handling(png); pass > 0; --pass)
            for (int32_t y = 0; y < height; ++y) png_read_row(png, source->raw + size_t(y) * row_bytes, nullptr);
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* bytes = source->raw;
        if (interlaced)
            bytes += size_t(y) * row_bytes;
        else
            png_read_row(png, bytes, nullptr);
        samples_to_grey(bytes, width, channels, wide, maxval, background, source->row);
        sink->row(sink->context, source->row);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Another PNG may follow, as in a stream; other bytes behind the end of
    // a PNG are not part of it.
    if (!at_png(source)) source->ended = true;
    return 1;
}

// ---------------------------------------------------------------- GIF

int read_gif_bytes(GifFileType* gif, GifByteType* out, int size) {
    return int(read_bytes(static_cast<PictureSource*>(gif->UserData), out, size_t(size)));
}

int32_t fail_gif(const PictureSource* source, char* reason) {
    const char* message = GifErrorString(source->gif->Error);
    return fail_short(source, reason, "GIF: %s", message ? message : "cannot be decoded");
}

size_t screen_bytes(const GifFileType* gif) { return size_t(gif->SWidth) * size_t(gif->SHeight) * RGBA; }

void close_gif(PictureSource* source) {
    if (source->gif) {
        int error = 0;
        DGifCloseFile(source->gif, &error);
    }
    std::free(source->screen);
    std::free(source->saved);
    source->gif = nullptr;
    source->screen = nullptr;
    source->saved = nullptr;
}

int32_t open_gif(PictureSource* source, char* reason) {
    int error = 0;
    source->gif = DGifOpen(source, read_gif_bytes, &error);
    if (!source->gif) {
        const char* message = GifErrorString(error);
        return fail_short(source, reason, "GIF: %s", message ? message : "cannot be opened");
    }
    GifFileType* gif = source->gif;
    if (check_whole_size("GIF screen", gif->SWidth, gif->SHeight, reason) != 0) return -1;
    // calloc: the screen starts transparent, showing the background, as in a
    // browser (which ignores the GIF's own background colour).
    source->screen = static_cast<uint8_t*>(std::calloc(screen_bytes(gif), 1));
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
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
            return fail(reason, "GIF: graphics control block of %d bytes, not 4", block[0]);
        source->disposal = control.DisposalMode;
        source->transparent = control.TransparentColor;
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail_gif(source, reason);
    return 0;
}

void draw_gif_line(PictureSource* source, const ColorMapObject* map, int32_t row) {
    const GifFileType* gif = source->gif;
    const GifImageDesc* frame = &gif->Image;
    int32_t y = frame->Top + row;
    if (y >= gif->SHeight) return;
    for (int32_t x = 0; x < frame->Width && frame->Left + x < gif->SWidth; ++x) {
        int32_t index = source->line[x];
        // An index past the colour table has no colour: it is left out, as a
        // transparent one is.
        if (index == source->transparent || index >= map->ColorCount) continue;
        const GifColorType* colour = &map->Colors[index];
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
    if (source->disposal == DISPOSE_PREVIOUS) std::memcpy(source->saved, source->screen, screen_bytes(gif));
    // A frame without pixels still holds its (empty) raster's blocks; it
    // shows the screen as it stands.
    if (frame->Width == 0 || frame->Height == 0) {
        int code_size = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return fail_gif(source, reason);
        while (block)
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return fail_gif(source, reason);
        return 0;
    }
    const ColorMapObject* map = frame->ColorMap ? frame->ColorMap : gif->SColorMap;
    if (!map) return fail(reason, "GIF: frame without a colour table");
    auto* line = static_cast<uint8_t*>(std::realloc(source->line, size_t(frame->Width) + 1));
    if (!line) return fail(reason, "out of memory for a GIF frame %d pixels wide", frame->Width);
    source->line = line;
    int32_t passes = frame->Interlace ? INTERLACE_PASSES : 1;
    for (int32_t pass = 0; pass < passes; ++pass) {
        int32_t first = frame->Interlace ? INTERLACE_FIRST[pass] : 0;
        int32_t step = frame->Interlace ? INTERLACE_STEP[pass] : 1;
        for (int32_t row = first; row < frame->Height; row += step) {
            if (DGifGetLine(gif, source->line, frame->Width) == GIF_ERROR) return fail_gif(source, reason);
            draw_gif_line(source, map, row);
        }
    }
    return 0;
}

void screen_to_sink(PictureSource* source, uint8_t background, const PictureSink* sink) {
    const GifFileType* gif = source->gif;
    for (int32_t y = 0; y < gif->SHeight; ++y) {
        const uint8_t* p = source->screen + size_t(y) * size_t(gif->SWidth) * RGBA;
        for (int32_t x = 0; x < gif->SWidth; ++x, p += RGBA)
            source->row[x] = p[3] == OPAQUE ? luminance(p[0], p[1], p[2], BYTE_MAXVAL) : float(background);
        sink->row(sink->context, source->row);
    }
}

// After the frame was shown: its area cleared to transparent, or the screen
// as it was before the frame, or left. The next frame has its own control.
void dispose_gif_frame(PictureSource* source) {
    const GifFileType* gif = source->gif;
    const GifImageDesc* frame = &gif->Image;
    if (source->disposal == DISPOSE_BACKGROUND) {
        for (int32_t y = frame->Top; y < frame->Top + frame->Height && y < gif->SHeight; ++y) {
            if (frame->Left >= gif->SWidth) break;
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

int32_t read_gif_frame(PictureSource* source, uint8_t background, const PictureSink* sink, char* reason) {
    for (;;) {
        if (!source->gif && open_gif(source, reason) != 0) return -1;
        GifFileType* gif = source->gif;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail_gif(source, reason);
        if (type == TERMINATE_RECORD_TYPE) {
            // A stream goes on behind the trailer: with another GIF, on a
            // screen of its own, or with more frames on this one (ffmpeg's
            // image2pipe writes the header once and a trailer behind every
            // frame). Other bytes there are not part of the GIF.
            if (ensure(source, 1) == 1 && (source->data[source->pos] == GIF_EXTENSION_INTRODUCER ||
                                           source->data[source->pos] == GIF_IMAGE_SEPARATOR))
                continue;
            close_gif(source);
            if (at_gif(source)) continue;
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
        gif->ImageCount = 0;
        if (draw_gif_frame(source, reason) != 0 ||
            begin_picture(source, sink, gif->SWidth, gif->SHeight, reason) != 0)
            return -1;
        screen_to_sink(source, background, sink);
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

bool is_space(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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
        if (c == '#')
            while (c >= 0 && c != '\n' && c != '\r') c = read_byte(source);
        else if (!is_space(c))
            return c;
    }
}

// A decimal number after filler; the byte behind it is given back. 0, -1
// when there is none, -2 when it passes NETPBM_MAX_SIDE.
int32_t read_number(PictureSource* source, int32_t* value) {
    int32_t c = skip_filler(source);
    if (c < '0' || c > '9') return -1;
    int64_t number = 0;
    for (; c >= '0' && c <= '9'; c = read_byte(source)) {
        number = number * 10 + (c - '0');
        if (number > NETPBM_MAX_SIDE) return -2;
    }
    if (c >= 0) unread_byte(source);
    *value = int32_t(number);
    return 0;
}

int32_t read_netpbm_header(PictureSource* source, NetpbmHeader* header, char* reason) {
    int32_t p = skip_filler(source);
    int32_t digit = read_byte(source);
    if (p != 'P' || digit < '1' || digit > '6') {
        if (source->read_error != 0) return fail(reason, "%s", std::strerror(source->read_error));
        return fail(reason, "does not begin with P1 to P6, as a PBM, PGM or PPM image does");
    }
    header->type = digit - '0';
    const char* name = netpbm_name(header->type);
    header->maxval = 1;
    int32_t width = read_number(source, &header->width);
    int32_t height = width == 0 ? read_number(source, &header->height) : -1;
    if (width == -2 || height == -2)
        return fail(reason, "%s %s is more than %d pixels, the most flipbook reads", name,
                    width == -2 ? "width" : "height", NETPBM_MAX_SIDE);
    if (width != 0 || height != 0 || header->width < 1 || header->height < 1)
        return fail_short(source, reason, "%s header has no valid width and height", name);
    if (!is_bitmap(header->type) &&
        (read_number(source, &header->maxval) != 0 || header->maxval < 1 || header->maxval > NETPBM_MAX_MAXVAL))
        return fail_short(source, reason, "%s header has no valid maxval (1 to %d)", name, NETPBM_MAX_MAXVAL);
    // One white space byte parts a raw header from its raster.
    if (is_raw(header->type) && !is_space(read_byte(source)))
        return fail_short(source, reason, "%s header does not end in white space", name);
    return 0;
}

void convert_raw_row(const NetpbmHeader* header, const uint8_t* row, const float* byte_levels, float* grey) {
    int32_t width = header->width;
    if (is_bitmap(header->type)) {
        for (int32_t x = 0; x < width; ++x) grey[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0.0f : 255.0f;
    } else if (header->maxval <= BYTE_MAXVAL && channels(header->type) == 1) {
        for (int32_t x = 0; x < width; ++x) grey[x] = byte_levels[row[x]];
    } else if (header->maxval == BYTE_MAXVAL) {
        // The weighted sum fits a float exactly, and one float division
        // rounds w / LUMA_SCALE as the double road of luminance() and the
        // narrowing after it do, for every sum three bytes can give (checked
        // for all of them): the same levels, in a loop the compiler
        // vectorises (the sums first, the divisions then four or eight at once).
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 3 * x;
            grey[x] = float(LUMA_RED * p[0] + LUMA_GREEN * p[1] + LUMA_BLUE * p[2]);
        }
        for (int32_t x = 0; x < width; ++x) grey[x] /= float(LUMA_SCALE);
    } else if (header->maxval <= BYTE_MAXVAL) {
        double scale = double(LUMA_SCALE) * header->maxval;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 3 * x;
            int32_t weighted = LUMA_RED * p[0] + LUMA_GREEN * p[1] + LUMA_BLUE * p[2];
            grey[x] = float(double(weighted) * 255 / scale);
        }
    } else {
        samples_to_grey(row, width, channels(header->type), true, uint32_t(header->maxval), 0, grey);
    }
}

int32_t read_raw_raster(PictureSource* source, const NetpbmHeader* header, const PictureSink* sink, char* reason) {
    size_t row_bytes = is_bitmap(header->type)
                           ? (size_t(header->width) + 7) / 8
                           : size_t(header->width) * size_t(channels(header->type)) * (header->maxval > 255 ? 2 : 1);
    // Every level a byte sample of this maxval can give, worked out once.
    float byte_levels[256];
    for (uint32_t sample = 0; sample < 256; ++sample) byte_levels[sample] = grey_level(sample, uint32_t(header->maxval));
    for (int32_t y = 0; y < header->height; ++y) {
        size_t got = 0;
        const uint8_t* row = take_bytes(source, row_bytes, &got);
        if (!row) return fail(reason, "out of memory for a row of %zu bytes", row_bytes);
        if (got < row_bytes)
            return fail_short(source, reason, "%s raster ends after %zu of %zu bytes", netpbm_name(header->type),
                              size_t(y) * row_bytes + got, size_t(header->height) * row_bytes);
        convert_raw_row(header, row, byte_levels, source->row);
        sink->row(sink->context, source->row);
    }
    return 1;
}

// Plain rasters: digits 0 and 1 (1 black) for PBM, where nothing need part
// them, else decimal samples parted by white space.
int32_t read_plain_raster(PictureSource* source, const NetpbmHeader* header, const PictureSink* sink, char* reason) {
    size_t pixels = size_t(header->width) * size_t(header->height);
    const char* name = netpbm_name(header->type);
    auto maxval = uint32_t(header->maxval);
    size_t i = 0;
    for (int32_t y = 0; y < header->height; ++y) {
        for (int32_t x = 0; x < header->width; ++x, ++i) {
            if (is_bitmap(header->type)) {
                int32_t c = skip_filler(source);
                if (c != '0' && c != '1')
                    return fail_short(source, reason, "%s raster ends or breaks off at pixel %zu of %zu", name, i,
                                      pixels);
                source->row[x] = c == '1' ? 0.0f : 255.0f;
                continue;
            }
            int32_t samples[3] = {};
            for (int32_t k = 0; k < channels(header->type); ++k)
                if (read_number(source, &samples[k]) != 0)
                    return fail_short(source, reason, "%s raster ends or breaks off at sample %zu of %zu", name,
                                      i * size_t(channels(header->type)) + size_t(k),
                                      pixels * size_t(channels(header->type)));
            source->row[x] = channels(header->type) == 1 ? grey_level(uint32_t(samples[0]), maxval)
                                                         : luminance(uint32_t(samples[0]), uint32_t(samples[1]),
                                                                     uint32_t(samples[2]), maxval);
        }
        sink->row(sink->context, source->row);
    }
    return 1;
}

// The next image of the stream, after any white space behind the one before;
// the end of the stream there ends the source.
int32_t read_netpbm_image(PictureSource* source, const PictureSink* sink, char* reason) {
    if (source->pictures > 0) {
        int32_t c = skip_filler(source);
        if (c < 0) {
            if (source->read_error != 0) return fail(reason, "%s", std::strerror(source->read_error));
            source->ended = true;
            return 0;
        }
        unread_byte(source);
    }
    NetpbmHeader header{};
    if (read_netpbm_header(source, &header, reason) != 0 ||
        begin_picture(source, sink, header.width, header.height, reason) != 0)
        return -1;
    if (is_raw(header.type)) return read_raw_raster(source, &header, sink, reason);
    return read_plain_raster(source, &header, sink, reason);
}

// The kind, told by the first bytes, which stay to be read again.
int32_t start_source(PictureSource* source, char* reason) {
    size_t head = ensure(source, SIGNATURE_SIZE);
    if (source->read_error != 0 && head == 0) return fail(reason, "%s", std::strerror(source->read_error));
    if (head == 0) return fail(reason, "empty: no picture in it");
    if (!tell_picture_kind(source->data + source->pos, head, &source->kind))
        return fail(reason, "not a picture flipbook reads: PNG, GIF, PBM, PGM or PPM");
    return source->kind == SourceKind::GIF ? open_gif(source, reason) : 0;
}

}  // namespace

bool tell_picture_kind(const uint8_t* head, size_t size, SourceKind* kind) {
    if (size >= SIGNATURE_SIZE && png_sig_cmp(head, 0, SIGNATURE_SIZE) == 0) {
        *kind = SourceKind::PNG;
    } else if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        *kind = SourceKind::GIF;
    } else if (size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        *kind = SourceKind::NETPBM;
    } else {
        return false;
    }
    return true;
}

int32_t open_source(const char* name, PictureSource* source, char reason[PICTURE_REASON_SIZE]) {
    *source = PictureSource{};
    source->name = name;
    bool standard_input = std::strcmp(name, "-") == 0;
    source->fd = standard_input ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
    if (source->fd < 0) return fail(reason, "%s", std::strerror(errno));
    source->owns_fd = !standard_input;
#ifdef F_SETPIPE_SZ
    // Only a pipe takes it; anything else refuses it, which is as well.
    (void)fcntl(source->fd, F_SETPIPE_SZ, int(READ_BUFFER_SIZE));
#endif
    source->buffer = static_cast<uint8_t*>(std::malloc(READ_BUFFER_SIZE));
    source->data = source->buffer;
    int32_t result = source->buffer ? start_source(source, reason) : fail(reason, "%s", std::strerror(ENOMEM));
    if (result != 0) close_source(source);
    return result;
}

int32_t open_source_bytes(const char* name, const uint8_t* bytes, size_t size, PictureSource* source,
                          char reason[PICTURE_REASON_SIZE]) {
    *source = PictureSource{};
    source->name = name;
    source->fd = -1;
    source->data = bytes;
    source->end = size;
    source->drained = true;
    int32_t result = start_source(source, reason);
    if (result != 0) close_source(source);
    return result;
}

int32_t next_picture(PictureSource* source, uint8_t background, const PictureSink* sink,
                     char reason[PICTURE_REASON_SIZE]) {
    if (source->ended) return 0;
    char detail[PICTURE_REASON_SIZE];
    int32_t result = 0;
    if (source->kind == SourceKind::PNG) {
        // A PNG is named by its number only within a stream of them.
        result = read_png(source, background, sink, source->pictures > 0 ? detail : reason);
        if (result < 0 && source->pictures > 0) fail(reason, "image %d: %s", source->pictures, detail);
    } else {
        result = source->kind == SourceKind::GIF ? read_gif_frame(source, background, sink, detail)
                                                 : read_netpbm_image(source, sink, detail);
        if (result < 0)
            fail(reason, "%s %d: %s", source->kind == SourceKind::GIF ? "frame" : "image", source->pictures, detail);
    }
    if (result < 0) source->ended = true;
    if (result > 0) ++source->pictures;
    return result;
}

void close_source(PictureSource* source) {
    close_gif(source);
    std::free(source->line);
    std::free(source->row);
    std::free(source->raw);
    std::free(source->buffer);
    if (source->owns_fd) close(source->fd);
    *source = PictureSource{};
}

}  // namespace pictures
