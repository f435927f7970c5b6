// flipbook play: a file played on the terminal, or one frame of it written
// as braille text with --print.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/braille.h"
#include "command_support.h"
#include "commands.h"
#include "fileio/descriptor.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "terminal/player.h"

namespace flipbook {

using formats::FRAME_PIXELS;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;
using formats::TwoLevelFrame;
using terminal::BrailleLayout;
using terminal::PLAY_DEFAULT_FPS;

namespace {

struct PlaySettings {
    std::string path;
    std::optional<double> fps;         // PLAY_DEFAULT_FPS
    bool loop = false;
    std::optional<FrameRange> frames;  // every frame
    std::optional<int32_t> print;      // the frame to write as braille text instead of playing
};

// The file being played, and why a frame of it could not be read.
struct PlaySource {
    Animation* animation;
    ReadError error;
};

int32_t read_for_play(void* context, int32_t index, uint8_t* frame, TwoLevelFrame* out) {
    auto* source = static_cast<PlaySource*>(context);
    source->error = reader::read_two_level(source->animation, index, frame, out);
    return source->error.code == ReadErrorCode::NONE ? 0 : -1;
}

// Frame index as braille text on standard output, at full size.
int32_t print_frame(const char* path, Animation* animation, int32_t index) {
    if (index >= animation->facts.count) return report_missing_frame(path, index, animation->facts.count);
    BrailleLayout full = terminal::braille_layout(PAGE_WIDTH / terminal::CELL_DOTS_X, PAGE_HEIGHT / terminal::CELL_DOTS_Y);
    std::vector<uint8_t> frame(FRAME_PIXELS);
    std::vector<uint8_t> cells(size_t(full.cells_x) * size_t(full.cells_y));
    TwoLevelFrame two_level{};
    ReadError error = reader::read_two_level(animation, index, frame.data(), &two_level);
    if (error.code != ReadErrorCode::NONE) return report_read_error(path, error);
    terminal::frame_to_cells(two_level, full, cells.data());
    std::string text;
    terminal::append_cells_as_text(&text, cells.data(), full);
    // Past stdio, so that a failed write is seen here with its reason.
    int write_error = 0;
    if (fileio::flush_standard_output() == 0)
        write_error = fileio::write_all(fileio::STANDARD_OUTPUT_FD, reinterpret_cast<const uint8_t*>(text.data()),
                                        text.size());
    if (write_error != 0) return report(EXIT_FILE_FAILED, nullptr, "write error: %s", std::strerror(write_error));
    return EXIT_OK;
}

// --print writes one frame: what only playing uses is a usage error.
int32_t check_print_options(const PlaySettings* command) {
    if (command->frames) return report(EXIT_USAGE, nullptr, "--print writes one frame; --frames applies to playing only");
    if (command->loop) return report(EXIT_USAGE, nullptr, "--print writes one frame; --loop applies to playing only");
    if (command->fps) return report(EXIT_USAGE, nullptr, "--print writes one frame; --fps applies to playing only");
    return EXIT_OK;
}

int32_t play_loaded(const PlaySettings* command, Animation* animation, int32_t* signal_number) {
    const char* path = command->path.c_str();
    int32_t count = animation->facts.count;
    FrameRange range = command->frames.value_or(FrameRange{0, count - 1});
    if (range.last >= count) return report_missing_frame(path, range.last, count);
    const char* slash = std::strrchr(path, '/');
    terminal::PlayOptions options{slash ? slash + 1 : path, command->fps.value_or(PLAY_DEFAULT_FPS), command->loop,
                        range.first, range.last, count};
    PlaySource source{animation, {}};
    *signal_number = terminal::play_frames(read_for_play, &source, &options);
    if (*signal_number == terminal::PLAY_FRAME_UNREADABLE) {
        *signal_number = 0;
        return report_read_error(path, source.error);
    }
    if (*signal_number < 0) return report(EXIT_FILE_FAILED, path, "the terminal could not be written");
    return EXIT_OK;
}

// Plays a page file or frame file on the terminal that standard output is
// (EXIT_USAGE when it is none, or when the file is a stream, which cannot
// go back for a step back or a loop), or with command->print writes that
// frame as braille text to standard output; --print with --fps, --loop or
// --frames is a usage error. A damaged file fails before the screen is
// touched, with info's message; a frame that cannot be read stops the
// playing, and once the terminal is restored says so. A signal that ends
// the playing ends the process by that signal once the terminal is
// restored.
int32_t run_play(const PlaySettings& settings) {
    const PlaySettings* command = &settings;
    if (command->print && check_print_options(command) != EXIT_OK) return EXIT_USAGE;
    // Playing steps back and loops: a stream cannot go back.
    if (!command->print && reader::is_stream(command->path.c_str()))
        return report(EXIT_USAGE, command->path.c_str(), "play needs a regular file, to step back and loop; --print N reads a stream");
    if (!command->print && !fileio::is_terminal(fileio::STANDARD_OUTPUT_FD))
        return report(EXIT_USAGE, nullptr, "play needs a terminal on standard output; --print N writes frame N as text");
    AnimationHandle animation = load_file(command->path.c_str());
    if (!animation) return EXIT_FILE_FAILED;
    int32_t signal_number = 0;
    int32_t status = command->print ? print_frame(command->path.c_str(), animation.get(), *command->print)
                                    : play_loaded(command, animation.get(), &signal_number);
    // Ended by a signal: end by it too, now that the terminal is as it was,
    // so that a shell sees the interrupt; that end does not come back to
    // close the file.
    animation.reset();
    if (signal_number > 0) fileio::end_by_signal(signal_number);
    return status;
}

}  // namespace

RunCommand declare_play(CLI::App* command) {
    auto settings = std::make_shared<PlaySettings>();
    PlaySettings* s = settings.get();
    command->description("Play a page file or a frame file in the terminal");
    char footer[900];
    std::snprintf(footer, sizeof footer,
                  "Drawn in braille, %d x %d dots to a character, a lit dot for a set pixel: %d x %d characters and a "
                  "status line at full size; a smaller window gets the picture scaled down to fit (each dot lit when "
                  "at least half of its pixels are set). Keys: q or Ctrl-C quit, space pause, left and right step one "
                  "frame while paused, + and - change the speed.\n",
                  terminal::CELL_DOTS_X, terminal::CELL_DOTS_Y, PAGE_WIDTH / terminal::CELL_DOTS_X,
                  PAGE_HEIGHT / terminal::CELL_DOTS_Y);
    command->footer(footer);
    command->add_option("FILE", s->path, "a page file or a frame file; - for standard input")->required();
    char fps_help[64];
    std::snprintf(fps_help, sizeof fps_help, "frames per second, default %g", PLAY_DEFAULT_FPS);
    command->add_option_function<double>("--fps", [s](const double& fps) { s->fps = fps; }, fps_help)
        ->type_name("FPS")
        ->check(fps_between(terminal::PLAY_MIN_FPS, terminal::PLAY_MAX_FPS));
    command->add_flag("--loop", s->loop, "start again after the last frame, until q");
    add_frames_option(command, &s->frames, "play frames A to B only, counted from 0, both included");
    command
        ->add_option_function<int32_t>("--print", [s](const int32_t& frame) { s->print = frame; },
                                       "write frame N as braille text to standard output and exit (a stream will "
                                       "do); not with --fps, --loop or --frames")
        ->type_name("N")
        ->check(frame_number());
    return [settings] { return run_play(*settings); };
}

}  // namespace flipbook
