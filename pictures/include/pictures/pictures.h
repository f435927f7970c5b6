// Reading pictures for import, one at a time: PNG, animated GIF and the
// netpbm family (P1 to P6), each also as a stream of pictures one behind the
// other, kinds mixed, from a file or standard input, each told apart by its
// first bytes; and a video, from a file or standard input, that none of them
// is, in any container and codec that the system's libavformat and
// libavcodec read, told by their probe of its content. Every picture comes out row by row as grey levels at
// its own size, transparency composited over a background; a JPEG at the
// smallest of its DCT scales (1/8, 1/4, 1/2) that still has the page's
// pixels each way, turned as its Exif orientation says.
#ifndef PICTURES_PICTURES_H
#define PICTURES_PICTURES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/page_file.h"

namespace pictures {

// The largest picture held whole, in pixels: a GIF's screen, on which its
// frames are composed, and an interlaced PNG, whose rows come in seven
// passes; a JPEG of several scans (progressive), whose coefficients are
// held, and one turned or flipped by its orientation, at its decoded
// scale; a WebP, decoded whole by libwebp, and an animated one's canvas,
// on which its frames are composed. More than 8K video's 7680 × 4320; a larger one is refused before
// anything is allocated for it. Other pictures go through a row at a time,
// at any height.
constexpr int64_t PICTURE_MAX_PIXELS = int64_t(1) << 25;

// The longest side of a netpbm image: far above any real one, far below
// overflow.
constexpr int32_t NETPBM_MAX_SIDE = 1 << 24;

// The widest PNG read. Its rows go through a row at a time, but each row is
// held whole: by libpng twice (a row's filter is undone against the one
// above), as decoded, as grey levels, and in the scaler's taps, some 40
// bytes a pixel of 16-bit RGBA, so that a row stays below 200 MB: far wider
// than real pictures, and a wider one is refused before its row is
// allocated. Its height is not bounded.
constexpr int32_t PNG_MAX_WIDTH = 1 << 22;

// The most bytes a TIFF's page holds at a time: a strip, or a row of tiles
// and one tile, of every plane, as decoded, with a row of its samples and of
// grey levels; nothing libtiff allocates at once may pass it either. Far
// above the strips writers make (libtiff's own aim at 8 KiB); a page that
// would hold more (a large picture in one compressed strip) is refused
// before anything is allocated for it. Its height is not bounded.
constexpr int64_t TIFF_MAX_HELD_BYTES = int64_t(1) << 28;

// The longest TIFF held whole in memory, as one on standard input, in a
// pipe or behind another picture of a stream is, since libtiff seeks: a
// longer one is refused, and read at any length from its file by name.
constexpr int64_t TIFF_MAX_PIPED_BYTES = int64_t(1) << 26;

// The longest WebP read, held whole in memory, as libwebp reads it: the
// bytes its RIFF header counts. Far above a picture's of PICTURE_MAX_PIXELS
// stored without loss, and above long animations'; a longer one is refused
// before it is read.
constexpr int64_t WEBP_MAX_FILE_SIZE = int64_t(1) << 28;

// The tallest TIFF page read: as many rows as a sink is told of.
constexpr int32_t TIFF_MAX_HEIGHT = INT32_MAX;

// Colour becomes luminance by BT.709's weights applied to the stored values
// (no gamma conversion): LUMA_RED · R + LUMA_GREEN · G + LUMA_BLUE · B, in
// ten-thousandths so that R = G = B gives exactly that level.
constexpr int32_t LUMA_RED = 2126;
constexpr int32_t LUMA_GREEN = 7152;
constexpr int32_t LUMA_BLUE = 722;
constexpr int32_t LUMA_SCALE = LUMA_RED + LUMA_GREEN + LUMA_BLUE;

constexpr uint32_t BYTE_MAXVAL = 255;
constexpr uint32_t WIDE_MAXVAL = 65535;

void samples_to_grey(const uint8_t* bytes, int32_t width, int32_t channels, bool wide, uint32_t maxval,
                     uint8_t background, float* grey);
// A row of samples of one, two (with alpha), three or four channels, 8 or
// 16 bits (most significant byte first), to grey levels by those weights,
// alpha composited over the background: as every decoder gives a picture's
// rows, and as a picture decoded elsewhere (RGBA) is taken.

// Where a picture's rows go: begin once with its size (0, or -1 when memory
// runs out), then row once for each row, top to bottom, with width grey
// levels from 0 black to 255 white (fractions kept from a maxval other than
// 255 and from compositing), readable during the call only. A sink may also
// take byte_row: a row of width bytes, each standing for the level
// levels[byte] (256 of them), given instead of row where a picture's grey is
// one byte a pixel (a video's 8-bit luma); without it, such rows come to row.
// A sink may also take progress: called as a video's frames before its part
// are decoded and dropped, no picture given, so that share_done can be shown
// moving meanwhile.
struct PictureSink {
    void* context;
    int32_t (*begin)(void* context, int32_t width, int32_t height);
    void (*row)(void* context, const float* grey);
    void (*byte_row)(void* context, const uint8_t* bytes, const float* levels) = nullptr;
    void (*progress)(void* context) = nullptr;
    int32_t (*change)(void* context, int32_t top, int32_t rows) = nullptr;
};
// A sink may also take change, so that a picture that changes little of
// the one before costs little (a GIF's frame on a large screen): called
// right after begin with top 0 and rows the height, it asks the sink to keep
// what it needs of the picture; called in place of begin, for the next
// picture of the same source given to the same context over the same
// background, it says that the picture is the last one but for rows top to
// top + rows - 1 (rows may be 0), which alone follow, whole. 0, or -1 when
// memory runs out.

enum class SourceKind : int32_t { PNG, GIF, NETPBM, BMP, JPEG, TIFF, WEBP };

// Enough of a picture's first bytes to tell its kind: a BMP's file header
// and the size of its info header behind it.
constexpr int32_t SIGNATURE_SIZE = 18;

bool tell_picture_kind(const uint8_t* head, size_t size, SourceKind* kind);
// The kind of the picture whose first size bytes are head (SIGNATURE_SIZE
// are enough), told by its signature: true with *kind, or false when it
// begins no picture flipbook reads.

constexpr size_t VIDEO_PROBE_SIZE = size_t(1) << 20;

// The most pictures a video gives: as many as a page file counts. A part
// and a rate that would give more are refused before the first picture.
constexpr int64_t VIDEO_MAX_PICTURES = formats::PAGE_COUNT_MAX;

const char* tell_video_container(const uint8_t* head, size_t size);
// The container that open_source takes a source for that begins no picture,
// or an animated PNG (APNG), and whose first size bytes (at most
// VIDEO_PROBE_SIZE count) are head, told by libavformat's probe: its long
// name ("QuickTime / MOV", "Matroska / WebM"), a static string. Null when the probe takes none, for the single
// pictures of libavformat's image pipes (PAM, ...), which flipbook does
// not read, in a build that reads no video files, and where the libraries
// cannot be loaded. The libraries are loaded by the first call that gets
// this far. Whether the file holds a video stream is not asked.

std::string list_formats(const char* last_joint);
// The formats of every kind of picture read, in the order of SourceKind,
// the last two joined by last_joint and the others by ", ": "PNG, GIF,
// PBM, PGM, PPM, BMP, JPEG, TIFF or WebP" for " or ". May throw
// std::bad_alloc.

std::string name_kind(const uint8_t* head, size_t size);
// What open_source reads a source as whose first size bytes are head (at
// most VIDEO_PROBE_SIZE count), as flipbook names a file: "a PNG picture",
// "a GIF picture", "a netpbm picture", "a BMP picture", "a JPEG picture", "a TIFF picture",
// "a WebP picture", "an animated WebP picture" (its VP8X chunk says so), "an animated PNG picture" (read as
// a video), or a container by its long name and the article it takes ("a
// QuickTime / MOV file", "an FLV (Flash Video) file"); empty for anything
// else. A picture's name is followed by its size where its header within
// head says it: "a PNG picture, 64 × 48" (a video's and an animated PNG's
// are not). libavformat's probe is asked only for a PNG and for bytes that
// begin no picture. May throw std::bad_alloc.

// ---------------------------------------------------------------- errors

// What went wrong; describe_error words each one.
enum class PictureErrorCode : int32_t {
    NONE,
    READ_FAILED,                // the system's reason: system_error
    EMPTY,                      // the source holds no byte
    NOT_A_PICTURE,              // bytes that begin no picture flipbook reads: a source's first, or ones
                                // behind a picture among which a damaged one hides
    NO_PIXELS,                  // a picture held whole of width × height with no pixel
    INTERLACED_PNG_TOO_LARGE,   // width × height above PICTURE_MAX_PIXELS
    GIF_SCREEN_TOO_LARGE,       // width × height above PICTURE_MAX_PIXELS
    OUT_OF_MEMORY_FOR_PICTURE,  // width × height
    OUT_OF_MEMORY_FOR_PNG,      // libpng's own records
    OUT_OF_MEMORY_FOR_SCREEN,   // a GIF screen of width × height
    OUT_OF_MEMORY_FOR_LINE,     // a GIF frame width pixels wide
    OUT_OF_MEMORY_FOR_ROW,      // a netpbm row of total bytes
    PNG_DAMAGED,                // libpng's message: library_message
    PNG_ANIMATED,               // an APNG (acTL chunk) not read as a video, refused whole
    PNG_TOO_WIDE,               // width above PNG_MAX_WIDTH
    PNG_NOT_READ,               // a PNG in a build without libpng (the page's module)
    GIF_OPEN_FAILED,            // giflib's code: library_code
    GIF_DAMAGED,                // giflib's code: library_code
    GIF_BAD_CONTROL_BLOCK,      // a graphics control block of value bytes
    GIF_NO_COLOUR_TABLE,        // a frame with no colour table, its own or the screen's
    NETPBM_NO_SIGNATURE,        // an image of a stream that does not begin with P1 to P6
    NETPBM_WIDTH_TOO_LARGE,     // above NETPBM_MAX_SIDE; netpbm_type says the kind
    NETPBM_HEIGHT_TOO_LARGE,
    NETPBM_NO_SIZE,             // no valid width and height
    NETPBM_NO_MAXVAL,           // no maxval of 1 to 65535
    NETPBM_HEADER_UNENDED,      // a raw header not ended by white space
    NETPBM_RASTER_SHORT,        // a raw raster ending after done of total bytes
    NETPBM_PLAIN_PIXEL_BROKEN,  // a plain PBM raster ending or broken off at pixel done of total
    NETPBM_PLAIN_SAMPLE_BROKEN, // a plain PGM or PPM raster ending or broken off at sample done of total
    NETPBM_SAMPLE_ABOVE_MAXVAL, // sample done of total is value, above the maxval limit
    VIDEO_OPEN_FAILED,          // libavformat's reason: library_message
    VIDEO_NO_STREAM,            // a file libavformat reads, without a video stream
    VIDEO_UNSUPPORTED_CODEC,    // stream value's codec, library_message, not decoded here
    VIDEO_UNSUPPORTED_PIXELS,   // stream value's pixel format, library_message, without a grey to take
    VIDEO_DAMAGED,              // stream value at frame: libavcodec's or libavformat's reason, library_message
    VIDEO_CUT_SHORT,            // stream value ends after done of total milliseconds
    VIDEO_TOO_MANY_PICTURES,    // stream value: seconds of it at rate pictures a second pass VIDEO_MAX_PICTURES
    VIDEO_START_PAST_END,       // stream value has no frame at or behind the start; its last begins at seconds
    VIDEO_INDEX_UNREACHABLE,    // stream value's first frame not read from standard input, library_message:
                                // an MP4 or MOV whose index follows its frames needs seeking
    VIDEO_LIBRARY_MISSING,      // libavformat, libavcodec or libavutil cannot be loaded: the loader's words,
                                // library_message, name it
    BMP_HEADER_SHORT,           // the file ends after done bytes, inside its headers and colour table of total
    BMP_UNSUPPORTED,            // value bits a pixel in compression limit, a pairing not read
    BMP_BAD_MASK,               // bit field mask value is not one run of bits within limit bits, apart from the
                                // other masks
    BMP_OFFSET_BACKWARDS,       // the pixels said to begin at byte value, inside the headers' limit bytes
    BMP_TOO_LARGE,              // width × height above PICTURE_MAX_PIXELS, held whole (bottom-up or run-length)
    BMP_TOO_WIDE,               // width above PICTURE_MAX_PIXELS, a top-down picture's row
    BMP_PIXELS_SHORT,           // the pixels end after done of total bytes
    BMP_RLE_SHORT,              // run-length data ending after done bytes, before its end-of-bitmap mark
    BMP_RLE_OUTSIDE,            // run-length data at byte done reaching past the picture of width × height
    JPEG_DAMAGED,               // libjpeg's message, library_message: an error or a warning of corrupt data
    JPEG_PROGRESSIVE_TOO_LARGE, // width × height above PICTURE_MAX_PIXELS, in several scans (progressive): its
                                // coefficients are held whole
    JPEG_TURNED_TOO_LARGE,      // width × height at its decoded scale above PICTURE_MAX_PIXELS, held whole to be
                                // turned or flipped as its Exif orientation says
    OUT_OF_MEMORY_FOR_JPEG,     // libjpeg's own records
    JPEG_NOT_READ,              // a JPEG in a build without libjpeg (the page's module)
    TIFF_DAMAGED,               // libtiff's message: library_message
    TIFF_PIPED_TOO_LONG,        // a TIFF not in a regular file, held in memory, above TIFF_MAX_PIPED_BYTES
    TIFF_OUT_OF_MEMORY_FOR_FILE, // a TIFF held in memory, total bytes of it
    TIFF_UNREAD_BITS,           // value bits a sample
    TIFF_UNREAD_SAMPLE_FORMAT,  // samples of format value (signed, floating point)
    TIFF_UNREAD_PHOTOMETRIC,    // photometric interpretation value with total samples a pixel
    TIFF_HOLDS_TOO_MUCH,        // a page of width × height whose band and rows take more than TIFF_MAX_HELD_BYTES
    TIFF_TOO_TALL,              // a page of width × height, above TIFF_MAX_HEIGHT
    WEBP_FILE_TOO_LARGE,        // a RIFF header counting total bytes, above WEBP_MAX_FILE_SIZE
    WEBP_CUT_SHORT,             // the file ends after done of the total bytes its RIFF header counts
    OUT_OF_MEMORY_FOR_WEBP,     // a file of total bytes, held whole
    WEBP_TOO_LARGE,             // width × height above PICTURE_MAX_PIXELS
    WEBP_DAMAGED,               // libwebp's status, library_code, in its words, library_message
    WEBP_CHUNKS_DAMAGED,        // an animation whose chunks libwebp's demuxer does not take
    WEBP_NOT_READ,              // a WebP in a build without libwebp (the page's module)
};

// A failure, where it happened and the amounts that say what happened; the
// fields a code does not name stay 0 (image, frame -1).
struct PictureError {
    PictureErrorCode code = PictureErrorCode::NONE;
    int32_t image = -1;  // the image of a stream it concerns, counted from 0, or -1
    int32_t frame = -1;  // the frame of a GIF (a stream's frames counted on), or -1
    int32_t netpbm_type = 0;  // 1 to 6, for P1 to P6
    int64_t width = 0;
    int64_t height = 0;
    int64_t done = 0;   // bytes, pixels or samples read before the failure
    int64_t total = 0;  // of how many
    int64_t value = 0;  // a sample; a control block's size
    int64_t limit = 0;  // a maxval
    double seconds = 0; // a time in a video, from its file's first time
    double rate = 0;    // pictures a second
    int system_error = 0;
    int32_t library_code = 0;     // giflib's error code
    std::string library_message;  // libpng's message, and the warnings that led to it
};

std::string describe_error(const PictureError& error);
// The error as one line, led by the picture it concerns: "image 7: PPM
// raster ends after 100 of 230400 bytes", "frame 4: GIF: Failed to read from
// given file", "No such file or directory". May throw std::bad_alloc.

// ---------------------------------------------------------------- reading

// An open source: its descriptor, its read buffer, the decoders' scratch and
// a GIF's screen, all released by SourceCloser when the handle goes.
struct PictureSource;
struct SourceCloser {
    void operator()(PictureSource* source) const noexcept;
};
using SourceHandle = std::unique_ptr<PictureSource, SourceCloser>;

// The part of a video taken, and at what rate, as ffmpeg's -ss, -t and fps
// filter take them: frames from start seconds on (the time of the file's
// first frame is 0), before start + duration; with fps above 0, one picture
// at each tick of 1/fps seconds, the frame whose time rounds to the tick or
// the last before it (so frames are dropped or repeated), until the end of
// the last frame. Pictures other than video ignore it.
struct VideoTiming {
    double start = 0;
    double duration = -1;  // below 0: to the end
    double fps = 0;        // 0: every decoded frame
};

extern const bool READS_VIDEO_FILES;
// Whether this build reads video files itself, through libavformat (the
// Linux build), loaded with libavcodec and libavutil when the first source
// needs them: where they cannot be loaded, such a source fails with
// VIDEO_LIBRARY_MISSING, and everything else is read as ever. The Windows build has no libavformat: there a file that
// begins no picture is NOT_A_PICTURE, and video comes in as the stream of
// pictures that ffmpeg's pipe gives.

SourceHandle open_source(const char* name, PictureError* error, const VideoTiming& timing = {},
                         std::span<const uint8_t> read_ahead = {});
// Opens name (standard input for "-", which stays open) and tells its kind
// by its signature; for a GIF, reads its screen. A source that begins no
// picture, or begins an animated PNG (an acTL chunk ahead of its image data),
// is offered to libavformat's probe, and a video's first video stream
// opened, its frames decoded on every core: a regular file's read through
// the descriptor open on it (no name goes to libavformat, which would take
// one for a protocol), any other source's read on as a stream that cannot
// seek. Null with *error when the file cannot be read, begins no picture
// and is no video, its video cannot be decoded, or its part at timing's
// rate would give more than VIDEO_MAX_PICTURES pictures. read_ahead (a
// header's few bytes) is what the caller has already read of a source that
// cannot seek to tell what it is: the bytes it begins with.

SourceHandle open_source(std::span<const uint8_t> source, PictureError* error, const VideoTiming& timing = {});
// open_source of a source held in memory, which must outlive the handle:
// read as a stream that cannot seek (a video, an APNG refused as a PNG),
// its pictures the same as of a file with those bytes.

double share_done(const PictureSource& source);
// How much of a video's part is read, 0 to 1 by the time of its last frame;
// -1 when its length is not known or the source is no video.

int32_t next_picture(PictureSource& source, uint8_t background, const PictureSink& sink, PictureError* error);
// Reads the source's next picture into sink, transparency composited over
// the background level. 1 with a picture, 0 at the end of the source, or -1
// with *error naming the picture: for a GIF or a stream its frame or image,
// counted from 0. A stream may change kinds from one picture to the next.
// Bytes behind the end of a PNG or GIF that begin no picture end the source,
// unless a PNG's or GIF's signature or a PNG's header chunk lies among them:
// then a damaged picture is there, and -1. After -1 the source gives nothing
// more; a picture may have gone to the sink in part. A video's frame gives
// its luma plane (limited range stretched to 0 to 255 by the stream's
// colour range; RGB weighed as a picture's colour is, a palette looked up,
// alpha composited), turned as its display matrix says and shaped as its
// pixels' aspect; a video that ends well before the length its stream
// states is cut short: -1 with VIDEO_CUT_SHORT, after its pictures up to
// there.

}  // namespace pictures

#endif
