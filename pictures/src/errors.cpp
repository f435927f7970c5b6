/*
 * Records why a picture could not be read and later turns that record into one English message.
 * Code that fails fills in the fields of a PictureError its code needs and returns through fail,
 * fail_short or check_whole_size, which give -1 for a failure; describe_error afterwards picks the
 * text by the code. Codes share the fields: done, total, value and limit count bytes under one
 * code and pixels, samples or bits under another. Whoever sets a code and the text that prints it
 * must therefore agree on the fields' meaning.
 */
#include <cstdio>
#include <cstring>

#include <gif_lib.h>

#include "decoder.h"
#include "fileio/printable.h"

namespace pictures {

namespace {

// Types 1 to 3 and 4 to 6 run through the same three names: type 5 gives (5 - 1) % 3 = 1, PGM, as
// type 2 does. The range is tested before the index is formed, so a type left at 0 or below gives
// the general word and never reaches outside the array.
const char* netpbm_name(int32_t type) {
    static constexpr const char* NAMES[3] = {"PBM", "PGM", "PPM"};
    return type >= 1 && type <= 6 ? NAMES[(type - 1) % 3] : "netpbm";
}

// giflib's words for its code, or ours where it has none.
const char* gif_message(int32_t code, const char* otherwise) {
    // giflib returns null for a code it does not know, and the result goes to a %s, which must not
    // be given null.
    const char* message = GifErrorString(code);
    return message ? message : otherwise;
}

// int64_t is long on some platforms and long long on others, and variable arguments are not
// converted to fit the format, so each 64-bit number printed with %lld passes through here.
long long ll(int64_t value) { return static_cast<long long>(value); }

// What is held whole, for a code that says it is too large.
const char* held_whole_name(PictureErrorCode code) {
    switch (code) {
    case PictureErrorCode::GIF_SCREEN_TOO_LARGE:
        return "GIF screen";
    case PictureErrorCode::JPEG_PROGRESSIVE_TOO_LARGE:
        return "progressive JPEG";
    case PictureErrorCode::JPEG_TURNED_TOO_LARGE:
        return "turned JPEG at its decoded scale";
    case PictureErrorCode::WEBP_TOO_LARGE:
        return "WebP picture";
    default:
        // Stands for INTERLACED_PNG_TOO_LARGE, the one other code describe_what sends here. A
        // further code added to that group needs its own case, or it is called an interlaced PNG.
        return "interlaced PNG";
    }
}

// What went wrong, without where.
std::string describe_what(const PictureError& e) {
    using Code = PictureErrorCode;
    // Worked out for every code, also those that have nothing to do with netpbm; any type yields a
    // usable string.
    const char* netpbm = netpbm_name(e.netpbm_type);
    switch (e.code) {
    case Code::NONE:
        return "no error";
    case Code::READ_FAILED:
        // The number was kept when the read failed, since errno may have changed by now. Returning
        // a std::string copies the words out of strerror's buffer, which a later call may
        // overwrite.
        return std::strerror(e.system_error);
    case Code::EMPTY:
        return "empty: no picture in it";
    // An image number of 0 or more, which describe_error prints in front, drops the video file
    // from the choices.
    case Code::NOT_A_PICTURE:
        // Only a source's first bytes are offered to the video reader.
        if (READS_VIDEO_FILES && e.image < 0)
            return "not a picture or video flipbook reads: " + list_formats(", ") +
                   " or a video file that libavformat reads";
        return "not a picture flipbook reads: " + list_formats(" or ");
    // Set by check_whole_size when either side is below 1, so a number shown here can be 0.
    case Code::NO_PIXELS:
        return fileio::format_text("picture is %lld x %lld, without pixels", ll(e.width), ll(e.height));
    case Code::INTERLACED_PNG_TOO_LARGE:
    case Code::GIF_SCREEN_TOO_LARGE:
    case Code::JPEG_PROGRESSIVE_TOO_LARGE:
    case Code::JPEG_TURNED_TOO_LARGE:
    case Code::WEBP_TOO_LARGE:
        return fileio::format_text("%s is %lld x %lld, more than the %lld pixels flipbook reads for one",
                      held_whole_name(e.code), ll(e.width), ll(e.height), ll(PICTURE_MAX_PIXELS));
    // The size is the one that was to be held, which for a JPEG is the size after libjpeg's
    // scaling and can be smaller than the file's own.
    case Code::OUT_OF_MEMORY_FOR_PICTURE:
        return fileio::format_text("out of memory for a picture of %lld x %lld", ll(e.width), ll(e.height));
    case Code::OUT_OF_MEMORY_FOR_PNG:
        return "out of memory for PNG";
    case Code::OUT_OF_MEMORY_FOR_SCREEN:
        return fileio::format_text("out of memory for a GIF screen of %lld x %lld", ll(e.width), ll(e.height));
    // draw_gif_frame sets the width alone before failing with this code, so a height printed here
    // would be a leftover.
    case Code::OUT_OF_MEMORY_FOR_LINE:
        return fileio::format_text("out of memory for a GIF frame %lld pixels wide", ll(e.width));
    case Code::OUT_OF_MEMORY_FOR_ROW:
        return fileio::format_text("out of memory for a row of %lld bytes", ll(e.total));
    case Code::PNG_DAMAGED:
        return "PNG: " + e.library_message;
    case Code::PNG_ANIMATED:
        return fileio::format_text("PNG: animated (APNG), and flipbook reads %s: ffmpeg -i FILE -f image2pipe -c:v png - gives "
                      "its frames as a stream of still ones",
                      READS_VIDEO_FILES ? "one as a video only from a file it begins" : "still PNGs only");
    case Code::PNG_NOT_READ:
        return "PNG: not read by this build, which has no libpng";
    case Code::PNG_TOO_WIDE:
        // PNG_MAX_WIDTH goes to %d without a cast, unlike the 64-bit sizes beside it, so its type
        // must stay int; NETPBM_MAX_SIDE and TIFF_MAX_HEIGHT below are bound in the same way.
        return fileio::format_text("PNG is %lld x %lld, wider than the %d pixels flipbook reads: each row is held whole",
                      ll(e.width), ll(e.height), PNG_MAX_WIDTH);
    // With no file opened there is no GifFileType to ask, so library_code comes from DGifOpen's
    // own error argument; for GIF_DAMAGED it comes from the open file's Error.
    case Code::GIF_OPEN_FAILED:
        return fileio::format_text("GIF: %s", gif_message(e.library_code, "cannot be opened"));
    case Code::GIF_DAMAGED:
        return fileio::format_text("GIF: %s", gif_message(e.library_code, "cannot be decoded"));
    // value is the block's length byte: a block that states 5 gives "graphics control block of 5
    // bytes, not 4".
    case Code::GIF_BAD_CONTROL_BLOCK:
        return fileio::format_text("GIF: graphics control block of %lld bytes, not 4", ll(e.value));
    case Code::GIF_NO_COLOUR_TABLE:
        return "GIF: frame without a colour table";
    case Code::NETPBM_NO_SIGNATURE:
        return "does not begin with P1 to P6, as a PBM, PGM or PPM image does";
    case Code::NETPBM_WIDTH_TOO_LARGE:
    case Code::NETPBM_HEIGHT_TOO_LARGE:
        return fileio::format_text("%s %s is more than %d pixels, the most flipbook reads", netpbm,
                      e.code == Code::NETPBM_WIDTH_TOO_LARGE ? "width" : "height", NETPBM_MAX_SIDE);
    case Code::NETPBM_NO_SIZE:
        return fileio::format_text("%s header has no valid width and height", netpbm);
    case Code::NETPBM_NO_MAXVAL:
        return fileio::format_text("%s header has no valid maxval (1 to %u)", netpbm, WIDE_MAXVAL);
    case Code::NETPBM_HEADER_UNENDED:
        return fileio::format_text("%s header does not end in white space", netpbm);
    case Code::NETPBM_RASTER_SHORT:
        return fileio::format_text("%s raster ends after %lld of %lld bytes", netpbm, ll(e.done), ll(e.total));
    // done and total count pixels here, bytes in the case above and samples in the two below.
    case Code::NETPBM_PLAIN_PIXEL_BROKEN:
        return fileio::format_text("%s raster ends or breaks off at pixel %lld of %lld", netpbm, ll(e.done), ll(e.total));
    case Code::NETPBM_PLAIN_SAMPLE_BROKEN:
        return fileio::format_text("%s raster ends or breaks off at sample %lld of %lld", netpbm, ll(e.done), ll(e.total));
    // Uses four fields at once: done 7, total 12, value 300 and limit 255 read "sample 7 of 12 is
    // 300, above the maxval 255".
    case Code::NETPBM_SAMPLE_ABOVE_MAXVAL:
        return fileio::format_text("%s sample %lld of %lld is %lld, above the maxval %lld", netpbm, ll(e.done), ll(e.total),
                      ll(e.value), ll(e.limit));
    case Code::VIDEO_OPEN_FAILED:
        return "video: " + e.library_message;
    case Code::VIDEO_NO_STREAM:
        return "no video stream in it";
    // library_message holds the codec's name here, and the pixel format's name in the next case,
    // not a sentence from the library.
    case Code::VIDEO_UNSUPPORTED_CODEC:
        return fileio::format_text("video stream %lld: codec %s, which this system's libavcodec does not decode", ll(e.value),
                      e.library_message.c_str());
    case Code::VIDEO_UNSUPPORTED_PIXELS:
        return fileio::format_text("video stream %lld: pixel format %s, which has no grey flipbook takes", ll(e.value),
                      e.library_message.c_str());
    case Code::VIDEO_DAMAGED:
        return fileio::format_text("video stream %lld: %s", ll(e.value), e.library_message.c_str());
    case Code::VIDEO_INDEX_UNREACHABLE:
        return fileio::format_text("video stream %lld: %s: read as a stream, it cannot seek, and an MP4 or MOV whose index (moov) "
                      "follows its frames needs to; give the file's name, or move the index to the front "
                      "(ffmpeg -i IN -c copy -movflags +faststart OUT.mp4)",
                      ll(e.value), e.library_message.c_str());
    // done and total are in milliseconds here: 12345 of 60000 reads "ends at 12.345 s of the
    // 60.000 s".
    case Code::VIDEO_CUT_SHORT:
        return fileio::format_text("video stream %lld ends at %.3f s of the %.3f s its container states: the file is cut short",
                      ll(e.value), double(e.done) / 1000, double(e.total) / 1000);
    // %.10g drops trailing zeros, so a rate of 25 prints as 25, while 30000/1001 keeps its
    // fraction as 29.97002997.
    case Code::VIDEO_TOO_MANY_PICTURES:
        return fileio::format_text("video stream %lld: %.3f s at %.10g pictures a second are more than the %lld pictures a page "
                      "file holds", ll(e.value), e.seconds, e.rate, ll(VIDEO_MAX_PICTURES));
    // The string list_formats returns is a temporary that lives until the whole return expression
    // is done, so its c_str() stays valid during the call.
    case Code::VIDEO_LIBRARY_MISSING:
        return fileio::format_text("video files and animated PNGs need libavformat and libavcodec, which cannot be loaded (%s); "
                      "flipbook reads still %s pictures without them",
                      e.library_message.c_str(), list_formats(" and ").c_str());
    case Code::VIDEO_START_PAST_END:
        return fileio::format_text("video stream %lld has no frame at or behind the start asked: its last begins at %.3f s",
                      ll(e.value), e.seconds);
    case Code::BMP_HEADER_SHORT:
        return fileio::format_text("BMP ends after %lld bytes, inside its headers and colour table of %lld", ll(e.done),
                                   ll(e.total));
    // limit is no limit here: it carries the compression number, and value the bits a pixel.
    case Code::BMP_UNSUPPORTED:
        return fileio::format_text("BMP of %lld bits a pixel in compression %lld, which flipbook does not read",
                                   ll(e.value), ll(e.limit));
    // The mask is printed in hexadecimal, and %llx takes an unsigned argument, hence a cast of its
    // own instead of ll. limit is the number of bits in a pixel.
    case Code::BMP_BAD_MASK:
        return fileio::format_text("BMP bit field 0x%llx is not one run of bits within the %lld of a pixel, apart from the "
                                   "others", static_cast<unsigned long long>(e.value), ll(e.limit));
    case Code::BMP_OFFSET_BACKWARDS:
        return fileio::format_text("BMP pixels said to begin at byte %lld, inside its headers and colour table of %lld",
                                   ll(e.value), ll(e.limit));
    case Code::BMP_TOO_LARGE:
        return fileio::format_text("BMP is %lld x %lld, more than the %lld pixels flipbook reads for one stored bottom-up or "
                                   "run-length encoded, which is held whole", ll(e.width), ll(e.height),
                                   ll(PICTURE_MAX_PIXELS));
    // PICTURE_MAX_PIXELS bounds the width of a single row here, where the case above applies it to
    // width times height.
    case Code::BMP_TOO_WIDE:
        return fileio::format_text("BMP is %lld x %lld, wider than the %lld pixels flipbook reads a row of", ll(e.width),
                                   ll(e.height), ll(PICTURE_MAX_PIXELS));
    case Code::BMP_PIXELS_SHORT:
        return fileio::format_text("BMP pixels end after %lld of %lld bytes", ll(e.done), ll(e.total));
    // Only the bytes read are told: run-length data is ended by its mark, not by a length known
    // ahead.
    case Code::BMP_RLE_SHORT:
        return fileio::format_text("BMP run-length data ends after %lld bytes, before its end-of-bitmap mark", ll(e.done));
    case Code::BMP_RLE_OUTSIDE:
        return fileio::format_text("BMP run-length data at byte %lld reaches past the picture of %lld x %lld", ll(e.done),
                                   ll(e.width), ll(e.height));
    // If jpeg_failed ran out of memory while copying libjpeg's words, library_message still holds
    // what it held before, and that is what follows the colon.
    case Code::JPEG_DAMAGED:
        return "JPEG: " + e.library_message;
    case Code::OUT_OF_MEMORY_FOR_JPEG:
        return "out of memory for JPEG";
    case Code::JPEG_NOT_READ:
        return "JPEG: not read by this build, which has no libjpeg";
    case Code::TIFF_DAMAGED:
        return "TIFF: " + e.library_message;
    case Code::TIFF_PIPED_TOO_LONG:
        return fileio::format_text("TIFF: more than the %lld bytes flipbook holds in memory of one that it cannot seek in "
                                   "(from standard input, a pipe or behind another picture); give the file's name",
                                   ll(TIFF_MAX_PIPED_BYTES));
    case Code::TIFF_OUT_OF_MEMORY_FOR_FILE:
        return fileio::format_text("out of memory for a TIFF of %lld bytes held in memory", ll(e.total));
    case Code::TIFF_UNREAD_BITS:
        return fileio::format_text("TIFF of %lld bits a sample, and flipbook reads 1 to 16", ll(e.value));
    case Code::TIFF_UNREAD_SAMPLE_FORMAT:
        return fileio::format_text("TIFF of samples in format %lld (signed or floating point), and flipbook reads unsigned "
                                   "integers", ll(e.value));
    // total carries the samples a pixel here, and value the photometric number.
    case Code::TIFF_UNREAD_PHOTOMETRIC:
        return fileio::format_text("TIFF of photometric interpretation %lld with %lld samples a pixel, and flipbook reads grey, "
                                   "palette, RGB and CMYK", ll(e.value), ll(e.total));
    case Code::TIFF_HOLDS_TOO_MUCH:
        return fileio::format_text("TIFF page of %lld x %lld would hold more than the %lld bytes flipbook holds at a time: "
                                   "a strip or a row of tiles as decoded, and its rows", ll(e.width), ll(e.height),
                                   ll(TIFF_MAX_HELD_BYTES));
    case Code::TIFF_TOO_TALL:
        return fileio::format_text("TIFF page is %lld x %lld, taller than the %d rows flipbook reads", ll(e.width),
                                   ll(e.height), TIFF_MAX_HEIGHT);
    case Code::WEBP_FILE_TOO_LARGE:
        return fileio::format_text("WebP of %lld bytes, more than the %lld flipbook reads: libwebp reads it held whole",
                                   ll(e.total), ll(WEBP_MAX_FILE_SIZE));
    case Code::WEBP_CUT_SHORT:
        return fileio::format_text("WebP ends after %lld of the %lld bytes its RIFF header counts", ll(e.done), ll(e.total));
    case Code::OUT_OF_MEMORY_FOR_WEBP:
        return fileio::format_text("out of memory for a WebP of %lld bytes, held whole", ll(e.total));
    case Code::WEBP_DAMAGED:
        return "WebP: " + e.library_message;
    case Code::WEBP_CHUNKS_DAMAGED:
        return "WebP: animation whose chunks libwebp does not take";
    case Code::WEBP_NOT_READ:
        return "WebP: not read by this build, which has no libwebp";
    }
    // Every case above returns, so only a code the switch does not list gets here. With no default
    // in the switch, a compiler that warns of unhandled enumerators can point out a new code
    // without a text.
    return "unknown error";
}

}  // namespace

// Sets the code and nothing else: the caller fills in the fields that code's text prints, and
// fields from before stay. The constant -1 lets a caller fail in one return statement.
int32_t fail(PictureError& error, PictureErrorCode code) {
    error.code = code;
    return -1;
}

// For input that stopped short or would not decode. A read error on the source outranks the
// caller's code, since the data may be sound and merely unread: GIF_DAMAGED with a read_error of 5
// becomes READ_FAILED with system_error 5. With read_error 0 the caller's code stands.
int32_t fail_short(const ByteSource& bytes, PictureError& error, PictureErrorCode code) {
    if (bytes.read_error == 0) return fail(error, code);
    error.system_error = bytes.read_error;
    return fail(error, PictureErrorCode::READ_FAILED);
}

// Gives 0 for a picture that may be held whole, a product exactly at the limit included. The sides
// are tested before the product because two negative ones would multiply to a positive number: -2
// x -3 is 6. The product is taken in 64 bits, which any two signed 32-bit sides fit.
int32_t check_whole_size(PictureErrorCode too_large, int64_t width, int64_t height, PictureError& error) {
    if (width >= 1 && height >= 1 && width * height <= PICTURE_MAX_PIXELS) return 0;
    error.width = width;
    error.height = height;
    // A side below 1 wins over the caller's code: 0 x 5 is NO_PIXELS, though its product is within
    // the limit.
    return fail(error, width < 1 || height < 1 ? PictureErrorCode::NO_PIXELS : too_large);
}

// Puts at most one place in front of the text. A frame number outranks an image number, so frame 3
// of image 1 reads "frame 3: ..."; a negative number means there is none to tell, and 0 is printed
// like any other.
std::string describe_error(const PictureError& error) {
    std::string what = describe_what(error);
    if (error.frame >= 0) return fileio::format_text("frame %d: ", error.frame) + what;
    if (error.image >= 0) return fileio::format_text("image %d: ", error.image) + what;
    return what;
}

}  // namespace pictures
