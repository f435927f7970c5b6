// JPEG through libjpeg-turbo, whose failures return here by longjmp from an
// error manager of our own (libjpeg's default prints and calls exit): the
// frame that calls setjmp holds the decompressor, and the frames it skips
// hold nothing that needs destroying. libjpeg reads the byte source's
// buffer in place, and gives back what it has not taken, so that the next
// picture of a stream begins right behind the JPEG's end marker.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "decoder.h"

namespace pictures {

namespace {

// What libjpeg's callbacks reach, through the decompressor's client_data.
struct JpegReading {
    ByteSource* bytes;
    PictureError* error;
    std::jmp_buf failed;
};

// libjpeg's decompressor, destroyed with the memory it holds; zeroed, as
// libjpeg leaves one that it failed to create, it holds none.
struct JpegHandle {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    JpegHandle() = default;
    JpegHandle(const JpegHandle&) = delete;
    JpegHandle& operator=(const JpegHandle&) = delete;
    ~JpegHandle() { jpeg_destroy_decompress(&info); }
};

JpegReading& reading_of(j_common_ptr info) { return *static_cast<JpegReading*>(info->client_data); }

// libjpeg's words for its message, kept; a failure the source manager has
// already told (a failed read) stays as it was.
[[noreturn]] void jpeg_failed(j_common_ptr info) {
    JpegReading& reading = reading_of(info);
    PictureError& error = *reading.error;
    if (error.code == PictureErrorCode::NONE) {
        bool memory = info->err->msg_code == JERR_OUT_OF_MEMORY;
        error.code = memory ? PictureErrorCode::OUT_OF_MEMORY_FOR_JPEG : PictureErrorCode::JPEG_DAMAGED;
        char message[JMSG_LENGTH_MAX];
        info->err->format_message(info, message);
        try {
            error.library_message = message;
        } catch (const std::exception&) {
        }
    }
    std::longjmp(reading.failed, 1);
}

// A warning (level -1) is corrupt data that libjpeg would paper over with
// grey or a repeated row: the picture is refused in its words, as damage
// is, rather than made into a page that is not what the file shows. Trace
// messages (levels 0 and up) are dropped.
void jpeg_message(j_common_ptr info, int level) {
    if (level < 0) jpeg_failed(info);
}

void start_reading(j_decompress_ptr) {}

// The whole buffer was taken: the file's next bytes, in place. The end of
// the file before the JPEG's is damage, not the end marker libjpeg would
// make up.
boolean fill_from_source(j_decompress_ptr info) {
    JpegReading& reading = reading_of(reinterpret_cast<j_common_ptr>(info));
    ByteSource& bytes = *reading.bytes;
    bytes.pos = bytes.end;
    if (!refill(bytes)) {
        if (bytes.read_error != 0) {
            reading.error->system_error = bytes.read_error;
            fail(*reading.error, PictureErrorCode::READ_FAILED);
        }
        ERREXIT(info, JERR_INPUT_EOF);
    }
    info->src->next_input_byte = bytes.buffer.get() + bytes.pos;
    info->src->bytes_in_buffer = bytes.end - bytes.pos;
    return TRUE;
}

void skip_in_source(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& source = *info->src;
    auto left = size_t(count);
    while (left > source.bytes_in_buffer) {
        left -= source.bytes_in_buffer;
        fill_from_source(info);
    }
    source.next_input_byte += left;
    source.bytes_in_buffer -= left;
}

void stop_reading(j_decompress_ptr) {}

// An APP1 marker's Exif header, ahead of its TIFF structure.
constexpr uint8_t EXIF_HEADER[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t TIFF_HEADER_SIZE = 8;
constexpr size_t IFD_ENTRY_SIZE = 12;
constexpr uint32_t TIFF_MAGIC = 42;
constexpr uint32_t ORIENTATION_TAG = 0x0112;
constexpr uint32_t TIFF_SHORT = 3;
constexpr int32_t UPRIGHT = 1;
constexpr int32_t ORIENTATIONS = 8;

// The orientation (1 to 8) that the first IFD of the first Exif APP1
// marker gives, in either byte order; 1, upright, where it gives none or
// one out of range, or the marker is cut short.
int32_t exif_orientation(jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr marker = markers; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < sizeof EXIF_HEADER + TIFF_HEADER_SIZE ||
            std::memcmp(marker->data, EXIF_HEADER, sizeof EXIF_HEADER) != 0)
            continue;
        const uint8_t* tiff = marker->data + sizeof EXIF_HEADER;
        size_t size = marker->data_length - sizeof EXIF_HEADER;
        bool big_endian = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big_endian && !(tiff[0] == 'I' && tiff[1] == 'I')) return UPRIGHT;
        auto word = [&](size_t at, size_t bytes) {
            uint32_t value = 0;
            for (size_t i = 0; i < bytes; ++i) value |= uint32_t(tiff[at + i]) << 8 * (big_endian ? bytes - 1 - i : i);
            return value;
        };
        if (word(2, 2) != TIFF_MAGIC) return UPRIGHT;
        size_t ifd = word(4, 4);
        if (ifd > size - 2) return UPRIGHT;
        size_t entries = word(ifd, 2);
        for (size_t at = ifd + 2; entries > 0 && at + IFD_ENTRY_SIZE <= size; --entries, at += IFD_ENTRY_SIZE) {
            if (word(at, 2) != ORIENTATION_TAG) continue;
            uint32_t value = word(at + 8, 2);
            bool usable = word(at + 2, 2) == TIFF_SHORT && word(at + 4, 4) == 1 && value >= 1 && value <= ORIENTATIONS;
            return usable ? int32_t(value) : UPRIGHT;
        }
        return UPRIGHT;
    }
    return UPRIGHT;
}

// Where a shown pixel (x, y) lies in the picture as stored, of width W and
// height H: with turned, (u, v) = (y, x), else (x, y); then x' = W - 1 - u
// when mirrored_x, else u, and y' = H - 1 - v when mirrored_y, else v.
struct Placement {
    bool turned;
    bool mirrored_x;
    bool mirrored_y;
};
// By Exif's orientation, 1 to 8.
constexpr Placement PLACEMENTS[ORIENTATIONS] = {
    {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
    {true, false, false},  {true, false, true},  {true, true, true},  {true, true, false},
};

// The smallest of libjpeg's scales, 1/8, 1/4 or 1/2, at which the picture
// as shown still has at least the page's pixels each way, so that the
// scaler only shrinks it, as from the whole; else 1/1. Each halving
// quarters the decoding's memory, its inverse DCT and its colour work; the
// entropy decoding of every coefficient stays.
constexpr unsigned SMALLEST_SCALE = 8;

void choose_scale(j_decompress_ptr info, bool turned) {
    info->scale_num = 1;
    for (info->scale_denom = SMALLEST_SCALE; info->scale_denom > 1; info->scale_denom /= 2) {
        jpeg_calc_output_dimensions(info);
        JDIMENSION across = turned ? info->output_height : info->output_width;
        JDIMENSION down = turned ? info->output_width : info->output_height;
        if (across >= JDIMENSION(formats::PAGE_WIDTH) && down >= JDIMENSION(formats::PAGE_HEIGHT)) return;
    }
}

constexpr int32_t CMYK_CHANNELS = 4;

// A row of CMYK samples to grey (cmyk_level). Adobe's files (an Adobe
// marker, as Photoshop writes it) store the inks inverted, 255 for none;
// others store the ink.
void cmyk_to_grey(const uint8_t* samples, int32_t width, bool inverted, float* grey) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* pixel = samples + size_t(x) * CMYK_CHANNELS;
        auto ink = [&](int32_t channel) { return inverted ? BYTE_MAXVAL - pixel[channel] : uint32_t(pixel[channel]); };
        grey[x] = cmyk_level(ink(0), ink(1), ink(2), ink(3), BYTE_MAXVAL);
    }
}

// A decoded picture being shown: its samples, of channels bytes a pixel
// and stride bytes a row, turned and mirrored by placement.
struct Shown {
    const uint8_t* samples;
    int32_t width;   // stored
    int32_t height;  // stored
    int32_t channels;
    size_t stride;
    Placement placement;
};

// Shown row y's samples, gathered from the stored picture into row; only
// stored row 0 is read when the placement neither turns nor flips rows.
void gather_row(const Shown& shown, int32_t y, uint8_t* row) {
    const Placement& place = shown.placement;
    auto channels = ptrdiff_t(shown.channels);
    auto stride = ptrdiff_t(shown.stride);
    // The stored pixel of shown (0, y), and the step to the next shown one.
    ptrdiff_t first = 0;
    ptrdiff_t step = 0;
    int32_t count = 0;
    if (place.turned) {
        ptrdiff_t column = place.mirrored_x ? shown.width - 1 - y : y;
        first = column * channels + (place.mirrored_y ? (shown.height - 1) * stride : 0);
        step = place.mirrored_y ? -stride : stride;
        count = shown.height;
    } else {
        ptrdiff_t line = place.mirrored_y ? shown.height - 1 - y : 0;
        first = line * stride + (place.mirrored_x ? (shown.width - 1) * channels : 0);
        step = place.mirrored_x ? -channels : channels;
        count = shown.width;
    }
    const uint8_t* from = shown.samples + first;
    for (int32_t x = 0; x < count; ++x, from += step)
        std::memcpy(row + size_t(x) * size_t(channels), from, size_t(channels));
}

// Everything that may longjmp. Grey stays grey, CMYK and YCCK come as CMYK
// and every other colour space as RGB, weighed as other pictures' colour.
// Rows go to the sink as they are decoded, unless the orientation turns
// the picture or shows its last row first: then the picture is decoded
// whole first, at its scaled size, which DCT scaling keeps small (a
// 24-megapixel photo is then 750 × 500).
int32_t read_jpeg_rows(j_decompress_ptr info, Decoding& decoding) {
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(info, TRUE);
    PictureError& error = decoding.error;
    bool progressive = jpeg_has_multiple_scans(info);
    if (progressive && check_whole_size(PictureErrorCode::JPEG_PROGRESSIVE_TOO_LARGE, info->image_width,
                                        info->image_height, error) != 0)
        return -1;
    Placement placement = PLACEMENTS[exif_orientation(info->marker_list) - 1];
    bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = info->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    choose_scale(info, placement.turned);
    jpeg_calc_output_dimensions(info);
    auto width = int32_t(info->output_width);
    auto height = int32_t(info->output_height);
    bool whole = placement.turned || placement.mirrored_y;
    if (whole && check_whole_size(PictureErrorCode::JPEG_TURNED_TOO_LARGE, width, height, error) != 0) return -1;
    int32_t channels = info->output_components;
    size_t stride = size_t(width) * size_t(channels);
    int32_t shown_width = placement.turned ? height : width;
    int32_t shown_height = placement.turned ? width : height;
    // The decoded rows (one, or the whole picture), then one shown row.
    std::vector<uint8_t>& raw = decoding.scratch.raw;
    size_t held = whole ? stride * size_t(height) : stride;
    if (!fit_size(raw, held + size_t(shown_width) * size_t(channels))) {
        error.width = width;
        error.height = height;
        return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    }
    jpeg_start_decompress(info);
    if (begin_picture(decoding, shown_width, shown_height) != 0) return -1;
    Shown shown{raw.data(), width, height, channels, stride, placement};
    uint8_t* row = raw.data() + held;
    float* grey = decoding.scratch.row.data();
    auto give = [&](int32_t y) {
        gather_row(shown, y, row);
        if (cmyk)
            cmyk_to_grey(row, shown_width, info->saw_Adobe_marker, grey);
        else
            samples_to_grey(row, shown_width, channels, false, BYTE_MAXVAL, decoding.background, grey);
        decoding.sink.row(decoding.sink.context, grey);
    };
    for (JDIMENSION y = 0; info->output_scanline < info->output_height; ++y) {
        JSAMPROW into = raw.data() + (whole ? size_t(y) * stride : 0);
        jpeg_read_scanlines(info, &into, 1);
        if (!whole) give(int32_t(y));
    }
    for (int32_t y = 0; whole && y < shown_height; ++y) give(y);
    jpeg_finish_decompress(info);
    return 1;
}

}  // namespace

int32_t decode_jpeg(Decoding& decoding) {
    JpegReading reading{&decoding.bytes, &decoding.error, {}};
    JpegHandle handle;
    handle.info.err = jpeg_std_error(&handle.errors);
    handle.errors.error_exit = jpeg_failed;
    handle.errors.emit_message = jpeg_message;
    handle.info.client_data = &reading;
    if (setjmp(reading.failed)) return -1;
    jpeg_create_decompress(&handle.info);
    ByteSource& bytes = decoding.bytes;
    handle.source = jpeg_source_mgr{bytes.buffer.get() + bytes.pos, bytes.end - bytes.pos, start_reading,
                                    fill_from_source, skip_in_source, jpeg_resync_to_restart, stop_reading};
    handle.info.src = &handle.source;
    int32_t result = read_jpeg_rows(&handle.info, decoding);
    // What libjpeg has not taken is the next picture's.
    if (result > 0) bytes.pos = size_t(handle.source.next_input_byte - bytes.buffer.get());
    return result;
}

}  // namespace pictures
