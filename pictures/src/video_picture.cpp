// A decoded video frame's grey: its luma plane read as libavutil's pixel
// descriptor lays it out, or its RGB weighed as a picture's colour is, so
// that no frame is converted to RGB and back.
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "decoder.h"

namespace pictures {

namespace {

// How a frame's grey comes out of its pixels: one component (luma, read
// as libavutil's pixel descriptor lays it out) stretched from lowest to
// highest, or three weighed as a picture's RGB.
struct GreyPlan {
    const AVPixFmtDescriptor* pixels;
    bool rgb;
    // RGB: the channels' samples times widen are of this maxval, the least
    // common multiple of theirs, so that channels of unequal depth (5, 6
    // and 5 bits) are weighed on one scale; for equal depths widen is 1.
    uint32_t maxval;
    uint32_t widen[3];
    float lowest;
    float scale;
    float levels[BYTE_MAXVAL + 1];  // of each 8-bit sample, for the planes read a byte a pixel
};

float level_of(const GreyPlan& plan, uint32_t sample) {
    return std::clamp((float(sample) - plan.lowest) * plan.scale, 0.0f, float(BYTE_MAXVAL));
}

bool in_one_byte(const AVComponentDescriptor& part) { return part.shift + part.depth <= 8; }

// Where a component's byte, or the first of its 16-bit word, lies from its
// pixel's start. One held in one byte of a big-endian word: libavutil's
// offset for it is one short, as its own av_read_image_line2 reads it.
int byte_offset(const AVComponentDescriptor& part, const AVPixFmtDescriptor& pixels) {
    return part.offset + (in_one_byte(part) && (pixels.flags & AV_PIX_FMT_FLAG_BE) != 0 ? 1 : 0);
}

// Whether component c of every pixel of a row lies within the row, as
// libavutil lays the format's rows out: not so where its descriptor cannot
// say the format (uyyvyy411, four pixels in six bytes).
bool fits_row(const AVFrame& frame, const AVPixFmtDescriptor& pixels, int c) {
    const AVComponentDescriptor& part = pixels.comp[c];
    int row = av_image_get_linesize(AVPixelFormat(frame.format), frame.width, part.plane);
    int64_t reach = int64_t(frame.width - 1) * part.step + byte_offset(part, pixels) + (in_one_byte(part) ? 1 : 2);
    return row > 0 && byte_offset(part, pixels) >= 0 && reach <= row;
}

bool plan_grey(const AVFrame& frame, GreyPlan* plan) {
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!pixels) return false;
    constexpr uint64_t UNTAKEN = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                                 AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    if ((pixels->flags & UNTAKEN) != 0 || pixels->nb_components < 1) return false;
    bool rgb = (pixels->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    if (rgb && pixels->nb_components < 3) return false;
    for (int i = 0; i < (rgb ? 3 : 1); ++i)
        if (pixels->comp[i].depth > 16 || pixels->comp[i].depth < 1 || !fits_row(frame, *pixels, i)) return false;
    if (!rgb && std::string_view(pixels->name).starts_with("xyz")) return false;
    int depth = pixels->comp[0].depth;
    uint32_t maxval = (uint32_t(1) << depth) - 1;
    uint64_t common = maxval;
    for (int i = 1; rgb && i < 3; ++i) common = std::lcm(common, (uint64_t(1) << pixels->comp[i].depth) - 1);
    if (common > std::numeric_limits<uint32_t>::max()) return false;
    // Grey and RGB are full range unless tagged otherwise; YUV limited, as
    // libswscale takes them, unless a JPEG form or tagged full.
    bool grey = pixels->nb_components <= 2;
    bool jpeg = std::string_view(pixels->name).starts_with("yuvj");
    bool limited = frame.color_range == AVCOL_RANGE_MPEG ||
                   (frame.color_range == AVCOL_RANGE_UNSPECIFIED && !grey && !rgb && !jpeg);
    float lowest = 0;
    float highest = float(maxval);
    if (limited && !rgb) {
        lowest = float(16 << (depth - 8));
        highest = float(235 << (depth - 8));
    }
    *plan = GreyPlan{pixels, rgb, uint32_t(common), {1, 1, 1}, lowest, float(BYTE_MAXVAL) / (highest - lowest), {}};
    for (int i = 0; rgb && i < 3; ++i) plan->widen[i] = uint32_t(common / ((uint64_t(1) << pixels->comp[i].depth) - 1));
    for (uint32_t sample = 0; sample <= BYTE_MAXVAL; ++sample) plan->levels[sample] = level_of(*plan, sample);
    return true;
}

// Component c of the pixel at x on row y.
inline uint32_t component(const AVFrame& frame, const AVPixFmtDescriptor& pixels, int c, int32_t x, int32_t y) {
    const AVComponentDescriptor& part = pixels.comp[c];
    const uint8_t* at = frame.data[part.plane] + ptrdiff_t(y) * frame.linesize[part.plane] + ptrdiff_t(x) * part.step +
                        byte_offset(part, pixels);
    uint32_t mask = (uint32_t(1) << part.depth) - 1;
    if (in_one_byte(part)) return uint32_t(*at >> part.shift) & mask;
    uint32_t wide = (pixels.flags & AV_PIX_FMT_FLAG_BE) != 0 ? uint32_t(at[0] << 8 | at[1]) : uint32_t(at[1] << 8 | at[0]);
    return (wide >> part.shift) & mask;
}

// The luma plane's row y where its samples are whole bytes, else nullptr.
const uint8_t* luma_bytes(const AVFrame& frame, const GreyPlan& plan, int32_t y) {
    const AVComponentDescriptor& luma = plan.pixels->comp[0];
    if (plan.rgb || luma.step != 1 || luma.depth != 8 || luma.shift != 0) return nullptr;
    return frame.data[luma.plane] + ptrdiff_t(y) * frame.linesize[luma.plane] + luma.offset;
}

void grey_row(const AVFrame& frame, const GreyPlan& plan, int32_t y, float* grey) {
    const AVPixFmtDescriptor& pixels = *plan.pixels;
    if (plan.rgb) {
        for (int32_t x = 0; x < frame.width; ++x)
            grey[x] = luminance(component(frame, pixels, 0, x, y) * plan.widen[0],
                                component(frame, pixels, 1, x, y) * plan.widen[1],
                                component(frame, pixels, 2, x, y) * plan.widen[2], plan.maxval);
        return;
    }
    if (const uint8_t* row = luma_bytes(frame, plan, y)) {
        for (int32_t x = 0; x < frame.width; ++x) grey[x] = plan.levels[row[x]];
        return;
    }
    for (int32_t x = 0; x < frame.width; ++x) grey[x] = level_of(plan, component(frame, pixels, 0, x, y));
}

}  // namespace

VideoLook look_of_stream(const AVStream&) { return VideoLook{}; }

int32_t give_video_picture(Decoding& decoding, const AVFrame& frame, const VideoLook&) {
    GreyPlan plan;
    if (!plan_grey(frame, &plan)) {
        const char* name = av_get_pix_fmt_name(AVPixelFormat(frame.format));
        decoding.error.library_message = name ? name : "unknown";
        return fail(decoding.error, PictureErrorCode::VIDEO_UNSUPPORTED_PIXELS);
    }
    if (begin_picture(decoding, frame.width, frame.height) != 0) return -1;
    const PictureSink& sink = decoding.sink;
    float* grey = decoding.scratch.row.data();
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* bytes = sink.byte_row ? luma_bytes(frame, plan, y) : nullptr;
        if (bytes) {
            sink.byte_row(sink.context, bytes, plan.levels);
            continue;
        }
        grey_row(frame, plan, y, grey);
        sink.row(sink.context, grey);
    }
    return 1;
}

}  // namespace pictures
