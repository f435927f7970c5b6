// PNG through libpng, whose failures return here by longjmp: the frame that
// calls setjmp holds the records, and the frames it skips hold nothing that
// needs destroying.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "decoder.h"

namespace pictures {

namespace {

// What libpng's callbacks reach.
struct PngReading {
    ByteSource* bytes;
    PictureError* error;
    bool header_read;   // png_read_info is done
    bool animated;      // an acTL chunk came before the image data
    std::string warnings;  // libpng's while reading the header: why an IHDR is invalid
};

// libpng's read and info records, destroyed together.
struct PngHandle {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngHandle() = default;
    PngHandle(const PngHandle&) = delete;
    PngHandle& operator=(const PngHandle&) = delete;
    ~PngHandle() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// libpng's message, with the warnings that led to it; a message that
// cannot be kept for want of memory leaves what there is.
void keep_message(PngReading* reading, png_const_charp message) noexcept {
    PictureError& error = *reading->error;
    error.code = PictureErrorCode::PNG_DAMAGED;
    try {
        error.library_message = message;
        if (!reading->warnings.empty()) error.library_message += " (" + reading->warnings + ")";
    } catch (const std::exception&) {
    }
}

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    keep_message(static_cast<PngReading*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

void png_warned(png_structp png, png_const_charp message) {
    auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
    if (reading->header_read) return;
    try {
        if (!reading->warnings.empty()) reading->warnings += "; ";
        reading->warnings += message;
    } catch (const std::exception&) {
    }
}

void read_png_bytes(png_structp png, png_bytep out, size_t size) {
    auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
    ByteSource& bytes = *reading->bytes;
    if (read_bytes(bytes, out, size) == size) return;
    if (bytes.read_error != 0) {
        reading->error->system_error = bytes.read_error;
        fail(*reading->error, PictureErrorCode::READ_FAILED);
        png_longjmp(png, 1);
    }
    png_error(png, "file ends before the picture does");
}

// An APNG says so in its acTL chunk, ahead of the image data; libpng
// without APNG's patch leaves the chunk unknown and reads the default image.
int png_unknown_chunk(png_structp png, png_unknown_chunkp chunk) {
    if (std::memcmp(chunk->name, "acTL", 4) != 0) return 0;
    static_cast<PngReading*>(png_get_user_chunk_ptr(png))->animated = true;
    return 1;
}

// Everything that may longjmp. Levels as stored: no gamma conversion (a
// gAMA chunk is ignored), 16-bit samples scaled from 65535 as netpbm's are,
// low bit depths and palettes widened to 8 bits, transparency as an alpha
// channel. Rows go to the sink as they are read; an interlaced picture,
// whose rows come in seven passes, is read whole first.
int32_t read_png_rows(png_structp png, png_infop info, PngReading* reading, Decoding& decoding) {
    png_set_read_fn(png, reading, read_png_bytes);
    png_set_read_user_chunk_fn(png, reading, png_unknown_chunk);
    // PNG's own bounds, not libpng's default million pixels a side: a
    // picture not held whole goes through a row at a time at any height, and
    // its width is checked against PNG_MAX_WIDTH below, in words of our own.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    reading->header_read = true;
    PictureError& error = decoding.error;
    if (reading->animated) return fail(error, PictureErrorCode::PNG_ANIMATED);
    // Before png_read_update_info, which allocates libpng's rows.
    if (png_get_image_width(png, info) > png_uint_32(PNG_MAX_WIDTH)) {
        error.width = png_get_image_width(png, info);
        error.height = png_get_image_height(png, info);
        return fail(error, PictureErrorCode::PNG_TOO_WIDE);
    }
    png_set_expand(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    auto width = int32_t(png_get_image_width(png, info));
    auto height = int32_t(png_get_image_height(png, info));
    int32_t channels = png_get_channels(png, info);
    bool wide = png_get_bit_depth(png, info) == 16;
    size_t row_bytes = png_get_rowbytes(png, info);
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (interlaced && check_whole_size(PictureErrorCode::INTERLACED_PNG_TOO_LARGE, width, height, error) != 0)
        return -1;
    std::vector<uint8_t>& raw = decoding.scratch.raw;
    if (!fit_size(raw, interlaced ? row_bytes * size_t(height) : row_bytes)) {
        error.width = width;
        error.height = height;
        return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    }
    if (begin_picture(decoding, width, height) != 0) return -1;
    uint32_t maxval = wide ? WIDE_MAXVAL : BYTE_MAXVAL;
    if (interlaced) {
        for (int32_t pass = png_set_interlace_handling(png); pass > 0; --pass)
            for (int32_t y = 0; y < height; ++y) png_read_row(png, raw.data() + size_t(y) * row_bytes, nullptr);
    }
    float* grey = decoding.scratch.row.data();
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = raw.data();
        if (interlaced)
            row += size_t(y) * row_bytes;
        else
            png_read_row(png, row, nullptr);
        samples_to_grey(row, width, channels, wide, maxval, decoding.background, grey);
        decoding.sink.row(decoding.sink.context, grey);
    }
    png_read_end(png, nullptr);
    return 1;
}

}  // namespace

int32_t decode_png(Decoding& decoding) {
    PngReading reading{&decoding.bytes, &decoding.error, false, false, {}};
    PngHandle handle;
    handle.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, png_failed, png_warned);
    if (handle.png) handle.info = png_create_info_struct(handle.png);
    if (!handle.info) return fail(decoding.error, PictureErrorCode::OUT_OF_MEMORY_FOR_PNG);
    if (setjmp(png_jmpbuf(handle.png))) return -1;
    return read_png_rows(handle.png, handle.info, &reading, decoding);
}

}  // namespace pictures
