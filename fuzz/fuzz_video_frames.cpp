// A video's road from decoded frames to pages, without a demuxer or codec
// in front: frames as libavcodec gives them, each of a pixel format, size
// (1 x 1 up), colour range, sample aspect ratio and row padding the bytes
// choose, rows top-down or bottom-up (a negative stride), their planes (and
// palette) filled from the bytes, shown in a look (turn, mirror, the
// stream's aspect ratio) the bytes choose. One frame after another, sizes
// changing, through the readers' frame-to-grey stage into the scaler and
// every dither. Each plane is a block of exactly its size, so that a read
// past a row or a plane meets the sanitizers. Beyond them: the formats with
// a luma plane, RGB, a palette or a bit plane are all taken, every level
// lies in 0 to 255, each frame gives the size of its display shape, turned,
// and that many rows, an 8-bit grey frame of full range and square pixels
// comes through level for sample, where its turn and mirror put it, a row
// given as bytes scales to the same page as the same row given as levels,
// and a refused format can be put in words.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "decoder.h"
#include "fuzz_input.h"
#include "tone/tone.h"

namespace {

// What decoders give and the readers must take: planar and semi-planar YUV
// of 8 to 16 bits, either byte order, JPEG's full-range forms, packed YUV,
// grey with and without alpha, RGB packed and planar, with alpha, palettes
// and bit planes.
constexpr AVPixelFormat TAKEN[] = {
    AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV444P,      AV_PIX_FMT_YUV410P,
    AV_PIX_FMT_YUVJ420P,    AV_PIX_FMT_YUVJ422P,    AV_PIX_FMT_YUVJ444P,     AV_PIX_FMT_NV12,
    AV_PIX_FMT_NV21,        AV_PIX_FMT_NV16,        AV_PIX_FMT_NV24,         AV_PIX_FMT_P010LE,
    AV_PIX_FMT_P016BE,      AV_PIX_FMT_GRAY8,       AV_PIX_FMT_GRAY10LE,     AV_PIX_FMT_GRAY10BE,
    AV_PIX_FMT_GRAY12LE,    AV_PIX_FMT_GRAY16BE,    AV_PIX_FMT_YA8,          AV_PIX_FMT_YUV420P10LE,
    AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE,  AV_PIX_FMT_YUV420P12LE,
    AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV444P12BE, AV_PIX_FMT_YUVA420P,     AV_PIX_FMT_YUYV422,
    AV_PIX_FMT_UYVY422,     AV_PIX_FMT_RGB24,       AV_PIX_FMT_BGR24,        AV_PIX_FMT_RGBA,
    AV_PIX_FMT_ARGB,        AV_PIX_FMT_BGR0,        AV_PIX_FMT_RGB48LE,      AV_PIX_FMT_RGB48BE,
    AV_PIX_FMT_GBRP,        AV_PIX_FMT_GBRP10LE,    AV_PIX_FMT_GBRP12BE,     AV_PIX_FMT_RGB565LE,
    AV_PIX_FMT_YA16BE,      AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P12LE, AV_PIX_FMT_GBRAP,
    AV_PIX_FMT_PAL8,        AV_PIX_FMT_MONOBLACK,   AV_PIX_FMT_MONOWHITE,    AV_PIX_FMT_RGB4,
};
constexpr int32_t TAKEN_COUNT = int32_t(std::size(TAKEN));

// Beyond the table, any format by its number: the ones without a grey
// (floats, Bayer, hardware frames) must be refused in words.
constexpr int32_t ANY_FORMATS = 256;

constexpr int32_t MOST_FRAMES = 8;
constexpr int32_t LONGEST_SIDE = 400;
constexpr int32_t MOST_PADDING = 64;  // bytes behind each row
constexpr int32_t MOST_ASPECT = 5;    // each side of a sample aspect ratio; 0 states none

struct Work {
    tone::PageScaler scaler;
    tone::PageScaler by_levels;  // the same rows, every one given as levels
    tone::Fit fit;
    uint8_t background;
    int32_t width;
    int32_t height;
    int32_t rows_given;
    bool keep_levels;                        // for check_grey_identity
    std::vector<std::vector<float>> levels;  // the frame's rows, as the sink had them
};

int32_t begin(void* context, int32_t width, int32_t height) {
    auto* work = static_cast<Work*>(context);
    if (width != work->width || height != work->height) std::abort();
    work->rows_given = 0;
    work->levels.clear();
    if (tone::begin_scaling(&work->by_levels, width, height, work->fit, work->background) != 0) return -1;
    return tone::begin_scaling(&work->scaler, width, height, work->fit, work->background);
}

// Checks a row's levels and gives them to the reference scaler.
void take_levels(Work* work, const float* grey) {
    if (++work->rows_given > work->height) std::abort();
    for (int32_t x = 0; x < work->width; ++x)
        if (!(grey[x] >= 0 && grey[x] <= 255)) std::abort();
    if (work->keep_levels) work->levels.emplace_back(grey, grey + work->width);
    tone::scale_row(&work->by_levels, grey);
}

void row(void* context, const float* grey) {
    auto* work = static_cast<Work*>(context);
    take_levels(work, grey);
    tone::scale_row(&work->scaler, grey);
}

void byte_row(void* context, const uint8_t* bytes, const float* levels) {
    auto* work = static_cast<Work*>(context);
    std::vector<float> grey(size_t(work->width));
    for (int32_t x = 0; x < work->width; ++x) grey[size_t(x)] = levels[bytes[x]];
    take_levels(work, grey.data());
    tone::scale_byte_row(&work->scaler, bytes, levels);
}

// The bytes behind the frames' headers, cycled; a pattern of the position
// where there are none.
uint8_t filler(const FuzzInput& content, size_t at) {
    return content.size > 0 ? content.data[at % content.size] : uint8_t(at * 37 + at / 251);
}

// A frame's planes, each a block of its exact size.
struct Planes {
    std::array<std::vector<uint8_t>, 4> blocks;
};

// Sets frame's planes up in planes for its format and size, rows padding
// bytes longer than they need, bottom-up when flipped, and a palette's
// block (a plane without rows), filled from content starting at *next.
// false when libavutil lays out no planes for the format.
bool lay_out(AVFrame* frame, int32_t padding, bool flipped, const FuzzInput& content, size_t* next, Planes* planes) {
    auto format = AVPixelFormat(frame->format);
    int strides[4] = {};
    if (av_image_fill_linesizes(strides, format, frame->width) < 0) return false;
    ptrdiff_t wide[4] = {};
    for (int p = 0; p < 4; ++p) wide[p] = strides[p] > 0 ? strides[p] + padding : 0;
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, frame->height, wide) < 0) return false;
    for (int p = 0; p < 4; ++p) {
        std::vector<uint8_t>& block = planes->blocks[size_t(p)];
        block.resize(sizes[p]);
        for (uint8_t& byte : block) byte = filler(content, (*next)++);
        if (block.empty()) continue;
        if (wide[p] == 0) {
            frame->data[p] = block.data();
            continue;
        }
        size_t rows = sizes[p] / size_t(wide[p]);
        frame->data[p] = flipped ? block.data() + (rows - 1) * size_t(wide[p]) : block.data();
        frame->linesize[p] = int(flipped ? -wide[p] : wide[p]);
    }
    return true;
}

// An 8-bit grey frame of full range and square pixels gives each sample as
// its level.
bool grey_identity(const AVFrame& frame, const pictures::VideoLook& look) {
    AVRational aspect = look.pixel_width > 0 && look.pixel_height > 0 ? AVRational{look.pixel_width, look.pixel_height}
                                                                      : frame.sample_aspect_ratio;
    bool square = aspect.num <= 0 || aspect.den <= 0 || aspect.num == aspect.den;
    return frame.format == AV_PIX_FMT_GRAY8 && frame.color_range != AVCOL_RANGE_MPEG && square;
}

// The display's size: the frame at its display shape, a wide pixel making
// it shorter and a narrow one narrower, turned.
void display_size(const AVFrame& frame, const pictures::VideoLook& look, int32_t* width, int32_t* height) {
    AVRational aspect = look.pixel_width > 0 && look.pixel_height > 0 ? AVRational{look.pixel_width, look.pixel_height}
                                                                      : frame.sample_aspect_ratio;
    double ratio = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1;
    int32_t wide = ratio < 1 ? std::max(1, int32_t(std::lround(frame.width * ratio))) : frame.width;
    int32_t tall = ratio > 1 ? std::max(1, int32_t(std::lround(frame.height / ratio))) : frame.height;
    bool turned = look.quarter_turns % 2 == 1;
    *width = turned ? tall : wide;
    *height = turned ? wide : tall;
}

// Where the display's pixel (x, y) lies in the stored frame: mirrored left
// to right, then turned clockwise.
void stored_at(const AVFrame& frame, const pictures::VideoLook& look, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    int32_t px[4] = {x, y, frame.width - 1 - x, frame.width - 1 - y};
    int32_t py[4] = {y, frame.height - 1 - x, frame.height - 1 - y, x};
    *sx = look.mirrored ? frame.width - 1 - px[look.quarter_turns] : px[look.quarter_turns];
    *sy = py[look.quarter_turns];
}

void check_grey_identity(const AVFrame& frame, const pictures::VideoLook& look, const Work& work) {
    for (int32_t y = 0; grey_identity(frame, look) && y < work.height; ++y)
        for (int32_t x = 0; x < work.width; ++x) {
            int32_t sx = 0;
            int32_t sy = 0;
            stored_at(frame, look, x, y, &sx, &sy);
            if (work.levels[size_t(y)][size_t(x)] != float(frame.data[0][ptrdiff_t(sy) * frame.linesize[0] + sx]))
                std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    std::unique_ptr<Work> work(new Work());
    work->fit = tone::Fit(take_int(&in, 0, 2));
    work->background = uint8_t(take_int(&in, 0, 1) * 255);
    auto dither = tone::Dither(take_int(&in, 0, 2));
    int32_t frames = take_int(&in, 1, MOST_FRAMES);
    pictures::VideoLook look;
    look.quarter_turns = take_int(&in, 0, 3);
    look.mirrored = take_int(&in, 0, 1) == 1;
    look.pixel_width = take_int(&in, 0, MOST_ASPECT);
    look.pixel_height = take_int(&in, 0, MOST_ASPECT);
    struct Header {
        int32_t format;
        int32_t width;
        int32_t height;
        int32_t range;
        int32_t padding;
        bool flipped;
        AVRational aspect;
    };
    std::vector<Header> headers;
    for (int32_t i = 0; i < frames; ++i)
        headers.push_back({take_int(&in, 0, TAKEN_COUNT + ANY_FORMATS - 1), take_int(&in, 1, LONGEST_SIDE),
                           take_int(&in, 1, LONGEST_SIDE), take_int(&in, 0, 2), take_int(&in, 0, MOST_PADDING),
                           take_int(&in, 0, 1) == 1, {take_int(&in, 0, MOST_ASPECT), take_int(&in, 0, MOST_ASPECT)}});
    const FuzzInput content = in;
    size_t next = 0;

    pictures::ByteSource bytes;
    pictures::PictureScratch scratch;
    pictures::PictureError error;
    const pictures::PictureSink sink{work.get(), begin, row, byte_row};
    constexpr AVColorRange RANGES[] = {AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG};
    uint8_t page[formats::PAGE_BYTES];
    for (const Header& header : headers) {
        bool must_take = header.format < TAKEN_COUNT;
        AVFrame frame{};
        frame.format = must_take ? TAKEN[header.format] : header.format - TAKEN_COUNT;
        frame.width = header.width;
        frame.height = header.height;
        frame.color_range = RANGES[header.range];
        frame.sample_aspect_ratio = header.aspect;
        Planes planes;
        if (!av_pix_fmt_desc_get(AVPixelFormat(frame.format)) ||
            !lay_out(&frame, header.padding, header.flipped, content, &next, &planes)) {
            if (must_take) std::abort();
            continue;
        }
        display_size(frame, look, &work->width, &work->height);
        work->keep_levels = grey_identity(frame, look);
        error = pictures::PictureError{};
        pictures::Decoding decoding{bytes, scratch, work->background, sink, error};
        int32_t got = pictures::give_video_picture(decoding, frame, look);
        if (got < 0) {
            if (must_take || error.code != pictures::PictureErrorCode::VIDEO_UNSUPPORTED_PIXELS ||
                pictures::describe_error(error).empty())
                std::abort();
            continue;
        }
        if (work->rows_given != work->height || work->scaler.rows_out != work->scaler.height) std::abort();
        if (std::memcmp(work->scaler.page_grey, work->by_levels.page_grey, sizeof work->scaler.page_grey) != 0)
            std::abort();
        check_grey_identity(frame, look, *work);
        tone::dither_page(work->scaler.page_grey, dither, tone::DEFAULT_THRESHOLD, false, page);
    }
    return 0;
}
