// What the player (player.cpp, the same everywhere) asks of the terminal it
// plays on. Every call into the system is made in the source of one
// platform: posix_terminal.cpp (a terminal's modes, its signals, a wait for
// bytes) or windows_console.cpp (the console's modes, its control handler, a
// wait for input records).
#ifndef TERMINAL_SRC_CONSOLE_H
#define TERMINAL_SRC_CONSOLE_H

#include <cstdint>
#include <memory>

#include "terminal/keys.h"

namespace terminal {

// The most bytes or input records read at once; a read gives at most one key
// more (an escape sequence pending from before ends as a key of its own).
constexpr int32_t READ_AT_ONCE = 64;
constexpr int32_t KEYS_AT_ONCE = READ_AT_ONCE + 1;

// The player's screen, the alternate one with the cursor hidden and cleared,
// and the way back to the user's, written to standard output on either
// platform: both take VT sequences.
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char LEAVE_SCREEN[] = "\x1b[?25h\x1b[?1049l";

void write_screen_text(const char* text);
// Writes text to standard output at once (player.cpp), whatever comes of it:
// a terminal that cannot be written shows the next frame's write to fail.

int64_t now_ns();
// A steady clock's time in nanoseconds (player.cpp), for deadlines.

struct Console;
struct ConsoleCloser {
    void operator()(Console* console) const;
    // Puts the terminal's modes, signals and screen back as enter_console
    // found them, and frees the record.
};
using OwnedConsole = std::unique_ptr<Console, ConsoleCloser>;

OwnedConsole enter_console();
// The terminal in the player's modes: keys one at a time without echo from
// standard input, when that is a terminal; the signals or control events
// that end the player caught; the player's screen entered. Null when out of
// memory, with nothing changed.

struct WindowSize {
    int32_t columns, rows;
};

WindowSize window_size(const Console* console);
// The window's size in characters; 80 x 24 when it cannot be had.

bool screen_lost(Console* console);
// Whether the screen must be measured and drawn afresh since the last call:
// the window changed size, or the player came back from a stop (Ctrl-Z on a
// POSIX terminal, which gives the terminal to the shell meanwhile and stops
// the player inside this call until it is continued).

int32_t wait_for_keys(Console* console, int64_t wait_ns, Key* keys);
// Waits up to wait_ns (-1: no limit) for keys, a change of the window or a
// signal, and writes the keys that came into keys (room for KEYS_AT_ONCE);
// returns how many. An escape sequence cut by the end of a read waits for
// its rest up to ESCAPE_WAIT_MS, then counts as ESC.

int32_t ended_by(const Console* console);
// The signal that asked the player to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT;
// on Windows SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for the
// window closed), 0 while none did.

}  // namespace terminal

#endif
