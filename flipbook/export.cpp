// flipbook export: a page file or frame file as an animated GIF, one PNG, a
// contact sheet or a PBM stream.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>

#include "command_support.h"
#include "commands.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "writers/writers.h"

namespace flipbook {

using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;
using formats::plural_ending;
using formats::TwoLevelFrame;
using writers::ByteBuffer;
using writers::GifStream;

namespace {

// The most frames a row of the contact sheet holds.
constexpr int32_t SHEET_MAX_COLUMNS = 100;

struct ExportSettings {
    std::string path;
    std::string out_path;
    std::optional<double> fps;         // GIF frames per second (EXPORT_DEFAULT_FPS)
    std::optional<int32_t> frame;      // the frame of a single-frame PNG (frame 0)
    std::optional<FrameRange> frames;  // the frames to export (every frame)
    bool sheet = false;                // PNG: a contact sheet of the frames
    std::optional<int32_t> columns;    // contact sheet columns (SHEET_DEFAULT_COLUMNS)
};

constexpr double EXPORT_DEFAULT_FPS = 30.0;

// The contact sheet: every frame at the page's 160 × 120, in rows of
// columns frames, SHEET_GAP pixels of SHEET_BACKGROUND around and between
// them, so that all-white and all-black frames still show their edges.
constexpr int32_t SHEET_DEFAULT_COLUMNS = 10;
constexpr int32_t SHEET_GAP = 4;
constexpr uint8_t SHEET_BACKGROUND = 128;

enum class OutputType : int32_t { UNKNOWN, GIF, PNG, PBM };

OutputType output_type(const char* path) {
    size_t length = std::strlen(path);
    if (length < 4) return OutputType::UNKNOWN;
    const char* ending = path + length - 4;
    if (strcasecmp(ending, ".gif") == 0) return OutputType::GIF;
    if (strcasecmp(ending, ".png") == 0) return OutputType::PNG;
    if (strcasecmp(ending, ".pbm") == 0) return OutputType::PBM;
    return OutputType::UNKNOWN;
}

int32_t check_export_options(OutputType type, const ExportSettings* options) {
    if (type == OutputType::UNKNOWN)
        return report(EXIT_USAGE, options->out_path.c_str(), "unknown output type; name it .gif, .png or .pbm");
    if (options->fps && type != OutputType::GIF) return report(EXIT_USAGE, nullptr, "--fps applies to GIF output only");
    if (options->sheet && type != OutputType::PNG) return report(EXIT_USAGE, nullptr, "--sheet applies to PNG output only");
    if (options->frame && (type != OutputType::PNG || options->sheet))
        return report(EXIT_USAGE, nullptr, "--frame applies to single-frame PNG output only");
    if (options->frame && options->frames)
        return report(EXIT_USAGE, nullptr, "--frame and --frames exclude each other; give one of them");
    if (type == OutputType::PNG && !options->sheet && options->frames && options->frames->first != options->frames->last)
        return report(EXIT_USAGE, nullptr, "a single-frame PNG shows one frame: give --frames N, or --sheet for a range");
    if (options->columns && !options->sheet) return report(EXIT_USAGE, nullptr, "--columns applies to --sheet only");
    return EXIT_OK;
}

// The frames the export covers: those asked for, else the one frame of a
// single-frame PNG, else all count frames.
FrameRange export_range(OutputType type, const ExportSettings* options, int32_t count) {
    if (options->frames) return *options->frames;
    if (type == OutputType::PNG && !options->sheet) {
        int32_t frame = options->frame.value_or(0);
        return FrameRange{frame, frame};
    }
    return FrameRange{0, count - 1};
}

int32_t range_size(FrameRange range) { return range.last - range.first + 1; }

// The height of a contact sheet of frame_count frames in rows of columns; in
// 64 bits, as it may be more than a PNG can have.
int64_t sheet_height(int32_t frame_count, int32_t columns) {
    int64_t rows = (int64_t(frame_count) + columns - 1) / columns;
    return rows * (PAGE_HEIGHT + SHEET_GAP) + SHEET_GAP;
}

int32_t sheet_width(int32_t columns) { return columns * (PAGE_WIDTH + SHEET_GAP) + SHEET_GAP; }

// A contact sheet taller than a PNG may be is refused before anything is
// drawn, saying how many frames fit.
int32_t check_sheet_height(const char* out_path, int32_t frame_count, int32_t columns) {
    int64_t height = sheet_height(frame_count, columns);
    if (height <= writers::PNG_MAX_HEIGHT) return EXIT_OK;
    int32_t most = (writers::PNG_MAX_HEIGHT - SHEET_GAP) / (PAGE_HEIGHT + SHEET_GAP) * columns;
    return report(EXIT_USAGE, out_path,
                        "a contact sheet of %d frames in %d column%s would be %lld pixels tall, more than the "
                        "%d rows libpng writes; at most %d frames fit in %d column%s: export part of them with "
                        "--frames A-B, or give more --columns",
                        frame_count, columns, plural_ending(columns), static_cast<long long>(height), writers::PNG_MAX_HEIGHT,
                        most, columns, plural_ending(columns));
}

// The frame as grey, 0 black and 255 white, for a single-frame PNG.
void frame_to_grey(const TwoLevelFrame& frame, uint8_t* grey) {
    if (frame.frame) {
        for (int32_t i = 0; i < FRAME_PIXELS; ++i) grey[i] = frame.frame[i] == formats::LOW_COLOUR ? 0 : 255;
        return;
    }
    for (int32_t y = 0; y < FRAME_HEIGHT; ++y)
        for (int32_t x = 0; x < FRAME_WIDTH; ++x)
            grey[y * FRAME_WIDTH + x] = formats::page_pixel(frame.page, x / 2, y / 2) ? 255 : 0;
}

// The frame halved into a thumbnail at (x, y) of the sheet: a page pixel as
// it is, a frame's 2 × 2 block as the mean of its four pixels.
void place_thumbnail(const TwoLevelFrame& frame, uint8_t* sheet, int32_t sheet_width, int32_t x, int32_t y) {
    for (int32_t ty = 0; ty < PAGE_HEIGHT; ++ty) {
        uint8_t* out = sheet + size_t(y + ty) * sheet_width + x;
        if (frame.page) {
            for (int32_t tx = 0; tx < PAGE_WIDTH; ++tx) out[tx] = formats::page_pixel(frame.page, tx, ty) ? 255 : 0;
            continue;
        }
        const uint8_t* top = frame.frame + size_t(2 * ty) * FRAME_WIDTH;
        const uint8_t* bottom = top + FRAME_WIDTH;
        for (int32_t tx = 0; tx < PAGE_WIDTH; ++tx) {
            int32_t white = (top[2 * tx] != formats::LOW_COLOUR) + (top[2 * tx + 1] != formats::LOW_COLOUR) +
                            (bottom[2 * tx] != formats::LOW_COLOUR) + (bottom[2 * tx + 1] != formats::LOW_COLOUR);
            out[tx] = uint8_t((white * 255 + 2) / 4);
        }
    }
}

// An export under way, written inside fileio::replace_file: the GIF and the
// PBM a frame at a time, so that memory does not grow with the file.
struct ExportJob {
    Animation* animation;
    OutputType type;
    FrameRange range;
    double fps;
    int32_t columns;  // contact sheet; 0 for a single-frame PNG
    uint8_t* frame;   // a frame file's record drawn
    TwoLevelFrame current;
    ByteBuffer out;      // encoded and not yet written
    bool encode_failed;  // out of memory while encoding
    int read_error;      // the input could not be read, errno
};

// Frame index into job->current; EIO when the input cannot be read.
int read_frame(ExportJob* job, int32_t index) {
    if (read_two_level(job->animation, index, job->frame, &job->current) != 0) {
        job->read_error = errno;
        return EIO;
    }
    return 0;
}

int encoding_failed(ExportJob* job) {
    job->encode_failed = true;
    return ENOMEM;
}

// Writes out what is encoded so far; 0 or errno.
int drain(ExportJob* job, int fd) {
    int error = fileio::write_all(fd, job->out.data, job->out.size);
    job->out.size = 0;
    return error;
}

// The sheet of the range's frames in rows of columns, which
// check_sheet_height has let through.
int export_sheet(ExportJob* job, int fd) {
    int32_t count = range_size(job->range);
    int32_t width = sheet_width(job->columns);
    auto height = int32_t(sheet_height(count, job->columns));
    auto* sheet = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height)));
    if (!sheet) return encoding_failed(job);
    std::memset(sheet, SHEET_BACKGROUND, size_t(width) * size_t(height));
    Progress progress = start_progress(count);
    int error = 0;
    for (int32_t k = 0; k < count && error == 0; ++k) {
        error = read_frame(job, job->range.first + k);
        int32_t x = SHEET_GAP + (k % job->columns) * (PAGE_WIDTH + SHEET_GAP);
        int32_t y = SHEET_GAP + (k / job->columns) * (PAGE_HEIGHT + SHEET_GAP);
        if (error == 0) place_thumbnail(job->current, sheet, width, x, y);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    if (error == 0) error = writers::encode_png(sheet, width, height, &job->out) == 0 ? drain(job, fd) : encoding_failed(job);
    std::free(sheet);
    return error;
}

int export_gif(ExportJob* job, int fd) {
    GifStream stream;
    if (writers::gif_begin(&stream, &job->out, job->fps) != 0) return encoding_failed(job);
    int32_t count = range_size(job->range);
    Progress progress = start_progress(count);
    int error = 0;
    for (int32_t k = 0; k < count && error == 0; ++k) {
        error = read_frame(job, job->range.first + k);
        if (error == 0) error = writers::gif_add_frame(&stream, job->current) == 0 ? drain(job, fd) : encoding_failed(job);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    if (writers::gif_end(&stream) != 0 && error == 0) error = encoding_failed(job);
    return error == 0 ? drain(job, fd) : error;
}

int export_pbm(ExportJob* job, int fd) {
    int32_t count = range_size(job->range);
    Progress progress = start_progress(count);
    int error = 0;
    for (int32_t k = 0; k < count && error == 0; ++k) {
        error = read_frame(job, job->range.first + k);
        if (error == 0) error = writers::append_pbm(job->current, &job->out) == 0 ? drain(job, fd) : encoding_failed(job);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    return error;
}

int export_png(ExportJob* job, int fd) {
    int error = read_frame(job, job->range.first);
    if (error != 0) return error;
    auto* grey = static_cast<uint8_t*>(std::malloc(FRAME_PIXELS));
    if (!grey) return encoding_failed(job);
    frame_to_grey(job->current, grey);
    error = writers::encode_png(grey, FRAME_WIDTH, FRAME_HEIGHT, &job->out) == 0 ? drain(job, fd) : encoding_failed(job);
    std::free(grey);
    return error;
}

int write_export(int fd, void* context) {
    auto* job = static_cast<ExportJob*>(context);
    if (job->type == OutputType::GIF) return export_gif(job, fd);
    if (job->type == OutputType::PBM) return export_pbm(job, fd);
    return job->columns > 0 ? export_sheet(job, fd) : export_png(job, fd);
}

int32_t export_loaded(const ExportSettings* options, OutputType type, Animation* animation) {
    const char* path = options->path.c_str();
    const char* out_path = options->out_path.c_str();
    int32_t count = animation->facts.count;
    FrameRange range = export_range(type, options, count);
    // first <= last, so the range is in the file when its last frame is.
    if (range.last >= count) return report_missing_frame(path, range.last, count);
    int32_t columns = std::min(options->columns.value_or(SHEET_DEFAULT_COLUMNS), range_size(range));
    if (options->sheet && check_sheet_height(out_path, range_size(range), columns) != EXIT_OK) return EXIT_USAGE;
    ExportJob job{animation,
                  type,
                  range,
                  options->fps.value_or(EXPORT_DEFAULT_FPS),
                  options->sheet ? columns : 0,
                  static_cast<uint8_t*>(std::malloc(FRAME_PIXELS)),
                  {},
                  {},
                  false,
                  0};
    fileio::ReplaceResult replaced =
        job.frame ? fileio::replace_file(out_path, write_export, &job) : fileio::ReplaceResult{encoding_failed(&job), false};
    std::free(job.frame);
    writers::free_buffer(&job.out);
    if (job.read_error != 0) return report(EXIT_FILE_FAILED, path, "cannot read: %s", std::strerror(job.read_error));
    if (job.encode_failed) return report(EXIT_FILE_FAILED, out_path, "cannot encode the image: out of memory");
    if (replaced.error != 0) return report_unwritten(out_path, replaced);
    // The result sent to standard output itself (/dev/stdout) is not
    // followed there by the line that reports it.
    if (fileio::names_standard_output(out_path)) return EXIT_OK;
    int32_t written = range_size(range);
    fileio::print_escaped(stdout, out_path);
    std::printf(": %d frame%s of ", written, plural_ending(written));
    fileio::print_escaped(stdout, path);
    std::fputc('\n', stdout);
    return EXIT_OK;
}

// Renders a page file or frame file to out_path, whose ending (.gif, .png,
// .pbm, in any case) picks the output: options->frames or every frame, or for
// a single-frame PNG the one frame of options->frame or of options->frames
// (giving both is a usage error). Options that do not fit the output, an
// unknown ending, a frame the file does not have or a contact sheet taller
// than writers::PNG_MAX_HEIGHT give EXIT_USAGE.
int32_t run_export(const ExportSettings& settings) {
    const ExportSettings* options = &settings;
    OutputType type = output_type(options->out_path.c_str());
    if (check_export_options(type, options) != EXIT_OK) return EXIT_USAGE;
    Animation animation;
    if (load_file(options->path.c_str(), &animation, nullptr) != EXIT_OK) return EXIT_FILE_FAILED;
    int32_t status = export_loaded(options, type, &animation);
    reader::free_animation(&animation);
    return status;
}

}  // namespace

RunCommand declare_export(CLI::App* command) {
    auto settings = std::make_shared<ExportSettings>();
    ExportSettings* s = settings.get();
    command->description("Render a page file or a frame file as GIF, PNG or PBM");
    command->add_option("FILE", s->path, "a page file or a frame file")->required();
    command->add_option("OUT", s->out_path, "the output; its ending .gif, .png or .pbm picks the format")->required();
    char fps_help[64];
    std::snprintf(fps_help, sizeof fps_help, "GIF: frames per second, default %g", EXPORT_DEFAULT_FPS);
    command->add_option_function<double>("--fps", [s](const double& fps) { s->fps = fps; }, fps_help)
        ->type_name("FPS")
        ->check(fps_between(writers::GIF_MIN_FPS, writers::GIF_MAX_FPS));
    add_frames_option(command, &s->frames,
                      "frames A to B, counted from 0 and both included, or frame A alone; default all (one PNG: "
                      "frame 0). For one PNG --frames N is --frame N; give one or the other");
    command
        ->add_option_function<int32_t>("--frame", [s](const int32_t& frame) { s->frame = frame; },
                                       "PNG: the frame to draw, default 0; the same as --frames N")
        ->type_name("N")
        ->check(frame_number());
    command->add_flag("--sheet", s->sheet, "PNG: a contact sheet of the frames instead of one");
    char columns_help[64];
    std::snprintf(columns_help, sizeof columns_help, "contact sheet: frames per row, default %d", SHEET_DEFAULT_COLUMNS);
    command
        ->add_option_function<int32_t>("--columns", [s](const int32_t& columns) { s->columns = columns; },
                                       columns_help)
        ->type_name("N")
        ->check(count_between(1, SHEET_MAX_COLUMNS));
    return [settings] { return run_export(*settings); };
}

}  // namespace flipbook
