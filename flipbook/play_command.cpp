#include "play_command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "braille.h"
#include "command_support.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "play.h"

namespace flipbook {

using formats::FRAME_PIXELS;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

namespace {

// A frame that cannot be read shows as the LOW_COLOUR of a blank page.
void read_for_play(void* context, int32_t index, uint8_t* frame, TwoLevelFrame* out) {
    if (read_two_level(static_cast<Animation*>(context), index, frame, out) == 0) return;
    std::memset(frame, formats::LOW_COLOUR, FRAME_PIXELS);
    *out = TwoLevelFrame{nullptr, frame};
}

// Frame index as braille text on standard output, at full size.
int32_t print_frame(const char* path, Animation* animation, int32_t index) {
    if (index >= animation->facts.count) return report_missing_frame(path, index, animation->facts.count);
    BrailleLayout full = braille_layout(PAGE_WIDTH / CELL_DOTS_X, PAGE_HEIGHT / CELL_DOTS_Y);
    auto* frame = static_cast<uint8_t*>(std::malloc(FRAME_PIXELS));
    auto* cells = static_cast<uint8_t*>(std::malloc(size_t(full.cells_x) * size_t(full.cells_y)));
    ByteBuffer text{};
    TwoLevelFrame two_level{};
    int32_t status = EXIT_OK;
    if (!frame || !cells) {
        status = report(EXIT_FILE_FAILED, path, "out of memory");
    } else if (read_two_level(animation, index, frame, &two_level) != 0) {
        status = report(EXIT_FILE_FAILED, path, "cannot read: %s", std::strerror(errno));
    } else {
        frame_to_cells(two_level, full, cells);
        if (append_cells_as_text(&text, cells, full) != 0) status = report(EXIT_FILE_FAILED, path, "out of memory");
    }
    // Past stdio, so that a failed write is seen here with its reason.
    int error = 0;
    if (status == EXIT_OK && fileio::flush_standard_output() == 0)
        error = fileio::write_all(STDOUT_FILENO, text.data, text.size);
    if (error != 0) status = report(EXIT_FILE_FAILED, nullptr, "write error: %s", std::strerror(error));
    free_buffer(&text);
    std::free(cells);
    std::free(frame);
    return status;
}

// --print writes one frame: what only playing uses is a usage error.
int32_t check_print_options(const PlayCommand* command) {
    if (command->frames) return report(EXIT_USAGE, nullptr, "--print writes one frame; --frames applies to playing only");
    if (command->loop) return report(EXIT_USAGE, nullptr, "--print writes one frame; --loop applies to playing only");
    if (command->fps) return report(EXIT_USAGE, nullptr, "--print writes one frame; --fps applies to playing only");
    return EXIT_OK;
}

int32_t play_loaded(const PlayCommand* command, Animation* animation, int32_t* signal_number) {
    const char* path = command->path;
    int32_t count = animation->facts.count;
    FrameRange range = command->frames.value_or(FrameRange{0, count - 1});
    if (range.last >= count) return report_missing_frame(path, range.last, count);
    const char* slash = std::strrchr(path, '/');
    PlayOptions options{slash ? slash + 1 : path, command->fps.value_or(PLAY_DEFAULT_FPS), command->loop,
                        range.first, range.last, count};
    *signal_number = play_frames(read_for_play, animation, &options);
    if (*signal_number < 0) return report(EXIT_FILE_FAILED, path, "the terminal could not be written");
    return EXIT_OK;
}

}  // namespace

int32_t run_play(const PlayCommand* command) {
    if (command->print && check_print_options(command) != EXIT_OK) return EXIT_USAGE;
    // Playing steps back and loops: a stream cannot go back.
    struct stat info;
    if (!command->print && stat(command->path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return report(EXIT_USAGE, command->path, "play needs a regular file, to step back and loop; --print N reads a stream");
    if (!command->print && isatty(STDOUT_FILENO) != 1)
        return report(EXIT_USAGE, nullptr, "play needs a terminal on standard output; --print N writes frame N as text");
    Animation animation;
    if (load_file(command->path, &animation, nullptr) != EXIT_OK) return EXIT_FILE_FAILED;
    int32_t signal_number = 0;
    int32_t status = command->print ? print_frame(command->path, &animation, *command->print)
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

}  // namespace flipbook
