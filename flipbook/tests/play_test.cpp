// flipbook play as a user meets it: in a real terminal, tmux's, read back
// with capture-pane.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal/keys.h"
#include "test_support.h"

namespace {

// How long a wait for the screen lasts before the test fails: the player
// answers within milliseconds, but two cores shared with other builds can
// hold it up for seconds.
constexpr auto DEADLINE = std::chrono::seconds(20);

// Asks check, every interval, until it says yes or the deadline passes; its
// last answer.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    auto end = std::chrono::steady_clock::now() + DEADLINE;
    for (;;) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(interval);
    }
}

// A UTF-8 braille character starts with E2 A0..A3.
bool has_braille(const std::string& line) {
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (uint8_t(line[i]) == 0xE2 && (uint8_t(line[i + 1]) & 0xFC) == 0xA0) return true;
    return false;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The pane's braille lines, with the columns in front of them.
std::vector<std::string> braille_lines(const std::string& screen) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(screen))
        if (has_braille(line)) found.push_back(line);
    return found;
}

// The frame number on the status line, counted from 1; 0 when none shows.
int status_frame(const std::string& screen) {
    size_t at = screen.find("  frame ");
    return at == std::string::npos ? 0 : std::atoi(screen.c_str() + at + 8);
}

class PlayInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (run_program("tmux", {"-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
        dir = make_temp_directory();
        socket = dir + "/tmux.sock";
        // capture-pane writes UTF-8 only where the server runs in a UTF-8 locale.
        setenv("LC_ALL", "C.UTF-8", 1);
        write_file(dir + "/life.pag", read_file(SAMPLE_PAGE_FILE));
        ASSERT_EQ(tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", "-c", dir,
                        "env PS1='$ ' sh"}).status, 0);
        tty = pane("#{pane_tty}");
    }
    void TearDown() override {
        if (dir.empty()) return;
        tmux({"kill-server"});
        remove_tree(dir);
    }

    RunResult tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"-u", "-S", socket});
        return run_program("tmux", args);
    }
    void keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"send-keys"};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }
    void type_line(const std::string& line) { keys({"-l", line}), keys({"Enter"}); }
    std::string screen() { return tmux({"capture-pane", "-p"}).out; }

    // Waits for the screen to contain text (or, with present false, to lose
    // it); returns the screen it found.
    std::string wait_for(const std::string& text, bool present = true) {
        std::string shown;
        if (!eventually([&] {
                shown = screen();
                return (shown.find(text) != std::string::npos) == present;
            }))
            ADD_FAILURE() << "waited for " << (present ? "" : "the end of ") << "'" << text << "'; the screen:\n"
                          << shown;
        return shown;
    }

    // Waits for the screen to show no braille: the player has left it.
    void wait_for_no_picture(const std::string& what) {
        EXPECT_TRUE(eventually([&] { return braille_lines(screen()).empty(); })) << what << "\n" << screen();
    }

    // The status line, the window's last row.
    std::string status_line() {
        std::vector<std::string> lines = lines_of(tmux({"capture-pane", "-p"}).out);
        return lines.empty() ? "" : lines.back();
    }

    // Waits for the player to have read every key sent so far: the pane's
    // terminal holds no input unread. Asked every millisecond, since the rest
    // of a split key must follow within the player's wait for it.
    void wait_until_read() {
        int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << tty;
        int unread = 0;
        EXPECT_TRUE(eventually([&] { return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0; },
                               std::chrono::milliseconds(1)))
            << unread;
        close(fd);
    }

    // Starts the player, by default on the sample, paused on its first
    // frame, whose status line shows status.
    void start_paused(const std::string& arguments = "life.pag", const std::string& status = "frame 1 of 300") {
        type_line("clear; stty -g > before; " FLIPBOOK_PATH " play --fps 0.2 " + arguments);
        wait_for(status);
        keys({"Space"});
        wait_for("(paused)");
    }

    std::string pane(const std::string& format) {
        std::string value = tmux({"display-message", "-p", format}).out;
        return value.substr(0, value.find('\n'));
    }

    // The shell's own screen and modes: the normal screen, the cursor shown,
    // line editing and echo on.
    void expect_shell_terminal(const std::string& what) {
        EXPECT_EQ(pane("#{alternate_on}"), "0") << what;
        EXPECT_EQ(pane("#{cursor_flag}"), "1") << what;
        type_line("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' + | sed s/^/modes:/; echo");
        std::string shown = wait_for("modes:icanon+echo+");
        EXPECT_NE(shown.find("modes:icanon+echo+"), std::string::npos) << what << shown;
    }

    // Sends a signal to the player, the shell's child.
    void signal_player(int signal_number) {
        RunResult kill = run_program("pkill", {"-" + std::to_string(signal_number), "-P", pane("#{pane_pid}"), "-f", "flipbook"});
        EXPECT_EQ(kill.status, 0) << signal_number;
    }

    // Waits for the screen to show the braille lines expected, the window's
    // columns in front of each.
    void expect_picture(const std::vector<std::string>& expected, const std::string& what) {
        std::vector<std::string> shown;
        if (eventually([&] {
                shown = braille_lines(screen());
                return shown == expected;
            }))
            return;
        ASSERT_EQ(shown.size(), expected.size()) << what << "\n" << screen();
        for (size_t row = 0; row < shown.size(); ++row) {
            EXPECT_EQ(shown[row], expected[row]) << what << ", row " << row << " and maybe more";
            if (shown[row] != expected[row]) break;
        }
    }

    // Once the player has gone and the shell's screen is back: its exit
    // status and whether the terminal's modes are as before. The markers are
    // printed in two pieces so that the typed line itself never matches.
    std::string after_the_player() {
        wait_for_no_picture("the player gone");
        type_line("echo exit=$?; stty -g > after; cmp -s before after && printf '%s-%s\\n' same modes");
        return wait_for("same-modes");
    }

    std::vector<std::string> printed(int frame, const std::string& file = "life.pag", size_t indent = 0) {
        RunResult r = run_program(FLIPBOOK_PATH, {"play", "--print", std::to_string(frame), dir + "/" + file});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = lines_of(r.out);
        for (std::string& line : lines) line.insert(0, indent, ' ');
        return lines;
    }

    std::string dir;
    std::string socket;
    std::string tty;  // the pane's terminal
};

// The first frame on the screen is --print 0's, centred in the 100 × 40
// window above the status line; q leaves with the shell's screen back, exit
// 0 and the terminal's modes as they were.
TEST_F(PlayInTmux, FirstFrameIsPrint0AndQuitRestoresTheTerminal) {
    start_paused();
    std::vector<std::string> expected = printed(0);
    ASSERT_EQ(expected.size(), 30u);
    std::vector<std::string> shown = braille_lines(screen());
    ASSERT_EQ(shown.size(), 30u) << screen();
    for (size_t row = 0; row < 30; ++row) EXPECT_EQ(shown[row], std::string(10, ' ') + expected[row]) << row;

    keys({"Right"});
    wait_for("frame 2 of 300");
    std::vector<std::string> second = printed(1);
    shown = braille_lines(screen());
    ASSERT_EQ(shown.size(), 30u);
    for (size_t row = 0; row < 30; ++row) EXPECT_EQ(shown[row], std::string(10, ' ') + second[row]) << row;

    keys({"q"});
    std::string after = after_the_player();
    EXPECT_NE(after.find("exit=0"), std::string::npos) << after;
    EXPECT_TRUE(braille_lines(after).empty()) << after;
}

// A smaller window redraws the picture scaled down to fit; a larger one
// brings back the full picture.
TEST_F(PlayInTmux, ResizeRedraws) {
    start_paused();
    tmux({"resize-window", "-x", "50", "-y", "20"});
    // 50 × 19 cells above the status line: 100 × 75 dots in 50 × 19 cells,
    // each line the window's width.
    std::vector<std::string> small;
    EXPECT_TRUE(eventually([&] {
        small = braille_lines(screen());
        return small.size() == 19 && status_line().find("frame 1 of 300") != std::string::npos;
    })) << screen();
    for (const std::string& line : small) EXPECT_EQ(line.size(), size_t(50 * 3)) << line;
    tmux({"resize-window", "-x", "100", "-y", "40"});
    expect_picture(printed(0, "life.pag", 10), "grown back");
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// Every other way out restores the screen and the modes too, and ends the
// player by its signal.
TEST_F(PlayInTmux, SignalsRestoreTheTerminal) {
    struct Case {
        const char* what;
        const char* key;    // typed, or nullptr
        int signal_number;  // the signal typed, or sent with kill
    } cases[] = {
        {"Ctrl-C", "C-c", SIGINT}, {"Ctrl-\\", "C-\\", SIGQUIT}, {"SIGTERM", nullptr, SIGTERM},
        {"SIGHUP", nullptr, SIGHUP}, {"SIGQUIT", nullptr, SIGQUIT},
    };
    for (const Case& c : cases) {
        start_paused();
        if (c.key)
            keys({c.key});
        else
            signal_player(c.signal_number);
        std::string after = after_the_player();
        EXPECT_NE(after.find("exit=" + std::to_string(128 + c.signal_number)), std::string::npos) << c.what << after;
        EXPECT_TRUE(braille_lines(after).empty()) << c.what << after;
        expect_shell_terminal(c.what);
        if (HasFailure()) return;  // the next case would start in a broken shell
    }
}

// Ctrl-Z, or SIGTSTP from elsewhere, gives the shell its terminal back as it
// was; fg brings the player back in its own modes with the whole picture, so
// that q acts at once, without Enter. Each stop after a fg does the same as
// the first.
TEST_F(PlayInTmux, SuspendRestoresAndFgComesBack) {
    struct Case {
        const char* what;
        const char* key;  // typed, or nullptr for kill -TSTP
    } cases[] = {{"Ctrl-Z", "C-z"}, {"kill -TSTP", nullptr}};
    constexpr int STOPS = 2;
    std::vector<std::string> first = printed(0, "life.pag", 10);
    for (const Case& c : cases) {
        start_paused();
        for (int stop = 1; stop <= STOPS; ++stop) {
            std::string what = std::string(c.what) + ", stop " + std::to_string(stop);
            if (c.key)
                keys({c.key});
            else
                signal_player(SIGTSTP);
            wait_for_no_picture(what);
            type_line("stty -g > stopped; cmp -s before stopped && printf '%s-%s\\n' stopped same");
            wait_for("stopped-same");
            expect_shell_terminal(what);

            type_line("clear; fg");
            wait_for("(paused)");
            EXPECT_EQ(pane("#{alternate_on}"), "1") << what;
            expect_picture(first, what);
            if (HasFailure()) return;  // the next stop would start in a broken shell
        }
        keys({"Right"});
        wait_for("frame 2 of 300");
        keys({"q"});
        std::string after = after_the_player();
        EXPECT_NE(after.find("exit=0"), std::string::npos) << c.what << after;
        expect_shell_terminal(c.what);
        if (HasFailure()) return;  // the next case would start in a broken shell
    }
}

// Ctrl-Z, then bg: the player, back in the background, stops again as soon
// as it asks for the terminal's modes, and the shell says so ("Stopped (tty
// output)"); fg brings it back in its own modes, playing: the frame number
// goes on and q quits at once, without Enter.
TEST_F(PlayInTmux, SuspendBackgroundThenForeground) {
    type_line("clear; stty -g > before; " FLIPBOOK_PATH " play --fps 5 life.pag");
    wait_for("frame 2 of 300");
    keys({"C-z"});
    wait_for_no_picture("Ctrl-Z");
    type_line("bg; until jobs > jobs; grep -q 'tty output' jobs; do sleep 0.1; done; printf '%s-%s\\n' background stopped");
    wait_for("background-stopped");
    expect_shell_terminal("stopped in the background");

    type_line("clear; fg");
    int frame = 0;
    EXPECT_TRUE(eventually([&] { return (frame = status_frame(screen())) > 0; })) << screen();
    EXPECT_TRUE(eventually([&] { return status_frame(screen()) > frame; })) << "stuck at frame " << frame << "\n" << screen();
    EXPECT_EQ(pane("#{alternate_on}"), "1");
    keys({"q"});
    std::string after = after_the_player();
    EXPECT_NE(after.find("exit=0"), std::string::npos) << after;
    expect_shell_terminal("after fg");
}

// The status line of a UTF-8 name too long for the window, cut by columns:
// each hiragana takes two, the combining accent none, kept with its e; a
// wide character that would straddle the last column is left out. Cut by
// bytes, 30 columns would end inside the tenth hiragana.
TEST_F(PlayInTmux, StatusLineCutByColumns) {
    const std::string kana = "\u3042\u3044\u3046\u3048\u304a\u304b\u304d\u304f\u3051\u3053"
                             "\u3055\u3057\u3059\u305b\u305d\u305f\u3061\u3064\u3066\u3068";  // 20, 3 bytes each
    const std::string name = "x" + kana + "e\u0301.pag";
    write_file(dir + "/" + name, read_file(SAMPLE_PAGE_FILE));
    start_paused("x*.pag", name + "  frame 1 of 300");
    struct Case {
        int columns;
        std::string status;
    } cases[] = {
        {30, "x" + kana.substr(0, 14 * 3)},
        {31, "x" + kana.substr(0, 15 * 3)},
        {42, "x" + kana + "e\u0301"},
        {43, "x" + kana + "e\u0301."},
    };
    for (const Case& c : cases) {
        tmux({"resize-window", "-x", std::to_string(c.columns), "-y", "12"});
        std::string shown;
        EXPECT_TRUE(eventually([&] { return (shown = status_line()) == c.status; }))
            << c.columns << " columns: " << shown;
    }
    tmux({"resize-window", "-x", "100", "-y", "40"});
    wait_for(name + "  frame 1 of 300  0.2 fps (paused)");
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// The arrows as the README has them: they step one frame while paused, and
// while playing do nothing (at 0.1 frames a second the first frame is
// still up when space pauses). Left on the first frame stays there: a
// wrap to the last would make the right arrow after it stay at 300.
TEST_F(PlayInTmux, ArrowsStepOnlyWhilePaused) {
    type_line("clear; stty -g > before; " FLIPBOOK_PATH " play --fps 0.1 life.pag");
    wait_for("frame 1 of 300");
    keys({"Right", "Right", "Left", "Right", "Space"});
    std::string shown = wait_for("(paused)");
    EXPECT_EQ(status_frame(shown), 1) << shown;
    struct Step {
        const char* key;
        int frame;  // on the status line, counted from 1
    } steps[] = {{"Right", 2}, {"Right", 3}, {"Left", 2}, {"Left", 1}, {"Left", 1}, {"Right", 2}};
    for (const Step& s : steps) {
        keys({s.key});
        std::string what = std::string(s.key) + " to frame " + std::to_string(s.frame);
        shown = wait_for("frame " + std::to_string(s.frame) + " of 300");
        EXPECT_EQ(status_frame(shown), s.frame) << what << "\n" << shown;
        expect_picture(printed(s.frame - 1, "life.pag", 10), what);
        if (HasFailure()) break;
    }
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// Started with stops ignored, as a shell without job control starts it, the
// player stays ignoring them: SIGTSTP leaves it playing in its own modes.
// The stops reach it before the key after them, so a player that stopped
// would never show frame 2.
TEST_F(PlayInTmux, IgnoredStopStaysIgnored) {
    type_line("clear; stty -g > before; sh -c 'trap \"\" TSTP; exec " FLIPBOOK_PATH " play --fps 0.2 life.pag'");
    wait_for("frame 1 of 300");
    keys({"Space"});
    wait_for("(paused)");
    signal_player(SIGTSTP);
    keys({"C-z"});
    keys({"Right"});
    wait_for("frame 2 of 300");
    EXPECT_EQ(pane("#{alternate_on}"), "1");
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// A name's control characters, C1's in UTF-8 too, reach the status line
// escaped: the window keeps its title, nothing turns red and the picture
// stays where it is.
TEST_F(PlayInTmux, ControlCharactersInTheNameAreEscaped) {
    write_file(dir + "/\x1b]2;retitled\x07\x1b[31mred\xc2\x9b" "0m\nline.pag", read_file(SAMPLE_PAGE_FILE));
    std::string title = pane("#{pane_title}");
    start_paused("*line.pag", "line.pag  frame 1 of 300");
    std::string shown = screen();
    EXPECT_NE(shown.find("\\e]2;retitled\\a\\e[31mred\\u009b0m\\nline.pag  frame 1 of 300"), std::string::npos) << shown;
    EXPECT_EQ(pane("#{pane_title}"), title);
    std::string attributes = tmux({"capture-pane", "-p", "-e"}).out;
    EXPECT_EQ(attributes.find("\x1b[31m"), std::string::npos) << attributes;
    expect_picture(printed(0, "life.pag", 10), "after the name");
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// An arrow whose bytes come in two reads still steps; a lone ESC, once its
// wait is over, is ESC, and what follows is taken as keys of its own: "[D"
// steps nowhere, so the right arrow after it goes on to frame 4 (taken as
// left, it would come back to 3).
TEST_F(PlayInTmux, ArrowSplitAcrossReadsAndLoneEscape) {
    start_paused();
    keys({"-H", "1b"});
    wait_until_read();
    keys({"-l", "[C"});
    wait_for("frame 2 of 300");
    keys({"-H", "1b", "5b"});
    wait_until_read();
    keys({"-l", "1;2C"});
    wait_for("frame 3 of 300");
    keys({"Escape"});
    wait_until_read();
    // The one wait that is a time: the player ends a lone ESC's by the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * terminal::ESCAPE_WAIT_MS));
    keys({"-l", "[D"});
    keys({"Right"});
    std::string shown = wait_for("frame 4 of 300");
    EXPECT_EQ(status_frame(shown), 4) << shown;
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// Six pages of noise, each unlike the others in most cells, so that a cell
// left as it was, or a frame off by one, shows.
void write_noise(const std::string& path) {
    std::vector<Mask> masks;
    for (uint32_t seed = 1; seed <= 6; ++seed) masks.push_back(random_mask(seed, 50));
    write_file(path, page_file(masks));
}

// Stepping while paused goes to the end of a --frames range and, with
// --loop, wraps to its start and back; every frame on the way, from the
// third on drawn over two others by changed cells only, is --print's.
TEST_F(PlayInTmux, SteppingThroughARangeAndItsWrap) {
    write_noise(dir + "/six.pag");
    start_paused("--loop --frames 2-4 six.pag", "frame 3 of 6");
    expect_picture(printed(2, "six.pag", 10), "frame 2");
    struct Step {
        const char* key;
        int frame;  // counted from 0
    } steps[] = {{"Right", 3}, {"Right", 4}, {"Right", 2}, {"Right", 3}, {"Right", 4},
                 {"Right", 2}, {"Left", 4},  {"Left", 3},  {"Left", 2},  {"Left", 4}};
    for (const Step& s : steps) {
        keys({s.key});
        std::string what = std::string(s.key) + " to frame " + std::to_string(s.frame);
        wait_for("frame " + std::to_string(s.frame + 1) + " of 6");
        expect_picture(printed(s.frame, "six.pag", 10), what);
        if (HasFailure()) break;
    }
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// Played at 2 frames a second over a range ending at the file's last frame:
// each frame in turn, as --print draws it, through the wrap with --loop; to
// the last frame and out without.
TEST_F(PlayInTmux, PlayingThroughTheEndOfARange) {
    write_noise(dir + "/six.pag");
    std::vector<std::vector<std::string>> frames;
    for (int frame = 0; frame < 6; ++frame) frames.push_back(printed(frame, "six.pag", 10));
    struct Case {
        const char* arguments;
        std::vector<int> frames;  // the frames seen in turn, counted from 0
        bool ends;
    } cases[] = {
        {"--loop --frames 3-5", {3, 4, 5, 3, 4, 5, 3}, false},
        {"--frames 3-5", {3, 4, 5}, true},
    };
    for (const Case& c : cases) {
        type_line(std::string("clear; stty -g > before; ") + FLIPBOOK_PATH + " play --fps 2 " + c.arguments + " six.pag");
        // Samples the screen; a frame counts as seen once its status line and
        // its whole picture are on the screen together.
        std::vector<int> seen;
        eventually([&] {
            std::string shown = screen();
            int frame = status_frame(shown) - 1;
            if (frame >= 0 && frame < 6 && (seen.empty() || seen.back() != frame) && braille_lines(shown) == frames[size_t(frame)])
                seen.push_back(frame);
            return seen.size() >= c.frames.size();
        });
        EXPECT_EQ(seen, c.frames) << c.arguments;
        if (c.ends) {
            wait_for_no_picture(c.arguments);
        } else {
            keys({"q"});
        }
        EXPECT_NE(after_the_player().find("exit=0"), std::string::npos) << c.arguments;
        if (HasFailure()) break;
    }
}

// What a page whose last row and last column of pixels are set, a full page
// and a blank one look like in windows of odd sizes, where the last column
// of cells holds one column of dots or the last row fewer than four: each
// window's picture in dots is worked out by hand (the largest 4:3 that fits
// above the status line), each lit dot placed by its braille bit.
TEST_F(PlayInTmux, LastRowAndColumnOfCellsInOddWindows) {
    enum Page { BORDER, FULL, BLANK };
    std::vector<Mask> masks;
    Mask border = blank_mask();
    for (int y = 0; y < MASK_HEIGHT; ++y)
        for (int x = 0; x < MASK_WIDTH; ++x) border[size_t(y * MASK_WIDTH + x)] = x == MASK_WIDTH - 1 || y == MASK_HEIGHT - 1;
    const Page pages[] = {BORDER, FULL, BORDER, BLANK, BORDER};
    for (Page page : pages) masks.push_back(page == BORDER ? border : page == FULL ? full_mask() : blank_mask());
    write_file(dir + "/edges.pag", page_file(masks));

    struct Window {
        int columns, rows;  // the window
        int dots_x, dots_y;  // the picture in it
    } windows[] = {
        {51, 20, 101, 75},   // 51 × 19 cells: one dot column in the last cell column, three dot rows in the last row
        {60, 23, 117, 87},   // 59 × 22 cells: likewise
        {81, 31, 160, 120},  // full size, odd width: 80 × 30 whole cells
    };
    constexpr uint8_t DOT[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    for (const Window& w : windows) {
        int cells_x = (w.dots_x + 1) / 2, cells_y = (w.dots_y + 3) / 4;
        auto expected = [&](Page page) {
            std::vector<std::string> lines;
            for (int cy = 0; cy < cells_y; ++cy) {
                std::string line((w.columns - cells_x) / 2, ' ');
                for (int cx = 0; cx < cells_x; ++cx) {
                    int pattern = 0;
                    for (int r = 0; r < 4; ++r)
                        for (int k = 0; k < 2; ++k) {
                            int dx = cx * 2 + k, dy = cy * 4 + r;
                            bool inside = dx < w.dots_x && dy < w.dots_y;
                            bool lit = page == FULL || (page == BORDER && (dx == w.dots_x - 1 || dy == w.dots_y - 1));
                            if (inside && lit) pattern |= DOT[r][k];
                        }
                    int code = 0x2800 + pattern;
                    line += char(0xE0 | code >> 12);
                    line += char(0x80 | (code >> 6 & 0x3F));
                    line += char(0x80 | (code & 0x3F));
                }
                lines.push_back(line);
            }
            return lines;
        };
        std::string size = std::to_string(w.columns) + "x" + std::to_string(w.rows);
        tmux({"resize-window", "-x", std::to_string(w.columns), "-y", std::to_string(w.rows)});
        start_paused("edges.pag", "frame 1 of 5");
        expect_picture(expected(pages[0]), size + ", frame 0");
        for (int frame = 1; frame < 5 && !HasFailure(); ++frame) {
            keys({"Right"});
            wait_for("frame " + std::to_string(frame + 1) + " of 5");
            expect_picture(expected(pages[frame]), size + ", frame " + std::to_string(frame));
        }
        keys({"q"});
        EXPECT_NE(after_the_player().find("exit=0"), std::string::npos) << size;
        if (HasFailure()) break;
    }
}

// A file cut while it plays: the frame that is gone stops the player, which
// restores the terminal and names the file, instead of showing a blank
// frame. The file is larger than the reader's window (1 MiB, which holds
// pages 0 to 435 when page 435 is read), so that the next page is read from
// the file, which the cut has shortened.
TEST_F(PlayInTmux, FileCutWhilePlayingStopsThePlayer) {
    std::vector<Mask> masks;
    for (int i = 0; i < 600; ++i) masks.push_back(i % 2 ? full_mask() : checker_mask(4));
    write_file(dir + "/big.pag", page_file(masks));
    start_paused("--frames 435-436 big.pag", "frame 436 of 600");
    ASSERT_EQ(truncate((dir + "/big.pag").c_str(), 12 + 100 * 2400), 0);
    keys({"Right"});
    std::string after = after_the_player();
    EXPECT_NE(after.find("flipbook: big.pag: cannot read: Input/output error"), std::string::npos) << after;
    EXPECT_NE(after.find("exit=1"), std::string::npos) << after;
    EXPECT_TRUE(braille_lines(after).empty()) << after;
}

// A symbolic link to a page file is that file, no stream: what is missing
// is the terminal alone.
TEST(Play, RefusesWhenStandardOutputIsNoTerminal) {
    std::string dir = make_temp_directory();
    std::string link = dir + "/link.pag";
    ASSERT_EQ(symlink(SAMPLE_PAGE_FILE, link.c_str()), 0);
    for (const std::string& file : {std::string(SAMPLE_PAGE_FILE), link}) {
        SCOPED_TRACE(file);
        RunResult r = run_program(FLIPBOOK_PATH, {"play", file});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "flipbook: play needs a terminal on standard output; --print N writes frame N as text\n");
        EXPECT_EQ(r.out, "");
    }
    remove_tree(dir);
}

// A damaged file fails with info's message before anything is drawn.
TEST(Play, DamagedFileFailsLikeInfo) {
    std::string dir = make_temp_directory();
    std::string cut = dir + "/cut.pag";
    write_file(cut, read_file(SAMPLE_PAGE_FILE).substr(0, 5000));
    RunResult info = run_program(FLIPBOOK_PATH, {"info", cut});
    RunResult play = run_program(FLIPBOOK_PATH, {"play", "--print", "0", cut});
    EXPECT_EQ(play.status, 1);
    EXPECT_EQ(play.err, info.err);
    EXPECT_EQ(play.out, "");
    RunResult missing = run_program(FLIPBOOK_PATH, {"play", "--print", "300", SAMPLE_PAGE_FILE});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "flipbook: " SAMPLE_PAGE_FILE ": there is no frame 300; the file has frames 0 to 299\n");
    remove_tree(dir);
}

}  // namespace
