/*
 * Carries out the info, export, import, play and verify commands and turns each outcome into an
 * exit status. Input animations are opened through load_file, or directly by info_file, and
 * released by the function that holds them. Export checks the options first, then loads, settles
 * the frame range, and encodes inside fileio::replace_file through the write_export callback, with
 * an ExportJob carrying buffers and failure causes between them. Verify renders each page and
 * compares it with the frame record of the same index. Play either prints one frame as text or
 * passes a rendering callback to play_frames.
 */
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "animation.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "image_codecs.h"
#include "braille.h"
#include "play.h"

namespace flipbook {

using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_BYTES;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

namespace {

constexpr int32_t PROGRESS_BAR_WIDTH = 30;

// UNKNOWN is refused by check_export_options before any input is loaded, so the later export steps
// meet only the other three values.
enum class OutputType : int32_t { UNKNOWN, GIF, PNG, PBM };

// "flipbook: ", the file when there is one, then the message.
void print_error(const char* file, const char* format, va_list args) {
    std::fputs("flipbook: ", stderr);
    if (file) std::fprintf(stderr, "%s: ", file);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Returns the failure status so that a caller can report and return in one statement. The argument
// list is ended here, not in print_error, which only consumes it.
[[gnu::format(printf, 2, 3)]] int32_t report(const char* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_error(file, format, args);
    va_end(args);
    return EXIT_FILE_FAILED;
}

// For mistakes in the arguments rather than in a file. There is no file parameter, so callers that
// want a path in the message put it in the format themselves.
[[gnu::format(printf, 1, 2)]] int32_t report_usage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_error(nullptr, format, args);
    va_end(args);
    return EXIT_USAGE;
}

const char* item_name(FileKind kind) { return kind == FileKind::PAGE_FILE ? "page" : "frame"; }
const char* kind_name(FileKind kind) { return kind == FileKind::PAGE_FILE ? "page file" : "frame file"; }

// The message has three forms, chosen by which parts of the fault are known. A negative offset
// gives the reason alone; an offset with a negative index adds the byte; both present add the page
// or frame number too. The animation is read only for its kind, so it must not have been freed
// yet.
int32_t report_fault(const char* path, const Animation* animation, const Fault* fault) {
    if (fault->offset < 0) return report(path, "%s", fault->reason);
    if (fault->index < 0)
        return report(path, "at byte %lld: %s", static_cast<long long>(fault->offset), fault->reason);
    return report(path, "%s %d at byte %lld: %s", item_name(animation->kind), fault->index,
                  static_cast<long long>(fault->offset), fault->reason);
}

// ---------------------------------------------------------------- progress

struct Progress {
    int32_t total;
    int32_t shown_percent;
    bool active;
};

// The bar is active only for a total above PROGRESS_MIN_FRAMES, so advance_progress never divides
// by zero. Starting shown_percent at -1 makes the first call draw even at 0 percent.
Progress start_progress(int32_t total) {
    return Progress{total, -1, total > PROGRESS_MIN_FRAMES && isatty(STDERR_FILENO) == 1};
}

// Redraws only when the percentage changes, so a long run writes at most a
// hundred updates to the terminal.
void advance_progress(Progress* progress, int32_t done) {
    if (!progress->active) return;
    // With a total of 250, done 3 and done 4 both give 1 percent, so the second call draws
    // nothing; done 5 gives 2 and redraws. The product is 64 bits wide because a large done times
    // 100 would not fit in 32.
    auto percent = int32_t(int64_t(done) * 100 / progress->total);
    if (percent == progress->shown_percent) return;
    progress->shown_percent = percent;
    auto filled = int32_t(int64_t(done) * PROGRESS_BAR_WIDTH / progress->total);
    char bar[PROGRESS_BAR_WIDTH + 1];
    std::memset(bar, '#', size_t(filled));
    // The filled and blank parts together take exactly PROGRESS_BAR_WIDTH cells as long as done
    // stays between 0 and total. A larger done would write past the bar.
    std::memset(bar + filled, ' ', size_t(PROGRESS_BAR_WIDTH - filled));
    bar[PROGRESS_BAR_WIDTH] = '\0';
    // The carriage return puts each draw over the last one. No newline is written, so the flush is
    // what makes it appear at once where the stream is buffered.
    std::fprintf(stderr, "\r[%s] %d/%d", bar, done, progress->total);
    std::fflush(stderr);
}

// Clears the bar's line, so that what follows starts on a clean line.
void finish_progress(Progress* progress) {
    if (progress->active) std::fputs("\r\033[K", stderr);
    progress->active = false;
}

// ---------------------------------------------------------------- loading

// Opens and checks a file; on failure reports it and releases everything.
int32_t load_file(const char* path, Animation* animation) {
    Fault fault;
    int32_t result = open_animation(path, animation, &fault);
    if (result == 0) return EXIT_OK;
    // errno is kept before the reporting and freeing below, as either may change it.
    int error = errno;
    // A result of -1 means that fault describes damage in the file; other failures are explained
    // by errno. The fault is reported before the free because report_fault reads the animation's
    // kind.
    if (result == -1) report_fault(path, animation, &fault);
    free_animation(animation);
    return result == -1 ? EXIT_FILE_FAILED : report(path, "%s", std::strerror(error));
}

// On success the caller owns the loaded animation and must free it. On failure, be it a load error
// or the wrong kind, it has already been released and the message printed.
int32_t load_file_of_kind(const char* path, FileKind kind, Animation* animation) {
    if (load_file(path, animation) != EXIT_OK) return EXIT_FILE_FAILED;
    // The kind is copied out because the message needs it after the animation has been freed.
    FileKind found = animation->kind;
    if (found == kind) return EXIT_OK;
    free_animation(animation);
    return report(path, "is a %s, not a %s", kind_name(found), kind_name(kind));
}

// ---------------------------------------------------------------- info

void describe_frame_file(const Animation* animation) {
    int32_t n = animation->count;
    // Multiplied in 64 bits, since the frame count times the pixels of a frame can exceed 32 bits.
    int64_t raw = int64_t(n) * FRAME_PIXELS;
    std::printf("  frames   %d of %d x %d, 8-bit palette indices, run-length coded\n", n, FRAME_WIDTH, FRAME_HEIGHT);
    std::printf("  size     %lld bytes: %d-byte header, %d record%s\n", static_cast<long long>(animation->file_size),
                formats::FRAME_HEADER_SIZE, n, plural_ending(n));
    std::printf("  codes    per frame: minimum %d, median %g, maximum %d\n", animation->code_min, animation->code_median,
                animation->code_max);
    std::printf("  raw      %lld bytes as raw 8-bit frames; this file is %.1f%% of that\n",
                static_cast<long long>(raw), 100.0 * double(animation->file_size) / double(raw));
}

// Describes a page file that has passed open_animation. Bytes behind the last page do not make it
// invalid; they get a line of their own, and only when there are some. The last line gives the
// size the same pages have as frames.
void describe_page_file(const Animation* animation) {
    std::printf("  pages    %d of %d x %d, 1 bit per pixel, XOR-chained\n", animation->count, PAGE_WIDTH,
                PAGE_HEIGHT);
    std::printf("  size     %lld bytes: %d-byte header, %d page%s of %d\n",
                static_cast<long long>(animation->file_size), formats::PAGE_FILE_HEADER_SIZE, animation->count,
                plural_ending(animation->count), PAGE_BYTES);
    if (animation->trailing_bytes > 0)
        std::printf("  ignored  %lld byte%s behind the last page\n", static_cast<long long>(animation->trailing_bytes),
                    plural_ending(animation->trailing_bytes));
    std::printf("  frames   %d of %d x %d once converted\n", animation->count, FRAME_WIDTH, FRAME_HEIGHT);
}

// Calls open_animation itself instead of load_file, because a damaged file is still described here
// as far as possible before its fault is reported. load_file would free the animation first.
int32_t info_file(const char* path) {
    Animation animation;
    Fault fault;
    int32_t result = open_animation(path, &animation, &fault);
    int32_t status = EXIT_OK;
    // A result of -2 leaves nothing to describe, so only the system's reason is printed. It is
    // read from errno before any other call can replace it.
    if (result == -2) {
        status = report(path, "%s", std::strerror(errno));
    } else if (result != 0) {
        std::printf("%s: %s, invalid\n", path, kind_name(animation.kind));
        int32_t header_size =
            animation.kind == FileKind::PAGE_FILE ? formats::PAGE_FILE_HEADER_SIZE : formats::FRAME_HEADER_SIZE;
        // The declared count is printed only if the file is long enough to hold the whole header
        // it comes from.
        if (animation.file_size >= header_size)
            std::printf("  %-8s %d declared\n", animation.kind == FileKind::PAGE_FILE ? "pages" : "frames",
                        animation.count);
        // Standard output is flushed before the fault goes to standard error, so that the
        // description comes first when both streams lead to the same place.
        fileio::flush_standard_output();
        status = report_fault(path, &animation, &fault);
    } else {
        std::printf("%s: %s, valid\n", path, kind_name(animation.kind));
        if (animation.kind == FileKind::PAGE_FILE)
            describe_page_file(&animation);
        else
            describe_frame_file(&animation);
    }
    fileio::flush_standard_output();
    free_animation(&animation);
    return status;
}

// ---------------------------------------------------------------- export

OutputType output_type(const char* path) {
    size_t length = std::strlen(path);
    // A shorter path would put ending before the start of the string.
    if (length < 4) return OutputType::UNKNOWN;
    const char* ending = path + length - 4;
    if (strcasecmp(ending, ".gif") == 0) return OutputType::GIF;
    if (strcasecmp(ending, ".png") == 0) return OutputType::PNG;
    if (strcasecmp(ending, ".pbm") == 0) return OutputType::PBM;
    return OutputType::UNKNOWN;
}

// Looks only at the options and the output name, so a usage error is found before the input is
// opened. An fps or columns of 0 and a negative frame or frames.first mean that the option was not
// given. The first conflict found is the one reported.
int32_t check_export_options(const char* out_path, OutputType type, const ExportOptions* options) {
    if (type == OutputType::UNKNOWN)
        return report_usage("%s: unknown output type; name it .gif, .png or .pbm", out_path);
    if (options->fps != 0 && type != OutputType::GIF) return report_usage("--fps applies to GIF output only");
    if (options->sheet && type != OutputType::PNG) return report_usage("--sheet applies to PNG output only");
    if (options->frame >= 0 && (type != OutputType::PNG || options->sheet))
        return report_usage("--frame applies to single-frame PNG output only");
    if (options->frame >= 0 && options->frames.first >= 0)
        return report_usage("--frame and --frames exclude each other; give one of them");
    // Equal ends pass: --frames 4-4 selects one frame and is accepted for a plain PNG, while
    // --frames 4-9 needs --sheet.
    if (type == OutputType::PNG && !options->sheet && options->frames.first != options->frames.last)
        return report_usage("a single-frame PNG shows one frame: give --frames N, or --sheet for a range");
    if (options->columns != 0 && !options->sheet) return report_usage("--columns applies to --sheet only");
    return EXIT_OK;
}

// The frames the export covers: those asked for, else the one frame of a
// single-frame PNG, else all count frames.
FrameRange export_range(OutputType type, const ExportOptions* options, int32_t count) {
    // An explicit range wins over the rest. check_export_options has already refused --frame
    // beside --frames, so nothing the user asked for is dropped here.
    if (options->frames.first >= 0) return options->frames;
    if (type == OutputType::PNG && !options->sheet) {
        // Without --frame the value is negative, and the picture is then of frame 0.
        int32_t frame = std::max(options->frame, 0);
        return FrameRange{frame, frame};
    }
    return FrameRange{0, count - 1};
}

// Both ends are included, so frames 3 to 7 are five and a range with equal ends is one.
int32_t range_size(FrameRange range) { return range.last - range.first + 1; }

// The height of a contact sheet of frame_count frames in rows of columns; in
// 64 bits, as it may be more than a PNG can have.
int64_t sheet_height(int32_t frame_count, int32_t columns) {
    // Rounds up so that a part-filled last row counts: 10 frames in 4 columns give (10 + 3) / 4 =
    // 3 rows. columns must be at least 1.
    int64_t rows = (int64_t(frame_count) + columns - 1) / columns;
    // Each row brings the gap above it, and the last term adds the gap below the bottom row.
    // sheet_width does the same across, and export_sheet places thumbnails by the same spacing.
    return rows * (PAGE_HEIGHT + SHEET_GAP) + SHEET_GAP;
}

int32_t sheet_width(int32_t columns) { return columns * (PAGE_WIDTH + SHEET_GAP) + SHEET_GAP; }

// A contact sheet taller than a PNG may be is refused before anything is
// drawn, saying how many frames fit.
int32_t check_sheet_height(const char* out_path, int32_t frame_count, int32_t columns) {
    int64_t height = sheet_height(frame_count, columns);
    if (height <= PNG_MAX_HEIGHT) return EXIT_OK;
    // Inverts sheet_height: one gap is taken off, the rest is divided into whole rows, and the
    // rows are multiplied by columns. The division comes before the multiplication so that a part
    // of a row does not count.
    int32_t most = (PNG_MAX_HEIGHT - SHEET_GAP) / (PAGE_HEIGHT + SHEET_GAP) * columns;
    return report_usage("%s: a contact sheet of %d frames in %d column%s would be %lld pixels tall, more than the "
                        "%d rows libpng writes; at most %d frames fit in %d column%s: export part of them with "
                        "--frames A-B, or give more --columns",
                        out_path, frame_count, columns, plural_ending(columns), static_cast<long long>(height),
                        PNG_MAX_HEIGHT, most, columns, plural_ending(columns));
}

// Halves a frame into a thumbnail at (x, y) of the sheet, each thumbnail
// pixel the mean of its 2 × 2 block, which is exact for frames made from
// pages.
void place_thumbnail(const uint8_t* grey, uint8_t* sheet, int32_t sheet_width, int32_t x, int32_t y) {
    // Reads two frame rows and two frame columns for each thumbnail pixel, so grey must hold at
    // least 2 * PAGE_HEIGHT rows of FRAME_WIDTH. The caller must choose x and y so that the whole
    // thumbnail lies in the sheet.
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
    // 0 when the output is not a contact sheet; write_export tells a sheet from a single PNG by
    // this.
    int32_t columns;
    // Palette indices as render_frame gives them, FRAME_PIXELS bytes. Together with grey it is
    // reused for each frame of the export.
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
    frame_to_grey(job->frame, job->grey, FRAME_PIXELS);
    return 0;
}

// Sets the flag and returns an error in one step, so that an encoder's failure can end the export
// through the same path as a failed write.
int encoding_failed(ExportJob* job) {
    job->encode_failed = true;
    return ENOMEM;
}

// Writes out what is encoded so far; 0 or errno.
int drain(ExportJob* job, int fd) {
    int error = fileio::write_all(fd, job->out.data, job->out.size);
    // The size goes back to 0 while the buffer is kept for the next frame. Without this, each
    // drain would write the earlier frames again.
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
    // The background remains visible in the gaps and in the unused places of a part-filled last
    // row.
    std::memset(sheet, SHEET_BACKGROUND, size_t(width) * size_t(height));
    Progress progress = start_progress(count);
    int error = 0;
    for (int32_t k = 0; k < count && error == 0; ++k) {
        error = render_grey(job, job->range.first + k);
        // With 4 columns, thumbnail 6 goes to column 2 of row 1, both counted from 0. k counts
        // from the start of the range, so the first frame exported takes the top left place
        // whatever its number.
        int32_t x = SHEET_GAP + (k % job->columns) * (PAGE_WIDTH + SHEET_GAP);
        int32_t y = SHEET_GAP + (k / job->columns) * (PAGE_HEIGHT + SHEET_GAP);
        if (error == 0) place_thumbnail(job->grey, sheet, width, x, y);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    // Encoded only if every frame was drawn, so a read error leaves no partial sheet in the output
    // buffer.
    if (error == 0) error = encode_png(sheet, width, height, &job->out) == 0 ? drain(job, fd) : encoding_failed(job);
    std::free(sheet);
    return error;
}

int export_gif(ExportJob* job, int fd) {
    GifStream stream;
    // The stream is tied to job->out, so what the encoder puts there goes out with the next drain.
    if (gif_begin(&stream, &job->out, FRAME_WIDTH, FRAME_HEIGHT, job->fps) != 0) return encoding_failed(job);
    int32_t count = range_size(job->range);
    Progress progress = start_progress(count);
    int error = 0;
    for (int32_t k = 0; k < count && error == 0; ++k) {
        error = render_grey(job, job->range.first + k);
        // Drained after each frame, which keeps the buffer at about one encoded frame. A failure
        // of either step ends the loop.
        if (error == 0) error = gif_add_frame(&stream, job->grey) == 0 ? drain(job, fd) : encoding_failed(job);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    // The stream is ended after a failed frame too. A failure to end it counts only if nothing
    // failed before, so that the first cause is the one returned.
    if (gif_end(&stream) != 0 && error == 0) error = encoding_failed(job);
    // What gif_end added is still in the buffer and needs this last drain.
    return error == 0 ? drain(job, fd) : error;
}

// Appends one picture per frame to the same output, so a range becomes a sequence of pictures in a
// single file, in frame order.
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

// Draws the first frame of the range only; check_export_options and export_range together ensure
// that the range has no other.
int export_png(ExportJob* job, int fd) {
    int error = render_grey(job, job->range.first);
    if (error != 0) return error;
    return encode_png(job->grey, FRAME_WIDTH, FRAME_HEIGHT, &job->out) == 0 ? drain(job, fd) : encoding_failed(job);
}

// The callback that fileio::replace_file runs with the descriptor to write to. It returns 0 or an
// error number, and context must be the ExportJob passed along with it.
int write_export(int fd, void* context) {
    auto* job = static_cast<ExportJob*>(context);
    if (job->type == OutputType::GIF) return export_gif(job, fd);
    if (job->type == OutputType::PBM) return export_pbm(job, fd);
    return job->columns > 0 ? export_sheet(job, fd) : export_png(job, fd);
}

// Returns EXIT_USAGE, since the frame asked for is at fault and not the file. With a count of 5
// the message names frames 0 to 4.
int32_t report_missing_frame(const char* path, int32_t frame, int32_t count) {
    if (count == 1) return report_usage("%s: there is no frame %d; the file has frame 0 only", path, frame);
    return report_usage("%s: there is no frame %d; the file has frames 0 to %d", path, frame, count - 1);
}

// Borrows the animation, which run_export frees. Range and sheet height are checked before the
// output is touched, so a refused export leaves an existing file as it was.
int32_t export_loaded(const char* path, const char* out_path, OutputType type, const ExportOptions* options,
                      Animation* animation) {
    FrameRange range = export_range(type, options, animation->count);
    // first <= last, so the range is in the file when its last frame is.
    if (range.last >= animation->count) return report_missing_frame(path, range.last, animation->count);
    // The columns are capped at the number of frames, so 3 frames asked for in 8 columns make a
    // sheet 3 wide, without empty columns.
    int32_t columns = std::min(options->columns != 0 ? options->columns : SHEET_DEFAULT_COLUMNS, range_size(range));
    if (options->sheet && check_sheet_height(out_path, range_size(range), columns) != EXIT_OK) return EXIT_USAGE;
    ExportJob job{animation,
                  type,
                  range,
                  options->fps != 0 ? options->fps : DEFAULT_FPS,
                  options->sheet ? columns : 0,
                  static_cast<uint8_t*>(std::malloc(FRAME_PIXELS)),
                  static_cast<uint8_t*>(std::malloc(FRAME_PIXELS)),
                  {},
                  false,
                  0};
    // If a frame buffer could not be had, replace_file is not called at all, and the failure is
    // reported below as one of memory.
    int error = job.frame && job.grey ? fileio::replace_file(out_path, write_export, &job) : encoding_failed(&job);
    std::free(job.frame);
    std::free(job.grey);
    free_buffer(&job.out);
    // The order matters: a failed read or encoding also sets error, and testing that first would
    // blame the output file for it.
    if (job.read_error != 0) return report(path, "cannot read: %s", std::strerror(job.read_error));
    if (job.encode_failed) return report(out_path, "cannot encode the image: out of memory");
    if (error != 0) return report(out_path, "cannot write: %s", std::strerror(error));
    int32_t written = range_size(range);
    std::printf("%s: %d frame%s of %s\n", out_path, written, plural_ending(written), path);
    return EXIT_OK;
}

// ---------------------------------------------------------------- verify

const char* colour_name(uint8_t index) { return index == formats::LOW_COLOUR ? "black (10)" : "white (255)"; }

// Whether the record holds exactly the codes that coding frame gives; false
// when they differ or the coding could not be made.
bool same_codes(const uint8_t* frame, const formats::RunRecord* record, void** coded) {
    // The result is positive when the coding was made. The caller passes the same coded pointer
    // for each frame and frees it once after its loop.
    int32_t n = formats::encode_frame_runs(frame, FRAME_WIDTH, FRAME_HEIGHT, coded);
    // The counts are compared first, so that memcmp runs over n codes only when both sides hold
    // that many.
    return n > 0 && n == formats::run_record_code_count(record) &&
           std::memcmp(formats::run_record_codes(static_cast<const formats::RunRecord*>(*coded)),
                       formats::run_record_codes(record), size_t(n)) == 0;
}

// Stops at the first difference or unreadable item. Pixels come before counts: files of different
// length are reported as such only if the frames they share agree.
int32_t compare_frames(const char* page_path, const char* frame_path, Animation* pages, Animation* frames) {
    auto* expected = static_cast<uint8_t*>(std::malloc(FRAME_PIXELS));
    auto* actual = static_cast<uint8_t*>(std::malloc(FRAME_PIXELS));
    if (!expected || !actual) {
        std::free(expected);
        std::free(actual);
        return report(frame_path, "out of memory");
    }
    // Compares only the indices that both files have. It is also the number of the first frame
    // without a counterpart: with 3 frames and 5 pages, frame 3 is the first missing.
    int32_t common = std::min(pages->count, frames->count);
    Progress progress = start_progress(common);
    int32_t differing = -1;
    int32_t pixel = 0;
    const char* unreadable = nullptr;
    void* coded = nullptr;
    for (int32_t i = 0; i < common && differing < 0 && !unreadable; ++i) {
        if (render_frame(pages, i, expected) != 0) unreadable = page_path;
        const formats::RunRecord* record = unreadable ? nullptr : frame_record(frames, i);
        if (!unreadable && !record) unreadable = frame_path;
        if (unreadable) break;
        // The coding is canonical: a record that equals the page's own coding
        // holds its pixels. Any other is drawn and compared pixel by pixel.
        if (!same_codes(expected, record, &coded)) {
            formats::draw_frame_runs(actual, FRAME_WIDTH, FRAME_HEIGHT, record, formats::LOW_COLOUR,
                                     formats::HIGH_COLOUR);
            if (std::memcmp(expected, actual, FRAME_PIXELS) != 0) {
                // memcmp has found a difference, so the search for it in the next line ends inside
                // the frame.
                differing = i;
                while (expected[pixel] == actual[pixel]) ++pixel;
            }
        }
        advance_progress(&progress, i + 1);
    }
    std::free(coded);
    finish_progress(&progress);
    int32_t status = EXIT_OK;
    if (unreadable) {
        status = report(unreadable, "cannot read: %s", std::strerror(errno));
    } else if (differing >= 0) {
        // Turns the pixel's index into coordinates. Halving them gives the page pixel, as one page
        // pixel covers a 2 × 2 block of the frame: frame pixel (5, 2) belongs to page pixel (2,
        // 1).
        int32_t x = pixel % FRAME_WIDTH;
        int32_t y = pixel / FRAME_WIDTH;
        status = report(frame_path,
                        "frame %d (record at byte %lld) differs at pixel (%d, %d), page pixel (%d, %d): %s where "
                        "the page gives %s",
                        differing, static_cast<long long>(frames->last_offset), x, y, x / 2, y / 2,
                        colour_name(actual[pixel]), colour_name(expected[pixel]));
    } else if (frames->count != pages->count) {
        status = report(frame_path, "has %d frame%s where the page file has %d page%s; frame %d is the first %s",
                        frames->count, plural_ending(frames->count), pages->count, plural_ending(pages->count), common,
                        frames->count < pages->count ? "missing" : "without a page");
    }
    std::free(expected);
    std::free(actual);
    return status;
}

// A frame number at *text: decimal digits, at most INT32_MAX. Moves *text
// past it. 0, or -1.
int32_t read_frame_number(const char** text, int32_t* value) {
    const char* p = *text;
    // At least one digit is required, and a sign or a space is refused. On failure neither *text
    // nor *value is changed.
    if (*p < '0' || *p > '9') return -1;
    int64_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        // Tested after each digit, so number cannot outgrow its 64 bits however long the text is.
        // 2147483647 passes and 2147483648 does not.
        if (number > INT32_MAX) return -1;
    }
    *value = int32_t(number);
    *text = p;
    return 0;
}

// ---------------------------------------------------------------- play

// A frame that cannot be read shows as the LOW_COLOUR of a blank page.
void render_for_play(void* context, int32_t index, uint8_t* frame) {
    if (render_frame(static_cast<Animation*>(context), index, frame) != 0)
        std::memset(frame, formats::LOW_COLOUR, FRAME_PIXELS);
}

int32_t print_frame(const char* path, Animation* animation, int32_t index) {
    if (index >= animation->count) return report_missing_frame(path, index, animation->count);
    auto* frame = static_cast<uint8_t*>(std::malloc(FRAME_PIXELS));
    // The layout is given the room a whole page needs, one cell for each CELL_DOTS_X by
    // CELL_DOTS_Y block of page pixels, so the text does not depend on a terminal's size.
    BrailleLayout full = braille_layout(PAGE_WIDTH / CELL_DOTS_X, PAGE_HEIGHT / CELL_DOTS_Y);
    auto* cells = static_cast<uint8_t*>(std::malloc(size_t(full.cells_x) * size_t(full.cells_y)));
    ByteBuffer text{};
    int32_t status = EXIT_OK;
    if (frame && cells) {
        if (render_frame(animation, index, frame) != 0) return report(path, "cannot read: %s", std::strerror(errno));
        frame_to_cells(frame, full, cells);
        if (append_cells_as_text(&text, cells, full) != 0) status = report(path, "out of memory");
    } else {
        status = report(path, "out of memory");
    }
    // The text is built completely before it is written, so running out of memory on the way
    // leaves no partial frame on standard output.
    if (status == EXIT_OK) std::fwrite(text.data, 1, text.size, stdout);
    free_buffer(&text);
    std::free(cells);
    std::free(frame);
    return status;
}

}  // namespace

// Accepts "5" as frames 5 to 5 and "3-7" as 3 to 7. "7-3", "3-" and "3-7x" are refused with -1,
// and *range is then left as it was. Whether the file has these frames is checked later, by the
// commands.
int32_t parse_frame_range(const char* text, FrameRange* range) {
    FrameRange parsed{};
    if (read_frame_number(&text, &parsed.first) != 0) return -1;
    // A single number is a range of one, so last starts out equal to first and changes only if a
    // dash follows.
    parsed.last = parsed.first;
    if (*text == '-') {
        ++text;
        if (read_frame_number(&text, &parsed.last) != 0) return -1;
    }
    if (*text != '\0' || parsed.last < parsed.first) return -1;
    *range = parsed;
    return 0;
}

// A bad file does not stop the run: the remaining paths are still described, and the status tells
// that at least one failed.
int32_t run_info(const char* const* paths, int32_t count) {
    int32_t status = EXIT_OK;
    for (int32_t i = 0; i < count; ++i)
        if (info_file(paths[i]) != EXIT_OK) status = EXIT_FILE_FAILED;
    return status;
}

// The options are checked before the input is loaded, so a wrong combination is reported even if
// the input is missing. load_file cleans up after its own failure, so the free below belongs to a
// successful load.
int32_t run_export(const char* path, const char* out_path, const ExportOptions* options) {
    OutputType type = output_type(out_path);
    if (check_export_options(out_path, type, options) != EXIT_OK) return EXIT_USAGE;
    Animation animation;
    if (load_file(path, &animation) != EXIT_OK) return EXIT_FILE_FAILED;
    int32_t status = export_loaded(path, out_path, type, options, &animation);
    free_animation(&animation);
    return status;
}

int32_t run_import(const char* out_path, const char* const* sources, int32_t count, const ImportOptions* options) {
    // A negative threshold means that none was given. The test must come before the default is
    // filled in below, or each dithered import would look as if it had one.
    if (options->threshold >= 0 && options->dither != Dither::NONE)
        return report_usage("--threshold applies to --dither none only");
    ImportOptions chosen = *options;
    if (chosen.threshold < 0) chosen.threshold = DEFAULT_THRESHOLD;
    // Points to the local copy of the options, which stays alive throughout the replace_file call.
    ImportRun run{sources, count, &chosen, 0, ImportFailure::NONE};
    int error = fileio::replace_file(out_path, write_page_file, &run);
    // The causes recorded in the run are looked at before the error number, which alone would have
    // them reported as a failure to write. A failed source adds no message here.
    if (run.failure == ImportFailure::SOURCE) return EXIT_FILE_FAILED;
    if (run.failure == ImportFailure::NO_PICTURES)
        return report(out_path, "the sources hold no picture, and a page file needs at least one page");
    if (run.failure == ImportFailure::TOO_MANY)
        return report(out_path, "the sources hold more than %d pictures, the most a page file counts", INT32_MAX);
    if (error != 0) return report(out_path, "cannot write: %s", std::strerror(error));
    std::printf("%s: %d page%s\n", out_path, run.pages, plural_ending(run.pages));
    return EXIT_OK;
}

int32_t run_play(const char* path, const PlayCommand* command) {
    bool on_terminal = isatty(STDOUT_FILENO) == 1;
    // With --print the output may be a pipe or a file, so only real playing asks for a terminal.
    // The test comes before the file is loaded.
    if (command->print < 0 && !on_terminal)
        return report_usage("play needs a terminal on standard output; --print N writes frame N as text");
    Animation loaded;
    if (load_file(path, &loaded) != EXIT_OK) return EXIT_FILE_FAILED;
    Animation* animation = &loaded;
    int32_t status = EXIT_OK;
    int32_t signal_number = 0;
    // A negative first means that no range was given, and all frames are played.
    FrameRange range = command->frames.first < 0 ? FrameRange{0, animation->count - 1} : command->frames;
    if (command->print >= 0) {
        status = print_frame(path, animation, command->print);
    } else if (range.last >= animation->count) {
        status = report_missing_frame(path, range.last, animation->count);
    } else {
        const char* slash = std::strrchr(path, '/');
        // The title is the part of the path after its last slash and points into path, so nothing
        // is allocated for it. An fps of 0 means that the default applies.
        PlayOptions options{slash ? slash + 1 : path, command->fps != 0 ? command->fps : DEFAULT_FPS, command->loop,
                            range.first, range.last, animation->count};
        // The result is negative if the terminal could not be written and positive if a signal
        // ended the playing, in which case it is the signal's number.
        signal_number = play_frames(render_for_play, animation, &options);
        if (signal_number < 0) status = report(path, "the terminal could not be written");
    }
    // Released before the signal is raised, as the process may end there and not come back.
    free_animation(animation);
    // Ended by a signal: end by it too, now that the terminal is as it was,
    // so that a shell sees the interrupt.
    if (signal_number > 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
    return status;
}

// frame_path may be null; the name is then derived from page_path. The derived name is owned here
// and freed only at the end, because the messages on the way still use it.
int32_t run_verify(const char* page_path, const char* frame_path) {
    char* default_name = nullptr;
    if (!frame_path) {
        // Checked before the name is built, as the path must be at least as long as the suffix.
        if (std::strlen(page_path) < size_t(formats::FRAME_FILE_SUFFIX_LENGTH))
            return report(page_path, "path is shorter than %d bytes, so pageconv gives it no frame file",
                          formats::FRAME_FILE_SUFFIX_LENGTH);
        default_name = formats::frame_file_path(page_path);
        if (!default_name) return report(page_path, "out of memory");
        frame_path = default_name;
    }
    Animation pages;
    Animation frames;
    int32_t status = load_file_of_kind(page_path, FileKind::PAGE_FILE, &pages);
    if (status == EXIT_OK) {
        // load_file_of_kind releases what it opened when it fails, so each free below stands
        // inside the branch where its load succeeded.
        status = load_file_of_kind(frame_path, FileKind::FRAME_FILE, &frames);
        if (status == EXIT_OK) {
            status = compare_frames(page_path, frame_path, &pages, &frames);
            // Equal counts are part of a successful comparison, so frames.count is also the number
            // of pages matched.
            if (status == EXIT_OK && frames.count == 1)
                std::printf("%s: its one frame matches %s\n", frame_path, page_path);
            else if (status == EXIT_OK)
                std::printf("%s: all %d frames match %s\n", frame_path, frames.count, page_path);
            free_animation(&frames);
        }
        free_animation(&pages);
    }
    std::free(default_name);
    return status;
}

}  // namespace flipbook
