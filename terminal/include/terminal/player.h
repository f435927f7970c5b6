// flipbook play: an animation in the terminal, as braille text, updated by
// writing only the cells that change.
#ifndef TERMINAL_PLAYER_H
#define TERMINAL_PLAYER_H

#include <cstdint>

#include "formats/two_level.h"

namespace terminal {

using formats::TwoLevelFrame;

constexpr double PLAY_MIN_FPS = 0.1;
constexpr double PLAY_MAX_FPS = 120.0;
constexpr double PLAY_DEFAULT_FPS = 30.0;
constexpr double PLAY_SPEED_STEP = 1.25;  // what + and - multiply or divide the speed by

// Frame index in either two-level form into *out; frame is FRAME_WIDTH ×
// FRAME_HEIGHT bytes of the player's, for a form that must be drawn. 0, or
// -1 when the frame cannot be had: the player stops.
using FrameSource = int32_t (*)(void* context, int32_t index, uint8_t* frame, TwoLevelFrame* out);

// What play_frames returns when its source could not give a frame.
constexpr int32_t PLAY_FRAME_UNREADABLE = -2;

struct PlayOptions {
    const char* name;     // shown in the status line
    double fps;
    bool loop;
    int32_t first, last;  // the frames played, inclusive
    int32_t count;        // frames in the file, for the status line
};

int32_t play_frames(FrameSource source, void* context, const PlayOptions* options);
// Plays on the terminal that standard output is (on Windows a console, in
// its virtual-terminal mode), reading keys from standard input when it is a
// terminal (on Windows the console's key events): q quits, space pauses,
// left and right step one frame while paused, + and - change the speed.
// Frame i is shown at an absolute deadline, first + i / fps, so the speed
// does not drift; a window resize redraws. Uses the alternate screen with
// the cursor hidden and restores both and the terminal's modes on every way
// out. SIGTSTP (Ctrl-Z) restores them too and stops; on SIGCONT the
// player's modes come back and the screen is drawn afresh. Continued in the
// background (bg), it stops again as it asks for the terminal's modes, until
// fg. On Windows the console's input and output modes and its output code
// page (UTF-8 while playing) are put back on every way out: Ctrl-C and
// Ctrl-Break end the playing as SIGINT and SIGBREAK, a closed window as
// SIGTERM. The status line shows the name with its control characters
// escaped, cut to the window by columns (fileio::fit_columns), never inside
// a character. Returns 0 after the last frame or q, the number of the signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT; SIGBREAK on Windows) that ended it, -1
// when out of memory or when the terminal could not be written, or
// PLAY_FRAME_UNREADABLE when the source failed, once the terminal is
// restored.

}  // namespace terminal

#endif
