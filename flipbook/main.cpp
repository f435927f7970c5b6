#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "fileio/standard_output.h"
#include "image_codecs.h"
#include "play.h"

namespace {

std::string failure_message(const CLI::App*, const CLI::Error& error) {
    return std::string("flipbook: ") + error.what() + "\nRun 'flipbook --help' for more information.\n";
}

// CLI11's own range check prints its bounds with six decimals.
CLI::Validator fps_between(double low, double high, const char* range) {
    return CLI::Validator(
        [low, high, range](std::string& text) {
            char* end = nullptr;
            double fps = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(fps >= low && fps <= high))
                return "frames per second must be a number from " + std::string(range) + ", not " + text;
            return std::string();
        },
        std::string(range).replace(std::string(range).find(" to "), 4, ".."));
}

// --frames A-B, stored where it is checked, so that it is read once.
CLI::Validator frame_range_into(flipbook::FrameRange* range) {
    return CLI::Validator(
        [range](std::string& text) {
            if (flipbook::parse_frame_range(text.c_str(), range) == 0) return std::string();
            return "frames are A-B or A, frame numbers from 0 with A no greater than B, not " + text;
        },
        "");
}

std::vector<const char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<const char*> pointers;
    for (const std::string& s : strings) pointers.push_back(s.c_str());
    return pointers;
}

int run(int argc, char** argv) {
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
    flipbook::ExportOptions options{0, -1, {-1, -1}, false, 0};
    CLI::App* exporter = app.add_subcommand("export", "Render a page file or a frame file as GIF, PNG or PBM");
    exporter->add_option("FILE", export_path, "a page file or a frame file")->required();
    exporter->add_option("OUT", export_out, "the output; its ending .gif, .png or .pbm picks the format")->required();
    exporter->add_option("--fps", options.fps, "GIF: frames per second, default 30")
        ->type_name("FPS")
        ->check(fps_between(flipbook::GIF_MIN_FPS, flipbook::GIF_MAX_FPS, "0.1 to 50"));
    std::string frames_text;
    exporter
        ->add_option("--frames", frames_text,
                     "frames A to B, counted from 0 and both included, or frame A alone; default all (one PNG: "
                     "frame 0). For one PNG --frames N is --frame N; give one or the other")
        ->type_name("A-B|A")
        ->check(frame_range_into(&options.frames));
    exporter->add_option("--frame", options.frame, "PNG: the frame to draw, default 0; the same as --frames N")
        ->type_name("N")
        ->check(CLI::Range(0, INT32_MAX).description(">= 0"));
    exporter->add_flag("--sheet", options.sheet, "PNG: a contact sheet of the frames instead of one");
    exporter->add_option("--columns", options.columns, "contact sheet: frames per row, default 10")
        ->type_name("N")
        ->check(CLI::Range(1, flipbook::SHEET_MAX_COLUMNS).description("1..100"));

    std::string import_out;
    std::vector<std::string> sources;
    flipbook::ImportOptions import_options{flipbook::Fit::FIT, flipbook::Dither::ORDERED, -1, 0, false};
    CLI::App* importer = app.add_subcommand(
        "import", "Make a page file from pictures of any size: PNG, GIF, PBM, PGM, PPM, or a stream of them");
    importer->add_option("OUT", import_out, "the page file to write")->required();
    importer
        ->add_option("SOURCE", sources,
                     "a PNG, a GIF (every frame), a PBM, PGM or PPM file (every image), or - for a stream of "
                     "pictures on standard input; one page per picture, in order, the kind told by content; any size, but a GIF screen or an interlaced PNG at most 33554432 pixels")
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
    importer
        ->add_option("--threshold", import_options.threshold,
                     "--dither none: a grey level (0-255) at or above it sets the bit, default 128")
        ->type_name("N")
        ->check(CLI::Range(0, 255));
    importer->add_flag("--invert", import_options.invert, "swap set and clear bits (set bits are the bright pixels)");
    importer->footer(
        "Each picture is scaled to 160 x 120: shrunk by averaging areas, enlarged bilinearly. Colour becomes "
        "luminance by BT.709's weights on the stored values, 0.2126 R + 0.7152 G + 0.0722 B; transparency is "
        "composited over the background.\n");

    std::string play_path;
    flipbook::PlayCommand play_command{0, false, {-1, -1}, -1};
    CLI::App* player = app.add_subcommand("play", "Play a page file or a frame file in the terminal");
    player->footer(
        "Drawn in braille, 2 x 4 dots to a character, a lit dot for a set pixel: 80 x 30 characters and a status "
        "line at full size; a smaller window gets the picture scaled down to fit (each dot lit when at least half "
        "of its pixels are set). Keys: q or Ctrl-C quit, space pause, left and right step one frame while paused, "
        "+ and - change the speed.\n");
    player->add_option("FILE", play_path, "a page file or a frame file")->required();
    player->add_option("--fps", play_command.fps, "frames per second, default 30")
        ->type_name("FPS")
        ->check(fps_between(flipbook::PLAY_MIN_FPS, flipbook::PLAY_MAX_FPS, "0.1 to 120"));
    player->add_flag("--loop", play_command.loop, "start again after the last frame, until q");
    std::string play_frames_text;
    player->add_option("--frames", play_frames_text, "play frames A to B only, counted from 0, both included")
        ->type_name("A-B|A")
        ->check(frame_range_into(&play_command.frames));
    player->add_option("--print", play_command.print, "write frame N as braille text to standard output and exit")
        ->type_name("N")
        ->check(CLI::Range(0, INT32_MAX).description(">= 0"));

    std::string verify_pages;
    std::string verify_frames;
    CLI::App* verify = app.add_subcommand("verify", "Check that a frame file holds the frames of a page file");
    verify->add_option("PAGEFILE", verify_pages, "the page file")->required();
    verify->add_option("FRAMEFILE", verify_frames, "the frame file, default the name pageconv gives it");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version exit 0; CLI11 gives every other parse error its own
        // code, where flipbook promises 2 for all of them.
        return app.exit(error) == 0 ? flipbook::EXIT_OK : flipbook::EXIT_USAGE;
    }

    if (*info) {
        std::vector<const char*> paths = c_strings(info_paths);
        return flipbook::run_info(paths.data(), int32_t(paths.size()));
    }
    if (*exporter) return flipbook::run_export(export_path.c_str(), export_out.c_str(), &options);
    if (*importer) {
        import_options.fit = fill ? flipbook::Fit::FILL : stretch ? flipbook::Fit::STRETCH : flipbook::Fit::FIT;
        import_options.background = background == "white" ? 255 : 0;
        import_options.dither = dither == "diffusion" ? flipbook::Dither::DIFFUSION
                                : dither == "none"    ? flipbook::Dither::NONE
                                                      : flipbook::Dither::ORDERED;
        std::vector<const char*> paths = c_strings(sources);
        return flipbook::run_import(import_out.c_str(), paths.data(), int32_t(paths.size()), &import_options);
    }
    if (*player) return flipbook::run_play(play_path.c_str(), &play_command);
    return flipbook::run_verify(verify_pages.c_str(), verify_frames.empty() ? nullptr : verify_frames.c_str());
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
