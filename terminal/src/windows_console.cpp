// The player's terminal on Windows: the console's modes and output code page,
// its control events, and key events read as input records. Keys come as
// KEY_EVENT records, arrows by their virtual-key codes, never as the VT
// input mode's escape sequences: consoles that translate a terminal's bytes
// (wine's) drop an arrow's sequence there.
#include "console.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <new>

#include <windows.h>

namespace terminal {

namespace {

// How long a closing window's control event waits for the player to put the
// console back before the process is ended: Windows ends it after about five
// seconds whatever the handler does.
constexpr DWORD CLOSE_WAIT_MS = 2000;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

// The console as it was, to be put back on every way out, and what the
// control handler, on a thread of its own, tells the player.
struct Console {
    HANDLE input, output;  // standard input and output, not owned
    bool keys;             // standard input is a console, read as input records
    bool modes_saved;      // standard output is a console whose modes were read
    DWORD saved_input_mode, saved_output_mode;
    UINT saved_code_page;
    WindowSize measured;   // the size the screen was last measured at
    bool resized;          // a WINDOW_BUFFER_SIZE_EVENT came
    OwnedHandle wake;      // set by the control handler: the wait ends at once
    OwnedHandle left;      // set once the console is put back
    volatile LONG end_signal;
};

namespace {

Console* playing = nullptr;  // what the control handler acts on

// Ctrl-C and Ctrl-Break end the playing as q does, told by their signal; the
// player puts the console back and returns. A closing window, a logoff or a
// shutdown end the process once this returns, so it waits until the player
// has put the console back, then passes the event on to the other handlers.
BOOL WINAPI on_control(DWORD event) {
    Console* console = playing;
    if (!console) return FALSE;
    LONG signal_number = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    InterlockedCompareExchange(&console->end_signal, signal_number, 0);
    SetEvent(console->wake.get());
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    WaitForSingleObject(console->left.get(), CLOSE_WAIT_MS);
    return FALSE;
}

Key key_of_record(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return KEY_NONE;
    if (key.wVirtualKeyCode == VK_LEFT) return KEY_LEFT;
    if (key.wVirtualKeyCode == VK_RIGHT) return KEY_RIGHT;
    return key_of_character(char32_t(key.uChar.UnicodeChar));
}

WindowSize size_of_window(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return {80, 24};
    int32_t columns = info.srWindow.Right - info.srWindow.Left + 1;
    int32_t rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) return {80, 24};
    return {columns, rows};
}

}  // namespace

void ConsoleCloser::operator()(Console* console) const {
    write_screen_text(LEAVE_SCREEN);
    if (console->keys) SetConsoleMode(console->input, console->saved_input_mode);
    if (console->modes_saved) {
        SetConsoleMode(console->output, console->saved_output_mode);
        SetConsoleOutputCP(console->saved_code_page);
    }
    SetEvent(console->left.get());
    SetConsoleCtrlHandler(on_control, FALSE);
    playing = nullptr;
    delete console;
}

OwnedConsole enter_console() {
    OwnedConsole console(new (std::nothrow) Console{});
    if (!console) return console;
    console->wake.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    console->left.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!console->wake || !console->left) return nullptr;
    console->input = GetStdHandle(STD_INPUT_HANDLE);
    console->output = GetStdHandle(STD_OUTPUT_HANDLE);
    playing = console.get();
    SetConsoleCtrlHandler(on_control, TRUE);
    // Keys one at a time without echo, Ctrl-C still a control event, and
    // the window's size changes as records of their own.
    console->keys = GetConsoleMode(console->input, &console->saved_input_mode);
    if (console->keys) SetConsoleMode(console->input, ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT);
    // The frame's escape sequences acted on, its braille taken as UTF-8.
    console->modes_saved = GetConsoleMode(console->output, &console->saved_output_mode);
    if (console->modes_saved) {
        console->saved_code_page = GetConsoleOutputCP();
        SetConsoleMode(console->output,
                       console->saved_output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        SetConsoleOutputCP(CP_UTF8);
    }
    console->measured = size_of_window(console->output);
    write_screen_text(ENTER_SCREEN);
    return console;
}

WindowSize window_size(const Console* console) { return size_of_window(console->output); }

// A window resized without its buffer (the classic console's way) sends no
// record: the size is asked as well.
bool screen_lost(Console* console) {
    WindowSize now = size_of_window(console->output);
    bool lost = console->resized || now.columns != console->measured.columns || now.rows != console->measured.rows;
    console->resized = false;
    console->measured = now;
    return lost;
}

int32_t wait_for_keys(Console* console, int64_t wait_ns, Key* keys) {
    HANDLE events[] = {console->wake.get(), console->input};
    DWORD timeout = wait_ns < 0 ? INFINITE : DWORD(std::min<int64_t>((wait_ns + 999999) / 1000000, 1000000));
    WaitForMultipleObjects(console->keys ? 2 : 1, events, FALSE, timeout);
    DWORD waiting = 0;
    if (!console->keys || !GetNumberOfConsoleInputEvents(console->input, &waiting) || waiting == 0) return 0;
    INPUT_RECORD records[READ_AT_ONCE];
    DWORD got = 0;
    if (!ReadConsoleInputW(console->input, records, std::min<DWORD>(waiting, READ_AT_ONCE), &got)) return 0;
    int32_t count = 0;
    for (DWORD i = 0; i < got; ++i) {
        if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) console->resized = true;
        if (records[i].EventType != KEY_EVENT) continue;
        Key key = key_of_record(records[i].Event.KeyEvent);
        if (key != KEY_NONE) keys[count++] = key;
    }
    return count;
}

int32_t ended_by(const Console* console) { return int32_t(console->end_signal); }

}  // namespace terminal
