#include "terminal/player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "fileio/descriptor.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "formats/frame_file.h"
#include "terminal/braille.h"
#include "terminal/keys.h"

namespace terminal {

namespace {

constexpr int32_t STATUS_ROWS = 1;
constexpr size_t STATUS_TAIL_MAX = 160;  // the most the status line adds to the name
constexpr char CLEAR_SCREEN[] = "\x1b[2J";
constexpr char CLEAR_LINE[] = "\x1b[2K";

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

int64_t period_ns(double fps) { return int64_t(1e9 / fps); }

// Sizes the screen to the window; false when out of memory.
bool measure_window(Screen* screen, const Console* console) {
    WindowSize size = window_size(console);
    screen->columns = size.columns;
    screen->rows = size.rows;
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
    int error = fileio::write_all(fileio::STANDARD_OUTPUT_FD, reinterpret_cast<const uint8_t*>(screen->out.data()),
                                  screen->out.size());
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

// Waits for the next frame's deadline, a key or a signal, and answers the
// keys that came.
void handle_keys(Console* console, Playback* playback, const PlayOptions* options, bool* quit) {
    int64_t wait = playback->paused ? -1 : std::max<int64_t>(playback->deadline_ns - now_ns(), 0);
    Key keys[KEYS_AT_ONCE];
    int32_t count = wait_for_keys(console, wait, keys);
    for (int32_t i = 0; i < count; ++i) apply_key(keys[i], playback, options, quit);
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

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void write_screen_text(const char* text) {
    fileio::write_all(fileio::STANDARD_OUTPUT_FD, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

int32_t play_frames(FrameSource source, void* context, const PlayOptions* options) {
    std::vector<uint8_t> frame(static_cast<size_t>(formats::FRAME_PIXELS));
    Screen screen{};
    OwnedConsole console = enter_console();
    if (!console) return -1;
    Playback playback{options->first, options->fps, false, false, now_ns() + period_ns(options->fps)};
    bool ok = make_status_line(&screen.status, options->name) && measure_window(&screen, console.get());
    bool quit = false;
    bool unreadable = false;
    int32_t shown = -1;
    while (ok && !quit && !playback.finished && ended_by(console.get()) == 0) {
        if (screen_lost(console.get())) {
            ok = measure_window(&screen, console.get());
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
        handle_keys(console.get(), &playback, options, &quit);
        advance(&playback, options);
    }
    int32_t signal_number = ended_by(console.get());
    console.reset();
    if (signal_number != 0) return signal_number;
    if (unreadable) return PLAY_FRAME_UNREADABLE;
    return ok ? 0 : -1;
}

}  // namespace terminal
