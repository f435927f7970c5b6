#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_support.h"
#include "export.h"
#include "fileio/standard_output.h"
#include "image_codecs.h"
#include "import_command.h"
#include "info.h"
#include "play.h"
#include "play_command.h"
#include "verify.h"

namespace {

constexpr const char* COMMANDS[] = {"info", "export", "import", "verify", "play"};

std::string failure_message(const CLI::App*, const CLI::Error& error) {
    return std::string("flipbook: ") + error.what() + "\nRun 'flipbook --help' for more information.\n";
}

// A number from low to high; CLI11's own range check prints its bounds with
// six decimals.
CLI::Validator fps_between(double low, double high) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    char bounds[64];
    std::snprintf(bounds, sizeof bounds, "%g..%g", low, high);
    std::string text_range = range;
    return CLI::Validator(
        [low, high, text_range](std::string& text) {
            char* end = nullptr;
            double fps = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(fps >= low && fps <= high))
                return "frames per second must be a number from " + text_range + ", not " + text;
            return std::string();
        },
        bounds);
}

// --frames A-B, stored where it is checked, so that it is read once.
CLI::Validator frame_range_into(std::optional<flipbook::FrameRange>* range) {
    return CLI::Validator(
        [range](std::string& text) {
            flipbook::FrameRange parsed;
            if (flipbook::parse_frame_range(text.c_str(), &parsed) != 0)
                return "frames are A-B or A, frame numbers from 0 with A no greater than B, not " + text;
            *range = parsed;
            return std::string();
        },
        "");
}

std::vector<const char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<const char*> pointers;
    for (const std::string& s : strings) pointers.push_back(s.c_str());
    return pointers;
}

// How many single-byte insertions, deletions and substitutions make a into b.
size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The first word that is not an option is the command; one flipbook does
// not have is named with the nearest one it has.
int32_t check_command_word(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        const char* nearest = COMMANDS[0];
        for (const char* command : COMMANDS) {
            if (word == command) return flipbook::EXIT_OK;
            if (edit_distance(word, command) < edit_distance(word, nearest)) nearest = command;
        }
        flipbook::report(flipbook::EXIT_USAGE, argv[i], "no such command; did you mean '%s'? Run 'flipbook --help' for the commands",
                               nearest);
        return flipbook::EXIT_USAGE;
    }
    return flipbook::EXIT_OK;
}

// Each command's words as CLI11 stores them, and the option record made of
// them once the line is parsed: what was not given stays empty.

struct InfoLine {
    CLI::App* command;
    std::vector<std::string> paths;
};

void declare_info(CLI::App* app, InfoLine* line) {
    line->command = app->add_subcommand("info", "Describe page files and frame files and check their structure");
    line->command->add_option("FILE", line->paths, "a page file or a frame file, recognised by its content")
        ->required();
}

int32_t run_info_line(const InfoLine& line) {
    std::vector<const char*> paths = c_strings(line.paths);
    flipbook::InfoOptions options{paths.data(), int32_t(paths.size())};
    return flipbook::run_info(&options);
}

struct ExportLine {
    CLI::App* command;
    std::string path, out_path, frames_text;
    double fps;
    int32_t frame, columns;
    CLI::Option *fps_given, *frame_given, *columns_given;
    flipbook::ExportOptions options;
};

void declare_export(CLI::App* app, ExportLine* line) {
    CLI::App* exporter = app->add_subcommand("export", "Render a page file or a frame file as GIF, PNG or PBM");
    line->command = exporter;
    exporter->add_option("FILE", line->path, "a page file or a frame file")->required();
    exporter->add_option("OUT", line->out_path, "the output; its ending .gif, .png or .pbm picks the format")
        ->required();
    line->fps_given = exporter->add_option("--fps", line->fps, "GIF: frames per second, default 30")
                          ->type_name("FPS")
                          ->check(fps_between(flipbook::GIF_MIN_FPS, flipbook::GIF_MAX_FPS));
    exporter
        ->add_option("--frames", line->frames_text,
                     "frames A to B, counted from 0 and both included, or frame A alone; default all (one PNG: "
                     "frame 0). For one PNG --frames N is --frame N; give one or the other")
        ->type_name("A-B|A")
        ->check(frame_range_into(&line->options.frames));
    line->frame_given =
        exporter->add_option("--frame", line->frame, "PNG: the frame to draw, default 0; the same as --frames N")
            ->type_name("N")
            ->check(CLI::Range(0, INT32_MAX).description(">= 0"));
    exporter->add_flag("--sheet", line->options.sheet, "PNG: a contact sheet of the frames instead of one");
    line->columns_given =
        exporter->add_option("--columns", line->columns, "contact sheet: frames per row, default 10")
            ->type_name("N")
            ->check(CLI::Range(1, flipbook::SHEET_MAX_COLUMNS).description("1..100"));
}

int32_t run_export_line(ExportLine* line) {
    flipbook::ExportOptions* options = &line->options;
    options->path = line->path.c_str();
    options->out_path = line->out_path.c_str();
    if (line->fps_given->count() > 0) options->fps = line->fps;
    if (line->frame_given->count() > 0) options->frame = line->frame;
    if (line->columns_given->count() > 0) options->columns = line->columns;
    return flipbook::run_export(options);
}

struct ImportLine {
    CLI::App* command;
    std::string out_path;
    std::vector<std::string> sources;
    bool fit, fill, stretch;
    std::string background = "black";
    std::string dither = "ordered";
    int32_t threshold;
    CLI::Option* threshold_given;
    flipbook::ImportCommand options;
};

void declare_import(CLI::App* app, ImportLine* line) {
    CLI::App* importer = app->add_subcommand(
        "import", "Make a page file from pictures of any size: PNG, GIF, PBM, PGM, PPM, or a stream of them");
    line->command = importer;
    importer->add_option("OUT", line->out_path, "the page file to write")->required();
    importer
        ->add_option("SOURCE", line->sources,
                     "a PNG, a GIF (every frame), a PBM, PGM or PPM file (every image), or - for a stream of "
                     "pictures on standard input; one page per picture, in order, the kind told by content; any size, but a GIF screen or an interlaced PNG at most 33554432 pixels")
        ->required();
    CLI::Option* fit_flag =
        importer->add_flag("--fit", line->fit, "keep the aspect ratio, bars of the background around it (default)");
    CLI::Option* fill_flag =
        importer->add_flag("--fill", line->fill, "keep the aspect ratio, crop the overflow equally");
    CLI::Option* stretch_flag = importer->add_flag("--stretch", line->stretch, "ignore the aspect ratio");
    fit_flag->excludes(fill_flag)->excludes(stretch_flag);
    fill_flag->excludes(stretch_flag);
    importer
        ->add_option("--background", line->background,
                     "the bars and what shows through transparency, default black")
        ->check(CLI::IsMember({"black", "white"}));
    importer
        ->add_option("--dither", line->dither,
                     "grey to one bit: ordered (8 x 8 Bayer, steady from frame to frame; default), diffusion "
                     "(Floyd-Steinberg, serpentine) or none (--threshold)")
        ->check(CLI::IsMember({"ordered", "diffusion", "none"}));
    line->threshold_given =
        importer
            ->add_option("--threshold", line->threshold,
                         "--dither none: a grey level (0-255) at or above it sets the bit, default 128")
            ->type_name("N")
            ->check(CLI::Range(0, 255));
    importer->add_flag("--invert", line->options.invert, "swap set and clear bits (set bits are the bright pixels)");
    importer->add_flag("--force", line->options.force,
                       "replace OUT even when it exists and is not a page file (a picture, say)");
    importer->footer(
        "Each picture is scaled to 160 x 120: shrunk by averaging areas, enlarged bilinearly. Colour becomes "
        "luminance by BT.709's weights on the stored values, 0.2126 R + 0.7152 G + 0.0722 B; transparency is "
        "composited over the background. An existing OUT that is not a page file is replaced only with --force.\n");
}

int32_t run_import_line(ImportLine* line) {
    std::vector<const char*> sources = c_strings(line->sources);
    flipbook::ImportCommand* options = &line->options;
    options->out_path = line->out_path.c_str();
    options->sources = sources.data();
    options->source_count = int32_t(sources.size());
    options->fit = line->fill ? flipbook::Fit::FILL : line->stretch ? flipbook::Fit::STRETCH : flipbook::Fit::FIT;
    options->background = line->background == "white" ? 255 : 0;
    options->dither = line->dither == "diffusion" ? flipbook::Dither::DIFFUSION
                      : line->dither == "none"    ? flipbook::Dither::NONE
                                                  : flipbook::Dither::ORDERED;
    if (line->threshold_given->count() > 0) options->threshold = line->threshold;
    return flipbook::run_import(options);
}

struct PlayLine {
    CLI::App* command;
    std::string path, frames_text;
    double fps;
    int32_t print;
    CLI::Option *fps_given, *print_given;
    flipbook::PlayCommand options;
};

void declare_play(CLI::App* app, PlayLine* line) {
    CLI::App* player = app->add_subcommand("play", "Play a page file or a frame file in the terminal");
    line->command = player;
    player->footer(
        "Drawn in braille, 2 x 4 dots to a character, a lit dot for a set pixel: 80 x 30 characters and a status "
        "line at full size; a smaller window gets the picture scaled down to fit (each dot lit when at least half "
        "of its pixels are set). Keys: q or Ctrl-C quit, space pause, left and right step one frame while paused, "
        "+ and - change the speed.\n");
    player->add_option("FILE", line->path, "a page file or a frame file")->required();
    line->fps_given = player->add_option("--fps", line->fps, "frames per second, default 30")
                          ->type_name("FPS")
                          ->check(fps_between(flipbook::PLAY_MIN_FPS, flipbook::PLAY_MAX_FPS));
    player->add_flag("--loop", line->options.loop, "start again after the last frame, until q");
    player->add_option("--frames", line->frames_text, "play frames A to B only, counted from 0, both included")
        ->type_name("A-B|A")
        ->check(frame_range_into(&line->options.frames));
    line->print_given =
        player
            ->add_option("--print", line->print,
                         "write frame N as braille text to standard output and exit (a stream will do); not with "
                         "--fps, --loop or --frames")
            ->type_name("N")
            ->check(CLI::Range(0, INT32_MAX).description(">= 0"));
}

int32_t run_play_line(PlayLine* line) {
    flipbook::PlayCommand* options = &line->options;
    options->path = line->path.c_str();
    if (line->fps_given->count() > 0) options->fps = line->fps;
    if (line->print_given->count() > 0) options->print = line->print;
    return flipbook::run_play(options);
}

struct VerifyLine {
    CLI::App* command;
    std::string page_path, frame_path;
    CLI::Option* frame_path_given;
};

void declare_verify(CLI::App* app, VerifyLine* line) {
    line->command = app->add_subcommand("verify", "Check that a frame file holds the frames of a page file");
    line->command->add_option("PAGEFILE", line->page_path, "the page file")->required();
    line->frame_path_given = line->command->add_option("FRAMEFILE", line->frame_path,
                                                       "the frame file, default the name pageconv gives it");
}

int32_t run_verify_line(const VerifyLine& line) {
    flipbook::VerifyOptions options{line.page_path.c_str(),
                                    line.frame_path_given->count() > 0 ? line.frame_path.c_str() : nullptr};
    return flipbook::run_verify(&options);
}

int run(int argc, char** argv) {
    if (check_command_word(argc, argv) != flipbook::EXIT_OK) return flipbook::EXIT_USAGE;
    CLI::App app{"See, make and check page files and frame files.", "flipbook"};
    app.set_version_flag("--version", "flipbook " FLIPBOOK_VERSION);
    app.require_subcommand(1);
    app.failure_message(failure_message);
    app.footer("Exit status: 0 success, 1 a file failed, 2 a usage error.\n");
    InfoLine info{};
    ExportLine exporter{};
    ImportLine importer{};
    VerifyLine verify{};
    PlayLine player{};
    declare_info(&app, &info);
    declare_export(&app, &exporter);
    declare_import(&app, &importer);
    declare_play(&app, &player);
    declare_verify(&app, &verify);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version exit 0; CLI11 gives every other parse error its own
        // code, where flipbook promises 2 for all of them. Help and version go
        // out through stdio like every other report, so that a failed write
        // is reported with its reason.
        std::ostringstream out;
        int code = app.exit(error, out);
        std::fputs(out.str().c_str(), stdout);
        fileio::flush_standard_output();
        return code == 0 ? flipbook::EXIT_OK : flipbook::EXIT_USAGE;
    }
    if (*info.command) return run_info_line(info);
    if (*exporter.command) return run_export_line(&exporter);
    if (*importer.command) return run_import_line(&importer);
    if (*player.command) return run_play_line(&player);
    return run_verify_line(verify);
}

}  // namespace

int main(int argc, char** argv) {
    fileio::open_standard_descriptors();
    int status = run(argc, argv);
    // What a command prints is its result: a report that did not arrive is
    // a failure.
    if (fileio::close_standard_output("flipbook") != 0) status = flipbook::EXIT_FILE_FAILED;
    return status;
}
