// flipbook export: a page file or frame file as an animated GIF, PNG or
// WebP, one PNG, a contact sheet, a PBM stream or an MP4 or WebM video, at
// any scale; or its frames as a page file.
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
#include "fileio/descriptor.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "formats/two_level.h"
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
    std::optional<double> fps;         // GIF and video frames per second (GIF_DEFAULT_FPS)
    std::optional<int32_t> loop;       // GIF, APNG, WebP: the loop count (GIF_LOOP_FOR_EVER)
    bool once = false;                 // GIF, APNG, WebP: play once
    std::optional<int32_t> frame;      // the frame of a single-frame PNG (frame 0)
    std::optional<FrameRange> frames;  // the frames to export (every frame)
    bool sheet = false;                // PNG: a contact sheet of the frames
    std::optional<int32_t> columns;    // contact sheet columns (SHEET_DEFAULT_COLUMNS)
    std::optional<int32_t> scale;      // the plan's scale (writers::plan_export's)
    std::optional<std::string> format;  // standard output's format: an ending's name
};

// What export writes: OUT's ending picks the type, and --sheet makes a PNG
// a contact sheet.
enum class Output : int32_t { UNKNOWN, GIF, PNG, SHEET, PBM, MP4, WEBM, PAGE_FILE, APNG, WEBP };

constexpr uint32_t only(Output output) { return 1u << uint32_t(output); }

// The outputs that play: --fps sets their rate.
constexpr uint32_t ANIMATED = only(Output::GIF) | only(Output::MP4) | only(Output::WEBM) | only(Output::APNG) |
                              only(Output::WEBP);
// The animations that store a loop count: --loop and --once set it.
constexpr uint32_t LOOPED = only(Output::GIF) | only(Output::APNG) | only(Output::WEBP);

struct Ending {
    const char* ending;  // matched in any case
    Output output;
};

constexpr Ending ENDINGS[] = {{".gif", Output::GIF}, {".png", Output::PNG}, {".pbm", Output::PBM},
                                {".mp4", Output::MP4}, {".webm", Output::WEBM}, {".pag", Output::PAGE_FILE},
                                {".apng", Output::APNG}, {".webp", Output::WEBP}};
constexpr size_t ENDING_COUNT = sizeof ENDINGS / sizeof ENDINGS[0];

// ".gif, .png or .pbm"
std::string ending_list() {
    std::string list;
    for (size_t i = 0; i < ENDING_COUNT; ++i)
        list += std::string(i == 0 ? "" : i + 1 == ENDING_COUNT ? " or " : ", ") + ENDINGS[i].ending;
    return list;
}

// A format's name for --format: its ending without the dot.
const char* format_name(const Ending& ending) { return ending.ending + 1; }

// "gif|png|pbm"
std::string format_list() {
    std::string list;
    for (const Ending& ending : ENDINGS) list += std::string(list.empty() ? "" : "|") + format_name(ending);
    return list;
}

// OUT's ending, or for standard output --format's name, matched in any
// case.
Output output_of(const ExportSettings& options) {
    bool named = options.out_path == STANDARD_OUTPUT;
    const std::string& path = named ? options.format.value_or("") : options.out_path;
    for (const Ending& ending : ENDINGS) {
        const char* end = named ? format_name(ending) : ending.ending;
        size_t length = std::strlen(end);
        if (named ? strcasecmp(path.c_str(), end) != 0
                  : path.size() < length || strcasecmp(path.c_str() + path.size() - length, end) != 0)
            continue;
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
    {[](const ExportSettings& o) { return o.fps.has_value(); }, ANIMATED,
     "--fps applies to animated output only: GIF, MP4, WebM, APNG or WebP"},
    {[](const ExportSettings& o) { return o.loop.has_value(); }, LOOPED,
     "--loop applies to GIF, APNG and WebP output only"},
    {[](const ExportSettings& o) { return o.once; }, LOOPED, "--once applies to GIF, APNG and WebP output only"},
    {[](const ExportSettings& o) { return o.loop && o.once; }, 0, "--loop and --once exclude each other; give one of them"},
    {[](const ExportSettings& o) { return o.sheet; }, only(Output::SHEET), "--sheet applies to PNG output only"},
    {[](const ExportSettings& o) { return o.frame.has_value(); }, only(Output::PNG),
     "--frame applies to single-frame PNG output only"},
    {[](const ExportSettings& o) { return o.frame && o.frames; }, 0,
     "--frame and --frames exclude each other; give one of them"},
    {[](const ExportSettings& o) { return o.frames && o.frames->first != o.frames->last; },
     ANIMATED | only(Output::SHEET) | only(Output::PBM) | only(Output::PAGE_FILE),
     "a single-frame PNG shows one frame: give --frames N, or --sheet for a range"},
    {[](const ExportSettings& o) { return o.columns.has_value(); }, only(Output::SHEET),
     "--columns applies to --sheet only"},
    {[](const ExportSettings& o) { return o.scale.has_value(); }, ~only(Output::PAGE_FILE),
     "--scale applies to pictures and video; a page file's pages have one size"},
};

int32_t check_export_options(Output output, const ExportSettings& options) {
    if (options.format && options.out_path != STANDARD_OUTPUT)
        return report(EXIT_USAGE, nullptr, "--format names the format of standard output (OUT -) only; a file's "
                                           "ending names its own");
    if (output == Output::UNKNOWN && options.out_path == STANDARD_OUTPUT)
        return report(EXIT_USAGE, nullptr, "standard output (OUT -) has no ending to name the format: give --format %s",
                      format_list().c_str());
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
int32_t check_sheet_height(const char* out_path, int32_t frame_count, int32_t columns, int32_t scale) {
    int64_t height = writers::sheet_height(frame_count, columns, scale);
    if (height <= writers::PNG_MAX_HEIGHT) return EXIT_OK;
    return report(EXIT_USAGE, out_path,
                  "a contact sheet of %d frames in %d column%s would be %lld pixels tall, more than the "
                  "%d rows libpng writes; at most %d frames fit in %d column%s: export part of them with "
                  "--frames A-B, or give more --columns",
                  frame_count, columns, plural_ending(columns), static_cast<long long>(height),
                  writers::PNG_MAX_HEIGHT, writers::sheet_most_frames(columns, scale), columns, plural_ending(columns));
}

// A video where it cannot be written (libav does not load, lacks the
// encoder, or the build has none) is refused before anything is written,
// saying why.
int32_t check_video(Output output, const char* out_path) {
    if (output != Output::MP4 && output != Output::WEBM) return EXIT_OK;
    std::string reason;
    writers::VideoFormat format = output == Output::MP4 ? writers::VideoFormat::MP4 : writers::VideoFormat::WEBM;
    if (writers::video_writable(format, &reason)) return EXIT_OK;
    return report(EXIT_FILE_FAILED, out_path, "%s", reason.c_str());
}

writers::ExportOutput export_output(Output output) {
    switch (output) {
        case Output::GIF:
            return writers::ExportOutput::GIF;
        case Output::SHEET:
            return writers::ExportOutput::SHEET;
        case Output::PBM:
            return writers::ExportOutput::PBM;
        case Output::MP4:
            return writers::ExportOutput::MP4;
        case Output::WEBM:
            return writers::ExportOutput::WEBM;
        case Output::PAGE_FILE:
            return writers::ExportOutput::PAGE_FILE;
        case Output::APNG:
            return writers::ExportOutput::APNG;
        case Output::WEBP:
            return writers::ExportOutput::WEBP;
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

// 0, or errno: EIO when a frame cannot be read, ECANCELED when one that
// must be a page is none, ENOMEM when one cannot be encoded.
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
        case writers::ExportStop::NOT_A_PAGE:
            return ECANCELED;
        case writers::ExportStop::UNENCODED:
            break;
    }
    return ENOMEM;
}

// Whether the export's bytes reach a regular file, or a name that is none
// yet: one that may be gone back over, unlike a pipe's or a terminal's.
bool goes_to_a_file(bool to_standard_output, const char* out_path) {
    fileio::FileType type = fileio::FileType::REGULAR;
    int64_t size = 0;
    int error = to_standard_output ? fileio::type_of_descriptor(fileio::STANDARD_OUTPUT_FD, &type, &size)
                                   : fileio::type_of_name(out_path, &type);
    return error != 0 || type == fileio::FileType::REGULAR;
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
    plan.scale = options.scale.value_or(plan.scale);
    bool to_standard_output = options.out_path == STANDARD_OUTPUT;
    plan.streamed = !goes_to_a_file(to_standard_output, out_path);
    if (output == Output::SHEET &&
        check_sheet_height(out_path, range_size(range), plan.columns, plan.scale) != EXIT_OK)
        return EXIT_USAGE;
    if (int32_t refused = check_video(output, out_path); refused != EXIT_OK) return refused;
    ExportJob job{animation, plan};
    fileio::ReplaceResult replaced = to_standard_output ? fileio::write_standard_output(write_export, &job)
                                                        : fileio::replace_file(out_path, write_export, &job);
    if (job.result.stop == writers::ExportStop::UNREAD) return report_read_error(path, job.read_error);
    if (job.result.stop == writers::ExportStop::NOT_A_PAGE)
        return report(EXIT_FILE_FAILED, path, "%s", formats::describe_not_a_page(job.result.frame).c_str());
    if (job.result.stop == writers::ExportStop::UNENCODED)
        return report(EXIT_FILE_FAILED, out_path, "%s", writers::describe_unencoded(job.result.error).c_str());
    if (replaced.error != 0) return report_unwritten(out_path, replaced);
    // The result sent to standard output itself ("-", /dev/stdout) is not
    // followed there by the line that reports it.
    if (to_standard_output || fileio::names_standard_output(out_path)) return EXIT_OK;
    int32_t written = range_size(range);
    fileio::print_escaped(stdout, out_path);
    std::printf(": %d frame%s of ", written, plural_ending(written));
    fileio::print_escaped(stdout, path);
    std::fputc('\n', stdout);
    return EXIT_OK;
}

// Renders a page file or frame file to out_path, whose ending (.gif, .png,
// .pbm, .mp4, .webm, .pag, in any case) picks the output, or to standard
// output (STANDARD_OUTPUT) in options.format: options.frames or every
// frame, or for a single-frame PNG the one frame of options.frame or of
// options.frames (giving both is a usage error). Options that do not fit
// the output, an unknown ending, standard output without a format, a frame
// the file does not have or a contact sheet taller than
// writers::PNG_MAX_HEIGHT give EXIT_USAGE; a frame that must be a page and
// is none, EXIT_FILE_FAILED.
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
    command->description("Render a page file or a frame file as GIF, PNG, PBM, MP4, WebM, APNG or WebP");
    command->add_option("FILE", s->path, "a page file or a frame file; - for standard input")->required();
    std::string out_help = "the output; its ending " + ending_list() + " picks the format; - for standard output, "
                           "whose format --format names";
    command->add_option("OUT", s->out_path, out_help)->required();
    auto known_format = [](const std::string& text) {
        for (const Ending& ending : ENDINGS)
            if (strcasecmp(text.c_str(), format_name(ending)) == 0) return std::string();
        return text + " not in " + format_list();
    };
    command
        ->add_option_function<std::string>("--format", [s](const std::string& format) { s->format = format; },
                                           "standard output's format (OUT -): " + format_list())
        ->type_name("FORMAT")
        ->check(CLI::Validator(known_format, "", ""));
    char fps_help[80];
    std::snprintf(fps_help, sizeof fps_help, "GIF, APNG, WebP and video: frames per second, default %g", GIF_DEFAULT_FPS);
    command->add_option_function<double>("--fps", [s](const double& fps) { s->fps = fps; }, fps_help)
        ->type_name("FPS")
        ->check(fps_between(writers::GIF_MIN_FPS, writers::GIF_MAX_FPS));
    std::string loop_help = fileio::format_text(
        "GIF, APNG, WebP: the loop count, %d to %d, as each format stores it (a GIF's repeats, an APNG's or WebP's "
        "plays); %d loops for ever (the default)",
        writers::GIF_LOOP_FOR_EVER, writers::GIF_MAX_LOOP_COUNT, writers::GIF_LOOP_FOR_EVER);
    command->add_option_function<int32_t>("--loop", [s](const int32_t& loop) { s->loop = loop; }, loop_help)
        ->type_name("N")
        ->check(count_between(writers::GIF_LOOP_FOR_EVER, writers::GIF_MAX_LOOP_COUNT));
    command->add_flag("--once", s->once, "GIF, APNG, WebP: play once (a GIF with no loop extension, an APNG or WebP of 1 play)");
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
    std::string scale_help = fileio::format_text(
        "pictures and video: each page pixel N x N pixels, N from %d to %d, a frame N x %d by N x %d; default %d "
        "(%d x %d), a contact sheet's thumbnails %d (%d x %d); a frame file at 1 needs frames of 2 x 2 blocks",
        writers::SCALE_MIN, writers::SCALE_MAX, formats::PAGE_WIDTH, formats::PAGE_HEIGHT, writers::SCALE_DEFAULT,
        writers::scaled_width(writers::SCALE_DEFAULT), writers::scaled_height(writers::SCALE_DEFAULT),
        writers::SHEET_DEFAULT_SCALE, writers::scaled_width(writers::SHEET_DEFAULT_SCALE),
        writers::scaled_height(writers::SHEET_DEFAULT_SCALE));
    command->add_option_function<int32_t>("--scale", [s](const int32_t& scale) { s->scale = scale; }, scale_help)
        ->type_name("N")
        ->check(count_between(writers::SCALE_MIN, writers::SCALE_MAX));
    return [settings] { return run_export(*settings); };
}

}  // namespace flipbook
