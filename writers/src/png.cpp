/*
 * Grey pixels are encoded as PNG bytes appended to a vector, a row at a time through libpng.
 * png_rows_begin must come first, then png_rows_add for each row from the top, then png_rows_end;
 * between these calls the PngRows holds libpng's structs, the output vector and the palette
 * mapping. encode_png runs that sequence over a picture held whole, and append_frame_png draws a
 * two-level frame as grey for it. A libpng error surfaces as false from the small write functions,
 * which the callers turn into OUT_OF_MEMORY.
 */
#include <new>

#include <png.h>

#include "png_rows.h"

namespace writers {

// Keeps png_rows_begin's own height test in step with libpng's, so that too tall a picture is
// reported as TOO_TALL, not as a libpng error.
static_assert(PNG_MAX_HEIGHT == PNG_USER_HEIGHT_MAX, "the row limit of the libpng flipbook is built with");

// libpng keeps a pointer to this struct for its write callback, so it must stay at one address:
// handing the PngRowsHandle on moves only the pointer.
struct PngRows {
    png_structp png;
    png_infop info;
    std::vector<uint8_t>* out;
    bool palette;
    uint8_t index_of[256];         // a grey level's palette index
    std::vector<uint8_t> indices;  // one row of palette indices
};

namespace {

// libpng's errors come back to the setjmp of the call that met them; none is
// printed.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

void write_png_bytes(png_structp png, png_bytep bytes, size_t size) {
    auto* rows = static_cast<PngRows*>(png_get_io_ptr(png));
    // No C++ exception may pass through libpng's C frames, and png_error leaves by longjmp, so the
    // failure is noted here and raised only after the handler has ended.
    bool grown = true;
    try {
        rows->out->insert(rows->out->end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory");
}

// Given to libpng because a null flush function would select its default, which treats the io
// pointer as a FILE.
void flush_nothing(png_structp) {}

// Each call into libpng below is alone in its function with its setjmp,
// which a libpng error returns to: nothing of C++ lies between.

bool write_header(PngRows* rows, int32_t width, int32_t height, const uint8_t* levels, int32_t level_count) {
    if (setjmp(png_jmpbuf(rows->png))) return false;
    png_set_write_fn(rows->png, rows, write_png_bytes, flush_nothing);
    if (rows->palette) {
        // PNG has no 3-bit depth: 2 levels take 1 bit, 3 take 2, and 5 to 16 take 4.
        int bit_depth = level_count > 4 ? 4 : level_count > 2 ? 2 : 1;
        png_set_IHDR(rows->png, rows->info, png_uint_32(width), png_uint_32(height), bit_depth,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_color colours[PNG_MAX_PALETTE_LEVELS];
        for (int32_t i = 0; i < level_count; ++i) colours[i] = png_color{levels[i], levels[i], levels[i]};
        png_set_PLTE(rows->png, rows->info, colours, level_count);
    } else {
        png_set_IHDR(rows->png, rows->info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    }
    png_set_sRGB(rows->png, rows->info, PNG_sRGB_INTENT_PERCEPTUAL);
    // libpng expects row transformations, such as the packing below, to be set after the info is
    // written.
    png_write_info(rows->png, rows->info);
    // The palette indices come a byte each, to be packed.
    if (rows->palette) png_set_packing(rows->png);
    return true;
}

bool write_row(PngRows* rows, const uint8_t* row) {
    if (setjmp(png_jmpbuf(rows->png))) return false;
    png_write_row(rows->png, row);
    return true;
}

bool write_end(PngRows* rows) {
    if (setjmp(png_jmpbuf(rows->png))) return false;
    png_write_end(rows->png, rows->info);
    return true;
}

// The distinct grey levels of the pixels, in the order met, into levels;
// counting stops at one more than PNG_MAX_PALETTE_LEVELS.
int32_t count_grey_levels(const uint8_t* grey, size_t pixels, uint8_t* levels) {
    bool seen[256] = {};
    int32_t count = 0;
    for (size_t i = 0; i < pixels; ++i) {
        if (seen[grey[i]]) continue;
        // A 17th level is not stored, so levels needs room for only 16; the 17 returned makes
        // png_rows_begin choose greyscale.
        if (count == PNG_MAX_PALETTE_LEVELS) return count + 1;
        seen[grey[i]] = true;
        levels[count++] = grey[i];
    }
    return count;
}

}  // namespace

// Also runs on a half-built PngRows, when png_rows_begin returns early: png or info may then be
// null, which libpng accepts.
void PngRowsDeleter::operator()(PngRows* rows) const {
    png_destroy_write_struct(&rows->png, &rows->info);
    delete rows;
}

WriteError png_rows_begin(PngRowsHandle* rows, int32_t width, int32_t height, const uint8_t* levels,
                          int32_t level_count, std::vector<uint8_t>* out) {
    // *rows is filled only at the end, so after a failure it is empty.
    rows->reset();
    if (height > PNG_MAX_HEIGHT) return WriteError::TOO_TALL;
    PngRowsHandle started(new PngRows{});
    started->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!started->png) return WriteError::OUT_OF_MEMORY;
    started->info = png_create_info_struct(started->png);
    if (!started->info) return WriteError::OUT_OF_MEMORY;
    started->out = out;
    started->palette = level_count <= PNG_MAX_PALETTE_LEVELS;
    if (started->palette) {
        // Inverts levels: with {255, 0}, index_of[255] is 0 and index_of[0] is 1.
        for (int32_t i = 0; i < level_count; ++i) started->index_of[levels[i]] = uint8_t(i);
        started->indices.resize(size_t(width));
    }
    if (!write_header(started.get(), width, height, levels, level_count)) return WriteError::OUT_OF_MEMORY;
    *rows = std::move(started);
    return WriteError::NONE;
}

WriteError png_rows_add(PngRows* rows, const uint8_t* grey) {
    const uint8_t* row = grey;
    if (rows->palette) {
        // indices was sized to the picture's width, so its size is the row's length.
        for (size_t x = 0; x < rows->indices.size(); ++x) rows->indices[x] = rows->index_of[grey[x]];
        row = rows->indices.data();
    }
    return write_row(rows, row) ? WriteError::NONE : WriteError::OUT_OF_MEMORY;
}

WriteError png_rows_end(PngRowsHandle* rows) {
    // Must come before the reset, which destroys the structs it writes from.
    bool ended = write_end(rows->get());
    rows->reset();
    return ended ? WriteError::NONE : WriteError::OUT_OF_MEMORY;
}

WriteError encode_png(const uint8_t* grey, int32_t width, int32_t height, std::vector<uint8_t>* out) {
    size_t kept = out->size();
    uint8_t levels[PNG_MAX_PALETTE_LEVELS];
    int32_t level_count = count_grey_levels(grey, size_t(width) * size_t(height), levels);
    PngRowsHandle rows;
    WriteError error = png_rows_begin(&rows, width, height, levels, level_count, out);
    for (int32_t y = 0; y < height && error == WriteError::NONE; ++y)
        error = png_rows_add(rows.get(), grey + size_t(y) * size_t(width));
    if (error == WriteError::NONE) error = png_rows_end(&rows);
    // Drops whatever part of the PNG had reached out, leaving what the caller had there before.
    if (error != WriteError::NONE) out->resize(kept);
    return error;
}

WriteError append_frame_png(const TwoLevelFrame& frame, int32_t scale, std::vector<uint8_t>* out) {
    int32_t width = scaled_width(scale);
    int32_t height = scaled_height(scale);
    // Drawn whole before encoding, since the palette precedes the first row and needs every level
    // known. With only 255 and 0 here, the PNG comes out at 1 bit a pixel.
    std::vector<uint8_t> grey(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) scaled_row(frame, scale, y, 255, 0, grey.data() + size_t(y) * size_t(width));
    return encode_png(grey.data(), width, height, out);
}

}  // namespace writers
