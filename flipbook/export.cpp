// flipbook export: a page file or frame file as an animated GIF, one PNG, a
// contact sheet or a PBM stream.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "writers/export.h"

namespace flipbook {

using formats::FRAME_PIXELS;
using formats::plural_ending;
using formats::TwoLevelFrame;

namespace {

using writers::GIF_DEFAULT_FPS;
using writers::SHEET_DEFAULT_COLUMNS;
using writers::SHEET_MAX_COLUMNS;

struct ExportSettings {
    std::string path;
    std::string out_path;
    std::optional<double> fps;         // GIF frames per second (GIF_DEFAULT_FPS)
    std::optional<int32_t> loop;       // GIF: the loop count (GIF_LOOP_FOR_EVER)
    bool once = false;                 // GIF: no loop at all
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
    {[](const ExportSettings& o) { return o.loop.has_value(); }, only(Output::GIF), "--loop applies to GIF output only"},
    {[](const ExportSettings& o) { return o.once; }, only(Output::GIF), "--once applies to GIF output only"},
    {[](const ExportSettings& o) { return o.loop && o.once; }, 0, "--loop and --once exclude each other; give one of them"},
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

writers::ExportOutput export_output(Output output) {
    switch (output) {
        case Output::GIF:
            return writers::ExportOutput::GIF;
        case Output::SHEET:
            return writers::ExportOutput::SHEET;
        case Output::PBM:
            return writers::ExportOutput::PBM;
        case Output::PNG:
        case Output::UNKNOWN:
            break;
    }
    return writers::ExportOutput::PNG;
}

// An export under way, written inside fileio::replace_file a frame at a
// time.
struct ExportJob {
    Animation* animation;
    writers::ExportPlan plan;
    std::vector<uint8_t> frame = std::vector<uint8_t>(FRAME_PIXELS);  // a frame file's record drawn
    int fd = -1;
    int write_errno = 0;
    Progress progress{};
    ReadError read_error{};
    writers::ExportResult result{};
};

// The job's frames read from its animation, its bytes written to its fd
// and its progress shown on standard error.
writers::ExportIo export_io(ExportJob* job) {
    return writers::ExportIo{
        job,
        [](void* context, int32_t index, TwoLevelFrame* frame) {
            auto* job = static_cast<ExportJob*>(context);
            job->read_error = reader::read_two_level(job->animation, index, job->frame.data(), frame);
            return job->read_error.code == ReadErrorCode::NONE;
        },
        [](void* context, const std::vector<uint8_t>& bytes) {
            auto* job = static_cast<ExportJob*>(context);
            job->write_errno = fileio::write_all(job->fd, bytes.data(), bytes.size());
            return job->write_errno == 0;
        },
        [](void* context, int32_t count) { static_cast<ExportJob*>(context)->progress = start_progress(count); },
        [](void* context, int32_t done) { advance_progress(&static_cast<ExportJob*>(context)->progress, done); },
        [](void* context) { finish_progress(&static_cast<ExportJob*>(context)->progress); },
    };
}

// 0, or errno: EIO when a frame cannot be read, ENOMEM when one cannot be
// encoded.
int write_export(int fd, void* context) {
    auto* job = static_cast<ExportJob*>(context);
    job->fd = fd;
    job->result = writers::run_export(job->plan, export_io(job));
    switch (job->result.stop) {
        case writers::ExportStop::NONE:
            return 0;
        case writers::ExportStop::UNREAD:
            return EIO;
        case writers::ExportStop::UNTAKEN:
            return job->write_errno;
        case writers::ExportStop::UNENCODED:
            break;
    }
    return ENOMEM;
}

int32_t export_loaded(const ExportSettings& options, Output output, Animation* animation) {
    const char* path = options.path.c_str();
    const char* out_path = options.out_path.c_str();
    int32_t count = animation->facts.count;
    FrameRange range = export_range(output, options, count);
    // first <= last, so the range is in the file when its last frame is.
    if (range.last >= count) return report_missing_frame(path, range.last, count);
    writers::ExportPlan plan =
        writers::plan_export(export_output(output), range.first, range.last, options.fps.value_or(GIF_DEFAULT_FPS),
                             options.columns.value_or(SHEET_DEFAULT_COLUMNS));
    plan.loop_count = options.once ? writers::GIF_PLAY_ONCE : options.loop.value_or(writers::GIF_LOOP_FOR_EVER);
    if (output == Output::SHEET && check_sheet_height(out_path, range_size(range), plan.columns) != EXIT_OK)
        return EXIT_USAGE;
    ExportJob job{animation, plan};
    fileio::ReplaceResult replaced = fileio::replace_file(out_path, write_export, &job);
    if (job.result.stop == writers::ExportStop::UNREAD) return report_read_error(path, job.read_error);
    if (job.result.stop == writers::ExportStop::UNENCODED)
        return report(EXIT_FILE_FAILED, out_path, "%s", writers::describe_unencoded(job.result.error).c_str());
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
    AnimationHandle animation = load_file(options.path.c_str());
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
    char loop_help[96];
    std::snprintf(loop_help, sizeof loop_help, "GIF: the loop count, %d to %d, written as viewers read it; %d loops for ever (the default)",
                  writers::GIF_LOOP_FOR_EVER, writers::GIF_MAX_LOOP_COUNT, writers::GIF_LOOP_FOR_EVER);
    command->add_option_function<int32_t>("--loop", [s](const int32_t& loop) { s->loop = loop; }, loop_help)
        ->type_name("N")
        ->check(count_between(writers::GIF_LOOP_FOR_EVER, writers::GIF_MAX_LOOP_COUNT));
    command->add_flag("--once", s->once, "GIF: play once, with no loop extension");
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
