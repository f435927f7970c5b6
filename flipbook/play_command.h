// flipbook play's command: a file played on the terminal by play_frames, or
// one frame of it written as braille text with --print.
#ifndef FLIPBOOK_PLAY_COMMAND_H
#define FLIPBOOK_PLAY_COMMAND_H

#include <cstdint>
#include <optional>

#include "frame_range.h"

namespace flipbook {

constexpr double PLAY_DEFAULT_FPS = 30.0;

struct PlayCommand {
    const char* path;
    std::optional<double> fps;         // PLAY_DEFAULT_FPS
    bool loop;
    std::optional<FrameRange> frames;  // every frame
    std::optional<int32_t> print;      // the frame to write as braille text instead of playing
};

int32_t run_play(const PlayCommand* command);
// Plays a page file or frame file on the terminal that standard output is
// (EXIT_USAGE when it is none, or when the file is a stream, which cannot
// go back for a step back or a loop), or with command->print writes that
// frame as braille text to standard output; --print with --fps, --loop or
// --frames is a usage error. A damaged file fails before the screen is
// touched, with info's message. A signal that ends the playing ends the
// process by that signal once the terminal is restored.

}  // namespace flipbook

#endif
