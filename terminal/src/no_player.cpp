// The player of a build without POSIX terminals (Windows): flipbook play
// says so before it would play, and only --print draws a frame there.
#include "terminal/player.h"

namespace terminal {

const bool PLAYS_HERE = false;

int32_t play_frames(FrameSource, void*, const PlayOptions*) { return -1; }

}  // namespace terminal
