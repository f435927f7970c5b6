// flipbook play: a file played on the terminal, or one frame of it written
// as braille text with --print.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/braille.h"
#include "command_support.h"
#include "commands.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "terminal/player.h"

namespace flipbook {

using formats::FRAME_PIXELS;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;
using formats::TwoLevelFrame;
using terminal::BrailleLayout;

namespace {

constexpr double PLAY_DEFAULT_FPS = 30.0;

struct PlaySettings {
    std::string path;
    std::optional<double> fps;         // PLAY_DEFAULT_FPS
    bool loop = false;
    std::optional<FrameRange> frames;  // every frame
    std::optional<int32_t> print;      // the frame to write as braille text instead of playing
};

// A frame that cannot be read shows as the LOW_COLOUR of a blank page.
void read_for_play(void* context, int32_t index, uint8_t* frame, TwoLevelFrame* out) {
    if (read_two_level(static_cast<Animation*>(context), index, frame, out) == 0) return;
    std::memset(frame, formats::LOW_COLOUR, FRAME_PIXELS);
    *out = TwoLevelFrame{nullptr, frame};
}

// Frame index as braille text on standard output, at full size.
int32_t print_frame(const char* path, Animation* animation, int32_t index) {
    if (index >= animation->facts.count) return report_missing_frame(path, index, animation->facts.count);
    BrailleLayout full = terminal::braille_layout(PAGE_WIDTH / terminal::CELL_DOTS_X, PAGE_HEIGHT / terminal::CELL_DOTS_Y);
    auto* frame = static_cast<uint8_t*>(std::malloc(FRAME_PIXELS));
    auto* cells = static_cast<uint8_t*>(std::malloc(size_t(full.cells_x) * size_t(full.cells_y)));
    writers::ByteBuffer text{};
    TwoLevelFrame two_level{};
    int32_t status = EXIT_OK;
    if (!frame || !cells) {
        status = report(EXIT_FILE_FAILED, path, "out of memory");
    } else if (read_two_level(animation, index, frame, &two_level) != 0) {
        status = report(EXIT_FILE_FAILED, path, "cannot read: %s", std::strerror(errno));
    } else {
        terminal::frame_to_cells(two_level, full, cells);
        if (terminal::append_cells_as_text(&text, cells, full) != 0) status = report(EXIT_FILE_FAILED, path, "out of memory");
    }
    // Past stdio, so that a failed write is seen here with its reason.
    int error = 0;
    if (status == EXIT_OK && fileio::flush_standard_output() == 0)
        error = fileio::write_all(STDOUT_FILENO, text.data, text.size);
    if (error != 0) status = report(EXIT_FILE_FAILED, nullptr, "write error: %s", std::strerror(error));
    writers::free_buffer(&text);
    std::free(cells);
    std::free(frame);
    return status;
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
    *signal_number = terminal::play_frames(read_for_play, animation, &options);
    if (*signal_number < 0) return report(EXIT_FILE_FAILED, path, "the terminal could not be written");
    return EXIT_OK;
}

// Plays a page file or frame file on the terminal that standard output is
// (EXIT_USAGE when it is none, or when the file is a stream, which cannot
// go back for a step back or a loop), or with command->print writes that
// frame as braille text to standard output; --print with --fps, --loop or
// --frames is a usage error. A damaged file fails before the screen is
// touched, with info's message. A signal that ends the playing ends the
// process by that signal once the terminal is restored.
int32_t run_play(const PlaySettings& settings) {
    const PlaySettings* command = &settings;
    if (command->print && check_print_options(command) != EXIT_OK) return EXIT_USAGE;
    // Playing steps back and loops: a stream cannot go back.
    struct stat info;
    if (!command->print && stat(command->path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return report(EXIT_USAGE, command->path.c_str(), "play needs a regular file, to step back and loop; --print N reads a stream");
    if (!command->print && isatty(STDOUT_FILENO) != 1)
        return report(EXIT_USAGE, nullptr, "play needs a terminal on standard output; --print N writes frame N as text");
    Animation animation;
    if (load_file(command->path.c_str(), &animation, nullptr) != EXIT_OK) return EXIT_FILE_FAILED;
    int32_t signal_number = 0;
    int32_t status = command->print ? print_frame(command->path.c_str(), &animation, *command->print)
                                    : play_loaded(command, &animation, &signal_number);
    free_animation(&animation);
    // Ended by a signal: end by it too, now that the terminal is as it was,
    // so that a shell sees the interrupt.
    if (signal_number > 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
    return status;
}

}  // namespace

RunCommand declare_play(CLI::App* command) {
    auto settings = std::make_shared<PlaySettings>();
    PlaySettings* s = settings.get();
    command->description("Play a page file or a frame file in the terminal");
    char footer[640];
    std::snprintf(footer, sizeof footer,
                  "Drawn in braille, %d x %d dots to a character, a lit dot for a set pixel: %d x %d characters and a "
                  "status line at full size; a smaller window gets the picture scaled down to fit (each dot lit when "
                  "at least half of its pixels are set). Keys: q or Ctrl-C quit, space pause, left and right step one "
                  "frame while paused, + and - change the speed.\n",
                  terminal::CELL_DOTS_X, terminal::CELL_DOTS_Y, PAGE_WIDTH / terminal::CELL_DOTS_X,
                  PAGE_HEIGHT / terminal::CELL_DOTS_Y);
    command->footer(footer);
    command->add_option("FILE", s->path, "a page file or a frame file")->required();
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
