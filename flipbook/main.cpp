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

int run(int argc, char** argv) {
    if (check_command_word(argc, argv) != flipbook::EXIT_OK) return flipbook::EXIT_USAGE;
    CLI::App app{"See, make and check page files and frame files.", "flipbook"};
    app.set_version_flag("--version", "flipbook " FLIPBOOK_VERSION);
    app.require_subcommand(1);
    app.failure_message(failure_message);
    app.footer("Exit status: 0 success, 1 a file failed, 2 a usage error.\n");

    std::vector<std::string> info_paths;
    CLI::App* info = app.add_subcommand("info", "Describe page files and frame files and check their structure");
    info->add_option("FILE", info_paths, "a page file or a frame file, recognised by its content")->required();

    std::string export_path;
    std::string export_out;
    flipbook::ExportOptions export_options{};
    double export_fps = 0;
    int32_t export_frame = 0;
    int32_t export_columns = 0;
    CLI::App* exporter = app.add_subcommand("export", "Render a page file or a frame file as GIF, PNG or PBM");
    exporter->add_option("FILE", export_path, "a page file or a frame file")->required();
    exporter->add_option("OUT", export_out, "the output; its ending .gif, .png or .pbm picks the format")->required();
    CLI::Option* export_fps_option = exporter->add_option("--fps", export_fps, "GIF: frames per second, default 30")
                                         ->type_name("FPS")
                                         ->check(fps_between(flipbook::GIF_MIN_FPS, flipbook::GIF_MAX_FPS));
    std::string frames_text;
    exporter
        ->add_option("--frames", frames_text,
                     "frames A to B, counted from 0 and both included, or frame A alone; default all (one PNG: "
                     "frame 0). For one PNG --frames N is --frame N; give one or the other")
        ->type_name("A-B|A")
        ->check(frame_range_into(&export_options.frames));
    CLI::Option* frame_option =
        exporter->add_option("--frame", export_frame, "PNG: the frame to draw, default 0; the same as --frames N")
            ->type_name("N")
            ->check(CLI::Range(0, INT32_MAX).description(">= 0"));
    exporter->add_flag("--sheet", export_options.sheet, "PNG: a contact sheet of the frames instead of one");
    CLI::Option* columns_option =
        exporter->add_option("--columns", export_columns, "contact sheet: frames per row, default 10")
            ->type_name("N")
            ->check(CLI::Range(1, flipbook::SHEET_MAX_COLUMNS).description("1..100"));

    std::string import_out;
    std::vector<std::string> sources;
    flipbook::ImportCommand import_command{};
    int32_t threshold = 0;
    CLI::App* importer = app.add_subcommand(
        "import", "Make a page file from pictures of any size: PNG, GIF, PBM, PGM, PPM, or a stream of them");
    importer->add_option("OUT", import_out, "the page file to write")->required();
    importer
        ->add_option("SOURCE", sources,
                     "a PNG, a GIF (every frame), a PBM, PGM or PPM file (every image), or - for a stream of "
                     "netpbm images on standard input; one page per picture, in order, the kind told by content")
        ->required();
    bool fit = false;
    bool fill = false;
    bool stretch = false;
    CLI::Option* fit_flag =
        importer->add_flag("--fit", fit, "keep the aspect ratio, bars of the background around it (default)");
    CLI::Option* fill_flag = importer->add_flag("--fill", fill, "keep the aspect ratio, crop the overflow equally");
    CLI::Option* stretch_flag = importer->add_flag("--stretch", stretch, "ignore the aspect ratio");
    fit_flag->excludes(fill_flag)->excludes(stretch_flag);
    fill_flag->excludes(stretch_flag);
    std::string background = "black";
    importer->add_option("--background", background, "the bars and what shows through transparency, default black")
        ->check(CLI::IsMember({"black", "white"}));
    std::string dither = "ordered";
    importer
        ->add_option("--dither", dither,
                     "grey to one bit: ordered (8 x 8 Bayer, steady from frame to frame; default), diffusion "
                     "(Floyd-Steinberg, serpentine) or none (--threshold)")
        ->check(CLI::IsMember({"ordered", "diffusion", "none"}));
    CLI::Option* threshold_option =
        importer
            ->add_option("--threshold", threshold,
                         "--dither none: a grey level (0-255) at or above it sets the bit, default 128")
            ->type_name("N")
            ->check(CLI::Range(0, 255));
    importer->add_flag("--invert", import_command.invert, "swap set and clear bits (set bits are the bright pixels)");
    importer->add_flag("--force", import_command.force,
                       "replace OUT even when it exists and is not a page file (a picture, say)");
    importer->footer(
        "Each picture is scaled to 160 x 120: shrunk by averaging areas, enlarged bilinearly. Colour becomes "
        "luminance by BT.709's weights on the stored values, 0.2126 R + 0.7152 G + 0.0722 B; transparency is "
        "composited over the background. An existing OUT that is not a page file is replaced only with --force.\n");

    flipbook::PlayCommand play_command{};
    std::string play_path;
    double play_fps = 0;
    int32_t print_frame = 0;
    CLI::App* player = app.add_subcommand("play", "Play a page file or a frame file in the terminal");
    player->footer(
        "Drawn in braille, 2 x 4 dots to a character, a lit dot for a set pixel: 80 x 30 characters and a status "
        "line at full size; a smaller window gets the picture scaled down to fit (each dot lit when at least half "
        "of its pixels are set). Keys: q or Ctrl-C quit, space pause, left and right step one frame while paused, "
        "+ and - change the speed.\n");
    player->add_option("FILE", play_path, "a page file or a frame file")->required();
    CLI::Option* play_fps_option = player->add_option("--fps", play_fps, "frames per second, default 30")
                                       ->type_name("FPS")
                                       ->check(fps_between(flipbook::PLAY_MIN_FPS, flipbook::PLAY_MAX_FPS));
    player->add_flag("--loop", play_command.loop, "start again after the last frame, until q");
    std::string play_frames_text;
    player->add_option("--frames", play_frames_text, "play frames A to B only, counted from 0, both included")
        ->type_name("A-B|A")
        ->check(frame_range_into(&play_command.frames));
    CLI::Option* print_option =
        player
            ->add_option("--print", print_frame,
                         "write frame N as braille text to standard output and exit (a stream will do); not with "
                         "--fps, --loop or --frames")
            ->type_name("N")
            ->check(CLI::Range(0, INT32_MAX).description(">= 0"));

    std::string verify_pages;
    std::string verify_frames;
    CLI::App* verify = app.add_subcommand("verify", "Check that a frame file holds the frames of a page file");
    verify->add_option("PAGEFILE", verify_pages, "the page file")->required();
    CLI::Option* frame_file_option =
        verify->add_option("FRAMEFILE", verify_frames, "the frame file, default the name pageconv gives it");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version exit 0; CLI11 gives every other parse error its own
        // code, where flipbook promises 2 for all of them.
        // Help and version go out through stdio like every other report, so
        // that a failed write is reported with its reason.
        std::ostringstream out;
        int code = app.exit(error, out);
        std::fputs(out.str().c_str(), stdout);
        fileio::flush_standard_output();
        return code == 0 ? flipbook::EXIT_OK : flipbook::EXIT_USAGE;
    }

    if (*info) {
        std::vector<const char*> paths = c_strings(info_paths);
        flipbook::InfoOptions options{paths.data(), int32_t(paths.size())};
        return flipbook::run_info(&options);
    }
    if (*exporter) {
        export_options.path = export_path.c_str();
        export_options.out_path = export_out.c_str();
        if (export_fps_option->count() > 0) export_options.fps = export_fps;
        if (frame_option->count() > 0) export_options.frame = export_frame;
        if (columns_option->count() > 0) export_options.columns = export_columns;
        return flipbook::run_export(&export_options);
    }
    if (*importer) {
        std::vector<const char*> paths = c_strings(sources);
        import_command.out_path = import_out.c_str();
        import_command.sources = paths.data();
        import_command.source_count = int32_t(paths.size());
        import_command.fit = fill ? flipbook::Fit::FILL : stretch ? flipbook::Fit::STRETCH : flipbook::Fit::FIT;
        import_command.background = background == "white" ? 255 : 0;
        import_command.dither = dither == "diffusion" ? flipbook::Dither::DIFFUSION
                                : dither == "none"    ? flipbook::Dither::NONE
                                                      : flipbook::Dither::ORDERED;
        if (threshold_option->count() > 0) import_command.threshold = threshold;
        return flipbook::run_import(&import_command);
    }
    if (*player) {
        play_command.path = play_path.c_str();
        if (play_fps_option->count() > 0) play_command.fps = play_fps;
        if (print_option->count() > 0) play_command.print = print_frame;
        return flipbook::run_play(&play_command);
    }
    flipbook::VerifyOptions verify_options{verify_pages.c_str(),
                                           frame_file_option->count() > 0 ? verify_frames.c_str() : nullptr};
    return flipbook::run_verify(&verify_options);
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
