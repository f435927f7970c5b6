// The netpbm family by hand: PBM, PGM and PPM, plain (decimal samples) or
// raw (binary), maxval 1 to 65535.
#include <algorithm>

#include "decoder.h"

namespace pictures {

namespace {

struct NetpbmHeader {
    int32_t type;  // the digit of P1 to P6
    int32_t width;
    int32_t height;
    int32_t maxval;  // 1 for PBM
};

bool is_space(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_raw(int32_t type) { return type >= 4; }
bool is_bitmap(int32_t type) { return type == 1 || type == 4; }
int32_t channels(int32_t type) { return type == 3 || type == 6 ? 3 : 1; }

// A decimal number after filler; the byte behind it is given back. 0, -1
// when there is none, -2 when it passes NETPBM_MAX_SIDE.
int32_t read_number(ByteSource& bytes, int32_t* value) {
    int32_t c = skip_netpbm_filler(bytes);
    if (c < '0' || c > '9') return -1;
    int64_t number = 0;
    for (; c >= '0' && c <= '9'; c = read_byte(bytes)) {
        number = number * 10 + (c - '0');
        if (number > NETPBM_MAX_SIDE) return -2;
    }
    if (c >= 0) unread_byte(bytes);
    *value = int32_t(number);
    return 0;
}

int32_t read_netpbm_header(ByteSource& bytes, NetpbmHeader* header, PictureError& error) {
    int32_t p = skip_netpbm_filler(bytes);
    int32_t digit = read_byte(bytes);
    if (p != 'P' || digit < '1' || digit > '6') return fail_short(bytes, error, PictureErrorCode::NETPBM_NO_SIGNATURE);
    header->type = digit - '0';
    error.netpbm_type = header->type;
    header->maxval = 1;
    int32_t width = read_number(bytes, &header->width);
    int32_t height = width == 0 ? read_number(bytes, &header->height) : -1;
    if (width == -2) return fail(error, PictureErrorCode::NETPBM_WIDTH_TOO_LARGE);
    if (height == -2) return fail(error, PictureErrorCode::NETPBM_HEIGHT_TOO_LARGE);
    if (width != 0 || height != 0 || header->width < 1 || header->height < 1)
        return fail_short(bytes, error, PictureErrorCode::NETPBM_NO_SIZE);
    if (!is_bitmap(header->type) &&
        (read_number(bytes, &header->maxval) != 0 || header->maxval < 1 || uint32_t(header->maxval) > WIDE_MAXVAL))
        return fail_short(bytes, error, PictureErrorCode::NETPBM_NO_MAXVAL);
    // One white space byte parts a raw header from its raster.
    if (is_raw(header->type) && !is_space(read_byte(bytes)))
        return fail_short(bytes, error, PictureErrorCode::NETPBM_HEADER_UNENDED);
    return 0;
}

// A sample above the maxval: the picture is damaged. -1 naming it, else 0.
int32_t check_sample(const NetpbmHeader& header, uint32_t sample, int64_t index, PictureError& error) {
    if (sample <= uint32_t(header.maxval)) return 0;
    error.done = index;
    error.total = int64_t(header.width) * header.height * channels(header.type);
    error.value = sample;
    error.limit = header.maxval;
    return fail(error, PictureErrorCode::NETPBM_SAMPLE_ABOVE_MAXVAL);
}

// The first sample of a raw row above the maxval, or -1. A maxval that
// fills its bytes has none.
int64_t first_sample_above(const NetpbmHeader& header, const uint8_t* row) {
    auto maxval = uint32_t(header.maxval);
    size_t samples = size_t(header.width) * size_t(channels(header.type));
    if (maxval < BYTE_MAXVAL) {
        uint8_t highest = 0;
        for (size_t i = 0; i < samples; ++i) highest = std::max(highest, row[i]);
        if (highest <= maxval) return -1;
        return std::find_if(row, row + samples, [maxval](uint8_t s) { return s > maxval; }) - row;
    }
    if (maxval == BYTE_MAXVAL || maxval == WIDE_MAXVAL) return -1;
    for (size_t i = 0; i < samples; ++i)
        if (uint32_t(row[2 * i] << 8 | row[2 * i + 1]) > maxval) return int64_t(i);
    return -1;
}

void convert_raw_row(const NetpbmHeader& header, const uint8_t* row, const float* byte_levels, float* grey) {
    int32_t width = header.width;
    auto maxval = uint32_t(header.maxval);
    if (is_bitmap(header.type)) {
        for (int32_t x = 0; x < width; ++x) grey[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0.0f : 255.0f;
    } else if (maxval <= BYTE_MAXVAL && channels(header.type) == 1) {
        for (int32_t x = 0; x < width; ++x) grey[x] = byte_levels[row[x]];
    } else if (maxval == BYTE_MAXVAL) {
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
    } else if (maxval <= BYTE_MAXVAL) {
        double scale = double(LUMA_SCALE) * maxval;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 3 * x;
            int32_t weighted = LUMA_RED * p[0] + LUMA_GREEN * p[1] + LUMA_BLUE * p[2];
            grey[x] = float(double(weighted) * 255 / scale);
        }
    } else {
        samples_to_grey(row, width, channels(header.type), true, maxval, 0, grey);
    }
}

int32_t read_raw_raster(Decoding& decoding, const NetpbmHeader& header) {
    PictureError& error = decoding.error;
    bool wide = uint32_t(header.maxval) > BYTE_MAXVAL;
    size_t samples = size_t(header.width) * size_t(channels(header.type));
    size_t row_bytes = is_bitmap(header.type) ? (size_t(header.width) + 7) / 8 : samples * (wide ? 2 : 1);
    // Every level a byte sample of this maxval can give, worked out once.
    float byte_levels[256];
    for (uint32_t sample = 0; sample < 256; ++sample) byte_levels[sample] = grey_level(sample, uint32_t(header.maxval));
    float* grey = decoding.scratch.row.data();
    for (int32_t y = 0; y < header.height; ++y) {
        size_t got = 0;
        const uint8_t* row = take_bytes(decoding.bytes, row_bytes, &got);
        if (!row) {
            error.total = int64_t(row_bytes);
            return fail(error, PictureErrorCode::OUT_OF_MEMORY_FOR_ROW);
        }
        if (got < row_bytes) {
            error.done = int64_t(size_t(y) * row_bytes + got);
            error.total = int64_t(size_t(header.height) * row_bytes);
            return fail_short(decoding.bytes, error, PictureErrorCode::NETPBM_RASTER_SHORT);
        }
        int64_t above = is_bitmap(header.type) ? -1 : first_sample_above(header, row);
        if (above >= 0) {
            uint32_t sample = wide ? uint32_t(row[2 * above] << 8 | row[2 * above + 1]) : row[above];
            return check_sample(header, sample, int64_t(size_t(y) * samples) + above, error);
        }
        convert_raw_row(header, row, byte_levels, grey);
        decoding.sink.row(decoding.sink.context, grey);
    }
    return 1;
}

// Plain rasters: digits 0 and 1 (1 black) for PBM, where nothing need part
// them, else decimal samples parted by white space.
int32_t read_plain_raster(Decoding& decoding, const NetpbmHeader& header) {
    ByteSource& bytes = decoding.bytes;
    PictureError& error = decoding.error;
    int64_t pixels = int64_t(header.width) * header.height;
    int32_t count = channels(header.type);
    auto maxval = uint32_t(header.maxval);
    float* grey = decoding.scratch.row.data();
    int64_t i = 0;
    for (int32_t y = 0; y < header.height; ++y) {
        for (int32_t x = 0; x < header.width; ++x, ++i) {
            if (is_bitmap(header.type)) {
                int32_t c = skip_netpbm_filler(bytes);
                if (c != '0' && c != '1') {
                    error.done = i;
                    error.total = pixels;
                    return fail_short(bytes, error, PictureErrorCode::NETPBM_PLAIN_PIXEL_BROKEN);
                }
                grey[x] = c == '1' ? 0.0f : 255.0f;
                continue;
            }
            int32_t samples[3] = {};
            for (int32_t k = 0; k < count; ++k) {
                if (read_number(bytes, &samples[k]) != 0) {
                    error.done = i * count + k;
                    error.total = pixels * count;
                    return fail_short(bytes, error, PictureErrorCode::NETPBM_PLAIN_SAMPLE_BROKEN);
                }
                if (check_sample(header, uint32_t(samples[k]), i * count + k, error) != 0) return -1;
            }
            grey[x] = count == 1 ? grey_level(uint32_t(samples[0]), maxval)
                                 : luminance(uint32_t(samples[0]), uint32_t(samples[1]), uint32_t(samples[2]), maxval);
        }
        decoding.sink.row(decoding.sink.context, grey);
    }
    return 1;
}

}  // namespace

int32_t skip_netpbm_filler(ByteSource& bytes) {
    for (;;) {
        int32_t c = read_byte(bytes);
        if (c == '#')
            while (c >= 0 && c != '\n' && c != '\r') c = read_byte(bytes);
        else if (!is_space(c))
            return c;
    }
}

int32_t decode_netpbm(Decoding& decoding) {
    NetpbmHeader header{};
    if (read_netpbm_header(decoding.bytes, &header, decoding.error) != 0 ||
        begin_picture(decoding, header.width, header.height) != 0)
        return -1;
    if (is_raw(header.type)) return read_raw_raster(decoding, header);
    return read_plain_raster(decoding, header);
}

}  // namespace pictures
