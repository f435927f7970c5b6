// A decoded video frame's grey: its luma plane read as libavutil's pixel
// descriptor lays it out, its RGB weighed as a picture's colour is, or its
// palette looked up, so that no frame is converted to RGB and back; alpha
// composited over the background as a picture's is. Then shown as ffmpeg
// shows it: at the shape its sample aspect ratio gives, turned as its
// display matrix says.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>

#include "decoder.h"
#include "libav/libav.h"

namespace pictures {

namespace {

// How a frame's grey comes out of its pixels: one component (luma, read
// as libavutil's pixel descriptor lays it out) stretched from lowest to
// highest, three weighed as a picture's RGB, or an index into the frame's
// palette; then alpha, where the format has it, over the background.
struct GreyPlan {
    const AVPixFmtDescriptor* pixels;
    bool rgb;
    bool palette;     // levels holds the palette's levels, alpha composited
    int32_t alpha;    // the alpha component, or -1
    uint32_t opaque;  // alpha's maxval
    uint8_t background;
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

bool is_bit_plane(const AVPixFmtDescriptor& pixels) { return (pixels.flags & AV_PIX_FMT_FLAG_BITSTREAM) != 0; }

// Where a component's byte, or the first of its 16-bit word, lies from its
// pixel's start. One held in one byte of a big-endian word: libavutil's
// offset for it is one short, as its own av_read_image_line2 reads it.
int byte_offset(const AVComponentDescriptor& part, const AVPixFmtDescriptor& pixels) {
    return part.offset + (in_one_byte(part) && (pixels.flags & AV_PIX_FMT_FLAG_BE) != 0 ? 1 : 0);
}

// Whether component c of every pixel of a row lies within the row, as
// libavutil lays the format's rows out: not so where its descriptor cannot
// say the format (uyyvyy411, four pixels in six bytes). In a bit plane,
// where step and offset count bits, each pixel's component must also lie
// within one byte, as in every such format libavutil has.
bool fits_row(const AVFrame& frame, const AVPixFmtDescriptor& pixels, int c) {
    const AVComponentDescriptor& part = pixels.comp[c];
    int row = libav::table().av_image_get_linesize(AVPixelFormat(frame.format), frame.width, part.plane);
    if (row <= 0) return false;
    if (is_bit_plane(pixels))
        return part.offset >= 0 && part.step > 0 && part.step <= 8 && 8 % part.step == 0 &&
               part.offset % part.step + part.depth <= part.step &&
               int64_t(frame.width - 1) * part.step + part.offset + part.depth <= int64_t(row) * 8;
    int64_t reach = int64_t(frame.width - 1) * part.step + byte_offset(part, pixels) + (in_one_byte(part) ? 1 : 2);
    return byte_offset(part, pixels) >= 0 && reach <= row;
}

// The palette's levels: its entries are native 32-bit ARGB words.
void plan_palette(const AVFrame& frame, GreyPlan* plan) {
    for (uint32_t index = 0; index <= BYTE_MAXVAL; ++index) {
        uint32_t entry;
        std::memcpy(&entry, frame.data[1] + 4 * index, sizeof entry);
        float level = luminance(entry >> 16 & BYTE_MAXVAL, entry >> 8 & BYTE_MAXVAL, entry & BYTE_MAXVAL, BYTE_MAXVAL);
        plan->levels[index] = over_background(level, entry >> 24, BYTE_MAXVAL, plan->background);
    }
}

bool plan_grey(const AVFrame& frame, uint8_t background, GreyPlan* plan) {
    const AVPixFmtDescriptor* pixels = libav::table().av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!pixels) return false;
    constexpr uint64_t UNTAKEN = AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    if ((pixels->flags & UNTAKEN) != 0 || pixels->nb_components < 1) return false;
    bool palette = (pixels->flags & AV_PIX_FMT_FLAG_PAL) != 0;
    if (palette && !frame.data[1]) return false;
    bool rgb = (pixels->flags & AV_PIX_FMT_FLAG_RGB) != 0 && !palette;
    int32_t alpha = (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 && !palette ? pixels->nb_components - 1 : -1;
    int32_t colours = rgb ? 3 : 1;
    if (pixels->nb_components < colours + (alpha >= 0 ? 1 : 0)) return false;
    for (int i = 0; i < pixels->nb_components; ++i)
        if ((i < colours || i == alpha) &&
            (pixels->comp[i].depth > 16 || pixels->comp[i].depth < 1 || !fits_row(frame, *pixels, i)))
            return false;
    if (!rgb && std::string_view(pixels->name).starts_with("xyz")) return false;
    int depth = pixels->comp[0].depth;
    uint32_t maxval = (uint32_t(1) << depth) - 1;
    uint64_t common = maxval;
    for (int i = 1; rgb && i < 3; ++i) common = std::lcm(common, (uint64_t(1) << pixels->comp[i].depth) - 1);
    if (common > std::numeric_limits<uint32_t>::max()) return false;
    // Grey and RGB are full range unless tagged otherwise; YUV limited, as
    // libswscale takes them, unless a JPEG form or tagged full. A bit plane
    // is black and white, in monow's 0 white.
    bool grey = pixels->nb_components - (alpha >= 0 ? 1 : 0) == 1;
    bool jpeg = std::string_view(pixels->name).starts_with("yuvj");
    bool limited = depth >= 8 && (frame.color_range == AVCOL_RANGE_MPEG ||
                                  (frame.color_range == AVCOL_RANGE_UNSPECIFIED && !grey && !rgb && !jpeg));
    float lowest = 0;
    float highest = float(maxval);
    if (limited && !rgb) {
        lowest = float(16 << (depth - 8));
        highest = float(235 << (depth - 8));
    }
    if (frame.format == AV_PIX_FMT_MONOWHITE) std::swap(lowest, highest);
    uint32_t opaque = alpha >= 0 ? (uint32_t(1) << pixels->comp[alpha].depth) - 1 : 0;
    *plan = GreyPlan{pixels, rgb, palette, alpha, opaque, background, uint32_t(common), {1, 1, 1},
                     lowest, float(BYTE_MAXVAL) / (highest - lowest), {}};
    for (int i = 0; rgb && i < 3; ++i) plan->widen[i] = uint32_t(common / ((uint64_t(1) << pixels->comp[i].depth) - 1));
    if (palette)
        plan_palette(frame, plan);
    else
        for (uint32_t sample = 0; sample <= BYTE_MAXVAL; ++sample) plan->levels[sample] = level_of(*plan, sample);
    return true;
}

// Component c of the pixel at x on row y.
inline uint32_t component(const AVFrame& frame, const AVPixFmtDescriptor& pixels, int c, int32_t x, int32_t y) {
    const AVComponentDescriptor& part = pixels.comp[c];
    const uint8_t* row = frame.data[part.plane] + ptrdiff_t(y) * frame.linesize[part.plane];
    uint32_t mask = (uint32_t(1) << part.depth) - 1;
    if (is_bit_plane(pixels)) {
        int64_t bit = int64_t(x) * part.step + part.offset;
        return uint32_t(row[bit >> 3] >> (8 - part.depth - (bit & 7))) & mask;
    }
    const uint8_t* at = row + ptrdiff_t(x) * part.step + byte_offset(part, pixels);
    if (in_one_byte(part)) return uint32_t(*at >> part.shift) & mask;
    uint32_t wide = (pixels.flags & AV_PIX_FMT_FLAG_BE) != 0 ? uint32_t(at[0] << 8 | at[1]) : uint32_t(at[1] << 8 | at[0]);
    return (wide >> part.shift) & mask;
}

float pixel_grey(const AVFrame& frame, const GreyPlan& plan, int32_t x, int32_t y) {
    const AVPixFmtDescriptor& pixels = *plan.pixels;
    if (plan.palette) return plan.levels[component(frame, pixels, 0, x, y)];
    float level = plan.rgb ? luminance(component(frame, pixels, 0, x, y) * plan.widen[0],
                                       component(frame, pixels, 1, x, y) * plan.widen[1],
                                       component(frame, pixels, 2, x, y) * plan.widen[2], plan.maxval)
                           : level_of(plan, component(frame, pixels, 0, x, y));
    if (plan.alpha < 0) return level;
    return over_background(level, component(frame, pixels, plan.alpha, x, y), plan.opaque, plan.background);
}

// Row y's bytes where each pixel's grey is levels[byte] (8-bit luma or a
// palette's index, without alpha), else nullptr.
const uint8_t* level_bytes(const AVFrame& frame, const GreyPlan& plan, int32_t y) {
    const AVComponentDescriptor& luma = plan.pixels->comp[0];
    if (plan.rgb || plan.alpha >= 0 || is_bit_plane(*plan.pixels) || luma.step != 1 || luma.depth != 8 || luma.shift != 0)
        return nullptr;
    return frame.data[luma.plane] + ptrdiff_t(y) * frame.linesize[luma.plane] + luma.offset;
}

// The grey of row y of the frame.
void grey_row(const AVFrame& frame, const GreyPlan& plan, int32_t y, float* grey) {
    if (const uint8_t* bytes = level_bytes(frame, plan, y)) {
        for (int32_t x = 0; x < frame.width; ++x) grey[x] = plan.levels[bytes[x]];
        return;
    }
    for (int32_t x = 0; x < frame.width; ++x) grey[x] = pixel_grey(frame, plan, x, y);
}

// The turn and mirror of a display matrix as ffmpeg applies them, its
// rotation taken to the nearest quarter turn. The angle libavutil reads off
// a mirrored matrix (a negative determinant) is that of a flip top to
// bottom: a flip left to right and half a turn.
void turn_by_matrix(const uint8_t* data, size_t size, VideoLook* look) {
    int32_t matrix[9];
    if (!data || size < sizeof matrix) return;
    std::memcpy(matrix, data, sizeof matrix);
    double anticlockwise = libav::table().av_display_rotation_get(matrix);
    if (std::isnan(anticlockwise)) return;
    bool mirrored = int64_t(matrix[0]) * matrix[4] < int64_t(matrix[1]) * matrix[3];
    long quarters = std::lround(-anticlockwise / 90) + (mirrored ? 2 : 0);
    look->quarter_turns = int32_t((quarters % 4 + 4) % 4);
    look->mirrored = mirrored;
}

// How a frame's pixels reach the sink's rows. The shown picture is the
// frame at its display shape, narrowed along one side by its sample aspect
// ratio (the stream's where it states one, as ffmpeg takes it, else the
// frame's own): wide pixels make it shorter, narrow ones narrower, so that
// it never holds more than the frame. Turned a quarter, the display's rows
// are its columns. Each shown line is the mean of the stored lines it
// covers, and each of its samples the mean of the stored samples it
// covers, each by the share of it that falls in the span.
struct Showing {
    bool columns;
    int32_t stored_lines;
    int32_t shown_lines;
    int32_t stored_length;
    int32_t shown_length;
    bool lines_reversed;    // the display's first row is the last shown line
    bool samples_reversed;  // each row runs from the line's end
};

// Of each quarter turn, unmirrored and mirrored: lines_reversed and
// samples_reversed.
constexpr bool REVERSED[4][2][2] = {{{false, false}, {false, true}},
                                    {{false, true}, {true, true}},
                                    {{true, true}, {true, false}},
                                    {{true, false}, {false, false}}};

Showing showing_of(const AVFrame& frame, const VideoLook& look) {
    int64_t across = look.pixel_width;
    int64_t tall = look.pixel_height;
    if (across <= 0 || tall <= 0) {
        across = frame.sample_aspect_ratio.num;
        tall = frame.sample_aspect_ratio.den;
    }
    int32_t width = frame.width;
    int32_t height = frame.height;
    if (across > 0 && tall > 0 && across > tall)
        height = int32_t(std::max<int64_t>(1, (2 * int64_t(height) * tall + across) / (2 * across)));
    else if (across > 0 && tall > 0)
        width = int32_t(std::max<int64_t>(1, (2 * int64_t(width) * across + tall) / (2 * tall)));
    bool columns = look.quarter_turns % 2 == 1;
    const bool* reversed = REVERSED[look.quarter_turns & 3][look.mirrored ? 1 : 0];
    return Showing{columns, columns ? frame.width : frame.height, columns ? width : height,
                   columns ? frame.height : frame.width, columns ? height : width, reversed[0], reversed[1]};
}

// Calls take(k, share) for each of stored samples that shown sample i of
// shown covers, share being the part of i's mean that k gives.
template <typename Take>
void for_each_covered(int32_t i, int32_t shown, int32_t stored, Take take) {
    int64_t from = int64_t(i) * stored;  // in 1/shown of a stored sample
    int64_t to = from + stored;
    for (int64_t k = from / shown; k * shown < to; ++k) {
        int64_t part = std::min(to, (k + 1) * shown) - std::max(from, k * shown);
        take(int32_t(k), float(double(part) / double(stored)));
    }
}

// The display's row y: each sample the mean of the stored pixels it covers.
void shown_row(const AVFrame& frame, const GreyPlan& plan, const Showing& showing, int32_t y, float* grey) {
    int32_t line = showing.lines_reversed ? showing.shown_lines - 1 - y : y;
    for (int32_t i = 0; i < showing.shown_length; ++i) {
        int32_t sample = showing.samples_reversed ? showing.shown_length - 1 - i : i;
        float sum = 0;
        for_each_covered(line, showing.shown_lines, showing.stored_lines, [&](int32_t across, float line_share) {
            for_each_covered(sample, showing.shown_length, showing.stored_length, [&](int32_t along, float share) {
                float level = showing.columns ? pixel_grey(frame, plan, across, along) : pixel_grey(frame, plan, along, across);
                sum += line_share * share * level;
            });
        });
        grey[i] = std::min(sum, float(BYTE_MAXVAL));
    }
}

}  // namespace

VideoLook look_of_stream(const AVStream& stream) {
    VideoLook look;
    size_t size = 0;
    const uint8_t* matrix = libav::table().av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    turn_by_matrix(matrix, size, &look);
    if (stream.sample_aspect_ratio.num > 0 && stream.sample_aspect_ratio.den > 0) {
        look.pixel_width = stream.sample_aspect_ratio.num;
        look.pixel_height = stream.sample_aspect_ratio.den;
    }
    return look;
}

int32_t give_video_picture(Decoding& decoding, const AVFrame& frame, VideoLook& look) {
    GreyPlan plan;
    if (!plan_grey(frame, decoding.background, &plan)) {
        const char* name = libav::table().av_get_pix_fmt_name(AVPixelFormat(frame.format));
        decoding.error.library_message = name ? name : "unknown";
        return fail(decoding.error, PictureErrorCode::VIDEO_UNSUPPORTED_PIXELS);
    }
    if (const AVFrameSideData* side = libav::table().av_frame_get_side_data(&frame, AV_FRAME_DATA_DISPLAYMATRIX))
        turn_by_matrix(side->data, side->size, &look);
    Showing showing = showing_of(frame, look);
    if (begin_picture(decoding, showing.shown_length, showing.shown_lines) != 0) return -1;
    // Rows shown as they are stored are read whole, a byte row given as it is.
    bool as_stored = !showing.columns && !showing.samples_reversed && showing.stored_lines == showing.shown_lines &&
                     showing.stored_length == showing.shown_length;
    const PictureSink& sink = decoding.sink;
    float* grey = decoding.scratch.row.data();
    for (int32_t y = 0; y < showing.shown_lines; ++y) {
        int32_t line = showing.lines_reversed ? showing.shown_lines - 1 - y : y;
        const uint8_t* bytes = as_stored && sink.byte_row ? level_bytes(frame, plan, line) : nullptr;
        if (bytes) {
            sink.byte_row(sink.context, bytes, plan.levels);
            continue;
        }
        if (as_stored)
            grey_row(frame, plan, line, grey);
        else
            shown_row(frame, plan, showing, y, grey);
        sink.row(sink.context, grey);
    }
    return 1;
}

}  // namespace pictures
