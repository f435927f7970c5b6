// The player's terminal on a POSIX system: its modes, the signals that end,
// stop, continue or resize the player, and a wait for the bytes of keys.
#include "console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace terminal {

namespace {

constexpr int PLAY_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};
constexpr int32_t SIGNAL_COUNT = sizeof PLAY_SIGNALS / sizeof PLAY_SIGNALS[0];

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

}  // namespace

// The terminal as it was, to be put back on every way out, and the keys
// read from it.
struct Console {
    bool keys;  // standard input is a terminal, put in non-canonical mode while playing
    struct termios saved;
    struct termios raw;
    struct sigaction saved_actions[SIGNAL_COUNT];
    KeyDecoder decoder;
    int64_t escape_deadline_ns;  // when an unfinished escape sequence stops waiting for its rest
};

namespace {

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
void enter_modes(const Console* console) {
    if (console->keys) set_modes(&console->raw);
    write_screen_text(ENTER_SCREEN);
}

void leave_modes(const Console* console) {
    write_screen_text(LEAVE_SCREEN);
    if (console->keys) set_modes(&console->saved);
}

// Ctrl-Z: the shell gets its terminal back as it was, and the player stops
// by SIGTSTP's own default action, so that the shell sees a stopped job.
// Returns once continued.
void suspend(Console* console) {
    end_key_sequence(&console->decoder);
    leave_modes(console);
    struct sigaction caught;
    struct sigaction stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &caught);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &caught, nullptr);
    continued = 1;
}

}  // namespace

void ConsoleCloser::operator()(Console* console) const {
    leave_modes(console);
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(PLAY_SIGNALS[i], &console->saved_actions[i], nullptr);
    delete console;
}

OwnedConsole enter_console() {
    OwnedConsole console(new (std::nothrow) Console{});
    if (!console) return console;
    quit_signal = 0;
    resized = 0;
    suspend_asked = 0;
    continued = 0;
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i) catch_signal(PLAY_SIGNALS[i], &console->saved_actions[i]);
    console->keys = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &console->saved) == 0;
    if (console->keys) {
        console->raw = console->saved;
        console->raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        console->raw.c_cc[VMIN] = 0;
        console->raw.c_cc[VTIME] = 0;
    }
    enter_modes(console.get());
    return console;
}

WindowSize window_size(const Console*) {
    struct winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {80, 24};
    return {size.ws_col, size.ws_row};
}

bool screen_lost(Console* console) {
    if (suspend_asked) {
        suspend_asked = 0;
        suspend(console);
    }
    if (continued) {
        // Back from a stop: the shell has had the terminal and set its own
        // modes and screen, so the player's go back on.
        continued = 0;
        enter_modes(console);
        resized = 1;
    }
    bool lost = resized;
    resized = 0;
    return lost;
}

int32_t wait_for_keys(Console* console, int64_t wait_ns, Key* keys) {
    int64_t now = now_ns();
    int64_t left = wait_ns;
    if (console->keys && key_sequence_pending(&console->decoder)) {
        int64_t escape_left = std::max<int64_t>(console->escape_deadline_ns - now, 0);
        left = left < 0 ? escape_left : std::min(left, escape_left);
    }
    if (left != 0) {
        int timeout = left < 0 ? -1 : int(std::min<int64_t>((left + 999999) / 1000000, 1000000));
        pollfd input{STDIN_FILENO, POLLIN, 0};
        poll(&input, console->keys ? 1 : 0, timeout);
    }
    if (!console->keys) return 0;
    uint8_t bytes[READ_AT_ONCE];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
        console->escape_deadline_ns = now_ns() + int64_t(ESCAPE_WAIT_MS) * 1000000;
        return decode_keys(&console->decoder, bytes, int32_t(got), keys);
    }
    if (key_sequence_pending(&console->decoder) && now_ns() >= console->escape_deadline_ns) {
        keys[0] = end_key_sequence(&console->decoder);
        return 1;
    }
    return 0;
}

int32_t ended_by(const Console*) { return quit_signal; }

}  // namespace terminal
