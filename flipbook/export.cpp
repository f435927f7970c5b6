#include "export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "command_support.h"
#include "fileio/replace_file.h"
#include "image_codecs.h"

namespace flipbook {

using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;
using formats::plural_ending;

namespace {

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

int32_t check_export_options(OutputType type, const ExportOptions* options) {
    if (type == OutputType::UNKNOWN)
        return report_usage(options->out_path, "unknown output type; name it .gif, .png or .pbm");
    if (options->fps && type != OutputType::GIF) return report_usage(nullptr, "--fps applies to GIF output only");
    if (options->sheet && type != OutputType::PNG) return report_usage(nullptr, "--sheet applies to PNG output only");
    if (options->frame && (type != OutputType::PNG || options->sheet))
        return report_usage(nullptr, "--frame applies to single-frame PNG output only");
    if (options->frame && options->frames)
        return report_usage(nullptr, "--frame and --frames exclude each other; give one of them");
    if (type == OutputType::PNG && !options->sheet && options->frames && options->frames->first != options->frames->last)
        return report_usage(nullptr, "a single-frame PNG shows one frame: give --frames N, or --sheet for a range");
    if (options->columns && !options->sheet) return report_usage(nullptr, "--columns applies to --sheet only");
    return EXIT_OK;
}

// The frames the export covers: those asked for, else the one frame of a
// single-frame PNG, else all count frames.
FrameRange export_range(OutputType type, const ExportOptions* options, int32_t count) {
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
    if (height <= PNG_MAX_HEIGHT) return EXIT_OK;
    int32_t most = (PNG_MAX_HEIGHT - SHEET_GAP) / (PAGE_HEIGHT + SHEET_GAP) * columns;
    return report_usage(out_path,
                        "a contact sheet of %d frames in %d column%s would be %lld pixels tall, more than the "
                        "%d rows libpng writes; at most %d frames fit in %d column%s: export part of them with "
                        "--frames A-B, or give more --columns",
                        frame_count, columns, plural_ending(columns), static_cast<long long>(height), PNG_MAX_HEIGHT,
                        most, columns, plural_ending(columns));
}

// Palette indices to what a viewer shows: LOW_COLOUR black (0), any other
// index white (255), as the frame file's pixel classes have it.
void frame_to_grey(const uint8_t* frame, uint8_t* grey) {
    for (int32_t i = 0; i < FRAME_PIXELS; ++i) grey[i] = frame[i] == formats::LOW_COLOUR ? 0 : 255;
}

// Halves a frame into a thumbnail at (x, y) of the sheet, each thumbnail
// pixel the mean of its 2 × 2 block, which is exact for frames made from
// pages.
void place_thumbnail(const uint8_t* grey, uint8_t* sheet, int32_t sheet_width, int32_t x, int32_t y) {
    for (int32_t ty = 0; ty < PAGE_HEIGHT; ++ty) {
        const uint8_t* top = grey + size_t(2 * ty) * FRAME_WIDTH;
        const uint8_t* bottom = top + FRAME_WIDTH;
        uint8_t* out = sheet + size_t(y + ty) * sheet_width + x;
        for (int32_t tx = 0; tx < PAGE_WIDTH; ++tx)
            out[tx] = uint8_t((top[2 * tx] + top[2 * tx + 1] + bottom[2 * tx] + bottom[2 * tx + 1] + 2) / 4);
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
    uint8_t* frame;
    uint8_t* grey;
    ByteBuffer out;      // encoded and not yet written
    bool encode_failed;  // out of memory while encoding
    int read_error;      // the input could not be read, errno
};

// Frame index as grey in job->grey; EIO when the input cannot be read.
int render_grey(ExportJob* job, int32_t index) {
    if (render_frame(job->animation, index, job->frame) != 0) {
        job->read_error = errno;
        return EIO;
    }
    frame_to_grey(job->frame, job->grey);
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
        error = render_grey(job, job->range.first + k);
        int32_t x = SHEET_GAP + (k % job->columns) * (PAGE_WIDTH + SHEET_GAP);
        int32_t y = SHEET_GAP + (k / job->columns) * (PAGE_HEIGHT + SHEET_GAP);
        if (error == 0) place_thumbnail(job->grey, sheet, width, x, y);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    if (error == 0) error = encode_png(sheet, width, height, &job->out) == 0 ? drain(job, fd) : encoding_failed(job);
    std::free(sheet);
    return error;
}

int export_gif(ExportJob* job, int fd) {
    GifStream stream;
    if (gif_begin(&stream, &job->out, FRAME_WIDTH, FRAME_HEIGHT, job->fps) != 0) return encoding_failed(job);
    int32_t count = range_size(job->range);
    Progress progress = start_progress(count);
    int error = 0;
    for (int32_t k = 0; k < count && error == 0; ++k) {
        error = render_grey(job, job->range.first + k);
        if (error == 0) error = gif_add_frame(&stream, job->grey) == 0 ? drain(job, fd) : encoding_failed(job);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    if (gif_end(&stream) != 0 && error == 0) error = encoding_failed(job);
    return error == 0 ? drain(job, fd) : error;
}

int export_pbm(ExportJob* job, int fd) {
    int32_t count = range_size(job->range);
    Progress progress = start_progress(count);
    int error = 0;
    for (int32_t k = 0; k < count && error == 0; ++k) {
        error = render_grey(job, job->range.first + k);
        if (error == 0)
            error = append_pbm(job->grey, FRAME_WIDTH, FRAME_HEIGHT, &job->out) == 0 ? drain(job, fd)
                                                                                    : encoding_failed(job);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    return error;
}

int export_png(ExportJob* job, int fd) {
    int error = render_grey(job, job->range.first);
    if (error != 0) return error;
    return encode_png(job->grey, FRAME_WIDTH, FRAME_HEIGHT, &job->out) == 0 ? drain(job, fd) : encoding_failed(job);
}

int write_export(int fd, void* context) {
    auto* job = static_cast<ExportJob*>(context);
    if (job->type == OutputType::GIF) return export_gif(job, fd);
    if (job->type == OutputType::PBM) return export_pbm(job, fd);
    return job->columns > 0 ? export_sheet(job, fd) : export_png(job, fd);
}

int32_t export_loaded(const ExportOptions* options, OutputType type, Animation* animation) {
    const char* path = options->path;
    const char* out_path = options->out_path;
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
                  static_cast<uint8_t*>(std::malloc(FRAME_PIXELS)),
                  {},
                  false,
                  0};
    int error = job.frame && job.grey ? fileio::replace_file(out_path, write_export, &job) : encoding_failed(&job);
    std::free(job.frame);
    std::free(job.grey);
    free_buffer(&job.out);
    if (job.read_error != 0) return report(path, "cannot read: %s", std::strerror(job.read_error));
    if (job.encode_failed) return report(out_path, "cannot encode the image: out of memory");
    if (error != 0) return report(out_path, "cannot write: %s", std::strerror(error));
    int32_t written = range_size(range);
    print_name(stdout, out_path);
    std::printf(": %d frame%s of ", written, plural_ending(written));
    print_name(stdout, path);
    std::fputc('\n', stdout);
    return EXIT_OK;
}

}  // namespace

int32_t run_export(const ExportOptions* options) {
    OutputType type = output_type(options->out_path);
    if (check_export_options(type, options) != EXIT_OK) return EXIT_USAGE;
    Animation animation;
    if (load_file(options->path, &animation, nullptr) != EXIT_OK) return EXIT_FILE_FAILED;
    int32_t status = export_loaded(options, type, &animation);
    free_animation(&animation);
    return status;
}

}  // namespace flipbook
