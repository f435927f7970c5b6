#include "terminal/player.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "formats/frame_file.h"
#include "terminal/braille.h"
#include "terminal/keys.h"

namespace terminal {

const bool PLAYS_HERE = true;

namespace {

constexpr int PLAY_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};
constexpr int32_t SIGNAL_COUNT = sizeof PLAY_SIGNALS / sizeof PLAY_SIGNALS[0];
constexpr int32_t STATUS_ROWS = 1;
constexpr int32_t KEY_BUFFER = 64;
constexpr size_t STATUS_TAIL_MAX = 160;  // the most the status line adds to the name
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char LEAVE_SCREEN[] = "\x1b[?25h\x1b[?1049l";
constexpr char CLEAR_SCREEN[] = "\x1b[2J";
constexpr char CLEAR_LINE[] = "\x1b[2K";

volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspend_asked = 0;  // SIGTSTP: Ctrl-Z or kill -TSTP
volatile sig_atomic_t continued = 0;      // SIGCONT: the modes may have been changed while stopped

void note_signal(int signal_number) {
    if (signal_number == SIGWINCH)
        resized = 1;
    else if (signal_number == SIGTSTP)
        suspend_asked = 1;
    else if (signal_number == SIGCONT)
        continued = 1;
    else
        quit_signal = signal_number;
}

// The terminal as it was, to be put back on every way out, and the keys
// read from it.
struct Terminal {
    bool keys;  // standard input is a terminal, put in non-canonical mode while playing
    struct termios saved;
    struct termios raw;
    struct sigaction saved_actions[SIGNAL_COUNT];
    KeyDecoder decoder;
    int64_t escape_deadline_ns;  // when an unfinished escape sequence stops waiting for its rest
};

// The status line: the file's name with its control characters escaped,
// then the frame, the speed and the keys, cut to the window's columns.
struct StatusLine {
    std::unique_ptr<char[]> line;   // the name, then room for STATUS_TAIL_MAX bytes
    size_t name_length;
    std::unique_ptr<char[]> shown;  // what is on the screen, as long as line
    size_t shown_length;            // SIZE_MAX when the line has to be written
};

// What is on the screen and what goes there next.
struct Screen {
    int32_t columns, rows;
    BrailleLayout layout;
    std::vector<uint8_t> shown;  // the cells on the screen
    std::vector<uint8_t> next;   // the cells of the frame to show
    bool full_redraw;   // the screen is blank: every cell must be written
    StatusLine status;
    std::string out;    // what is written in one go
};

// Where the animation is.
struct Playback {
    int32_t frame;
    double fps;
    bool paused;
    bool finished;
    int64_t deadline_ns;  // when the next frame is due
};

int64_t now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t period_ns(double fps) { return int64_t(1e9 / fps); }

void catch_signal(int signal_number, struct sigaction* saved) {
    sigaction(signal_number, nullptr, saved);
    // A stop ignored from the start stays ignored: the shell that started
    // the player that way (one without job control) could not resume it.
    if (signal_number == SIGTSTP && saved->sa_handler == SIG_IGN) return;
    // No SA_RESTART: a signal wakes the wait for keys at once.
    struct sigaction action{};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// Sets the terminal's modes, trying again when a signal interrupts. From the
// background (after bg) the kernel stops the player with SIGTTOU instead of
// letting it change the modes; fg's SIGCONT then interrupts the call, which
// is tried again, now in the foreground. Given up after that, the modes
// would stay the shell's: keys echoed and held until Enter.
void set_modes(const struct termios* modes) {
    while (tcsetattr(STDIN_FILENO, TCSAFLUSH, modes) != 0 && errno == EINTR) {
    }
}

// The player's modes: keys one at a time without echo (Ctrl-C, Ctrl-\ and
// Ctrl-Z still send their signals), the alternate screen, no cursor. The
// modes come first, so that a player in the background waits there for the
// foreground before it draws anything.
void enter_modes(const Terminal* terminal) {
    if (terminal->keys) set_modes(&terminal->raw);
    fileio::write_all(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(ENTER_SCREEN), sizeof ENTER_SCREEN - 1);
}

void leave_modes(const Terminal* terminal) {
    fileio::write_all(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(LEAVE_SCREEN), sizeof LEAVE_SCREEN - 1);
    if (terminal->keys) set_modes(&terminal->saved);
}

void enter_terminal(Terminal* terminal) {
    quit_signal = 0;
    resized = 0;
    suspend_asked = 0;
    continued = 0;
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i) catch_signal(PLAY_SIGNALS[i], &terminal->saved_actions[i]);
    terminal->keys = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &terminal->saved) == 0;
    if (terminal->keys) {
        terminal->raw = terminal->saved;
        terminal->raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        terminal->raw.c_cc[VMIN] = 0;
        terminal->raw.c_cc[VTIME] = 0;
    }
    enter_modes(terminal);
}

void leave_terminal(Terminal* terminal) {
    leave_modes(terminal);
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(PLAY_SIGNALS[i], &terminal->saved_actions[i], nullptr);
}

// Ctrl-Z: the shell gets its terminal back as it was, and the player stops
// by SIGTSTP's own default action, so that the shell sees a stopped job.
// Returns once continued; the caller then re-enters the modes.
void suspend(Terminal* terminal) {
    end_key_sequence(&terminal->decoder);
    leave_modes(terminal);
    struct sigaction caught;
    struct sigaction stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &caught);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &caught, nullptr);
    continued = 1;
}

// Sizes the screen to the window; false when out of memory.
bool measure_window(Screen* screen) {
    struct winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        size.ws_col = 80;
        size.ws_row = 24;
    }
    screen->columns = size.ws_col;
    screen->rows = size.ws_row;
    screen->layout = braille_layout(screen->columns, screen->rows - STATUS_ROWS);
    size_t cells = size_t(screen->layout.cells_x) * size_t(screen->layout.cells_y);
    // Out of memory here is a way out like any other, with the terminal
    // restored on it.
    try {
        screen->shown.assign(cells + 1, 0);
        screen->next.assign(cells + 1, 0);
        screen->out += CLEAR_SCREEN;
    } catch (const std::bad_alloc&) {
        return false;
    }
    screen->full_redraw = true;
    screen->status.shown_length = SIZE_MAX;
    return true;
}

void move_to(std::string* out, int32_t row, int32_t column) {
    char move[32];
    int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    out->append(move, size_t(length));
}

// The cells that differ from what is shown, each run of them after one
// cursor move.
void draw_cells(Screen* screen) {
    const BrailleLayout& layout = screen->layout;
    for (int32_t row = 0; row < layout.cells_y; ++row) {
        int32_t cursor = -1;  // the column the cursor stands at, -1 elsewhere
        for (int32_t column = 0; column < layout.cells_x; ++column) {
            int32_t k = row * layout.cells_x + column;
            if (!screen->full_redraw && screen->next[k] == screen->shown[k]) continue;
            if (cursor != column) move_to(&screen->out, layout.top + row, layout.left + column);
            append_cell(&screen->out, screen->next[k]);
            screen->shown[k] = screen->next[k];
            cursor = column + 1;
        }
    }
    screen->full_redraw = false;
}

// The name escaped, once: a name's control characters, written raw, would
// act on the terminal. False when out of memory.
bool make_status_line(StatusLine* status, const char* name) {
    status->name_length = fileio::escape_controls(name, nullptr, 0);
    size_t room = status->name_length + STATUS_TAIL_MAX;
    status->line.reset(new (std::nothrow) char[room]);
    status->shown.reset(new (std::nothrow) char[room]);
    status->shown_length = SIZE_MAX;
    if (!status->line || !status->shown) return false;
    fileio::escape_controls(name, status->line.get(), room);
    return true;
}

// Cut by columns, not bytes, between characters: a UTF-8 name cut inside a
// character would end the line in a stray byte, and a wide character
// counted as one column would push the line into a new one and scroll the
// picture.
void draw_status(Screen* screen, const PlayOptions* options, const Playback* playback) {
    StatusLine& status = screen->status;
    char* tail = status.line.get() + status.name_length;
    int length = std::snprintf(tail, STATUS_TAIL_MAX, "  frame %d of %d  %.3g fps%s  q quit  space %s  <- -> step  + - speed",
                               playback->frame + 1, options->count, playback->fps, playback->paused ? " (paused)" : "",
                               playback->paused ? "play" : "pause");
    size_t whole = status.name_length + std::min(size_t(std::max(length, 0)), STATUS_TAIL_MAX - 1);
    size_t width = fileio::fit_columns(status.line.get(), whole, screen->columns);
    if (width == status.shown_length && std::memcmp(status.line.get(), status.shown.get(), width) == 0) return;
    std::memcpy(status.shown.get(), status.line.get(), width);
    status.shown_length = width;
    move_to(&screen->out, screen->rows - 1, 0);
    screen->out += CLEAR_LINE;
    screen->out.append(status.line.get(), width);
}

// Writes what was gathered; false when the terminal is gone.
bool flush_screen(Screen* screen) {
    int error = fileio::write_all(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(screen->out.data()), screen->out.size());
    screen->out.clear();
    return error == 0;
}

void step(Playback* playback, const PlayOptions* options, int32_t by) {
    int32_t next = playback->frame + by;
    if (next > options->last) next = options->loop ? options->first : options->last;
    if (next < options->first) next = options->loop ? options->last : options->first;
    playback->frame = next;
}

void apply_key(Key key, Playback* playback, const PlayOptions* options, bool* quit) {
    switch (key) {
        case KEY_QUIT:
            *quit = true;
            break;
        case KEY_PAUSE:
            playback->paused = !playback->paused;
            playback->deadline_ns = now_ns() + period_ns(playback->fps);
            break;
        case KEY_LEFT:
        case KEY_RIGHT:
            if (playback->paused) step(playback, options, key == KEY_RIGHT ? 1 : -1);
            break;
        case KEY_FASTER:
        case KEY_SLOWER: {
            double factor = key == KEY_FASTER ? PLAY_SPEED_STEP : 1 / PLAY_SPEED_STEP;
            double fps = std::clamp(playback->fps * factor, PLAY_MIN_FPS, PLAY_MAX_FPS);
            // The frame on screen keeps its start; the next comes at the new speed.
            playback->deadline_ns += period_ns(fps) - period_ns(playback->fps);
            playback->fps = fps;
            break;
        }
        case KEY_ESCAPE:  // no action of its own, but it ends a sequence and leaves the next key alone
        case KEY_NONE:
            break;
    }
}

// Reads what keys have come; an escape sequence cut by the end of a read
// waits for its rest until its deadline.
void handle_keys(Terminal* terminal, Playback* playback, const PlayOptions* options, bool* quit) {
    uint8_t bytes[KEY_BUFFER];
    Key keys[KEY_BUFFER + 1];
    int32_t count = 0;
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
        count = decode_keys(&terminal->decoder, bytes, int32_t(got), keys);
        terminal->escape_deadline_ns = now_ns() + int64_t(ESCAPE_WAIT_MS) * 1000000;
    } else if (key_sequence_pending(&terminal->decoder) && now_ns() >= terminal->escape_deadline_ns) {
        keys[count++] = end_key_sequence(&terminal->decoder);
    }
    for (int32_t i = 0; i < count; ++i) apply_key(keys[i], playback, options, quit);
}

// Waits for the next deadline (a frame's, or an unfinished escape
// sequence's), a key or a signal.
void wait_for_event(const Terminal* terminal, const Playback* playback) {
    int64_t now = now_ns();
    int64_t left = -1;  // nanoseconds; -1 for no deadline
    if (!playback->paused) left = std::max<int64_t>(playback->deadline_ns - now, 0);
    if (terminal->keys && key_sequence_pending(&terminal->decoder)) {
        int64_t escape_left = std::max<int64_t>(terminal->escape_deadline_ns - now, 0);
        left = left < 0 ? escape_left : std::min(left, escape_left);
    }
    if (left == 0) return;
    int timeout = left < 0 ? -1 : int(std::min<int64_t>((left + 999999) / 1000000, 1000000));
    pollfd keys{STDIN_FILENO, POLLIN, 0};
    poll(&keys, terminal->keys ? 1 : 0, timeout);
}

// Moves on to the frames whose deadlines have passed. Falling far behind (a
// stopped terminal) starts the schedule afresh rather than racing to catch
// up.
void advance(Playback* playback, const PlayOptions* options) {
    if (playback->paused) return;
    int64_t now = now_ns();
    if (now < playback->deadline_ns) return;
    if (!options->loop && playback->frame == options->last) {
        playback->finished = true;
        return;
    }
    step(playback, options, 1);
    int64_t period = period_ns(playback->fps);
    playback->deadline_ns += period;
    if (now - playback->deadline_ns > period) playback->deadline_ns = now + period;
}

}  // namespace

int32_t play_frames(FrameSource source, void* context, const PlayOptions* options) {
    std::vector<uint8_t> frame(static_cast<size_t>(formats::FRAME_PIXELS));
    Terminal terminal{};
    Screen screen{};
    enter_terminal(&terminal);
    Playback playback{options->first, options->fps, false, false, now_ns() + period_ns(options->fps)};
    bool ok = make_status_line(&screen.status, options->name) && measure_window(&screen);
    bool quit = false;
    bool unreadable = false;
    int32_t shown = -1;
    while (ok && !quit && !playback.finished && quit_signal == 0) {
        if (suspend_asked) {
            suspend_asked = 0;
            suspend(&terminal);
        }
        if (continued) {
            // Back from a stop: the shell has had the terminal and set its
            // own modes and screen, so the player's go back on and the whole
            // picture is drawn again.
            continued = 0;
            enter_modes(&terminal);
            resized = 1;
        }
        if (resized) {
            resized = 0;
            ok = measure_window(&screen);
            shown = -1;
        }
        if (ok && playback.frame != shown) {
            TwoLevelFrame two_level{};
            if (source(context, playback.frame, frame.data(), &two_level) != 0) {
                unreadable = true;
                break;
            }
            frame_to_cells(two_level, screen.layout, screen.next.data());
            draw_cells(&screen);
            shown = playback.frame;
        }
        draw_status(&screen, options, &playback);
        ok = ok && flush_screen(&screen);
        wait_for_event(&terminal, &playback);
        if (terminal.keys) handle_keys(&terminal, &playback, options, &quit);
        advance(&playback, options);
    }
    leave_terminal(&terminal);
    if (quit_signal != 0) return quit_signal;
    if (unreadable) return PLAY_FRAME_UNREADABLE;
    return ok ? 0 : -1;
}

}  // namespace terminal
