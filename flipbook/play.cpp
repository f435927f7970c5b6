#include "play.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "braille.h"
#include "fileio/replace_file.h"
#include "formats/frame_file.h"

namespace flipbook {

namespace {

constexpr int PLAY_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
constexpr int32_t SIGNAL_COUNT = sizeof PLAY_SIGNALS / sizeof PLAY_SIGNALS[0];
constexpr int32_t STATUS_ROWS = 1;
constexpr int32_t KEY_BUFFER = 64;
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char LEAVE_SCREEN[] = "\x1b[?25h\x1b[?1049l";
constexpr char CLEAR_SCREEN[] = "\x1b[2J";
constexpr char CLEAR_LINE[] = "\x1b[2K";

volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t resized = 0;

void note_signal(int signal_number) {
    if (signal_number == SIGWINCH)
        resized = 1;
    else
        quit_signal = signal_number;
}

// The terminal as it was, to be put back on every way out.
struct Terminal {
    bool keys;  // standard input is a terminal in non-canonical mode
    struct termios saved;
    struct sigaction saved_actions[SIGNAL_COUNT];
};

// What is on the screen and what goes there next.
struct Screen {
    int32_t columns, rows;
    BrailleLayout layout;
    uint8_t* shown;    // the cells on the screen
    uint8_t* next;     // the cells of the frame to show
    bool full_redraw;  // the screen is blank: every cell must be written
    char status[256];  // the status line on the screen
    ByteBuffer out;    // what is written in one go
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

void enter_terminal(Terminal* terminal) {
    quit_signal = 0;
    resized = 0;
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i) {
        // No SA_RESTART: a signal wakes the wait for keys at once.
        struct sigaction action{};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        sigaction(PLAY_SIGNALS[i], &action, &terminal->saved_actions[i]);
    }
    terminal->keys = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &terminal->saved) == 0;
    if (terminal->keys) {
        struct termios raw = terminal->saved;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        // Ctrl-Z would stop the player with the terminal still in this mode.
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }
    fileio::write_all(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(ENTER_SCREEN), sizeof ENTER_SCREEN - 1);
}

void leave_terminal(Terminal* terminal) {
    fileio::write_all(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(LEAVE_SCREEN), sizeof LEAVE_SCREEN - 1);
    if (terminal->keys) tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal->saved);
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(PLAY_SIGNALS[i], &terminal->saved_actions[i], nullptr);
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
    std::free(screen->shown);
    std::free(screen->next);
    screen->shown = static_cast<uint8_t*>(std::calloc(cells + 1, 1));
    screen->next = static_cast<uint8_t*>(std::calloc(cells + 1, 1));
    screen->full_redraw = true;
    screen->status[0] = '\0';
    return screen->shown && screen->next && append_bytes(&screen->out, CLEAR_SCREEN, sizeof CLEAR_SCREEN - 1) == 0;
}

void move_to(ByteBuffer* out, int32_t row, int32_t column) {
    char move[32];
    int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    append_bytes(out, move, size_t(length));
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

void draw_status(Screen* screen, const PlayOptions* options, const Playback* playback) {
    char status[sizeof screen->status];
    int length = std::snprintf(status, sizeof status, "%s  frame %d of %d  %.3g fps%s  q quit  space %s  <- -> step  + - speed",
                               options->name, playback->frame + 1, options->count, playback->fps,
                               playback->paused ? " (paused)" : "", playback->paused ? "play" : "pause");
    int32_t width = std::min(int32_t(length), std::min(screen->columns, int32_t(sizeof status) - 1));
    status[width] = '\0';
    if (std::strcmp(status, screen->status) == 0) return;
    std::memcpy(screen->status, status, size_t(width) + 1);
    move_to(&screen->out, screen->rows - 1, 0);
    append_bytes(&screen->out, CLEAR_LINE, sizeof CLEAR_LINE - 1);
    append_bytes(&screen->out, status, size_t(width));
}

// Writes what was gathered; false when the terminal is gone.
bool flush_screen(Screen* screen) {
    int error = fileio::write_all(STDOUT_FILENO, screen->out.data, screen->out.size);
    screen->out.size = 0;
    return error == 0;
}

void step(Playback* playback, const PlayOptions* options, int32_t by) {
    int32_t next = playback->frame + by;
    if (next > options->last) next = options->loop ? options->first : options->last;
    if (next < options->first) next = options->loop ? options->last : options->first;
    playback->frame = next;
}

void handle_keys(Playback* playback, const PlayOptions* options, bool* quit) {
    char keys[KEY_BUFFER];
    ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
    for (ssize_t i = 0; i < got; ++i) {
        char key = keys[i];
        // The arrows: ESC [ C and ESC [ D, or ESC O C / D in application mode.
        if (key == '\x1b' && i + 2 < got && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
            char arrow = keys[i + 2];
            i += 2;
            if (playback->paused && (arrow == 'C' || arrow == 'D')) step(playback, options, arrow == 'C' ? 1 : -1);
            continue;
        }
        if (key == 'q' || key == 'Q') *quit = true;
        if (key == ' ') {
            playback->paused = !playback->paused;
            playback->deadline_ns = now_ns() + period_ns(playback->fps);
        }
        if (key == '+' || key == '=' || key == '-' || key == '_') {
            double factor = key == '+' || key == '=' ? PLAY_SPEED_STEP : 1 / PLAY_SPEED_STEP;
            double fps = std::clamp(playback->fps * factor, PLAY_MIN_FPS, PLAY_MAX_FPS);
            // The frame on screen keeps its start; the next comes at the new speed.
            playback->deadline_ns += period_ns(fps) - period_ns(playback->fps);
            playback->fps = fps;
        }
    }
}

// Waits for the next deadline, a key or a signal.
void wait_for_event(const Terminal* terminal, const Playback* playback) {
    int timeout = -1;
    if (!playback->paused) {
        int64_t left = playback->deadline_ns - now_ns();
        if (left <= 0) return;
        timeout = int(std::min<int64_t>((left + 999999) / 1000000, 1000000));
    }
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
    auto* frame = static_cast<uint8_t*>(std::malloc(formats::FRAME_PIXELS));
    if (!frame) return -1;
    Terminal terminal{};
    Screen screen{};
    enter_terminal(&terminal);
    Playback playback{options->first, options->fps, false, false, now_ns() + period_ns(options->fps)};
    bool ok = measure_window(&screen);
    bool quit = false;
    int32_t shown = -1;
    while (ok && !quit && !playback.finished && quit_signal == 0) {
        if (resized) {
            resized = 0;
            ok = measure_window(&screen);
            shown = -1;
        }
        if (ok && playback.frame != shown) {
            source(context, playback.frame, frame);
            frame_to_cells(frame, screen.layout, screen.next);
            draw_cells(&screen);
            shown = playback.frame;
        }
        draw_status(&screen, options, &playback);
        ok = ok && flush_screen(&screen);
        wait_for_event(&terminal, &playback);
        if (terminal.keys) handle_keys(&playback, options, &quit);
        advance(&playback, options);
    }
    leave_terminal(&terminal);
    std::free(screen.shown);
    std::free(screen.next);
    free_buffer(&screen.out);
    std::free(frame);
    if (quit_signal != 0) return quit_signal;
    return ok ? 0 : -1;
}

}  // namespace flipbook
