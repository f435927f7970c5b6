// The decoders behind next_picture, one per kind, and what they share: each
// reads the picture that begins at its byte source's next byte and gives its
// rows to the sink as grey levels.
#ifndef PICTURES_DECODER_H
#define PICTURES_DECODER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_source.h"
#include "pictures/pictures.h"

struct AVFrame;
struct AVStream;
struct GifFileType;

namespace pictures {

// Scratch of one picture, reused from picture to picture.
struct PictureScratch {
    std::vector<float> row;    // one row of grey levels
    std::vector<uint8_t> raw;  // one row as decoded; a whole interlaced PNG
};

// One picture's reading: where its bytes come from, where its rows go, and
// where a failure is told (its code and amounts; the stream names the
// picture).
struct Decoding {
    ByteSource& bytes;
    PictureScratch& scratch;
    uint8_t background;
    const PictureSink& sink;
    PictureError& error;
};

// ---------------------------------------------------------------- the decoders

int32_t decode_png(Decoding& decoding);
// A PNG: 1 with the picture given to the sink, or -1.

int32_t decode_netpbm(Decoding& decoding);
// A PBM, PGM or PPM image, plain or raw: 1, or -1.

int32_t decode_bmp(Decoding& decoding);
// A BMP: 1, or -1.

int32_t decode_jpeg(Decoding& decoding);
// A JPEG, baseline or progressive, grey, colour or CMYK, at the smallest
// DCT scale that keeps the page's pixels, turned by its Exif orientation: 1,
// or -1 (always, with JPEG_NOT_READ, in a build without libjpeg).

int32_t skip_netpbm_filler(ByteSource& bytes);
// Takes white space and comments (from '#' to the end of the line), which
// may stand before and between netpbm images: the first other byte, taken
// too, or -1 at the end.

struct GifCloser {
    void operator()(GifFileType* gif) const noexcept;
};

// What a sink that takes changes (PictureSink's change) keeps of an
// animation's screen: which sink holds it as given last, over which
// background; none at first, and for a new screen.
struct KeptScreen {
    const void* by = nullptr;
    uint8_t background = 0;
};

// An open GIF: the screen as a viewer shows it, RGBA with alpha 0 or 255,
// and what to do with the last frame's area before the next is drawn.
struct GifScreen {
    std::unique_ptr<GifFileType, GifCloser> file;  // reads through the ByteSource it was opened on
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> saved;  // the screen before the last frame, for "restore to previous"
    std::vector<uint8_t> line;   // one line of colour indices
    int32_t disposal = 0;
    int32_t transparent = -1;  // the next frame's transparent index, -1 when none
    // What the sink keeps of the screen, and the rows changed since it was
    // given, from changed_top to before changed_end.
    KeptScreen kept;
    int32_t changed_top = 0;
    int32_t changed_end = 0;
};

int32_t open_gif(ByteSource& bytes, GifScreen* screen, PictureError& error);
// Reads a GIF's header and screen descriptor into *screen, which keeps a
// pointer to bytes. 0, or -1 with *screen closed.

int32_t decode_gif_frame(Decoding& decoding, GifScreen& screen);
// The GIF's next frame drawn on its screen, the screen given to the sink: 1;
// 0 at its trailer when no frame follows it on this screen (the screen then
// closed, the bytes behind the trailer not taken); or -1.

// An open TIFF: libtiff's handle, the bytes it reads, the band of rows being
// read; defined in tiff.cpp.
struct TiffFile;
struct TiffCloser {
    void operator()(TiffFile* tiff) const noexcept;
};
using TiffHandle = std::unique_ptr<TiffFile, TiffCloser>;

int32_t open_tiff(const char* name, ByteSource& bytes, TiffHandle* tiff, PictureError& error);
// Opens the TIFF that begins at the next byte of bytes, reading its header
// and first directory: read by offset through the descriptor where name (a
// source's name, null for a picture further on in a stream) is a regular
// file's, else the rest of bytes held whole, up to TIFF_MAX_PIPED_BYTES. 0
// with *tiff open, or -1.

int32_t decode_tiff_page(Decoding& decoding, TiffFile& tiff);
// The TIFF's next page (directory), in the file's order: 1; 0 behind the
// last, which ends the source; or -1.

// An open animated WebP: its file, held whole, and libwebp's decoder, which
// composes its frames on a canvas; defined in webp.cpp.
struct WebpReader;
struct WebpCloser {
    void operator()(WebpReader* webp) const noexcept;
};
using WebpHandle = std::unique_ptr<WebpReader, WebpCloser>;

int32_t decode_webp(Decoding& decoding, WebpHandle& webp);
// The next picture of the animation *webp is open on, or else of the WebP
// that begins at the next byte, read whole (the bytes its RIFF header
// counts, the ones behind left): a still one given at once, an animated one
// opened in *webp and its first frame given. An animation's frame is its
// canvas, *webp left open while frames follow and closed behind the last.
// 1, or -1 (*webp left open when an animation's frame failed).

// A video being read: its demuxer and decoder, the frames held for --fps
// and where the timing stands; defined in video_reader.h.
struct VideoReader;
struct VideoCloser {
    void operator()(VideoReader* video) const noexcept;
};
using VideoHandle = std::unique_ptr<VideoReader, VideoCloser>;

int32_t open_video(const char* name, ByteSource& bytes, const VideoTiming& timing, VideoHandle* video,
                   PictureError& error);
// Offers the head of bytes, the start of the file name, to libavformat's
// probe: 1 when it tells no format; 0 with *video open on the first video
// stream (a regular file's read through the descriptor bytes holds, any
// other's read on through bytes, which must outlive *video; name is not
// given to libavformat); -1 when the format is told but the file or its
// video cannot be read, or with VIDEO_LIBRARY_MISSING before any probe when
// the libraries cannot be loaded.

int32_t decode_video_frame(Decoding& decoding, VideoReader& video);
// The video's next picture, as the timing takes them: 1, 0 at the end, or -1
// with the error naming the stream and the frame.

double video_share_done(const VideoReader& video);
// See share_done.

// How a stream's frames are shown, beyond their pixels: what its container
// says of turning them and of the shape of their pixels.
struct VideoLook {
    int32_t quarter_turns = 0;  // clockwise, 0 to 3
    bool mirrored = false;      // flipped left to right before turning
    // The stream's sample aspect ratio, a pixel's width to its height; 0
    // where the stream states none, and each frame's own is taken.
    int32_t pixel_width = 0;
    int32_t pixel_height = 0;
};

VideoLook look_of_stream(const AVStream& stream);
// The look the stream's display matrix and sample aspect ratio give; the
// default where they say none.

int32_t give_video_picture(Decoding& decoding, const AVFrame& frame, VideoLook& look);
// A decoded frame's grey to the sink: its luma plane, its RGB weighed or its
// palette looked up, alpha composited over the background; shown at the
// shape its sample aspect ratio gives (narrowed, never widened), turned as
// look says. A frame's own display matrix (H.264's orientation message)
// turns look for it and the frames behind it, as ffmpeg keeps it. 1, or -1
// with VIDEO_UNSUPPORTED_PIXELS (the format's name) when its pixel format
// has no grey to take, or out of memory.

// ---------------------------------------------------------------- shared

int32_t begin_picture(Decoding& decoding, int32_t width, int32_t height);
// Room for a row of width levels and the sink's begin: 0, or -1 out of memory.

int32_t begin_screen_rows(Decoding& decoding, KeptScreen& kept, int32_t width, int32_t height, int32_t* top,
                          int32_t* end);
// Before an animation's width × height screen goes to the sink: where the
// sink keeps the screen as given last (kept), the rows *top to before *end
// that changed are told to its change and given; else the screen whole,
// from the sink's begin (*top 0, *end height), and told to its change when
// it takes changes, which then keeps it. 0, or -1 out of memory.

int32_t fail(PictureError& error, PictureErrorCode code);
// Sets the code; -1.

int32_t fail_short(const ByteSource& bytes, PictureError& error, PictureErrorCode code);
// A source that ended early: READ_FAILED with the errno when a read failed,
// else code. -1.

int32_t check_whole_size(PictureErrorCode too_large, int64_t width, int64_t height, PictureError& error);
// A picture held whole: 0 when it has pixels and at most PICTURE_MAX_PIXELS,
// else -1 with NO_PIXELS or too_large and the size.

// A sample of 0 to maxval as a level of 0 to 255; exact where the level is
// whole, such as every sample of maxval 255 and 257 · k of maxval 65535.
inline float grey_level(uint32_t sample, uint32_t maxval) { return float(double(sample) * 255 / maxval); }

// A level seen through alpha of 0 to opaque over the background level.
inline float over_background(float level, uint32_t alpha, uint32_t opaque, uint8_t background) {
    if (alpha == opaque) return level;
    return (level * float(alpha) + float(background) * float(opaque - alpha)) / float(opaque);
}

// Luminance as a level: BT.709's weights in whole numbers, so that a grey
// colour keeps its level exactly. The weighted sum is exact in integers, as
// it would be in doubles.
inline float luminance(uint32_t red, uint32_t green, uint32_t blue, uint32_t maxval) {
    int64_t weighted = int64_t(LUMA_RED) * red + int64_t(LUMA_GREEN) * green + int64_t(LUMA_BLUE) * blue;
    return float(double(weighted) * 255 / (double(LUMA_SCALE) * maxval));
}

// CMYK inks of 0 to maxval (each the ink laid down, 0 for none) as a level:
// each colour's light is what its ink and the black leave, (maxval - ink) ·
// (maxval - black), weighed as RGB is. Exact in integers up to 16 bits.
inline float cmyk_level(uint32_t cyan, uint32_t magenta, uint32_t yellow, uint32_t black, uint32_t maxval) {
    uint32_t white = maxval - black;
    return luminance((maxval - cyan) * white, (maxval - magenta) * white, (maxval - yellow) * white, maxval * maxval);
}

}  // namespace pictures

#endif
