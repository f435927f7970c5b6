// flipbook export: a page file or frame file as an animated GIF, one PNG, a
// contact sheet or a PBM stream.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <strings.h>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "writers/writers.h"

namespace flipbook {

using formats::FRAME_PIXELS;
using formats::plural_ending;
using formats::TwoLevelFrame;
using writers::WriteError;

namespace {

using writers::GIF_DEFAULT_FPS;
using writers::SHEET_DEFAULT_COLUMNS;
using writers::SHEET_MAX_COLUMNS;

struct ExportSettings {
    std::string path;
    std::string out_path;
    std::optional<double> fps;         // GIF frames per second (GIF_DEFAULT_FPS)
    std::optional<int32_t> frame;      // the frame of a single-frame PNG (frame 0)
    std::optional<FrameRange> frames;  // the frames to export (every frame)
    bool sheet = false;                // PNG: a contact sheet of the frames
    std::optional<int32_t> columns;    // contact sheet columns (SHEET_DEFAULT_COLUMNS)
};

// What export writes: OUT's ending picks the type, and --sheet makes a PNG
// a contact sheet.
enum class Output : int32_t { UNKNOWN, GIF, PNG, SHEET, PBM };

constexpr uint32_t only(Output output) { return 1u << uint32_t(output); }

struct Ending {
    const char* ending;  // matched in any case
    Output output;
};

constexpr Ending ENDINGS[] = {{".gif", Output::GIF}, {".png", Output::PNG}, {".pbm", Output::PBM}};
constexpr size_t ENDING_COUNT = sizeof ENDINGS / sizeof ENDINGS[0];

// ".gif, .png or .pbm"
std::string ending_list() {
    std::string list;
    for (size_t i = 0; i < ENDING_COUNT; ++i)
        list += std::string(i == 0 ? "" : i + 1 == ENDING_COUNT ? " or " : ", ") + ENDINGS[i].ending;
    return list;
}

Output output_of(const ExportSettings& options) {
    const std::string& path = options.out_path;
    for (const Ending& ending : ENDINGS) {
        size_t length = std::strlen(ending.ending);
        if (path.size() < length || strcasecmp(path.c_str() + path.size() - length, ending.ending) != 0) continue;
        return ending.output == Output::PNG && options.sheet ? Output::SHEET : ending.output;
    }
    return Output::UNKNOWN;
}

// Which option applies to which output, in the order they are checked: the
// first rule a command line breaks is reported.
struct OptionRule {
    bool (*given)(const ExportSettings& options);
    uint32_t outputs;  // those it applies to
    const char* message;
};

constexpr OptionRule OPTION_RULES[] = {
    {[](const ExportSettings& o) { return o.fps.has_value(); }, only(Output::GIF), "--fps applies to GIF output only"},
    {[](const ExportSettings& o) { return o.sheet; }, only(Output::SHEET), "--sheet applies to PNG output only"},
    {[](const ExportSettings& o) { return o.frame.has_value(); }, only(Output::PNG),
     "--frame applies to single-frame PNG output only"},
    {[](const ExportSettings& o) { return o.frame && o.frames; }, 0,
     "--frame and --frames exclude each other; give one of them"},
    {[](const ExportSettings& o) { return o.frames && o.frames->first != o.frames->last; },
     only(Output::GIF) | only(Output::SHEET) | only(Output::PBM),
     "a single-frame PNG shows one frame: give --frames N, or --sheet for a range"},
    {[](const ExportSettings& o) { return o.columns.has_value(); }, only(Output::SHEET),
     "--columns applies to --sheet only"},
};

int32_t check_export_options(Output output, const ExportSettings& options) {
    if (output == Output::UNKNOWN)
        return report(EXIT_USAGE, options.out_path.c_str(), "unknown output type; name it %s", ending_list().c_str());
    for (const OptionRule& rule : OPTION_RULES)
        if (rule.given(options) && (rule.outputs & only(output)) == 0)
            return report(EXIT_USAGE, nullptr, "%s", rule.message);
    return EXIT_OK;
}

// The frames the export covers: those asked for, else the one frame of a
// single-frame PNG, else all count frames.
FrameRange export_range(Output output, const ExportSettings& options, int32_t count) {
    if (options.frames) return *options.frames;
    if (output == Output::PNG) {
        int32_t frame = options.frame.value_or(0);
        return FrameRange{frame, frame};
    }
    return FrameRange{0, count - 1};
}

int32_t range_size(FrameRange range) { return range.last - range.first + 1; }

// A contact sheet taller than a PNG may be is refused before anything is
// drawn, saying how many frames fit.
int32_t check_sheet_height(const char* out_path, int32_t frame_count, int32_t columns) {
    int64_t height = writers::sheet_height(frame_count, columns);
    if (height <= writers::PNG_MAX_HEIGHT) return EXIT_OK;
    return report(EXIT_USAGE, out_path,
                  "a contact sheet of %d frames in %d column%s would be %lld pixels tall, more than the "
                  "%d rows libpng writes; at most %d frames fit in %d column%s: export part of them with "
                  "--frames A-B, or give more --columns",
                  frame_count, columns, plural_ending(columns), static_cast<long long>(height),
                  writers::PNG_MAX_HEIGHT, writers::sheet_most_frames(columns), columns, plural_ending(columns));
}

// An export under way, written inside fileio::replace_file a frame at a
// time, so that memory does not grow with the number of frames.
struct ExportJob {
    Animation* animation;
    Output output;
    FrameRange range;
    double fps;
    int32_t columns;  // contact sheet
    std::vector<uint8_t> frame = std::vector<uint8_t>(FRAME_PIXELS);  // a frame file's record drawn
    std::vector<uint8_t> out{};  // encoded and not yet written; the writers below append to it
    writers::GifStream gif{};
    writers::SheetWriter sheet{};
    bool more = true;  // the pass under way takes further frames
    ReadError read_error{};
    WriteError write_error = WriteError::NONE;
};

// One pass of an output over the range's frames: what it does before the
// first frame, with each frame, and after the last.
struct OutputPass {
    WriteError (*begin)(ExportJob* job);
    WriteError (*frame)(ExportJob* job, const TwoLevelFrame& frame);
    WriteError (*end)(ExportJob* job);
};

WriteError nothing(ExportJob*) { return WriteError::NONE; }

constexpr OutputPass GIF_PASSES[] = {{
    [](ExportJob* job) { return writers::gif_begin(&job->gif, &job->out, job->fps); },
    [](ExportJob* job, const TwoLevelFrame& frame) { return writers::gif_add_frame(&job->gif, frame); },
    [](ExportJob* job) { return writers::gif_end(&job->gif); },
}};

constexpr OutputPass PNG_PASSES[] = {{
    nothing,
    [](ExportJob* job, const TwoLevelFrame& frame) { return writers::append_frame_png(frame, &job->out); },
    nothing,
}};

// The sheet's palette lists its levels in the order its rows meet them:
// a pass to learn them, then the pass that draws.
constexpr OutputPass SHEET_PASSES[] = {
    {[](ExportJob* job) {
         writers::sheet_begin(&job->sheet, range_size(job->range), job->columns);
         return WriteError::NONE;
     },
     [](ExportJob* job, const TwoLevelFrame& frame) {
         job->more = writers::sheet_learn(&job->sheet, frame);
         return WriteError::NONE;
     },
     nothing},
    {[](ExportJob* job) { return writers::sheet_start(&job->sheet, &job->out); },
     [](ExportJob* job, const TwoLevelFrame& frame) { return writers::sheet_add_frame(&job->sheet, frame); },
     [](ExportJob* job) { return writers::sheet_end(&job->sheet); }},
};

constexpr OutputPass PBM_PASSES[] = {{
    nothing,
    [](ExportJob* job, const TwoLevelFrame& frame) { return writers::append_pbm(frame, &job->out); },
    nothing,
}};

std::span<const OutputPass> passes_of(Output output) {
    switch (output) {
        case Output::GIF:
            return GIF_PASSES;
        case Output::PNG:
            return PNG_PASSES;
        case Output::SHEET:
            return SHEET_PASSES;
        case Output::PBM:
            return PBM_PASSES;
        case Output::UNKNOWN:
            break;
    }
    return {};
}

// Writes out what a step encoded; 0, or errno (ENOMEM when the step failed).
int written(ExportJob* job, WriteError step, int fd) {
    if (step != WriteError::NONE) {
        job->write_error = step;
        return ENOMEM;
    }
    int error = fileio::write_all(fd, job->out.data(), job->out.size());
    job->out.clear();
    return error;
}

// The range's frames read in order and fed through the pass. 0, or errno
// (EIO when a frame cannot be read).
int run_pass(ExportJob* job, const OutputPass& pass, int fd) {
    job->more = true;
    int error = written(job, pass.begin(job), fd);
    int32_t count = range_size(job->range);
    Progress progress = start_progress(count);
    for (int32_t k = 0; k < count && error == 0 && job->more; ++k) {
        TwoLevelFrame frame{};
        job->read_error = reader::read_two_level(job->animation, job->range.first + k, job->frame.data(), &frame);
        error = job->read_error.code != ReadErrorCode::NONE ? EIO : written(job, pass.frame(job, frame), fd);
        advance_progress(&progress, k + 1);
    }
    finish_progress(&progress);
    return error == 0 ? written(job, pass.end(job), fd) : error;
}

int write_export(int fd, void* context) {
    auto* job = static_cast<ExportJob*>(context);
    try {
        int error = 0;
        for (const OutputPass& pass : passes_of(job->output))
            if (error == 0) error = run_pass(job, pass, fd);
        return error;
    } catch (const std::bad_alloc&) {
        job->write_error = WriteError::OUT_OF_MEMORY;
        return ENOMEM;
    }
}

int32_t export_loaded(const ExportSettings& options, Output output, Animation* animation) {
    const char* path = options.path.c_str();
    const char* out_path = options.out_path.c_str();
    int32_t count = animation->facts.count;
    FrameRange range = export_range(output, options, count);
    // first <= last, so the range is in the file when its last frame is.
    if (range.last >= count) return report_missing_frame(path, range.last, count);
    int32_t columns = std::min(options.columns.value_or(SHEET_DEFAULT_COLUMNS), range_size(range));
    if (output == Output::SHEET && check_sheet_height(out_path, range_size(range), columns) != EXIT_OK)
        return EXIT_USAGE;
    ExportJob job{animation, output, range, options.fps.value_or(GIF_DEFAULT_FPS), columns};
    fileio::ReplaceResult replaced = fileio::replace_file(out_path, write_export, &job);
    if (job.read_error.code != ReadErrorCode::NONE) return report_read_error(path, job.read_error);
    if (job.write_error != WriteError::NONE)
        return report(EXIT_FILE_FAILED, out_path, "cannot encode the image: %s",
                      writers::describe_write_error(job.write_error));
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
// .pbm, in any case) picks the output: options.frames or every frame, or for
// a single-frame PNG the one frame of options.frame or of options.frames
// (giving both is a usage error). Options that do not fit the output, an
// unknown ending, a frame the file does not have or a contact sheet taller
// than writers::PNG_MAX_HEIGHT give EXIT_USAGE.
int32_t run_export(const ExportSettings& options) {
    Output output = output_of(options);
    if (check_export_options(output, options) != EXIT_OK) return EXIT_USAGE;
    AnimationHandle animation = load_file(options.path.c_str(), nullptr);
    if (!animation) return EXIT_FILE_FAILED;
    return export_loaded(options, output, animation.get());
}

}  // namespace

RunCommand declare_export(CLI::App* command) {
    auto settings = std::make_shared<ExportSettings>();
    ExportSettings* s = settings.get();
    command->description("Render a page file or a frame file as GIF, PNG or PBM");
    command->add_option("FILE", s->path, "a page file or a frame file; - for standard input")->required();
    std::string out_help = "the output; its ending " + ending_list() + " picks the format";
    command->add_option("OUT", s->out_path, out_help)->required();
    char fps_help[64];
    std::snprintf(fps_help, sizeof fps_help, "GIF: frames per second, default %g", GIF_DEFAULT_FPS);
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
