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

#include <unistd.h>

#include "test_support.h"

namespace {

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

    // Waits up to ten seconds for the screen to contain text (or, with
    // present false, to lose it); returns the screen it found.
    std::string wait_for(const std::string& text, bool present = true) {
        std::string shown;
        for (int tries = 0; tries < 200; ++tries) {
            shown = screen();
            if ((shown.find(text) != std::string::npos) == present) return shown;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "waited for " << (present ? "" : "the end of ") << "'" << text << "'; the screen:\n"
                      << shown;
        return shown;
    }

    // Starts the player on the sample, paused on its first frame.
    void start_paused() {
        type_line("clear; stty -g > before; " FLIPBOOK_PATH " play --fps 0.2 life.pag");
        wait_for("frame 1 of 300");
        keys({"Space"});
        wait_for("(paused)");
    }

    // Once the player has gone and the shell's screen is back: its exit
    // status and whether the terminal's modes are as before. The markers are
    // printed in two pieces so that the typed line itself never matches.
    std::string after_the_player() {
        for (int tries = 0; tries < 200 && !braille_lines(screen()).empty(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        type_line("echo exit=$?; stty -g > after; cmp -s before after && printf '%s-%s\\n' same modes");
        return wait_for("same-modes");
    }

    std::vector<std::string> printed(int frame) {
        RunResult r = run_program(FLIPBOOK_PATH, {"play", "--print", std::to_string(frame), dir + "/life.pag"});
        EXPECT_EQ(r.status, 0) << r.err;
        return lines_of(r.out);
    }

    std::string dir;
    std::string socket;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> small = braille_lines(wait_for("frame 1 of 300"));
    // 50 × 19 cells above the status line: 100 × 75 dots in 50 × 19 cells.
    EXPECT_EQ(small.size(), 19u);
    for (const std::string& line : small) EXPECT_EQ(line.size(), size_t(50 * 3)) << line;
    tmux({"resize-window", "-x", "100", "-y", "40"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> full = braille_lines(screen());
    std::vector<std::string> expected = printed(0);
    ASSERT_EQ(full.size(), 30u);
    for (size_t row = 0; row < 30; ++row) EXPECT_EQ(full[row], std::string(10, ' ') + expected[row]) << row;
    keys({"q"});
    EXPECT_NE(after_the_player().find("exit=0"), std::string::npos);
}

// Every other way out restores the screen and the modes too, and ends the
// player by its signal.
TEST_F(PlayInTmux, SignalsRestoreTheTerminal) {
    struct Case {
        const char* what;
        int signal_number;  // sent with kill; 0: Ctrl-C typed
    } cases[] = {{"Ctrl-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const Case& c : cases) {
        start_paused();
        if (c.signal_number == 0) {
            keys({"C-c"});
        } else {
            std::string pane_pid = tmux({"display-message", "-p", "#{pane_pid}"}).out;
            RunResult kill = run_program("pkill", {"-" + std::to_string(c.signal_number), "-P", pane_pid.substr(0, pane_pid.find('\n')), "-f", "flipbook"});
            EXPECT_EQ(kill.status, 0) << c.what;
        }
        int expected_signal = c.signal_number == 0 ? SIGINT : c.signal_number;
        std::string after = after_the_player();
        EXPECT_NE(after.find("exit=" + std::to_string(128 + expected_signal)), std::string::npos) << c.what << after;
        EXPECT_TRUE(braille_lines(after).empty()) << c.what << after;
    }
}

TEST(Play, RefusesWhenStandardOutputIsNoTerminal) {
    RunResult r = run_program(FLIPBOOK_PATH, {"play", SAMPLE_PAGE_FILE});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "flipbook: play needs a terminal on standard output; --print N writes frame N as text\n");
    EXPECT_EQ(r.out, "");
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
