// TIFF through libtiff, page (IFD) by page, a band of rows at a time: a
// strip, or a row of tiles, of every plane, decoded, each of its rows
// unpacked into samples and turned to grey for the sink. libtiff seeks: a
// regular file it begins is read through its descriptor by offset; any other
// TIFF (standard input, a pipe, one behind another picture of a stream) is
// held whole in memory first, up to TIFF_MAX_PIPED_BYTES. A TIFF ends its
// source: it has no end of its own that another picture could follow.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include <tiffio.h>

#include "decoder.h"

namespace pictures {

namespace {

// The bytes libtiff reads: a descriptor read by offset, or the whole file
// held in memory; the errno of a failed read.
struct TiffCursor {
    int fd = -1;
    std::vector<uint8_t> held;
    bool in_memory = false;
    int64_t offset = 0;
    int64_t size = 0;
    int read_error = 0;
};

struct TiffHandleCloser {
    void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};

struct OptionsCloser {
    void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

}  // namespace

// The cursor outlives the handle that reads through it: members go in
// reverse order.
struct TiffFile {
    TiffCursor cursor;
    std::string message;  // libtiff's first error since the last call began
    std::unique_ptr<TIFF, TiffHandleCloser> tif;
    bool page_read = false;      // the current directory has been given
    std::vector<uint8_t> band;   // a strip or a row of tiles, of every plane
    std::vector<uint8_t> tile;   // one tile as decoded
    std::vector<uint16_t> samples;  // one row of every sample of each pixel
};

void TiffCloser::operator()(TiffFile* tiff) const noexcept { delete tiff; }

namespace {

// A page's samples and how they lie in a band.
struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;          // a pixel's, in every plane
    uint16_t planes = 1;           // samples apart (planar) or together
    uint16_t photometric = 0;
    int32_t alpha = -1;            // the alpha sample's index, or -1
    bool associated = false;       // colour premultiplied by alpha
    bool tiled = false;
    uint32_t band_rows = 0;        // rows per strip, or a tile's height
    uint32_t piece_width = 0;      // a tile's width, or the whole width in strips
    uint64_t piece_bytes = 0;      // a row of one tile, or of one strip
    uint64_t row_bytes = 0;        // a band's row of one plane: its pieces side by side
    uint64_t plane_bytes = 0;      // a band of one plane
    uint64_t tile_bytes = 0;       // one tile, 0 in strips
    const uint16_t* map[3] = {};   // a palette's red, green and blue
    uint32_t map_maxval = WIDE_MAXVAL;
};

// libtiff's read, seek, size and map procedures over the cursor; nothing is
// written.
tmsize_t read_tiff(thandle_t context, void* out, tmsize_t size) {
    auto* cursor = static_cast<TiffCursor*>(context);
    auto* to = static_cast<uint8_t*>(out);
    tmsize_t done = 0;
    while (done < size && cursor->offset < cursor->size) {
        size_t want = size_t(std::min<int64_t>(size - done, cursor->size - cursor->offset));
        size_t got = want;
        if (cursor->in_memory) {
            std::memcpy(to + done, cursor->held.data() + cursor->offset, want);
        } else if (int error = fileio::read_at(cursor->fd, to + done, want, cursor->offset, &got); error != 0) {
            cursor->read_error = error;
            return -1;
        }
        if (got == 0) break;
        done += tmsize_t(got);
        cursor->offset += int64_t(got);
    }
    return done;
}

tmsize_t write_tiff(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_tiff(thandle_t context, toff_t offset, int whence) {
    auto* cursor = static_cast<TiffCursor*>(context);
    int64_t base = whence == SEEK_CUR ? cursor->offset : whence == SEEK_END ? cursor->size : 0;
    if (offset > toff_t(std::numeric_limits<int64_t>::max() - base)) return toff_t(-1);
    cursor->offset = base + int64_t(offset);
    return toff_t(cursor->offset);
}

int close_tiff(thandle_t) { return 0; }

toff_t size_of_tiff(thandle_t context) { return toff_t(static_cast<TiffCursor*>(context)->size); }

// The name libtiff gives the file, which some of its messages begin with.
constexpr std::string_view TIFF_NAME = "TIFF";

// libtiff's first error of a call is kept as its reason, the later ones
// mostly what follows from it, without the file's name that some begin
// with; its warnings are dropped. Nothing goes to standard error.
int keep_tiff_error(TIFF*, void* context, const char*, const char* format, va_list arguments) {
    auto* tiff = static_cast<TiffFile*>(context);
    if (!tiff->message.empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string_view reason = text;
    if (reason.starts_with(TIFF_NAME) && reason.substr(TIFF_NAME.size()).starts_with(": "))
        reason.remove_prefix(TIFF_NAME.size() + 2);
    try {
        tiff->message = reason;
    } catch (const std::exception&) {
    }
    return 1;
}

int drop_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A failure of libtiff's: the system's reason when a read failed, else
// libtiff's words.
int32_t fail_tiff(TiffFile& tiff, PictureError& error) {
    if (tiff.cursor.read_error != 0) {
        error.system_error = tiff.cursor.read_error;
        return fail(error, PictureErrorCode::READ_FAILED);
    }
    error.library_message = tiff.message.empty() ? "cannot be decoded" : tiff.message;
    return fail(error, PictureErrorCode::TIFF_DAMAGED);
}

// The rest of the source from its next byte, held in memory, at most
// TIFF_MAX_PIPED_BYTES.
int32_t hold_whole(ByteSource& bytes, TiffCursor& cursor, PictureError& error) {
    constexpr size_t MOST = size_t(TIFF_MAX_PIPED_BYTES);
    size_t have = 0;
    for (;;) {
        size_t want = std::min(std::max(have, READ_BUFFER_SIZE), MOST + 1 - have);
        if (!fit_size(cursor.held, have + want)) {
            error.total = int64_t(have + want);
            return fail(error, PictureErrorCode::TIFF_OUT_OF_MEMORY_FOR_FILE);
        }
        size_t got = read_bytes(bytes, cursor.held.data() + have, want);
        have += got;
        if (have > MOST) return fail(error, PictureErrorCode::TIFF_PIPED_TOO_LONG);
        if (got < want) break;
    }
    if (bytes.read_error != 0) return fail_short(bytes, error, PictureErrorCode::READ_FAILED);
    cursor.held.resize(have);
    cursor.in_memory = true;
    cursor.size = int64_t(have);
    return 0;
}

// a · b, or above TIFF_MAX_HELD_BYTES when it would be.
uint64_t capped_product(uint64_t a, uint64_t b) {
    constexpr auto PAST = uint64_t(TIFF_MAX_HELD_BYTES) + 1;
    return b != 0 && a > PAST / b ? PAST : a * b;
}

// The samples and the colour a page's tags give: 0, or -1 with what is not
// read.
int32_t read_samples(TIFF* tif, TiffLayout& page, PictureError& error) {
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric)) page.photometric = PHOTOMETRIC_MINISBLACK;
    page.planes = planar == PLANARCONFIG_SEPARATE ? page.samples : 1;
    if (page.bits < 1 || page.bits > 16) {
        error.value = page.bits;
        return fail(error, PictureErrorCode::TIFF_UNREAD_BITS);
    }
    if (format != SAMPLEFORMAT_UINT) {
        error.value = format;
        return fail(error, PictureErrorCode::TIFF_UNREAD_SAMPLE_FORMAT);
    }
    // A JPEG-compressed page in YCbCr comes out of libtiff's JPEG codec as
    // RGB, as it asks; an uncompressed one, subsampled, is not read.
    if (page.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG &&
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        page.photometric = PHOTOMETRIC_RGB;
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    int32_t colours = 0;
    if (page.photometric == PHOTOMETRIC_MINISBLACK || page.photometric == PHOTOMETRIC_MINISWHITE) colours = 1;
    if (page.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &page.map[0], &page.map[1], &page.map[2]))
        colours = 1;
    if (page.photometric == PHOTOMETRIC_RGB) colours = 3;
    if (page.photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK) colours = 4;
    if (colours == 0 || page.samples < colours) {
        error.value = page.photometric;
        error.total = page.samples;
        return fail(error, PictureErrorCode::TIFF_UNREAD_PHOTOMETRIC);
    }
    uint16_t extras = 0;
    uint16_t* extra_kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &extra_kinds);
    if (page.samples > colours && extras > 0 &&
        (extra_kinds[0] == EXTRASAMPLE_ASSOCALPHA || extra_kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        page.alpha = colours;
        page.associated = extra_kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    // Old writers scaled a palette to 255, not 65535: as libtiff's own
    // RGBA reader tells them.
    if (page.map[0]) {
        size_t entries = size_t(1) << page.bits;
        bool narrow = true;
        for (const uint16_t* channel : page.map)
            narrow = narrow && std::all_of(channel, channel + entries, [](uint16_t v) { return v <= BYTE_MAXVAL; });
        page.map_maxval = narrow ? BYTE_MAXVAL : WIDE_MAXVAL;
    }
    return 0;
}

// How the page's bands lie, and what they hold: 0, or -1 when it would hold
// more than TIFF_MAX_HELD_BYTES at a time.
int32_t lay_out_bands(TIFF* tif, TiffLayout& page, PictureError& error) {
    page.tiled = TIFFIsTiled(tif);
    uint64_t pieces = 1;
    if (page.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &page.piece_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &page.band_rows);
        page.piece_bytes = uint64_t(TIFFTileRowSize64(tif));
        page.tile_bytes = uint64_t(TIFFTileSize64(tif));
        pieces = page.piece_width == 0 ? 0 : (uint64_t(page.width) + page.piece_width - 1) / page.piece_width;
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &page.band_rows);
        page.band_rows = std::min(page.band_rows, page.height);
        page.piece_width = page.width;
        page.piece_bytes = uint64_t(TIFFScanlineSize64(tif));
    }
    page.row_bytes = capped_product(pieces, page.piece_bytes);
    page.plane_bytes = capped_product(page.band_rows, page.row_bytes);
    uint64_t held = capped_product(page.planes, page.plane_bytes);
    held += page.tile_bytes;
    held += capped_product(page.width, page.samples * sizeof(uint16_t) + sizeof(float));
    if (page.band_rows == 0 || page.piece_bytes == 0 || (page.tiled && page.tile_bytes == 0)) {
        error.library_message = "strips or tiles without rows";
        return fail(error, PictureErrorCode::TIFF_DAMAGED);
    }
    if (held <= uint64_t(TIFF_MAX_HELD_BYTES)) return 0;
    error.width = page.width;
    error.height = page.height;
    return fail(error, PictureErrorCode::TIFF_HOLDS_TOO_MUCH);
}

// Decodes the band of rows from top: every plane's strip, or its row of
// tiles, one tile at a time, side by side.
int32_t decode_band(TiffFile& tiff, const TiffLayout& page, uint32_t top, uint32_t rows, PictureError& error) {
    TIFF* tif = tiff.tif.get();
    for (uint16_t plane = 0; plane < page.planes; ++plane) {
        uint8_t* band = tiff.band.data() + plane * page.plane_bytes;
        if (!page.tiled) {
            uint32_t strip = TIFFComputeStrip(tif, top, plane);
            if (TIFFReadEncodedStrip(tif, strip, band, tmsize_t(page.plane_bytes)) < tmsize_t(rows * page.row_bytes))
                return fail_tiff(tiff, error);
            continue;
        }
        for (uint32_t x = 0, piece = 0; x < page.width; x += page.piece_width, ++piece) {
            uint32_t at = TIFFComputeTile(tif, x, top, 0, plane);
            if (TIFFReadEncodedTile(tif, at, tiff.tile.data(), tmsize_t(page.tile_bytes)) < 0) return fail_tiff(tiff, error);
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(band + y * page.row_bytes + piece * page.piece_bytes, tiff.tile.data() + y * page.piece_bytes,
                            page.piece_bytes);
        }
    }
    return 0;
}

// A sample of bits at bit in a row: 16 bits in the machine's order, as
// libtiff gives them, others packed from the high bit.
uint16_t sample_at(const uint8_t* row, uint64_t bit, uint16_t bits) {
    if (bits == 16) {
        uint16_t sample;
        std::memcpy(&sample, row + bit / 8, sizeof sample);
        return sample;
    }
    if (bits == 8) return row[bit / 8];
    uint32_t sample = 0;
    for (uint16_t i = 0; i < bits; ++i, ++bit) sample = sample << 1 | (row[bit / 8] >> (7 - bit % 8) & 1);
    return uint16_t(sample);
}

// Row y of the band, every plane's, as each pixel's samples side by side.
void unpack_row(TiffFile& tiff, const TiffLayout& page, uint32_t y) {
    uint16_t together = page.planes == 1 ? page.samples : 1;
    for (uint16_t plane = 0; plane < page.planes; ++plane) {
        const uint8_t* row = tiff.band.data() + plane * page.plane_bytes + y * page.row_bytes;
        for (uint32_t x = 0; x < page.width; ++x) {
            uint64_t piece = x / page.piece_width;
            uint64_t within = x % page.piece_width;
            uint64_t bit = piece * page.piece_bytes * 8 + within * together * page.bits;
            uint16_t* out = tiff.samples.data() + size_t(x) * page.samples + plane;
            for (uint16_t s = 0; s < together; ++s, bit += page.bits) out[s] = sample_at(row, bit, page.bits);
        }
    }
}

// A pixel's samples as a level, before alpha.
float colour_level(const TiffLayout& page, const uint16_t* s, uint32_t maxval) {
    switch (page.photometric) {
    case PHOTOMETRIC_MINISWHITE:
        return grey_level(maxval - s[0], maxval);
    case PHOTOMETRIC_PALETTE:
        return luminance(page.map[0][s[0]], page.map[1][s[0]], page.map[2][s[0]], page.map_maxval);
    case PHOTOMETRIC_RGB:
        return luminance(s[0], s[1], s[2], maxval);
    case PHOTOMETRIC_SEPARATED:
        return cmyk_level(s[0], s[1], s[2], s[3], maxval);
    default:
        return grey_level(s[0], maxval);
    }
}

void row_to_grey(const TiffFile& tiff, const TiffLayout& page, uint8_t background, float* grey) {
    auto maxval = uint32_t((1u << page.bits) - 1);
    for (uint32_t x = 0; x < page.width; ++x) {
        const uint16_t* s = tiff.samples.data() + size_t(x) * page.samples;
        float level = colour_level(page, s, maxval);
        if (page.alpha >= 0 && page.associated)
            level += float(background) * float(maxval - s[page.alpha]) / float(maxval);
        else if (page.alpha >= 0)
            level = over_background(level, s[page.alpha], maxval, background);
        grey[x] = level;
    }
}

// The page the directory holds, band by band to the sink.
int32_t decode_page(Decoding& decoding, TiffFile& tiff) {
    PictureError& error = decoding.error;
    TiffLayout page;
    if (read_samples(tiff.tif.get(), page, error) != 0) return -1;
    if (page.width < 1 || page.height < 1 || page.height > uint32_t(TIFF_MAX_HEIGHT)) {
        error.width = page.width;
        error.height = page.height;
        return fail(error, page.height > 0 && page.width > 0 ? PictureErrorCode::TIFF_TOO_TALL : PictureErrorCode::NO_PIXELS);
    }
    if (lay_out_bands(tiff.tif.get(), page, error) != 0) return -1;
    if (!fit_size(tiff.band, size_t(page.planes * page.plane_bytes)) || !fit_size(tiff.tile, size_t(page.tile_bytes)) ||
        !fit_size(tiff.samples, size_t(page.width) * page.samples)) {
        error.width = page.width;
        error.height = page.height;
        return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    }
    if (begin_picture(decoding, int32_t(page.width), int32_t(page.height)) != 0) return -1;
    float* grey = decoding.scratch.row.data();
    for (uint32_t top = 0; top < page.height; top += page.band_rows) {
        uint32_t rows = std::min(page.band_rows, page.height - top);
        if (decode_band(tiff, page, top, rows, error) != 0) return -1;
        for (uint32_t y = 0; y < rows; ++y) {
            unpack_row(tiff, page, y);
            row_to_grey(tiff, page, decoding.background, grey);
            decoding.sink.row(decoding.sink.context, grey);
        }
    }
    return 1;
}

}  // namespace

int32_t open_tiff(const char* name, ByteSource& bytes, TiffHandle* tiff, PictureError& error) {
    // Messages libtiff gives without a handle (few, and none a reader
    // needs) go nowhere: never to standard error.
    static const bool SILENCED = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
    (void)SILENCED;
    TiffHandle opened(new (std::nothrow) TiffFile);
    std::unique_ptr<TIFFOpenOptions, OptionsCloser> options(TIFFOpenOptionsAlloc());
    if (!opened || !options) return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_PICTURE);
    TiffCursor& cursor = opened->cursor;
    fileio::FileType type = fileio::FileType::OTHER;
    if (!name || std::strcmp(name, "-") == 0 || fileio::type_of_descriptor(bytes.file.fd, &type, &cursor.size) != 0 ||
        type != fileio::FileType::REGULAR) {
        if (hold_whole(bytes, cursor, error) != 0) return -1;
    }
    cursor.fd = bytes.file.fd;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_tiff_error, opened.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), drop_tiff_warning, opened.get());
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(TIFF_MAX_HELD_BYTES));
    // Not mapped ("m"), even where held in memory: libtiff's words for the
    // same damage differ between its mapped and read paths.
    opened->tif.reset(TIFFClientOpenExt(TIFF_NAME.data(), "rm", &cursor, read_tiff, write_tiff, seek_tiff, close_tiff,
                                        size_of_tiff, nullptr, nullptr, options.get()));
    if (!opened->tif) return fail_tiff(*opened, error);
    *tiff = std::move(opened);
    return 0;
}

int32_t decode_tiff_page(Decoding& decoding, TiffFile& tiff) {
    tiff.message.clear();
    TIFF* tif = tiff.tif.get();
    if (tiff.page_read) {
        if (TIFFLastDirectory(tif)) return 0;
        if (!TIFFReadDirectory(tif)) return fail_tiff(tiff, decoding.error);
    }
    tiff.page_read = true;
    return decode_page(decoding, tiff);
}

}  // namespace pictures
