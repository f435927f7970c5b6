// GIF through giflib, frame by frame onto a screen kept from one frame to
// the next, as a browser composes them.
#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "decoder.h"

namespace pictures {

namespace {

constexpr int32_t RGBA = 4;
constexpr uint8_t OPAQUE = 255;
constexpr uint8_t GIF_EXTENSION_INTRODUCER = 0x21;
constexpr uint8_t GIF_IMAGE_SEPARATOR = 0x2c;

// GIF's interlaced rows: four passes, each from its first row in its step.
constexpr int32_t INTERLACE_PASSES = 4;
constexpr int32_t INTERLACE_FIRST[INTERLACE_PASSES] = {0, 4, 2, 1};
constexpr int32_t INTERLACE_STEP[INTERLACE_PASSES] = {8, 8, 4, 2};

int read_gif_bytes(GifFileType* gif, GifByteType* out, int size) {
    return int(read_bytes(*static_cast<ByteSource*>(gif->UserData), out, size_t(size)));
}

int32_t fail_gif(const GifScreen& screen, PictureError& error) {
    error.library_code = screen.file->Error;
    return fail_short(*static_cast<const ByteSource*>(screen.file->UserData), error, PictureErrorCode::GIF_DAMAGED);
}

size_t screen_bytes(const GifFileType* gif) { return size_t(gif->SWidth) * size_t(gif->SHeight) * RGBA; }

// A graphics control block sets how the next frame is drawn and disposed of.
int32_t read_gif_extension(GifScreen& screen, PictureError& error) {
    GifFileType* gif = screen.file.get();
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail_gif(screen, error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) {
            error.value = block[0];
            return fail(error, PictureErrorCode::GIF_BAD_CONTROL_BLOCK);
        }
        screen.disposal = control.DisposalMode;
        screen.transparent = control.TransparentColor;
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail_gif(screen, error);
    return 0;
}

void draw_gif_line(GifScreen& screen, const ColorMapObject* map, int32_t row) {
    const GifFileType* gif = screen.file.get();
    const GifImageDesc* frame = &gif->Image;
    int32_t y = frame->Top + row;
    if (y >= gif->SHeight) return;
    for (int32_t x = 0; x < frame->Width && frame->Left + x < gif->SWidth; ++x) {
        int32_t index = screen.line[size_t(x)];
        // An index past the colour table has no colour: it is left out, as a
        // transparent one is.
        if (index == screen.transparent || index >= map->ColorCount) continue;
        const GifColorType* colour = &map->Colors[index];
        uint8_t* pixel = screen.pixels.data() + (size_t(y) * size_t(gif->SWidth) + size_t(frame->Left + x)) * RGBA;
        pixel[0] = colour->Red;
        pixel[1] = colour->Green;
        pixel[2] = colour->Blue;
        pixel[3] = OPAQUE;
    }
}

// The row of the frame that comes index-th in its data.
int32_t row_in_data_order(const GifImageDesc* frame, int32_t index) {
    if (!frame->Interlace) return index;
    for (int32_t pass = 0; pass < INTERLACE_PASSES; ++pass) {
        int32_t rows = (frame->Height - INTERLACE_FIRST[pass] + INTERLACE_STEP[pass] - 1) / INTERLACE_STEP[pass];
        if (index < rows) return INTERLACE_FIRST[pass] + index * INTERLACE_STEP[pass];
        index -= rows;
    }
    return frame->Height;
}

// How many of the frame's rows, in the order its data holds them, are
// decoded: up to the last one that shows on the screen. The rest of a frame
// that reaches past the screen is skipped undecoded.
int32_t rows_on_screen(const GifFileType* gif) {
    const GifImageDesc* frame = &gif->Image;
    if (frame->Left >= gif->SWidth || frame->Top >= gif->SHeight) return 0;
    int32_t shown = std::min(frame->Height, gif->SHeight - frame->Top);
    if (!frame->Interlace) return shown;
    int32_t decoded = frame->Height;
    while (decoded > 0 && row_in_data_order(frame, decoded - 1) >= shown) --decoded;
    return decoded;
}

// The frame's code blocks from where decoding stopped to the end of its
// data, read as they are.
int32_t skip_gif_data(GifScreen& screen, PictureError& error) {
    GifByteType* block = nullptr;
    do
        if (DGifGetCodeNext(screen.file.get(), &block) == GIF_ERROR) return fail_gif(screen, error);
    while (block);
    return 0;
}

// The rows of the screen the frame's area covers join those changed.
void mark_frame_rows(GifScreen& screen) {
    const GifFileType* gif = screen.file.get();
    const GifImageDesc* frame = &gif->Image;
    if (frame->Width == 0 || frame->Height == 0 || frame->Left >= gif->SWidth || frame->Top >= gif->SHeight) return;
    int32_t end = std::min(frame->Top + frame->Height, gif->SHeight);
    if (screen.changed_top >= screen.changed_end) {
        screen.changed_top = frame->Top;
        screen.changed_end = end;
        return;
    }
    screen.changed_top = std::min(screen.changed_top, frame->Top);
    screen.changed_end = std::max(screen.changed_end, end);
}

int32_t draw_gif_frame(GifScreen& screen, PictureError& error) {
    GifFileType* gif = screen.file.get();
    const GifImageDesc* frame = &gif->Image;
    mark_frame_rows(screen);
    if (screen.disposal == DISPOSE_PREVIOUS)
        std::copy(screen.pixels.begin(), screen.pixels.end(), screen.saved.begin());
    // A frame without pixels still holds its (empty) raster's blocks; it
    // shows the screen as it stands.
    if (frame->Width == 0 || frame->Height == 0) return skip_gif_data(screen, error);
    const ColorMapObject* map = frame->ColorMap ? frame->ColorMap : gif->SColorMap;
    if (!map) return fail(error, PictureErrorCode::GIF_NO_COLOUR_TABLE);
    if (!fit_size(screen.line, size_t(frame->Width) + 1)) {
        error.width = frame->Width;
        return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_LINE);
    }
    int32_t rows = rows_on_screen(gif);
    for (int32_t i = 0; i < rows; ++i) {
        if (DGifGetLine(gif, screen.line.data(), frame->Width) == GIF_ERROR) return fail_gif(screen, error);
        draw_gif_line(screen, map, row_in_data_order(frame, i));
    }
    return rows < frame->Height ? skip_gif_data(screen, error) : 0;
}

// The screen to the sink: whole, or where the sink keeps it as given last,
// the rows changed since.
int32_t screen_to_sink(GifScreen& screen, Decoding& decoding) {
    const GifFileType* gif = screen.file.get();
    const PictureSink& sink = decoding.sink;
    int32_t top = screen.changed_top;
    int32_t end = std::max(screen.changed_end, top);
    if (begin_screen_rows(decoding, screen.kept, gif->SWidth, gif->SHeight, &top, &end) != 0) return -1;
    screen.changed_top = 0;
    screen.changed_end = 0;
    float* grey = decoding.scratch.row.data();
    for (int32_t y = top; y < end; ++y) {
        const uint8_t* p = screen.pixels.data() + size_t(y) * size_t(gif->SWidth) * RGBA;
        for (int32_t x = 0; x < gif->SWidth; ++x, p += RGBA)
            grey[x] = p[3] == OPAQUE ? luminance(p[0], p[1], p[2], BYTE_MAXVAL) : float(decoding.background);
        sink.row(sink.context, grey);
    }
    return 0;
}

// After the frame was shown: its area cleared to transparent, or the screen
// as it was before the frame, or left. The next frame has its own control.
void dispose_gif_frame(GifScreen& screen) {
    const GifFileType* gif = screen.file.get();
    const GifImageDesc* frame = &gif->Image;
    // Either changes the frame's area, and no more: the saved screen is the
    // one from before the frame was drawn.
    if (screen.disposal == DISPOSE_BACKGROUND || screen.disposal == DISPOSE_PREVIOUS) mark_frame_rows(screen);
    if (screen.disposal == DISPOSE_BACKGROUND) {
        for (int32_t y = frame->Top; y < frame->Top + frame->Height && y < gif->SHeight; ++y) {
            if (frame->Left >= gif->SWidth) break;
            int32_t width = std::min(frame->Width, gif->SWidth - frame->Left);
            std::memset(screen.pixels.data() + (size_t(y) * size_t(gif->SWidth) + size_t(frame->Left)) * RGBA, 0,
                        size_t(width) * RGBA);
        }
    } else if (screen.disposal == DISPOSE_PREVIOUS) {
        std::swap(screen.pixels, screen.saved);
    }
    screen.disposal = DISPOSAL_UNSPECIFIED;
    screen.transparent = NO_TRANSPARENT_COLOR;
}

int32_t open_screen(ByteSource& bytes, GifScreen* screen, PictureError& error) {
    int code = 0;
    screen->file.reset(DGifOpen(&bytes, read_gif_bytes, &code));
    if (!screen->file) {
        error.library_code = code;
        return fail_short(bytes, error, PictureErrorCode::GIF_OPEN_FAILED);
    }
    const GifFileType* gif = screen->file.get();
    if (check_whole_size(PictureErrorCode::GIF_SCREEN_TOO_LARGE, gif->SWidth, gif->SHeight, error) != 0) return -1;
    // Cleared: the screen starts transparent, showing the background, as in
    // a browser (which ignores the GIF's own background colour).
    screen->pixels.clear();
    screen->saved.clear();
    if (!fit_size(screen->pixels, screen_bytes(gif)) || !fit_size(screen->saved, screen_bytes(gif))) {
        error.width = gif->SWidth;
        error.height = gif->SHeight;
        return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_SCREEN);
    }
    screen->disposal = DISPOSAL_UNSPECIFIED;
    screen->transparent = NO_TRANSPARENT_COLOR;
    screen->kept = KeptScreen{};  // a new screen, given whole
    return 0;
}

}  // namespace

void GifCloser::operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
}

int32_t open_gif(ByteSource& bytes, GifScreen* screen, PictureError& error) {
    if (open_screen(bytes, screen, error) == 0) return 0;
    screen->file.reset();
    return -1;
}

int32_t decode_gif_frame(Decoding& decoding, GifScreen& screen) {
    PictureError& error = decoding.error;
    for (;;) {
        GifFileType* gif = screen.file.get();
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail_gif(screen, error);
        if (type == TERMINATE_RECORD_TYPE) {
            // ffmpeg's image2pipe writes the header once and a trailer
            // behind every frame: more frames on this screen.
            ByteSource& bytes = decoding.bytes;
            if (ensure(bytes, 1) == 1 &&
                (next_bytes(bytes)[0] == GIF_EXTENSION_INTRODUCER || next_bytes(bytes)[0] == GIF_IMAGE_SEPARATOR))
                continue;
            screen.file.reset();
            return 0;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            if (read_gif_extension(screen, error) != 0) return -1;
            continue;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) return fail_gif(screen, error);
        // giflib keeps a description of every frame it has read; dropping
        // them keeps memory the same however many frames the GIF has.
        GifFreeSavedImages(gif);
        gif->ImageCount = 0;
        if (draw_gif_frame(screen, error) != 0 || screen_to_sink(screen, decoding) != 0) return -1;
        dispose_gif_frame(screen);
        return 1;
    }
}

}  // namespace pictures
