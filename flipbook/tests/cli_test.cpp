// End to end: the flipbook and pageconv programs run as the user runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace {

// Runs flipbook to its end and gives back its exit status and its two streams apart, so a test can
// compare each as exact text. With stderr_on_terminal set, standard error is a terminal, which the
// progress tests need because the bar is drawn only there. The other callers leave it false, and
// so an empty err in their checks also means that no bar was drawn.
RunResult flipbook(const std::vector<std::string>& args, bool stderr_on_terminal = false) {
    RunOptions options;
    options.stderr_on_terminal = stderr_on_terminal;
    return run_program(FLIPBOOK_PATH, args, options);
}

// pageconv takes the page file's path and no output name. The callers look for its result beside
// the page file, under the same name with the last three bytes replaced by "kdk", as make_pair
// does.
RunResult pageconv(const std::string& path) { return run_program(PAGECONV_PATH, {path}); }

// flipbook with standard input a pipe that cat fills from input.
RunResult flipbook_from_pipe(const std::string& input, const std::vector<std::string>& args) {
    // After -c and the script, sh takes the next word as $0 and the one after it as $1, so $0 is
    // flipbook and $1 the input file. The shift drops the input's name and leaves exactly
    // flipbook's arguments in "$@". The quotes keep names with spaces or newlines whole. A
    // pipeline's status is that of its last command, so the status returned is flipbook's and not
    // cat's.
    std::vector<std::string> shell = {"-c", "input=$1; shift; cat \"$input\" | exec \"$0\" \"$@\"", FLIPBOOK_PATH,
                                      input};
    // The arguments go behind the input's name, where the script's shift expects them; put in
    // front of it, the first argument would be taken for the input file.
    shell.insert(shell.end(), args.begin(), args.end());
    return run_program("/bin/sh", shell);
}

// The fixture of the tests below: path() and dir come from FolderTest, and make_pair adds the page
// file and frame file that many of them start from. Tests that need a damaged or unusual frame
// file build it with frame_file instead, since pageconv writes only whole ones from a page file.
struct FlipbookCli : FolderTest {

    // A page file of the masks and, beside it, what pageconv makes of it.
    void make_pair(const std::vector<Mask>& masks, const std::string& name) {
        // The page file must be on disk before pageconv runs. A failed ASSERT here leaves
        // make_pair alone, not the test that called it; such a test goes on and fails again where
        // it reads the missing frame file.
        write_file(path(name + ".pag"), page_file(masks));
        RunResult converted = pageconv(path(name + ".pag"));
        ASSERT_EQ(converted.status, 0) << converted.err;
        ASSERT_TRUE(file_exists(path(name + ".kdk")));
    }
};

// One set page pixel becomes a 2 × 2 white block in the frame, which gives the smallest record
// that is not uniform. Its runs are 2 white, 318 black (128 + 128 + 62, three codes), 2 white,
// then 76478 black, which is 597 runs of 128 and one of 62. That makes 1 + 3 + 1 + 598 = 603
// codes, with a run of 62 black pixels at the end; the verify test edits that last code.
Mask top_left_mask() {
    Mask mask = blank_mask();
    mask[0] = 1;
    return mask;
}

// Blank, full and top-left pages: records of 600, 600 and 603 codes at bytes
// 24, 628 and 1232 of the frame file.
std::vector<Mask> three_masks() { return {blank_mask(), full_mask(), top_left_mask()}; }

// ---------------------------------------------------------------- conventions

// A usage error of flipbook's own: one line.
std::string usage_error(const std::string& message) { return "flipbook: " + message + "\n"; }

// A usage error the command line parser finds, with the way to the command's
// help (flipbook's, with no command).
std::string parse_error(const std::string& command, const std::string& message) {
    // The space after the command belongs to the command, so an empty one leaves no double space:
    // "" gives "Run 'flipbook --help'" and "info" gives "Run 'flipbook info --help'".
    return "flipbook: " + message + "\nRun 'flipbook " + (command.empty() ? "" : command + " ") +
           "--help' for more information.\n";
}

// The word is taken as the message shows it, so a caller whose word holds control characters
// passes the escaped form. The way to the help is part of the one line, which is why this is not
// built from parse_error.
std::string unknown_command(const std::string& shown, const std::string& nearest) {
    return "flipbook: " + shown + ": no such command; did you mean '" + nearest +
           "'? Run 'flipbook --help' for the commands\n";
}

// One sentence answers every malformed range: no number, a reversed pair, an open end, trailing
// letters, a number too large for an int. The text quoted at its end is the option's whole value,
// so "0-2x" is shown as "0-2x" and not as the part that failed. Both export and play give it, each
// with its own help hint.
std::string bad_frames(const std::string& command, const std::string& text) {
    return parse_error(command,
                       "--frames: frames are A-B or A, frame numbers from 0 with A no greater than B, not " + text);
}

// Each row is one run that must end with status 2, an empty standard output, exactly the expected
// standard error and no output file. Rows with parse_error are refused on the arguments' form and
// carry the help hint. Rows with usage_error are refused on how options, names and the file go
// together, and have one line. The page file is real, so that a row fails for the reason it names
// and not for a missing file.
TEST_F(FlipbookCli, UsageErrorsExitTwo) {
    write_file(path("a.pag"), page_file(three_masks()));
    std::string pag = path("a.pag");
    // Three pages have frames 0 to 2, so 3 is the first number outside. The rows that share this
    // text reach it by --frame 3, --frames 3, 0-3 and 1-3, and must all name the same frame.
    const std::string no_frame_3 = usage_error(pag + ": there is no frame 3; the file has frames 0 to 2");
    // The error is the complete text of standard error, compared for equality: a changed word or a
    // second message fails the row.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Numbers stand just outside their limits: 0.09 and 50.01 around 0.1 to 50, 101 above 100
    // columns, 256 above the greatest grey level. Two rows differ by one and fail at different
    // stages: 0-2147483648 does not fit an int and is refused as a malformed range, while
    // 0-2147483647 is well formed and is refused once the file's frame count is known.
    const Case cases[] = {
        {{}, parse_error("", "A subcommand is required")},
        {{"frobnicate"}, unknown_command("frobnicate", "info")},
        {{"--frobnicate"}, parse_error("", "A subcommand is required")},
        {{"info"}, parse_error("info", "FILE is required")},
        {{"info", pag, "--frobnicate"}, parse_error("info", "The following argument was not expected: --frobnicate")},
        {{"export", pag}, parse_error("export", "OUT is required")},
        {{"export", pag, path("x.jpg")},
         usage_error(path("x.jpg") + ": unknown output type; name it .gif, .png, .pbm, .mp4, .webm, .pag, .apng or .webp")},
        {{"export", pag, path("x")},
         usage_error(path("x") + ": unknown output type; name it .gif, .png, .pbm, .mp4, .webm, .pag, .apng or .webp")},
        {{"export", pag, path("x.png"), "--fps", "10"},
         usage_error("--fps applies to animated output only: GIF, MP4, WebM, APNG or WebP")},
        {{"export", pag, path("x.gif"), "--fps", "0"},
         parse_error("export", "--fps: frames per second must be a number from 0.1 to 50, not 0")},
        {{"export", pag, path("x.gif"), "--fps", "0.09"},
         parse_error("export", "--fps: frames per second must be a number from 0.1 to 50, not 0.09")},
        {{"export", pag, path("x.gif"), "--fps", "51"},
         parse_error("export", "--fps: frames per second must be a number from 0.1 to 50, not 51")},
        {{"export", pag, path("x.gif"), "--fps", "50.01"},
         parse_error("export", "--fps: frames per second must be a number from 0.1 to 50, not 50.01")},
        {{"export", pag, path("x.gif"), "--fps", "fast"},
         parse_error("export", "--fps: frames per second must be a number from 0.1 to 50, not fast")},
        {{"export", pag, path("x.gif"), "--frame", "1"},
         usage_error("--frame applies to single-frame PNG output only")},
        {{"export", pag, path("x.png"), "--frame", "-1"},
         parse_error("export", "--frame: Value -1 not in range 0 to 2147483647")},
        {{"export", pag, path("x.png"), "--frame", "2147483648"},
         parse_error("export", "--frame: Value 2147483648 not in range 0 to 2147483647")},
        {{"export", pag, path("x.png"), "--frame", "3"}, no_frame_3},
        {{"export", pag, path("x.png"), "--sheet", "--frame", "1"},
         usage_error("--frame applies to single-frame PNG output only")},
        {{"export", pag, path("x.pbm"), "--sheet"}, usage_error("--sheet applies to PNG output only")},
        {{"export", pag, path("x.png"), "--columns", "2"}, usage_error("--columns applies to --sheet only")},
        {{"export", pag, path("x.png"), "--sheet", "--columns", "0"},
         parse_error("export", "--columns: Value 0 not in range 1 to 100")},
        {{"export", pag, path("x.png"), "--sheet", "--columns", "101"},
         parse_error("export", "--columns: Value 101 not in range 1 to 100")},
        {{"export", pag, path("x.gif"), "--frames", "x"}, bad_frames("export", "x")},
        {{"export", pag, path("x.gif"), "--frames", "-1"}, bad_frames("export", "-1")},
        {{"export", pag, path("x.gif"), "--frames", "2-1"}, bad_frames("export", "2-1")},
        {{"export", pag, path("x.gif"), "--frames", "1-"}, bad_frames("export", "1-")},
        {{"export", pag, path("x.gif"), "--frames", "0-2x"}, bad_frames("export", "0-2x")},
        {{"export", pag, path("x.gif"), "--frames", "0-99999999999"}, bad_frames("export", "0-99999999999")},
        {{"export", pag, path("x.gif"), "--frames", "0-2147483648"}, bad_frames("export", "0-2147483648")},
        {{"export", pag, path("x.gif"), "--frames", "0-3"}, no_frame_3},
        {{"export", pag, path("x.gif"), "--frames", "0-2147483647"},
         usage_error(pag + ": there is no frame 2147483647; the file has frames 0 to 2")},
        {{"export", pag, path("x.pbm"), "--frames", "3"}, no_frame_3},
        {{"export", pag, path("x.png"), "--sheet", "--frames", "1-3"}, no_frame_3},
        {{"export", pag, path("x.png"), "--frames", "0-1"},
         usage_error("a single-frame PNG shows one frame: give --frames N, or --sheet for a range")},
        {{"export", pag, path("x.png"), "--frames", "1", "--frame", "1"},
         usage_error("--frame and --frames exclude each other; give one of them")},
        {{"import", path("x.pag")}, parse_error("import", "SOURCE is required")},
        {{"import", path("x.pag"), pag, "--fit", "--fill"}, parse_error("import", "--fit excludes --fill")},
        {{"import", path("x.pag"), pag, "--fill", "--stretch"}, parse_error("import", "--fill excludes --stretch")},
        {{"import", path("x.pag"), pag, "--background", "grey"},
         parse_error("import", "--background: grey not in {black,white}")},
        {{"import", path("x.pag"), pag, "--dither", "random"},
         parse_error("import", "--dither: random not in {ordered,diffusion,none}")},
        {{"import", path("x.pag"), pag, "--dither", "none", "--threshold", "256"},
         parse_error("import", "--threshold: Value 256 not in range 0 to 255")},
        {{"import", path("x.pag"), pag, "--dither", "none", "--threshold", "-1"},
         parse_error("import", "--threshold: Value -1 not in range 0 to 255")},
        {{"import", path("x.pag"), pag, "--threshold", "100"},
         usage_error("--threshold applies to --dither none only")},
        {{"import", path("x.pag"), pag, "--dither", "diffusion", "--threshold", "100"},
         usage_error("--threshold applies to --dither none only")},
        {{"play", pag, "--fps", "120.5"},
         parse_error("play", "--fps: frames per second must be a number from 0.1 to 120, not 120.5")},
        {{"play", pag, "--print", "-1"}, parse_error("play", "--print: Value -1 not in range 0 to 2147483647")},
        {{"play", pag, "--frames", "3-1"}, bad_frames("play", "3-1")},
        {{"verify"}, parse_error("verify", "PAGEFILE is required")},
        {{"verify", pag, path("a.kdk"), path("b.kdk")},
         parse_error("verify", "The following argument was not expected: " + path("b.kdk"))},
        {{"help", "nope"}, unknown_command("nope", "info")},
        {{"help", "Export"}, unknown_command("Export", "export")},
        {{"help", "export", "import"}, parse_error("help", "The following argument was not expected: import")},
        // An unknown option is named with the command's nearest, at most two edits away.
        {{"import", path("x.pag"), pag, "--fp", "2"},
         parse_error("import", "The following argument was not expected: --fp; did you mean '--fps'?")},
        {{"import", path("x.pag"), pag, "--fp=2"},
         parse_error("import", "The following argument was not expected: --fp=2; did you mean '--fps'?")},
        {{"import", path("x.pag"), pag, "-fps", "2"},
         parse_error("import", "The following argument was not expected: -fps; did you mean '--fps'?")},
        {{"import", path("x.pag"), pag, "--thresho", "9"},
         parse_error("import", "The following argument was not expected: --thresho; did you mean '--threshold'?")},
        {{"import", path("x.pag"), pag, "--thresh", "9"},
         parse_error("import", "The following argument was not expected: --thresh")},
        {{"export", pag, path("x.png"), "--sheet", "--colums", "2"},
         parse_error("export", "The following arguments were not expected: 2 --colums; did you mean '--columns'?")},
        {{"play", pag, "--LOOP"}, parse_error("play", "The following argument was not expected: --LOOP; did you mean '--loop'?")},
    };
    for (const Case& c : cases) {
        // The rows share the same checks, so the joined arguments are what tells a reader of a
        // failure which row it was.
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult run = flipbook(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // A refusal must come before an output is made. Nothing else in this test creates these
        // names, so a file found here was left by a refused run; it stays on disk, so the rows
        // after it would fail as well.
        EXPECT_FALSE(file_exists(path("x.png")) || file_exists(path("x.gif")) || file_exists(path("x.pbm")) ||
                     file_exists(path("x.pag")));
    }
}

// Arguments a shell glob or a careless script hands over, full of terminal
// controls: whatever message quotes them, on either stream, shows them
// escaped, one message a line.
TEST_F(FlipbookCli, HostileArgumentsReachTheTerminalEscaped) {
    write_file(path("a.pag"), page_file(three_masks()));
    std::string pag = path("a.pag");
    // The text mixes plain characters with ESC, BEL, DEL, carriage return and newline. The newline
    // matters as much as the others: printed raw, it would split one message into two lines, and
    // the line check in the loop would meet a line without the program's name.
    const std::string hostile = "\x1b]2;PWNED\x07\x1b[2J\x7f\r\nx";
    // The same bytes as the messages must show them: ESC as \e, BEL as \a, DEL as \x7f, and the
    // line ends as \r and \n, each spelt with a visible backslash.
    const std::string shown = "\\e]2;PWNED\\a\\e[2J\\x7f\\r\\nx";
    // The rows hold a status and no text, since the loop checks a property of whatever was
    // written: no raw control byte, and each line a message. A few exact texts follow after the
    // loop.
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Each row carries the hostile text into a message by another road: an unexpected argument, an
    // unknown command, a file name, a value of each kind of option. The missing file alone has
    // status 1, because its command line is well formed and the failure comes from opening the
    // file.
    const Case cases[] = {
        {{"info", pag, "-" + hostile + ".pag"}, 2},  // flipbook info a.pag -*
        {{"info", "--" + hostile, pag}, 2},
        {{hostile}, 2},
        {{"-" + hostile}, 2},
        {{"help", hostile}, 2},
        {{"help", "info", hostile}, 2},
        {{"info", path(hostile + ".pag")}, 1},
        {{"export", pag, path(hostile + ".jpg")}, 2},
        {{"export", pag, path("x.gif"), "--frames", hostile}, 2},
        {{"export", pag, path("x.gif"), "--frames", "1-" + hostile}, 2},
        {{"export", pag, path("x.gif"), "--fps", hostile}, 2},
        {{"export", pag, path("x.png"), "--frame", hostile}, 2},
        {{"export", pag, path("x.png"), "--sheet", "--columns", hostile}, 2},
        {{"import", path("x.pag"), pag, "--dither", hostile}, 2},
        {{"import", path("x.pag"), pag, "--background", hostile}, 2},
        {{"import", path("x.pag"), pag, "--dither", "none", "--threshold", hostile}, 2},
        {{"play", "--print", hostile, pag}, 2},
        {{"verify", pag, path("a.kdk"), hostile}, 2},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult run = flipbook(c.args);
        EXPECT_EQ(run.status, c.status);
        // This ends the test when there is no message, because the loops below would find nothing
        // to object to in an empty text and pass.
        ASSERT_FALSE(run.err.empty());
        for (const std::string* stream : {&run.out, &run.err})
            for (char byte : *stream) {
                // Where char is signed, a byte of 0x80 or more is negative and would count as
                // below 0x20. Read as unsigned, such bytes of UTF-8 text pass, and the control
                // characters below 0x20 and 0x7f do not.
                auto value = static_cast<unsigned char>(byte);
                EXPECT_TRUE((value >= 0x20 && value != 0x7f) || value == '\n') << "raw byte " << int(value);
            }
        // Every line is a message of its own or the hint after one.
        size_t start = 0;
        // The loop cuts the text at each newline and leaves start just behind the last one. That
        // is the text's size exactly when the text ends in a newline: "ab\n" leaves 3 of 3, while
        // "ab\ncd" leaves 3 of 5 and fails the check after the loop.
        for (size_t end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = run.err.substr(start, end - start);
            // A line must be a message or one of the two forms of help hint, the general one or
            // the one for the command given first. A newline of the hostile text that got through
            // would start a line that is none of these.
            EXPECT_TRUE(line.rfind("flipbook: ", 0) == 0 || line == "Run 'flipbook --help' for more information." ||
                        line == "Run 'flipbook " + c.args[0] + " --help' for more information.")
                << line;
        }
        EXPECT_EQ(start, run.err.size()) << "the last message ends its line";
    }
    // The loop would also accept a message that dropped the hostile text altogether. These four
    // compare the whole text, so the argument must be there in its escaped form: as an unexpected
    // argument, as a value outside a set, as a malformed range and as an unknown command.
    EXPECT_EQ(flipbook({"info", pag, "-" + hostile + ".pag"}).err,
              parse_error("info", "The following argument was not expected: -" + shown + ".pag"));
    EXPECT_EQ(flipbook({"import", path("x.pag"), pag, "--dither", hostile}).err,
              parse_error("import", "--dither: " + shown + " not in {ordered,diffusion,none}"));
    EXPECT_EQ(flipbook({"export", pag, path("x.gif"), "--frames", hostile}).err, bad_frames("export", shown));
    EXPECT_EQ(flipbook({"help", hostile}).err, unknown_command(shown, "info"));
}

// Help and version are results that the user asked for, so they have status 0, go to standard
// output and leave standard error empty. A missing command, by contrast, is a usage error with
// status 2.
TEST_F(FlipbookCli, HelpAndVersionGoToStandardOutput) {
    RunResult version = flipbook({"--version"});
    EXPECT_EQ(version.status, 0);
    // FLIPBOOK_VERSION is a string literal set at build time and is joined to its neighbours by
    // the compiler, so the expected text follows the version being built.
    EXPECT_EQ(version.out, "flipbook " FLIPBOOK_VERSION "\n");
    EXPECT_EQ(version.err, "");

    struct Case {
        std::vector<std::string> args;
        // Pieces of the help, not the whole, so that its layout can change. The blanks and
        // newlines at the end of some pieces are part of the check: "--fps FPS:0.1..50 " would not
        // match a limit of 500, and a default followed by a newline must be the last thing on its
        // line.
        std::vector<std::string> mentions;
    };
    // The limits and defaults as the commands apply them.
    const Case cases[] = {
        {{"--help"},
         {"Usage: flipbook", "info", "export", "import", "verify", "help", "--version",
          "Exit status: 0 success, 1 a file failed, 2 a usage error."}},
        {{"-h"}, {"Usage: flipbook"}},
        {{"export", "--help"},
         {"flipbook export", "--fps FPS:0.1..50 ", "GIF, APNG, WebP and video: frames per second, default 30\n", "--frames",
          "--frame N:>= 0 ", "--sheet", "--columns N:1..100 ", "frames per row, default 10\n"}},
        {{"play", "--help"}, {"--fps FPS:0.1..120 ", "--print N:>= 0 ", "2 x 4 dots", "80 x 30 characters"}},
        {{"verify", "--help"}, {"PAGEFILE", "FRAMEFILE"}},
        {{"import", "--help"},
         {"SOURCE", "at most 33554432 pixels", "--fit Excludes: --fill --stretch\n", "around it (default)\n",
          "crop the overflow equally\n", "--stretch", "the bars and what shows through transparency, default black\n",
          "--background TEXT:{black,white}", "--dither TEXT:{ordered,diffusion,none}",
          "grey to one bit: ordered (8 x 8 Bayer, steady from frame to frame; default), diffusion "
          "(Floyd-Steinberg, serpentine) or none (--threshold)\n",
          "--threshold N:INT in [0 - 255]", "a grey level (0-255) at or above it sets the bit, default 128\n",
          "--invert", "scaled to 160 x 120", "0.2126 R + 0.7152 G + 0.0722 B"}},
        {{"help", "--help"}, {"Usage: flipbook help [OPTIONS] [COMMAND]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunResult help = flipbook(c.args);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        for (const std::string& word : c.mentions) EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

// flipbook help is flipbook --help; flipbook help COMMAND is flipbook
// COMMAND --help.
TEST_F(FlipbookCli, HelpCommandGivesTheHelpOfWhatItNames) {
    // In each pair the first command line goes through the help command and the second through the
    // --help option. The loop holds the two outputs against each other, so no help text has to be
    // repeated here.
    const std::vector<std::vector<std::string>> pairs[] = {
        {{"help"}, {"--help"}},
        {{"help", "info"}, {"info", "--help"}},
        {{"help", "export"}, {"export", "--help"}},
        {{"help", "import"}, {"import", "--help"}},
        {{"help", "play"}, {"play", "--help"}},
        {{"help", "verify"}, {"verify", "--help"}},
        {{"help", "help"}, {"help", "--help"}},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0].back());
        RunResult asked = flipbook(pair[0]);
        RunResult option = flipbook(pair[1]);
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.err, "");
        EXPECT_EQ(option.status, 0);
        // Two empty outputs would be equal as well, so the text is first shown to be a help at
        // all.
        EXPECT_NE(asked.out.find("Usage: flipbook"), std::string::npos) << asked.out;
        EXPECT_EQ(asked.out, option.out);
    }
    // The general help and a command's help must differ; otherwise a help command that printed one
    // text for whatever it was asked could still agree with an option that did the same.
    EXPECT_NE(flipbook({"help"}).out, flipbook({"help", "info"}).out);
}

// These command lines are well formed and fail on a file, so the status is 1 and there is no help
// hint. Each message names the file that failed, which need not be one the user typed: verify of
// a.pag alone reports a.kdk, the frame file's name it derived.
TEST_F(FlipbookCli, FileErrorsNameTheFile) {
    std::string missing = path("missing.pag");
    write_file(path("a.pag"), page_file(three_masks()));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"info", missing}, "flipbook: " + missing + ": No such file or directory\n"},
        {{"info", dir}, "flipbook: " + dir + ": Is a directory\n"},
        {{"export", missing, path("x.png")}, "flipbook: " + missing + ": No such file or directory\n"},
        {{"verify", missing}, "flipbook: " + missing + ": No such file or directory\n"},
        {{"verify", path("a.pag")}, "flipbook: " + path("a.kdk") + ": No such file or directory\n"},
        {{"export", path("a.pag"), path("no/x.png")},
         "flipbook: " + path("no/x.png") + ": cannot write: No such file or directory\n"},
        {{"import", path("x.pag"), missing}, "flipbook: " + missing + ": No such file or directory\n"},
        // An empty name names no file, not the current directory.
        {{"import", "", path("b.png")}, "flipbook: : cannot write: No such file or directory\n"},
    };
    // The picture must exist for the row with an empty output name: with a readable source, the
    // output is the one thing left that can fail. The table holds only its path, so writing the
    // file here, before the loop, is early enough.
    write_grey_png(path("b.png"), Grey(19200, 0), 160, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        RunResult run = flipbook(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
}

// ---------------------------------------------------------------- round trip

TEST_F(FlipbookCli, ImportConvertExportGivesTheImagesEnlarged) {
    // The set pixel has index 119 × 160 + 159 = 19199, the last of the page. A lost last bit, byte
    // or row would turn this page blank.
    Mask single = blank_mask();
    single[119 * 160 + 159] = 1;
    const std::vector<Mask> masks = {random_mask(11, 45), checker_mask(5), random_mask(12, 10), full_mask(), single};

    // Grey and colour PNGs whose set pixels are brighter than half, and the
    // two PBM forms, whose black is a clear page bit.
    Grey grey(19200);
    // The levels lie one on each side of the default threshold of 128: 129 sets a bit and 127 does
    // not. A threshold moved by two, or a grey level disturbed on the way, shows at once.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = masks[0][i] ? 129 : 127;
    write_grey_png(path("0.png"), grey, 160, 120);
    std::vector<uint8_t> rgb(19200 * 3, 0);
    // With the weights that the help prints, full green has a grey level of about 0.7152 × 255 =
    // 182 and full blue about 0.0722 × 255 = 18, on either side of 128. A plain mean of the three
    // channels would give 85 for both and lose the picture.
    for (size_t i = 0; i < 19200; ++i) rgb[i * 3 + (masks[1][i] ? 1 : 2)] = 255;  // green set, blue clear
    write_rgb_png(path("1.png"), rgb, 160, 120);
    // The two PBM forms stand next to each other in the source list, raw and then plain, so both
    // readers take part in one import.
    write_file(path("2.pbm"), raw_pbm(masks[2]));
    write_file(path("3.pbm"), plain_pbm(masks[3]));
    write_grey_png(path("4.png"), halve_to_grey(masks[4]), 160, 120);

    // Grey levels either side of half, thresholded there.
    RunResult import = flipbook({"import", path("out.pag"), path("0.png"), path("1.png"), path("2.pbm"), path("3.pbm"),
                                 path("4.png"), "--dither", "none"});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(import.out, path("out.pag") + ": 5 pages\n");
    EXPECT_EQ(import.err, "");
    // Header words 0, 0, 5 and the XOR chain.
    EXPECT_EQ(read_file(path("out.pag")), page_file(masks));

    // The frame file that pageconv writes here is needed twice below: as the second source of the
    // exports, and as the file verify looks for when it is given the page file alone.
    RunResult converted = pageconv(path("out.pag"));
    ASSERT_EQ(converted.status, 0) << converted.err;

    // An export must not depend on which of the two kinds it reads. The sources go through the
    // same checks, against images computed from the masks and not against each other, so an error
    // that both shared would still be seen.
    for (const std::string& source : {path("out.kdk"), path("out.pag")}) {
        SCOPED_TRACE(source);
        for (size_t i = 0; i < masks.size(); ++i) {
            SCOPED_TRACE(i);
            std::string png = path("frame.png");
            // The picture has one name throughout and is written again for each frame. The
            // comparison with frame i therefore also shows that an export replaces an existing
            // output.
            RunResult exported = flipbook({"export", source, png, "--frame", std::to_string(i)});
            ASSERT_EQ(exported.status, 0) << exported.err;
            Grey shown;
            int width = 0;
            int height = 0;
            ASSERT_TRUE(read_png_as_grey(read_file(png), &shown, &width, &height));
            EXPECT_EQ(width, 320);
            EXPECT_EQ(height, 240);
            EXPECT_EQ(shown, enlarge(masks[i]));
        }
        // Without --frame or --frames, a .pbm output holds the images of all frames one after the
        // other in a single file, which read_pbm_stream takes apart again.
        RunResult exported = flipbook({"export", source, path("all.pbm")});
        ASSERT_EQ(exported.status, 0) << exported.err;
        std::vector<Grey> images;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_pbm_stream(read_file(path("all.pbm")), &images, &width, &height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        // The count has to be right before the loop indexes images by the masks' numbers; with
        // fewer images it would read behind the vector's end.
        ASSERT_EQ(images.size(), masks.size());
        for (size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(images[i], enlarge(masks[i])) << "image " << i;
    }

    RunResult verified = flipbook({"verify", path("out.pag")});
    EXPECT_EQ(verified.status, 0) << verified.err;
    // No frame file was named, so the report must show the name that verify derived from out.pag.
    EXPECT_EQ(verified.out, path("out.kdk") + ": all 5 frames match " + path("out.pag") + "\n");
}

// Of the five sources two cannot be read, and they are not neighbours, so the test sees both that
// import goes on after the first fault and that it reports the faults in the order of the command
// line. One fault spoils the whole import: the good sources are not written on their own.
TEST_F(FlipbookCli, ImportRefusesSourcesItCannotRead) {
    // Every bad source is named, the ones after the first too; good ones of
    // any size are not.
    write_grey_png(path("good.png"), Grey(19200, 255), 160, 120);
    write_grey_png(path("wide.png"), Grey(161 * 120, 255), 161, 120);
    write_file(path("small.pbm"), "P1\n2 2\n0 1\n1 0\n");
    write_file(path("text.png"), "hello");
    // A row of 160 pixels takes 20 bytes at one bit each, so the raster should have 20 × 120 =
    // 2400 bytes. The 100 given here are the two numbers in the expected message.
    write_file(path("cut.pbm"), "P4\n160 120\n" + std::string(100, '\0'));
    // The target is a valid page file, which import may replace without --force. That it is
    // unchanged afterwards therefore comes from the failed sources and not from a refusal to
    // overwrite.
    std::string kept = page_file({full_mask()});
    write_file(path("out.pag"), kept);
    RunResult run = flipbook({"import", path("out.pag"), path("good.png"), path("text.png"), path("wide.png"),
                              path("small.pbm"), path("cut.pbm")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "flipbook: " + path("text.png") +
                           ": not a picture or video flipbook reads: PNG, GIF, PBM, PGM, PPM, BMP, JPEG, TIFF, WebP or "
                           "a video file that "
                           "libavformat reads\n" +
                           "flipbook: " + path("cut.pbm") + ": image 0: PBM raster ends after 100 of 2400 bytes\n");
    EXPECT_EQ(read_file(path("out.pag")), kept);
    // Five sources and the old page file make six names. A seventh would be something that the
    // failed import left behind.
    EXPECT_EQ(list_directory(dir).size(), 6u) << "no temporary file is left";
}

// ---------------------------------------------------------------- import of real sources


Mask inverted(Mask mask) {
    // A mask's pixels are 0 or 1, so 1 - pixel exchanges them. The mask came in by value, and the
    // caller's stays as it was.
    for (uint8_t& pixel : mask) pixel = uint8_t(1 - pixel);
    return mask;
}

// flipbook with standard input from a file, through the shell.
RunResult flipbook_with_input(const std::string& input, const std::vector<std::string>& args) {
    // The words are laid out as in flipbook_from_pipe, but here standard input is the opened file
    // itself. With a regular file it can therefore seek, which a pipe cannot; some tests use both
    // helpers to cover the two cases. The exec makes the shell's process become flipbook.
    std::vector<std::string> shell = {"-c", "input=$1; shift; exec \"$0\" \"$@\" < \"$input\"", FLIPBOOK_PATH, input};
    shell.insert(shell.end(), args.begin(), args.end());
    return run_program("/bin/sh", shell);
}


TEST_F(FlipbookCli, ImportsAColourVideoPipedFromFfmpeg) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    const int frames = 45;
    // ffmpeg writes a row of PPM images into the pipe, 320 × 240 in colour, so import has to find
    // where each image ends, reduce it to grey and halve it. The target's path goes in as $1, not
    // as part of the script, and needs no quoting of its own.
    std::string command = "ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v " +
                          std::to_string(frames) + " -f image2pipe -c:v ppm - | \"$0\" import \"$1\" -";
    RunResult import = run_program("/bin/sh", {"-c", command, FLIPBOOK_PATH, path("clip.pag")});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(import.out, path("clip.pag") + ": 45 pages\n");
    // The status is that of flipbook, the last in the pipeline, and says nothing about ffmpeg. A
    // stream that ended early would show in this count, which is taken from the file and not from
    // import's report.
    EXPECT_EQ(read_pages(read_file(path("clip.pag"))).size(), size_t(frames));
    RunResult converted = pageconv(path("clip.pag"));
    ASSERT_EQ(converted.status, 0) << converted.err;
    RunResult verified = flipbook({"verify", path("clip.pag")});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, path("clip.kdk") + ": all 45 frames match " + path("clip.pag") + "\n");
}

TEST_F(FlipbookCli, SampleComesBackUnchangedThroughEveryDither) {
    // Exported as 320 × 240 frames, each page pixel a 2 × 2 block: shrunk
    // back, every block is pure black or white again.
    RunResult exported = flipbook({"export", SAMPLE_PAGE_FILE, path("life.pbm")});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::string sample = read_file(SAMPLE_PAGE_FILE);
    // A picture of pure black and white leaves a dither nothing to do: no grey has to be
    // approximated and no error is passed on. The three methods must therefore give the same bits,
    // and the page file must equal the sample byte for byte, header included.
    for (const char* method : {"ordered", "diffusion", "none"}) {
        SCOPED_TRACE(method);
        RunResult import = flipbook({"import", path("life.pag"), path("life.pbm"), "--dither", method});
        ASSERT_EQ(import.status, 0) << import.err;
        // The contents are compared inside EXPECT_TRUE, so a failure says that they differ without
        // printing two binary files.
        EXPECT_TRUE(read_file(path("life.pag")) == sample);
    }
}

TEST_F(FlipbookCli, GreyRampKeepsItsToneInEveryBand) {
    // Grey rises from 0 at the left edge to 255 at the right and is the same in each row. Adding
    // 319, half of 639, before the division rounds to the nearest level: x = 0 gives 0 and x = 639
    // gives 163264 / 639 = 255.
    Grey ramp(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ramp[size_t(y * 640 + x)] = uint8_t((x * 255 + 319) / 639);
    write_grey_png(path("ramp.png"), ramp, 640, 480);
    for (const char* method : {"ordered", "diffusion"}) {
        SCOPED_TRACE(method);
        RunResult import = flipbook({"import", path("ramp.pag"), path("ramp.png"), "--dither", method});
        ASSERT_EQ(import.status, 0) << import.err;
        std::vector<Mask> pages = read_pages(read_file(path("ramp.pag")));
        ASSERT_EQ(pages.size(), 1u);
        // The picture is four times as wide as a page, so a band of 80 picture columns lands on 20
        // page columns. In each band the mean grey, as a share of white, is held against the share
        // of set pixels; that is the tone an eye sees from a distance, whatever pattern the dither
        // makes of it.
        for (int band = 0; band < 8; ++band) {
            double grey = 0;
            // The rows are alike, so the first one gives the band's mean.
            for (int x = band * 80; x < (band + 1) * 80; ++x) grey += ramp[size_t(x)];
            grey /= 80 * 255;
            double set = 0;
            for (int y = 0; y < 120; ++y)
                for (int x = band * 20; x < (band + 1) * 20; ++x) set += pages[0][size_t(y * 160 + x)];
            // A band has 20 × 120 = 2400 page pixels, so the tolerance of 0.05 below allows 120 of
            // them too many or too few.
            set /= 20 * 120;
            EXPECT_NEAR(set, grey, 0.05) << "band " << band;
        }
    }
}

TEST_F(FlipbookCli, FitFillAndStretchPlaceThePicture) {
    // 320 × 120, white in its left 120 columns. Fit halves it into rows 30 to
    // 89, white in columns 0 to 59, bars of the background above and below;
    // fill crops 80 columns from each side, leaving 40 white; stretch halves
    // the width only, leaving 60 white.
    Grey picture(320 * 120, 0);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) picture[size_t(y * 320 + x)] = 255;
    write_grey_png(path("wide.png"), picture, 320, 120);
    // The rows from first_row to last_row, both included, hold the picture, white in its first
    // white_columns columns. The rows outside them hold the value of bars, 0 or 1.
    struct Case {
        std::vector<std::string> options;
        int white_columns;
        int first_row;
        int last_row;
        uint8_t bars;
    };
    // The first two rows expect the same page, which pins --fit as the default. For --stretch the
    // picture covers rows 0 to 119, so bars is not used to build the expected page; with a white
    // background, a bar that appeared by mistake would show over the black part.
    const Case cases[] = {
        {{}, 60, 30, 89, 0},
        {{"--fit"}, 60, 30, 89, 0},
        {{"--fit", "--background", "white"}, 60, 30, 89, 1},
        {{"--fill"}, 40, 0, 119, 0},
        {{"--stretch", "--background", "white"}, 60, 0, 119, 1},
    };
    for (const Case& c : cases) {
        // The options go behind the source, so the first of them, where there is one, is args[3];
        // the trace line relies on that place.
        std::vector<std::string> args = {"import", path("out.pag"), path("wide.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.size() > 3 ? args[3] : "default");
        RunResult import = flipbook(args);
        ASSERT_EQ(import.status, 0) << import.err;
        Mask expected = blank_mask();
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                expected[size_t(y * 160 + x)] =
                    y < c.first_row || y > c.last_row ? c.bars : uint8_t(x < c.white_columns);
        EXPECT_EQ(read_pages(read_file(path("out.pag"))), std::vector<Mask>{expected});
    }
}

TEST_F(FlipbookCli, InvertAndThreshold) {
    Grey levels(19200);
    // The levels run through 0 to 255 again and again, 75 times over the 19200 pixels, so each
    // threshold is tested with every level, including the one just at it and the one just below.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i % 256);
    write_grey_png(path("levels.png"), levels, 160, 120);
    Mask at_least_100 = blank_mask();
    for (size_t i = 0; i < levels.size(); ++i) at_least_100[i] = levels[i] >= 100;
    Mask at_least_128 = blank_mask();
    for (size_t i = 0; i < levels.size(); ++i) at_least_128[i] = levels[i] >= 128;
    Mask mask = random_mask(8, 40);
    write_grey_png(path("mask.png"), halve_to_grey(mask), 160, 120);
    struct Case {
        std::vector<std::string> args;
        Mask expected;
    };
    // Inverting happens to the bits, after the threshold. Level 100 at threshold 100 sets its bit,
    // and --invert clears it. Were the grey inverted first, level 100 would become 155, pass the
    // threshold and set the bit, which the second row's expected page does not allow.
    const Case cases[] = {
        {{path("levels.png"), "--dither", "none", "--threshold", "100"}, at_least_100},
        {{path("levels.png"), "--dither", "none", "--threshold", "100", "--invert"}, inverted(at_least_100)},
        {{path("levels.png"), "--dither", "none"}, at_least_128},
        {{path("mask.png"), "--invert"}, inverted(mask)},
        {{path("mask.png"), "--invert", "--dither", "diffusion"}, inverted(mask)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"import", path("out.pag")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        RunResult import = flipbook(args);
        ASSERT_EQ(import.status, 0) << import.err;
        EXPECT_EQ(read_pages(read_file(path("out.pag"))), std::vector<Mask>{c.expected});
    }
}

std::string plain_ppm(const Mask& mask) {
    // The plain form writes the samples as decimal text, three to a pixel. Set pixels are white
    // here, unlike in PBM, where a 1 stands for black.
    std::string ppm = "P3\n160 120\n255\n";
    for (uint8_t pixel : mask) ppm += pixel ? "255 255 255\n" : "0 0 0\n";
    return ppm;
}

// The six masks differ, and the sources are of different formats and lengths: one page from the
// PNG, two from the GIF, one from standard input and two from the PBM file. The result must hold
// them in the order of the command line, with "-" keeping its place among the names.
TEST_F(FlipbookCli, MixedSourcesAreTakenInOrder) {
    const std::vector<Mask> masks = {random_mask(31, 50), checker_mask(4), random_mask(32, 20),
                                     checker_mask(7), random_mask(33, 70), top_left_mask()};
    write_grey_png(path("a.png"), halve_to_grey(masks[0]), 160, 120);
    std::vector<GifFrame> frames;
    for (size_t i : {size_t(1), size_t(2)})
        frames.push_back(GifFrame{0, 0, 160, 120, DISPOSE_DO_NOT, -1, false, masks[i]});
    write_gif(path("b.gif"), 160, 120, {{0, 0, 0}, {255, 255, 255}}, frames);
    write_file(path("c.ppm"), plain_ppm(masks[3]));
    // One file holds a raw image and then a plain one. The reader has to judge the form anew for
    // each image and to find the second exactly where the first one's raster ends.
    write_file(path("d.pbm"), raw_pbm(masks[4]) + plain_pbm(masks[5]));
    RunResult run =
        flipbook_with_input(path("c.ppm"), {"import", path("out.pag"), path("a.png"), path("b.gif"), "-", path("d.pbm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, path("out.pag") + ": 6 pages\n");
    EXPECT_EQ(read_pages(read_file(path("out.pag"))), masks);
}

std::string raw_ppm(const Mask& mask) {
    // The header has 3 + 8 + 4 = 15 bytes and the raster three bytes for each of the 19200 pixels,
    // 57600 in all. The damaged stream test cuts by these numbers.
    std::string ppm = "P6\n160 120\n255\n";
    for (uint8_t pixel : mask) ppm += std::string(3, pixel ? '\xff' : '\0');
    return ppm;
}

TEST_F(FlipbookCli, DamagedStreamNamesItsImageAndWritesNothing) {
    // Three whole images come first, so the fault is met after pages have been made. Import may
    // not have put them into the target by then.
    std::string stream = raw_ppm(checker_mask(2)) + raw_ppm(full_mask()) + raw_ppm(blank_mask());
    // The fourth image, number 3 counted from 0, keeps its 15-byte header and 100 bytes of its
    // raster, which are the numbers the message must give.
    write_file(path("cut.ppm"), stream + raw_ppm(checker_mask(3)).substr(0, 15 + 100));
    std::string kept = page_file({full_mask()});
    write_file(path("out.pag"), kept);
    RunResult run = flipbook_with_input(path("cut.ppm"), {"import", path("out.pag"), "-"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "flipbook: -: image 3: PPM raster ends after 100 of 57600 bytes\n");
    EXPECT_EQ(read_file(path("out.pag")), kept);

    // The same failure with a target that does not exist yet: the first run showed that an old
    // page file survives, and this one that no new name appears.
    RunResult fresh = flipbook_with_input(path("cut.ppm"), {"import", path("new.pag"), "-"});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"cut.ppm", "out.pag"})) << "no target, no temporary";
}

// Two ways to have no picture end in different messages. A GIF without frames is readable and
// simply adds no page, so the complaint is about the page file that would be empty. Standard input
// without a byte is no picture format at all, so the complaint names the source.
TEST_F(FlipbookCli, SourcesWithoutPicturesAreAnError) {
    write_gif(path("empty.gif"), 8, 8, {{0, 0, 0}, {255, 255, 255}}, {});
    RunResult run = flipbook({"import", path("out.pag"), path("empty.gif")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "flipbook: " + path("out.pag") + ": the sources hold no picture, and a page file needs at least one page\n");
    EXPECT_FALSE(file_exists(path("out.pag")));
    // /dev/null gives the end of the input at the first read.
    RunResult nothing = flipbook_with_input("/dev/null", {"import", path("out.pag"), "-"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "flipbook: -: empty: no picture in it\n");
    EXPECT_FALSE(file_exists(path("out.pag")));
}

// ---------------------------------------------------------------- GIF and sheet

TEST_F(FlipbookCli, GifDecodesToTheFrames) {
    // The same three frames are exported from the page file and from its frame file at four
    // speeds. Decoding the GIF and comparing whole frames leaves the encoder free in how it stores
    // them.
    const std::vector<Mask> masks = {random_mask(21, 30), checker_mask(8), top_left_mask()};
    make_pair(masks, "anim");
    struct Case {
        std::vector<std::string> fps;
        std::vector<int> delays;
    };
    // GIF delays count hundredths of a second, and 30 frames per second need 3.33 of them. Each
    // frame's end is rounded, not each delay: 3.33, 6.67 and 10 become 3, 7 and 10, so the delays
    // are 3, 4 and 3 and the clip does not drift. The other speeds divide evenly: 100 / 20 = 5,
    // 100 / 50 = 2 and 100 / 0.5 = 200.
    const Case cases[] = {
        {{}, {3, 4, 3}},
        {{"--fps", "20"}, {5, 5, 5}},
        {{"--fps", "50"}, {2, 2, 2}},
        {{"--fps", "0.5"}, {200, 200, 200}},
    };
    for (const std::string& source : {path("anim.pag"), path("anim.kdk")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(source + (c.fps.empty() ? " default" : " " + c.fps[1]));
            std::vector<std::string> args = {"export", source, path("anim.gif")};
            args.insert(args.end(), c.fps.begin(), c.fps.end());
            RunResult run = flipbook(args);
            ASSERT_EQ(run.status, 0) << run.err;
            DecodedGif gif = decode_gif(path("anim.gif"));
            ASSERT_TRUE(gif.ok);
            EXPECT_EQ(gif.width, 320);
            EXPECT_EQ(gif.height, 240);
            // A loop count of 0 is the GIF convention for repeating without end.
            EXPECT_EQ(gif.loop_count, 0);
            EXPECT_EQ(gif.delays, c.delays);
            // The frames are indexed by the masks' numbers in the next step, so a wrong count has
            // to stop the test first.
            ASSERT_EQ(gif.frames.size(), masks.size());
            for (size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(gif.frames[i], enlarge(masks[i])) << "frame " << i;
        }
    }
}

// The contact sheet of the masks in rows of columns, as a viewer shows it:
// the mid-grey ground with each page at full size in its cell.
Grey contact_sheet(const std::vector<Mask>& masks, int columns, int width, int height) {
    // The sheet starts out entirely grey, so the gaps, the border and any cell left over in the
    // last row need no drawing of their own.
    Grey sheet(size_t(width) * size_t(height), 128);
    for (size_t i = 0; i < masks.size(); ++i) {
        // A cell is the page and a gap of 4: 164 wide and 124 high, behind a border of 4. The
        // remainder is taken before the multiplication, so with two columns image 3 is in column 1
        // and row 1, at left 168 and top 128.
        int left = 4 + int(i) % columns * 164;
        int top = 4 + int(i) / columns * 124;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                sheet[size_t(top + y) * size_t(width) + size_t(left + x)] = masks[i][y * 160 + x] ? 255 : 0;
    }
    return sheet;
}

TEST_F(FlipbookCli, ContactSheetShowsEveryFrameInAGrid) {
    const std::vector<Mask> masks = {random_mask(31, 50), full_mask(), blank_mask()};
    make_pair(masks, "anim");
    struct Case {
        std::vector<std::string> extra;
        int columns;
    };
    // The first row gives no --columns and expects 3, although the help's default is 10: a sheet
    // is not made wider than its frames need. With two columns the last cell stays empty, and one
    // column gives the tallest sheet.
    const Case cases[] = {{{}, 3}, {{"--columns", "2"}, 2}, {{"--columns", "1"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        std::vector<std::string> args = {"export", path("anim.kdk"), path("sheet.png"), "--sheet"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult run = flipbook(args);
        ASSERT_EQ(run.status, 0) << run.err;
        Grey sheet;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_png_as_grey(read_file(path("sheet.png")), &sheet, &width, &height));
        // The division rounds up, so that a row begun counts as a row: 3 frames in 2 columns give
        // (3 + 1) / 2 = 2 rows. The size checks that follow also guard the comparison, which
        // builds a sheet of the same size.
        int rows = (3 + c.columns - 1) / c.columns;
        ASSERT_EQ(width, c.columns * 164 + 4);
        ASSERT_EQ(height, rows * 124 + 4);
        EXPECT_EQ(sheet, contact_sheet(masks, c.columns, width, height));
    }
}

// The range has to mean the same to each output: A-B includes both ends, a single number is a
// range of one, and frames keep their numbers from the source file. Five different masks make a
// range shifted by one visible.
TEST_F(FlipbookCli, FramesPicksARangeForEveryOutput) {
    const std::vector<Mask> masks = {random_mask(41, 30), checker_mask(6), full_mask(), top_left_mask(),
                                     random_mask(42, 60)};
    make_pair(masks, "anim");
    for (const std::string& source : {path("anim.pag"), path("anim.kdk")}) {
        SCOPED_TRACE(source);
        RunResult gif_run = flipbook({"export", source, path("part.gif"), "--frames", "1-3"});
        ASSERT_EQ(gif_run.status, 0) << gif_run.err;
        EXPECT_EQ(gif_run.out, path("part.gif") + ": 3 frames of " + source + "\n");
        DecodedGif gif = decode_gif(path("part.gif"));
        ASSERT_TRUE(gif.ok);
        // Timed from the range's first frame: 30 fps gives 3, 4, 3.
        EXPECT_EQ(gif.delays, (std::vector<int>{3, 4, 3}));
        ASSERT_EQ(gif.frames.size(), 3u);
        // Image i of the GIF is frame 1 + i of the source, as the range begins at 1.
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(gif.frames[i], enlarge(masks[1 + i])) << "GIF frame " << i;

        // A range of one frame at the very end of the file: 4 is the last of five, the highest
        // number that is still accepted. The report uses the singular.
        RunResult pbm_run = flipbook({"export", source, path("last.pbm"), "--frames", "4"});
        ASSERT_EQ(pbm_run.status, 0) << pbm_run.err;
        EXPECT_EQ(pbm_run.out, path("last.pbm") + ": 1 frame of " + source + "\n");
        std::vector<Grey> images;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_pbm_stream(read_file(path("last.pbm")), &images, &width, &height));
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0], enlarge(masks[4]));

        RunResult sheet_run =
            flipbook({"export", source, path("sheet.png"), "--sheet", "--columns", "2", "--frames", "2-4"});
        ASSERT_EQ(sheet_run.status, 0) << sheet_run.err;
        EXPECT_EQ(sheet_run.out, path("sheet.png") + ": 3 frames of " + source + "\n");
        Grey sheet;
        ASSERT_TRUE(read_png_as_grey(read_file(path("sheet.png")), &sheet, &width, &height));
        ASSERT_EQ(width, 2 * 164 + 4);
        ASSERT_EQ(height, 2 * 124 + 4);
        // Three frames in two columns leave the fourth cell grey, and frame 2, the first of the
        // range, must be in the first cell.
        EXPECT_EQ(sheet, contact_sheet({masks[2], masks[3], masks[4]}, 2, width, height));

        // One PNG: --frames N draws frame N, as --frame N does.
        for (const char* option : {"--frames", "--frame"}) {
            RunResult png_run = flipbook({"export", source, path("one.png"), option, "3"});
            ASSERT_EQ(png_run.status, 0) << png_run.err;
            Grey shown;
            ASSERT_TRUE(read_png_as_grey(read_file(path("one.png")), &shown, &width, &height));
            EXPECT_EQ(shown, enlarge(masks[3])) << option;
        }
    }
}

// The message gives the last frame asked for, not the first one missing: 7-9 of a file of three
// names frame 9. It also says which frames there are, in a wording of its own when there is just
// one.
TEST_F(FlipbookCli, FramesOutsideTheFileNameTheFilesFrames) {
    write_file(path("three.pag"), page_file(three_masks()));
    write_file(path("one.pag"), page_file({full_mask()}));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"export", path("three.pag"), path("x.gif"), "--frames", "2-3"},
         path("three.pag") + ": there is no frame 3; the file has frames 0 to 2"},
        {{"export", path("three.pag"), path("x.png"), "--sheet", "--frames", "7-9"},
         path("three.pag") + ": there is no frame 9; the file has frames 0 to 2"},
        {{"export", path("three.pag"), path("x.png"), "--frames", "3"},
         path("three.pag") + ": there is no frame 3; the file has frames 0 to 2"},
        {{"export", path("one.pag"), path("x.pbm"), "--frames", "0-1"},
         path("one.pag") + ": there is no frame 1; the file has frame 0 only"},
        {{"export", path("one.pag"), path("x.png"), "--frame", "1"},
         path("one.pag") + ": there is no frame 1; the file has frame 0 only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        RunResult run = flipbook(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flipbook: " + c.err + "\n");
        EXPECT_FALSE(file_exists(path("x.png")) || file_exists(path("x.gif")) || file_exists(path("x.pbm")));
    }
}

TEST_F(FlipbookCli, SheetTallerThanLibpngWritesIsRefusedWithWhatFits) {
    // In one column 8065 frames take 8065 × 124 + 4 = 1000064 rows, 64 more
    // than libpng writes; 8064 take 999940. Every third frame is white.
    std::vector<std::vector<uint8_t>> records;
    // The masks are kept beside the records so that the part exported at the end can be compared.
    // The frame file is put together here directly, without going through pageconv.
    std::vector<Mask> masks;
    for (int i = 0; i < 8065; ++i) {
        // With a pattern of three, the frames 8062, 8063 and 8064 leave the remainders 1, 2 and 0,
        // so they are black, black and white. A range that was off by one would put the white
        // frame in another place.
        records.push_back(uniform_record(i % 3 == 0));
        masks.push_back(i % 3 == 0 ? full_mask() : blank_mask());
    }
    write_file(path("long.kdk"), frame_file(records, 8065));
    RunResult refused = flipbook({"export", path("long.kdk"), path("sheet.png"), "--sheet", "--columns", "1"});
    // The file is good and the options are what does not fit, so this is a usage error with status
    // 2. It has to be found from the frame count, before the output is made.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "flipbook: " + path("sheet.png") +
                               ": a contact sheet of 8065 frames in 1 column would be 1000064 pixels tall, more than "
                               "the 1000000 rows libpng writes; at most 8064 frames fit in 1 column: export part of "
                               "them with --frames A-B, or give more --columns\n");
    EXPECT_FALSE(file_exists(path("sheet.png")));

    // The last frames alone, as the message suggests.
    RunResult part = flipbook(
        {"export", path("long.kdk"), path("sheet.png"), "--sheet", "--columns", "1", "--frames", "8062-8064"});
    ASSERT_EQ(part.status, 0) << part.err;
    Grey sheet;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_as_grey(read_file(path("sheet.png")), &sheet, &width, &height));
    // One column takes 160 pixels, a gap and the border: 164 + 4 = 168.
    ASSERT_EQ(width, 168);
    ASSERT_EQ(height, 3 * 124 + 4);
    EXPECT_EQ(sheet, contact_sheet({masks[8062], masks[8063], masks[8064]}, 1, width, height));
}

// ---------------------------------------------------------------- info

TEST_F(FlipbookCli, InfoDescribesGoodFiles) {
    make_pair(three_masks(), "anim");
    std::string pag = path("anim.pag");
    std::string kdk = path("anim.kdk");
    RunResult run = flipbook({"info", pag, kdk});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, pag + ": page file, valid\n"
                             "  pages    3 of 160 x 120, 1 bit per pixel, XOR-chained\n"
                             "  size     7212 bytes: 12-byte header, 3 pages of 2400\n"
                             "  frames   3 of 320 x 240 once converted\n" +
                           kdk + ": frame file, valid\n"
                                 "  frames   3 of 320 x 240, 8-bit palette indices, run-length coded\n"
                                 "  size     1839 bytes: 24-byte header, 3 records\n"
                                 "  codes    per frame: minimum 600, median 600, maximum 603\n"
                                 "  raw      230400 bytes as raw 8-bit frames; this file is 0.8% of that\n");

    // Bytes behind a page file's last page are no fault: no reader uses them.
    // Up to a page's worth of them go without a word; more are said on
    // standard error, as no writer leaves them.
    std::string pages = read_file(pag);
    // The rows go up to the limit and one past it: 2400 bytes, one page's worth, pass without a
    // word, and 2401 bring the warning. The warning changes neither the status nor the word
    // "valid" on standard output.
    struct Trailing {
        int64_t bytes;
        std::string err;
    } trailings[] = {
        {3, ""},
        {2400, ""},
        {2401, "flipbook: " + pag + ": 2401 bytes behind the last page, more than a page of 2400: its page count "
                                    "may be wrong, or it is no page file\n"},
    };
    for (const Trailing& t : trailings) {
        SCOPED_TRACE(t.bytes);
        // The file is built from the original pages each time, so the added bytes of one row do
        // not pile up on those of another.
        write_file(pag, pages + std::string(size_t(t.bytes), 'x'));
        RunResult trailing = flipbook({"info", pag});
        EXPECT_EQ(trailing.status, 0);
        EXPECT_EQ(trailing.out, pag + ": page file, valid\n"
                                      "  pages    3 of 160 x 120, 1 bit per pixel, XOR-chained\n"
                                      "  size     " + std::to_string(7212 + t.bytes) +
                                    " bytes: 12-byte header, 3 pages of 2400\n"
                                    "  ignored  " + std::to_string(t.bytes) + " bytes behind the last page\n"
                                    "  frames   3 of 320 x 240 once converted\n");
        EXPECT_EQ(trailing.err, t.err);
    }
}

// --json: one array, an object a line in the order the files are named,
// invalid ones among them, and nothing on standard error; the exit status
// as without it. A name that is no UTF-8 comes as JSON can hold it.
TEST_F(FlipbookCli, InfoJsonIsAnArrayOfTheFilesFacts) {
    make_pair(three_masks(), "anim");
    std::string pag = path("anim.pag");
    std::string odd = path("a\n\xff.pag");
    // Eleven bytes are one short of a page file's header, so there is no count to report, and the
    // fields that depend on it are null.
    write_file(odd, read_file(pag).substr(0, 11));
    RunResult good = flipbook({"info", "--json", pag});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
    EXPECT_EQ(good.out, "[\n{\"file\":\"" + pag +
                            "\",\"kind\":\"page file\",\"valid\":true,\"count\":3,\"file_size\":7212,"
                            "\"trailing_bytes\":0,\"codes\":null,\"picture\":null,\"fault\":null,\"fault_code\":null,"
                            "\"warning\":null}\n]\n");
    // The option stands between two files to show that its place does not matter. One invalid file
    // makes the status 1, but its fault is in the array, and standard error stays empty.
    RunResult mixed = flipbook({"info", pag, "--json", odd, path("anim.kdk")});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, "");
    // The first object is cut out of the earlier output: two bytes in front for "[" and its
    // newline, and three behind for the newline, "]" and the last newline, five in all.
    EXPECT_EQ(mixed.out,
              "[\n" + good.out.substr(2, good.out.size() - 5) + ",\n{\"file\":\"" + dir +
                  "/a\\u000a\xef\xbf\xbd.pag\",\"kind\":\"page file\",\"valid\":false,\"count\":null,"
                  "\"file_size\":11,\"trailing_bytes\":null,\"codes\":null,\"picture\":null,\"fault\":\"at byte 0: "
                  "file is 11 bytes, shorter than the 12-byte page file header\",\"fault_code\":\"page_file_fault\","
                  "\"warning\":null},\n{\"file\":\"" + path("anim.kdk") +
                  "\",\"kind\":\"frame file\",\"valid\":true,\"count\":3,\"file_size\":1839,"
                  "\"trailing_bytes\":null,\"codes\":{\"minimum\":600,\"median\":600,\"maximum\":603},"
                  "\"picture\":null,\"fault\":null,\"fault_code\":null,\"warning\":null}\n]\n");
}

TEST_F(FlipbookCli, InfoNamesTheFirstFault) {
    make_pair(three_masks(), "anim");
    std::string pages = read_file(path("anim.pag"));
    std::string frames = read_file(path("anim.kdk"));
    // A full frame's record ends at exactly 76800 pixels. Code 128 is a run of one white pixel, so
    // this record comes to 76801, one pixel too many.
    std::vector<uint8_t> one_too_many = uniform_record(true);
    one_too_many.push_back(128);
    // Standard output gets the kind and, where the header could be read, the count it declares.
    // The reason goes to standard error with the file's name in front, which the loop adds to
    // both.
    struct Case {
        const char* name;
        std::string bytes;
        std::string out;
        std::string reason;
    };
    // The positions can be worked out. Page 2 begins at 12 + 2 × 2400 = 4812, so a file of 5000
    // bytes holds 188 bytes of it. Record 1 begins at 628 and its codes at 632, so its 600 codes
    // end at 1232, which is 232 behind the end of a file of 1000. Each row has one fault except
    // where a cut makes later ones unreachable.
    const Case cases[] = {
        {"page file cut", pages.substr(0, 5000), "page file, invalid\n  pages    3 declared\n",
         "page 2 at byte 4812: file ends 188 bytes into the page's 2400"},
        {"empty", "", "page file, invalid\n", "at byte 0: file is 0 bytes, shorter than the 12-byte page file header"},
        {"frame file cut", frames.substr(0, 1000), "frame file, invalid\n  frames   3 declared\n",
         "frame 1 at byte 628: record of 600 codes runs 232 bytes past the end of the file"},
        {"runs add up to 76801", frame_file({uniform_record(false), one_too_many}, 2),
         "frame file, invalid\n  frames   2 declared\n", "frame 1 at byte 628: runs add up to 76801, not 76800"},
        {"bytes behind the last frame", frames + "xyz", "frame file, invalid\n  frames   3 declared\n",
         "at byte 1839: 3 bytes behind the last frame"},
        {"frame width 321", with_word(frames, 4, 321), "frame file, invalid\n  frames   3 declared\n",
         "at byte 4: frame width 321, expected 320"},
        {"header size 25", with_word(frames, 0, 25), "frame file, invalid\n  frames   3 declared\n",
         "at byte 0: header size 25, expected 24"},
        {"format tag 7", with_word(frames, 16, 7), "frame file, invalid\n  frames   3 declared\n",
         "at byte 16: format tag 7, expected 5"},
        {"reserved word 99", with_word(frames, 20, 99), "frame file, invalid\n  frames   3 declared\n",
         "at byte 20: reserved word 99, expected 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no extension, and the same name is used for both kinds, so info can tell a
        // page file from a frame file only by the bytes in it.
        std::string damaged = path("damaged");
        write_file(damaged, c.bytes);
        RunResult run = flipbook({"info", damaged});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, damaged + ": " + c.out);
        EXPECT_EQ(run.err, "flipbook: " + damaged + ": " + c.reason + "\n");
    }
}

TEST_F(FlipbookCli, InfoGoesOnAfterABadFile) {
    make_pair(three_masks(), "anim");
    // Twelve bytes of 0 are a complete header with a page count of 0. The fault is the count at
    // byte 8, not the file's length.
    write_file(path("bad.pag"), le32(0) + le32(0) + le32(0));
    // The bad file comes first and the good one last. The good one must still be described, and
    // its success must not wipe out the status 1 of the other.
    RunResult run = flipbook({"info", path("bad.pag"), path("anim.kdk")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flipbook: " + path("bad.pag") + ": at byte 8: page count 0 is not positive\n");
    EXPECT_NE(run.out.find(path("anim.kdk") + ": frame file, valid\n"), std::string::npos) << run.out;
}

// ---------------------------------------------------------------- verify

TEST_F(FlipbookCli, VerifyCatchesChangedFrameFiles) {
    // The frame file of the blank, full and top-left pages is damaged in five ways below, and the
    // untouched bytes are kept in frames for the checks at the end.
    make_pair(three_masks(), "anim");
    std::string pag = path("anim.pag");
    std::string kdk = path("anim.kdk");
    std::string frames = read_file(kdk);
    // Record 1 (all set, 600 codes of 255) starts at byte 628, its codes at 632.
    std::string recoloured = frames;
    // Code 255 is 128 white pixels and 127 is 128 black ones. The sixth run covers pixels 640 to
    // 767; at 320 to a row, the first of them is at column 0 of row 2, which is page pixel (0, 1).
    recoloured[632 + 5] = char(127);  // the sixth run of 128 pixels turns black
    std::string shortened = frames;
    // Code 254 is 127 white pixels, one fewer than before, so the record's sum is 76799. This is a
    // fault of the file itself and is reported before any pixel is compared.
    shortened[632 + 5] = char(254);
    // The last record (the top-left page, 603 codes at byte 1232) ends in a
    // run of 62 black pixels; split into 61 black and 1 white, only the last
    // frame's bottom-right pixel changes.
    ASSERT_EQ(frames.substr(1232, 4), le32(603));
    // The record is its count of 4 bytes and 603 codes, and the file ends with it. The edits below
    // work on the last byte of the string, so this has to hold first.
    ASSERT_EQ(frames.size(), 1232u + 4 + 603);
    ASSERT_EQ(frames.back(), char(61));
    // One code becomes two, so the record's count must grow to 604 as well. The codes are then 60,
    // for 61 black pixels, and 128, for one white pixel, together the same 62 as before.
    std::string last_pixel = with_word(frames, 1232, 604);
    last_pixel.back() = char(60);
    last_pixel += char(128);
    // The same count of codes, only the last one of another class: its 62
    // pixels turn white.
    std::string last_code = frames;
    // Adding 128 to a code keeps its length and changes black to white. The 62 pixels begin at
    // 76800 - 62 = 76738, which is column 258 of row 239, and that is the pixel the message has to
    // name.
    last_code.back() = char(61 + 128);
    // This frame file is whole and its two frames agree with the first two pages, so the only
    // thing verify can object to is the missing third.
    make_pair({blank_mask(), full_mask()}, "two");

    struct Case {
        const char* name;
        std::string bytes;
        std::string err;
    };
    const Case cases[] = {
        {"one code changed in class", recoloured,
         "frame 1 (record at byte 628) differs at pixel (0, 2), page pixel (0, 1): black (10) where the page gives "
         "white (255)"},
        {"one code changed in length", shortened, "frame 1 at byte 628: runs add up to 76799, not 76800"},
        {"last pixel of the last frame", last_pixel,
         "frame 2 (record at byte 1232) differs at pixel (319, 239), page pixel (159, 119): white (255) where the "
         "page gives black (10)"},
        {"only the last code of the last record", last_code,
         "frame 2 (record at byte 1232) differs at pixel (258, 239), page pixel (129, 119): white (255) where the "
         "page gives black (10)"},
        {"a frame missing", read_file(path("two.kdk")),
         "has 2 frames where the page file has 3 pages; frame 2 is the first missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row overwrites the frame file that verify derives from the page file's name, so
        // verify needs no second argument here.
        write_file(kdk, c.bytes);
        RunResult run = flipbook({"verify", pag});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flipbook: " + kdk + ": " + c.err + "\n");
    }

    write_file(path("copy.kdk"), frames);
    RunResult named = flipbook({"verify", pag, path("copy.kdk")});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, path("copy.kdk") + ": all 3 frames match " + pag + "\n");

    // With the two files exchanged, each is valid for itself. The message must say that the first
    // is of the wrong kind and not that it is damaged.
    RunResult swapped = flipbook({"verify", path("copy.kdk"), pag});
    EXPECT_EQ(swapped.status, 1);
    EXPECT_EQ(swapped.err, "flipbook: " + path("copy.kdk") + ": is a frame file, not a page file\n");
}

// verify compares pixels, not codes: the same frames coded other than
// pageconv codes them (runs of 64 where it writes runs of 128) match, and a
// pixel changed inside such a coding is still found.
TEST_F(FlipbookCli, VerifyComparesPixelsWhateverTheCoding) {
    make_pair({blank_mask(), full_mask()}, "anim");
    std::string pag = path("anim.pag");
    // Code 63 is 64 black pixels and 191 is 64 white ones, so 1200 codes make the 76800 pixels of
    // a frame, in twice as many codes as pageconv writes.
    std::vector<std::vector<uint8_t>> halves = {std::vector<uint8_t>(1200, 63), std::vector<uint8_t>(1200, 191)};
    write_file(path("other.kdk"), frame_file(halves, 2));
    RunResult same = flipbook({"verify", pag, path("other.kdk")});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, path("other.kdk") + ": all 2 frames match " + pag + "\n");

    // The last 64 pixels begin at 76736, which is column 256 of row 239. The record begins at 24 +
    // 4 + 1200 = 1228. Both numbers are in the expected message, so positions must be computed
    // from the file's own coding.
    halves[1].back() = 63;  // the last 64 pixels of frame 1 turn black
    write_file(path("other.kdk"), frame_file(halves, 2));
    RunResult changed = flipbook({"verify", pag, path("other.kdk")});
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.err, "flipbook: " + path("other.kdk") +
                               ": frame 1 (record at byte 1228) differs at pixel (256, 239), page pixel (128, 119): "
                               "black (10) where the page gives white (255)\n");
}

// ---------------------------------------------------------------- file kinds

TEST_F(FlipbookCli, PageFileThatBeginsLikeAFrameFileIsAPageFile) {
    // Header words 24 and 320, 240 pages and bytes behind the last page: a
    // frame file's first three words, but a valid page file.
    std::vector<Mask> masks(240, checker_mask(10));
    // The last page differs from the others, so a reader that stopped early or repeated a page
    // would not match the frame file.
    masks[239] = random_mask(61, 50);
    std::string pag = path("odd.pag");
    // The six bytes at the end bring the size to 12 + 240 × 2400 + 6 = 576018. They are few enough
    // to pass without a warning, so standard error must be empty.
    write_file(pag, with_word(with_word(page_file(masks), 0, 24), 4, 320) + "behind");
    // pageconv has to take the file for a page file too. If the two programs judged it
    // differently, flipbook could not verify what pageconv makes of it.
    RunResult converted = pageconv(pag);
    ASSERT_EQ(converted.status, 0) << converted.err;

    RunResult info = flipbook({"info", pag});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.out, pag + ": page file, valid\n"
                              "  pages    240 of 160 x 120, 1 bit per pixel, XOR-chained\n"
                              "  size     576018 bytes: 12-byte header, 240 pages of 2400\n"
                              "  ignored  6 bytes behind the last page\n"
                              "  frames   240 of 320 x 240 once converted\n");
    RunResult verified = flipbook({"verify", pag});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, path("odd.kdk") + ": all 240 frames match " + pag + "\n");
}

// ---------------------------------------------------------------- counts of one

TEST_F(FlipbookCli, CountsOfOneAreSingular) {
    // Each report that counts something is asked for a count of one: frames, pages, records, and
    // bytes behind the last page.
    make_pair({checker_mask(2)}, "one");
    std::string pag = path("one.pag");
    std::string kdk = path("one.kdk");
    RunResult verified = flipbook({"verify", pag});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, kdk + ": its one frame matches " + pag + "\n");

    // The byte is added once the frame file exists, and the size becomes 12 + 2400 + 1 = 2413.
    write_file(pag, read_file(pag) + "x");
    RunResult info = flipbook({"info", pag, kdk});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  size     2413 bytes: 12-byte header, 1 page of 2400\n"
                            "  ignored  1 byte behind the last page\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(" bytes: 24-byte header, 1 record\n"), std::string::npos) << info.out;

    RunResult exported = flipbook({"export", kdk, path("one.gif")});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, path("one.gif") + ": 1 frame of " + kdk + "\n");

    make_pair({checker_mask(2), full_mask()}, "two");
    // A page file of two pages is held against the frame file of one. The message has both forms
    // in one sentence, "1 frame" and "2 pages".
    RunResult short_of_pages = flipbook({"verify", path("two.pag"), kdk});
    EXPECT_EQ(short_of_pages.status, 1);
    EXPECT_EQ(short_of_pages.err,
              "flipbook: " + kdk + ": has 1 frame where the page file has 2 pages; frame 1 is the first missing\n");

    write_grey_png(path("page.png"), Grey(19200, 255), 160, 120);
    RunResult imported = flipbook({"import", path("new.pag"), path("page.png")});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, path("new.pag") + ": 1 page\n");
}

// ---------------------------------------------------------------- standard output

// Every report that cannot be written is a failure with its reason, the
// help and the version too.
TEST_F(FlipbookCli, ReportThatCannotBeWrittenIsAFailure) {
    write_file(path("a.pag"), page_file(three_masks()));
    // An output is either a path that standard output is opened on or a closed descriptor.
    // /dev/full is a Linux device that can be opened but fails each write for want of space; a
    // closed descriptor fails with another reason.
    struct Output {
        const char* name;
        std::string stdout_path;
        bool stdout_closed;
        std::string err;
    };
    const Output outputs[] = {
        {"full device", "/dev/full", false, "flipbook: write error: No space left on device\n"},
        {"closed", "", true, "flipbook: write error: Bad file descriptor\n"},
    };
    // The commands differ in how much they write and in which part of the program writes it. A
    // short text may sit in a buffer until the program ends, so its loss shows only if the final
    // flush is checked as well.
    const std::vector<std::vector<std::string>> commands = {
        {"info", path("a.pag")},
        {"play", "--print", "0", path("a.pag")},
        {"play", "--print", "2", path("a.pag")},
        {"--version"},
        {"--help"},
        {"export", "--help"},
    };
    // Every command runs with both outputs. The message is the same whichever command was writing,
    // and the status is 1 even where the command had otherwise done its work.
    for (const Output& c : outputs)
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(c.name) + " " + args[0] + " " + args.back());
            RunOptions options;
            options.stdout_path = c.stdout_path;
            options.stdout_closed = c.stdout_closed;
            RunResult run = run_program(FLIPBOOK_PATH, args, options);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.err);
        }
}

// ---------------------------------------------------------------- progress

TEST_F(FlipbookCli, ProgressBarOnlyOnATerminalAndForLongRuns) {
    // One run of 250 frames is long enough for a bar and one of 150 is not. The test leaves open
    // where between them the limit lies.
    make_pair(std::vector<Mask>(250, checker_mask(4)), "long");
    make_pair(std::vector<Mask>(150, checker_mask(4)), "short");
    const std::string full_bar = "[" + std::string(30, '#') + "] 250/250";

    RunResult on_terminal = flipbook({"export", path("long.pag"), path("long.pbm")}, true);
    EXPECT_EQ(on_terminal.status, 0);
    // The bar is drawn again and again on one line, so the text is searched for the full bar and
    // not compared as a whole.
    EXPECT_NE(on_terminal.err.find(full_bar), std::string::npos) << on_terminal.err;
    RunResult verify_on_terminal = flipbook({"verify", path("long.pag")}, true);
    EXPECT_EQ(verify_on_terminal.status, 0);
    EXPECT_NE(verify_on_terminal.err.find(full_bar), std::string::npos) << verify_on_terminal.err;

    // The same long export without a terminal: a bar written to a file or a pipe would be mixed
    // with messages that a script reads.
    RunResult to_file = flipbook({"export", path("long.pag"), path("long.pbm")});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.err, "");
    RunResult short_run = flipbook({"export", path("short.pag"), path("short.pbm")}, true);
    EXPECT_EQ(short_run.status, 0);
    EXPECT_EQ(short_run.err, "");

    // Import cannot know a stream's length: a running count, then a clean line.
    std::string images;
    for (int i = 0; i < 250; ++i) images += raw_pbm(checker_mask(4));
    write_file(path("long.pbm"), images);
    // The images are alike and so equally long. Dividing the size by 250 gives one image, and 150
    // of them end exactly at an image's end, so the shorter stream is whole.
    write_file(path("short.pbm"), images.substr(0, images.size() / 250 * 150));
    RunResult import_on_terminal = flipbook({"import", path("in.pag"), path("long.pbm")}, true);
    EXPECT_EQ(import_on_terminal.status, 0) << import_on_terminal.err;
    // The carriage return goes back to the start of the line, and ESC [ K erases to its end. The
    // last count must be followed by both, so that the report comes on a clean line.
    EXPECT_NE(import_on_terminal.err.find("\r250 pages\r\033[K"), std::string::npos) << import_on_terminal.err;
    // With a count of 250 reached but no sign of 199, the count cannot have been shown from the
    // first page on.
    EXPECT_EQ(import_on_terminal.err.find("199 pages"), std::string::npos) << import_on_terminal.err;
    RunResult import_to_file = flipbook({"import", path("in.pag"), path("long.pbm")});
    EXPECT_EQ(import_to_file.err, "");
    RunResult short_import = flipbook({"import", path("in.pag"), path("short.pbm")}, true);
    EXPECT_EQ(short_import.status, 0);
    EXPECT_EQ(short_import.err, "");
}

// A video's bar shows the share of its duration done, up to 100%, led by
// the video's name when it is one of several sources.
TEST_F(FlipbookCli, VideoProgressShowsTheShareDone) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // Four seconds at 25 frames per second are 100 frames, evenly spread, so the bar passes
    // exactly through one half.
    RunResult made = run_program("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25",
                                            "-t", "4", path("clip.mp4")});
    ASSERT_EQ(made.status, 0) << made.err;
    write_grey_png(path("b.png"), Grey(19200, 0), 160, 120);
    // The bar has 30 places, and half of them are filled at 50%. The full bar carries the sequence
    // that erases it, which also shows that nothing is drawn behind 100%.
    const std::string half = "[" + std::string(15, '#') + std::string(15, ' ') + "] 50%";
    const std::string whole = "[" + std::string(30, '#') + "] 100%\r\033[K";
    struct Case {
        std::vector<std::string> sources;
        std::string label;  // in front of the bar
    } cases[] = {
        {{path("clip.mp4")}, ""},
        {{path("b.png"), path("clip.mp4")}, path("clip.mp4") + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources.size());
        std::vector<std::string> args = {"import", path("out.pag")};
        args.insert(args.end(), c.sources.begin(), c.sources.end());
        RunResult run = flipbook(args, true);
        EXPECT_EQ(run.status, 0) << run.err;
        // The carriage return in front ties the label to the start of the line. In the first case,
        // with an empty label, the bar itself has to begin there.
        EXPECT_NE(run.err.find("\r" + c.label + half), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\r" + c.label + whole), std::string::npos) << run.err;
        // The bar of a known number of steps ends in a count such as "] 250/250". A video's bar
        // must show a percentage and no such count.
        EXPECT_FALSE(std::regex_search(run.err, std::regex("\\] [0-9]+/"))) << "a count of steps: " << run.err;
    }
    // Through a FIFO, which cannot seek, the frames before --start are
    // decoded and dropped: the bar moves meanwhile, and is half full at 2 s
    // of the 4 s, before the first picture, at 3 s.
    made = run_program("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-t", "4",
                                  "-c:v", "ffv1", path("clip.mkv")});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string fifo = path("clip.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so the writer needs a
    // thread of its own while this one runs flipbook. The thread refers to local variables and is
    // joined before they go out of scope.
    std::thread writer([&] { write_file(fifo, read_file(path("clip.mkv"))); });
    RunResult run = flipbook({"import", path("out.pag"), fifo, "--start", "3", "--duration", "1"}, true);
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    // The half-full bar belongs to the part that is skipped: --start 3 lies behind the middle of
    // the clip. A bar that began with the first picture taken would not show it.
    EXPECT_NE(run.err.find("\r" + half), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r" + whole), std::string::npos) << run.err;
}

// ---------------------------------------------------------------- what users met

// A file that cannot seek is read front to back: each command gives from a
// pipe what it gives from the file itself.
TEST_F(FlipbookCli, PipesAreReadAsStreams) {
    make_pair(three_masks(), "a");
    // Each row gives the same command twice, with the file on a pipe and by its name. The two
    // outputs differ in the name alone, which the last two fields translate; both are empty where
    // the output has no name in it.
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> piped;
        std::vector<std::string> direct;
        std::string piped_out;  // the direct run's output with its names as the pipe's
        std::string direct_out;
    } cases[] = {
        {"info of a page file", path("a.pag"), {"info", "/dev/stdin"}, {"info", path("a.pag")}, "/dev/stdin", path("a.pag")},
        {"info of a frame file", path("a.kdk"), {"info", "/dev/stdin"}, {"info", path("a.kdk")}, "/dev/stdin", path("a.kdk")},
        {"play --print", path("a.pag"), {"play", "--print", "2", "/dev/stdin"}, {"play", "--print", "2", path("a.pag")}, "", ""},
        {"play --print of the last frame", path("a.kdk"), {"play", "--print", "2", "/dev/stdin"},
         {"play", "--print", "2", path("a.kdk")}, "", ""},
        {"verify", path("a.pag"), {"verify", "/dev/stdin", path("a.kdk")}, {"verify", path("a.pag"), path("a.kdk")},
         "/dev/stdin", path("a.pag")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult direct = flipbook(c.direct);
        ASSERT_EQ(direct.status, 0) << direct.err;
        RunResult piped = flipbook_from_pipe(c.input, c.piped);
        EXPECT_EQ(piped.status, 0) << piped.err;
        std::string expected = direct.out;
        // The search starts from the front after each replacement. It ends because the pipe's name
        // does not contain the direct one. An empty name would be found for ever, so the rows
        // without a name skip the loop.
        if (!c.direct_out.empty())
            for (size_t at; (at = expected.find(c.direct_out)) != std::string::npos;)
                expected.replace(at, c.direct_out.size(), c.piped_out);
        EXPECT_EQ(piped.out, expected);
    }
    for (const char* kind : {"pag", "kdk"}) {
        SCOPED_TRACE(kind);
        std::string input = path(std::string("a.") + kind);
        ASSERT_EQ(flipbook({"export", input, path("direct.pbm")}).status, 0);
        RunResult piped = flipbook_from_pipe(input, {"export", "/dev/stdin", path("piped.pbm")});
        EXPECT_EQ(piped.status, 0) << piped.err;
        // An export's output is a file and carries no name of its source, so the two can be
        // compared byte for byte.
        EXPECT_EQ(read_file(path("piped.pbm")), read_file(path("direct.pbm")));
    }
    // A damaged stream that never ends is judged by its header.
    RunResult zero = flipbook({"info", "/dev/zero"});
    // The input has no end, so this run returns only because the header alone settles the matter.
    // Twelve bytes of 0 declare a page count of 0.
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.out, "/dev/zero: page file, invalid\n  pages    0 declared\n");
    EXPECT_EQ(zero.err, "flipbook: /dev/zero: at byte 8: page count 0 is not positive\n");
    // Playing steps back and loops, which a stream cannot.
    RunResult play = flipbook_from_pipe(path("a.pag"), {"play", "/dev/stdin"});
    // The command is refused for what it was given, not for a failure of the stream, so the status
    // is 2.
    EXPECT_EQ(play.status, 2);
    EXPECT_EQ(play.err,
              "flipbook: /dev/stdin: play needs a regular file, to step back and loop; --print N reads a stream\n");
}

// A result sent to standard output, to a descriptor the shell opened or to
// >(...): /dev/stdout and /dev/fd/N are links of /proc whose text reads
// "pipe:[...]" or a deleted file's name, and what they lead to is written as
// `cat > /dev/stdout` writes it. A result on standard output is not
// followed there by the line that reports it.
TEST_F(FlipbookCli, ResultsGoToStandardOutputAndTheShellsDescriptors) {
    write_file(path("p.pbm"), raw_pbm(checker_mask(4)));
    write_file(path("a.pag"), page_file(three_masks()));
    // The reference results are written to ordinary files first. Each row then has to deliver the
    // same bytes by another road.
    ASSERT_EQ(flipbook({"import", path("direct.pag"), path("p.pbm")}).status, 0);
    ASSERT_EQ(flipbook({"export", path("a.pag"), path("direct.pbm")}).status, 0);
    const std::string pages = read_file(path("direct.pag"));
    const std::string images = read_file(path("direct.pbm"));
    ASSERT_EQ(read_pages(pages).size(), 1u);
    // The scripts differ in what standard output or descriptor 3 leads to: a pipe, a file, a file
    // already deleted, a process substitution, a symbolic link. In the row with the deleted file,
    // descriptor 4 is opened for reading before the rm, as the file has no name to open it by
    // afterwards.
    struct Case {
        const char* what;
        std::string script;  // bash; $0 flipbook, $1 the picture, $2 where the result lands, $3 the page file
        std::string result;
        std::string out;  // a descriptor's number shown as N
    } cases[] = {
        {"import to /dev/stdout, a pipe", "\"$0\" import /dev/stdout \"$1\" | cat > \"$2\"", pages, ""},
        {"import to /dev/stdout, a file", "\"$0\" import /dev/stdout \"$1\" > \"$2\"", pages, ""},
        {"import to /dev/stdout, a deleted file",
         "exec 3> \"$2\" 4< \"$2\"; rm \"$2\"; \"$0\" import /dev/stdout \"$1\" >&3; cat <&4 > \"$2\"", pages, ""},
        {"import to /dev/fd/3, a pipe", "{ \"$0\" import /dev/fd/3 \"$1\" 3>&1 1>&4 | cat > \"$2\"; } 4>&1", pages,
         "/dev/fd/N: 1 page\n"},
        {"import to >(...)", "\"$0\" import >(cat > \"$2\") \"$1\"; wait $!", pages, "/dev/fd/N: 1 page\n"},
        {"export through a link to /dev/stdout", "ln -s /dev/stdout s.pbm; \"$0\" export \"$3\" s.pbm | cat > \"$2\"",
         images, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are removed before each row. The script that makes the link would fail on an
        // existing one, and a result left by an earlier row could pass for the present one's.
        std::remove(path("s.pbm").c_str());
        std::remove(path("got").c_str());
        RunOptions options;
        // The link in the last script has a relative name, so the shell must run in the test's
        // directory. The shell is bash because >(...) is no part of plain sh.
        options.directory = dir;
        RunResult r =
            run_program("/bin/bash", {"-c", c.script, FLIPBOOK_PATH, path("p.pbm"), path("got"), path("a.pag")}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string out = r.out;
        // bash picks the descriptor for >(...) itself, so the number in the report cannot be
        // known. The digits behind the eight characters of "/dev/fd/" are replaced by N, and the
        // search goes on behind them.
        for (size_t at = out.find("/dev/fd/"); at != std::string::npos; at = out.find("/dev/fd/", at + 1)) {
            size_t digits = out.find_first_not_of("0123456789", at + 8);
            out.replace(at + 8, digits - at - 8, "N");
        }
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(read_file(path("got")) == c.result) << read_file(path("got")).size() << " bytes";
    }
}

// A directory that may be written in and searched but not read (0733, a
// drop box) takes every output, as it takes `cat > drop/x`. root is stopped
// by no permission, so the programs run as nobody; any other user takes
// read permission from the owner too.
TEST_F(FlipbookCli, DirectoryWithoutReadPermissionTakesEveryOutput) {
    // The test takes one of two ways. As root it hands the programs to another user, and otherwise
    // it changes the directory so that the user running it is stopped.
    const bool as_root = geteuid() == 0;
    write_file(path("p.pbm"), raw_pbm(checker_mask(4)));
    write_file(path("a.pag"), page_file(three_masks()));
    ASSERT_EQ(mkdir(path("drop").c_str(), 0755), 0);
    write_file(path("drop/in.pag"), page_file(three_masks()));
    // What each makes in a directory it may read.
    ASSERT_EQ(flipbook({"import", path("ref.pag"), path("p.pbm")}).status, 0);
    ASSERT_EQ(flipbook({"export", path("a.pag"), path("ref.gif")}).status, 0);
    ASSERT_EQ(pageconv(path("a.pag")).status, 0);
    // The names are relative, as each program runs in the test's directory. The first row is the
    // shell itself: if plain redirection cannot write there, the set-up is at fault and not
    // flipbook.
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        std::string output, reference;  // relative to the test directory
    } cases[] = {
        {"the shell", "/bin/sh", {"-c", "cat p.pbm > drop/by-shell"}, "drop/by-shell", "p.pbm"},
        {"pageconv", PAGECONV_PATH, {"drop/in.pag"}, "drop/in.kdk", "a.kdk"},
        {"flipbook import", FLIPBOOK_PATH, {"import", "drop/x.pag", "p.pbm"}, "drop/x.pag", "ref.pag"},
        {"flipbook export", FLIPBOOK_PATH, {"export", "a.pag", "drop/x.gif"}, "drop/x.gif", "ref.gif"},
    };
    // The other user has to pass through the test's directory to reach the files in it. 0711 lets
    // him search it by name without listing it.
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.directory = dir;
        // 65534 is the number Linux systems commonly give to nobody.
        if (as_root) options.user = 65534;
        // 0733 gives everyone but the owner write and search permission without read. A user who
        // owns the directory is judged by the owner's bits, so these lose read permission too,
        // which gives 0333.
        ASSERT_EQ(chmod(path("drop").c_str(), as_root ? 0733 : 0333), 0);
        RunResult r = run_program(c.program, c.args, options);
        // Permission to read comes back before anything is checked, so that a check that fails
        // does not leave behind a directory that cannot be listed or cleared.
        ASSERT_EQ(chmod(path("drop").c_str(), 0755), 0);
        // By the shells' convention 126 and 127 mean that a program could not be started. That
        // says nothing about the directory, so the test is skipped.
        if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run as an unprivileged user here: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read_file(path(c.output)) == read_file(path(c.reference)));
    }
    // Besides the file put in at the start there are just the four outputs; a temporary name left
    // behind would be listed here.
    EXPECT_EQ(list_directory(path("drop")), (std::vector<std::string>{"by-shell", "in.kdk", "in.pag", "x.gif", "x.pag"}));
}

// A temporary file that cannot be made or written in $TMPDIR (the one that
// stages what goes to a FIFO, the one a stream read is held in) is named as
// the failure, with where it was, not taken for the file's own; a FIFO's
// reader gets nothing.
TEST_F(FlipbookCli, TemporaryFileFailureNamesTmpdir) {
    write_file(path("p.pbm"), raw_pbm(checker_mask(4)));
    write_file(path("a.pag"), page_file(three_masks()));
    // An empty directory of its own serves as $TMPDIR in one row. After each row it must be empty
    // again, so a temporary file that was begun and failed leaves no name.
    ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(path("fifo.pbm").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("fifo.pag").c_str(), 0600), 0);
    // $0 flipbook; a FIFO's reader copies it to got.
    const std::string export_to_fifo = "cat fifo.pbm > got & \"$0\" export a.pag fifo.pbm; s=$?; wait; exit $s";
    // The reader runs in the background, because opening a FIFO waits for the other end. The
    // status of flipbook is saved in s, since wait would replace it, and the wait lets the reader
    // finish writing got before the test looks at it.
    const std::string import_to_fifo = "cat fifo.pag > got & \"$0\" import fifo.pag p.pbm; s=$?; wait; exit $s";
    // This command has no output file, so the script makes an empty got itself, and the check of
    // got after the loop's run holds for it too.
    const std::string info_of_a_pipe = ": > got; cat a.pag | \"$0\" info /dev/stdin";
    // Longer than any fixed buffer of a message: it is named whole.
    std::string long_tmpdir = "missing";
    // Six parts of 200 characters stay below the usual limit of 255 for a single name, and make a
    // path of 7 + 6 × 201 = 1213 characters. It fails because it does not exist, not because it is
    // too long.
    for (int i = 0; i < 6; ++i) long_tmpdir += "/" + std::string(200, 'x');
    struct Case {
        const char* what;
        std::string script;
        std::string tmpdir;  // relative to the test directory
        // The limit is put on files that the programs write. 1000 bytes are too few for three
        // images of 320 × 240, 9600 bytes each even at one bit per pixel, so the temporary file is
        // opened and fails later, while it is being written.
        long size_limit;     // -1: none; above what a message takes
        std::string err;
    } cases[] = {
        {"export to a FIFO, TMPDIR names nothing", export_to_fifo, "missing", -1,
         "flipbook: fifo.pbm: cannot write the temporary file in missing: No such file or directory\n"},
        {"import to a FIFO, TMPDIR names a file", import_to_fifo, "a.pag", -1,
         "flipbook: fifo.pag: cannot write the temporary file in a.pag: Not a directory\n"},
        {"export to a FIFO, temporary file over the size limit", export_to_fifo, "tmp", 1000,
         "flipbook: fifo.pbm: cannot write the temporary file in tmp: File too large\n"},
        {"info of a pipe, TMPDIR names nothing", info_of_a_pipe, "missing", -1,
         "flipbook: /dev/stdin: cannot write the temporary file in missing: No such file or directory\n"},
        {"info of a pipe, TMPDIR with a control character", info_of_a_pipe, "no\x1bwhere", -1,
         "flipbook: /dev/stdin: cannot write the temporary file in no\\ewhere: No such file or directory\n"},
        {"info of a pipe, TMPDIR of a long name", info_of_a_pipe, long_tmpdir, -1,
         "flipbook: /dev/stdin: cannot write the temporary file in " + long_tmpdir + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.directory = dir;
        options.environment = {"TMPDIR=" + c.tmpdir};
        options.file_size_limit = c.size_limit;
        RunResult r = run_program("/bin/sh", {"-c", c.script, FLIPBOOK_PATH}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // In the messages the name in front is the file the user gave, and the directory behind it
        // is the place that failed. The FIFO or the pipe itself did nothing wrong.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(path("got")), "");
        EXPECT_EQ(list_directory(path("tmp")), std::vector<std::string>{});
    }
}

// flipbook info of a picture: its kind and size on standard output, and on
// standard error the way to a page file, exit status 1.
void expect_info_names_picture(const std::string& name, const std::string& picture) {
    // Several tests share this function, so the trace names the file. Its checks do not end the
    // test, and the remaining files of a table are still looked at.
    SCOPED_TRACE(name);
    RunResult run = flipbook({"info", name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, name + ": " + picture + "\n");
    EXPECT_EQ(run.err, "flipbook: " + name + ": " + picture +
                           ", not a page file or a frame file; flipbook import makes a page file of it\n");
}

// The pictures import reads are said to be pictures, with the way to a page
// file; a file valid as neither kind without a picture's signature is still
// a damaged page file.
TEST_F(FlipbookCli, InfoNamesPicturesAndPointsToImport) {
    make_pair(three_masks(), "a");
    ASSERT_EQ(flipbook({"export", path("a.pag"), path("a.png")}).status, 0);
    ASSERT_EQ(flipbook({"export", path("a.pag"), path("a.gif")}).status, 0);
    ASSERT_EQ(flipbook({"export", path("a.pag"), path("a.pbm")}).status, 0);
    // The smallest picture there can be, a single pixel in the plain form of PGM. It is shorter
    // than a page file's usual size by far and must still be taken for a picture.
    write_file(path("plain.pgm"), "P2\n1 1\n255\n7\n");
    struct Case {
        const char* file;
        const char* picture;
    } cases[] = {
        {"a.png", "a PNG picture, 320 × 240"}, {"a.gif", "a GIF picture, 320 × 240"},
        {"a.pbm", "a netpbm picture, 320 × 240"}, {"plain.pgm", "a netpbm picture, 1 × 1"},
    };
    for (const Case& c : cases) expect_info_names_picture(path(c.file), c.picture);
}

// Every kind of picture is named with its size as its header gives it,
// made by its format's own tools: a JPEG's as its Exif orientation turns
// it, a WebP's of each of its chunks (VP8, VP8L, VP8X), a TIFF's in both
// byte orders.
TEST_F(FlipbookCli, InfoNamesEveryKindOfPictureWithItsSize) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    // The picture is 65 × 47: the sides differ, so exchanging them shows, and both are odd, so a
    // size rounded to even numbers shows too. The commands are joined by &&, so a tool that is
    // missing or fails stops the script and the check below reports it. Orientation 6 turns the
    // picture a quarter, which exchanges the sides; orientation 4 only flips it, so they stay.
    RunResult made = run_program(
        "/bin/sh",
        {"-c",
         "cd \"$0\" && ffmpeg -loglevel error -f lavfi -i testsrc=size=65x47 -frames:v 1 t.ppm && "
         "ffmpeg -loglevel error -i t.ppm -vf format=rgba,colorchannelmixer=aa=0.5 alpha.png && "
         "ffmpeg -loglevel error -i t.ppm t.png && ffmpeg -loglevel error -i t.ppm t.bmp && "
         "ffmpeg -loglevel error -i t.ppm t.tif && tiffcp -B t.tif big.tif && tiffcp -L t.tif little.tif && "
         "cjpeg t.ppm > t.jpg && "
         "cp t.jpg turned.jpg && exiftool -q -overwrite_original -n -Orientation=6 turned.jpg && "
         "cp t.jpg flipped.jpg && exiftool -q -overwrite_original -n -Orientation=4 flipped.jpg && "
         "cwebp -quiet t.ppm -o lossy.webp && cwebp -quiet -lossless t.ppm -o lossless.webp && "
         "cwebp -quiet alpha.png -o alpha.webp && img2webp -loop 0 alpha.png t.png -o anim.webp > /dev/null",
         dir});
    ASSERT_EQ(made.status, 0) << made.err;
    // The size is the one a viewer would show, so turned.jpg alone has 47 × 65. An animated WebP
    // is told apart from a still one in the words, not just in the size.
    struct Case {
        const char* file;
        const char* picture;
    } cases[] = {
        {"t.jpg", "a JPEG picture, 65 × 47"},       {"turned.jpg", "a JPEG picture, 47 × 65"},
        {"flipped.jpg", "a JPEG picture, 65 × 47"}, {"lossy.webp", "a WebP picture, 65 × 47"},
        {"lossless.webp", "a WebP picture, 65 × 47"}, {"alpha.webp", "a WebP picture, 65 × 47"},
        {"anim.webp", "an animated WebP picture, 65 × 47"}, {"t.bmp", "a BMP picture, 65 × 47"},
        {"big.tif", "a TIFF picture, 65 × 47"},     {"little.tif", "a TIFF picture, 65 × 47"},
        {"t.ppm", "a netpbm picture, 65 × 47"},
    };
    for (const Case& c : cases) expect_info_names_picture(path(c.file), c.picture);
}

// A video's container is named as import's probe names it, with the way to
// a page file, by every command that reads a file; a JPEG, which
// libavformat's probe would take for its image pipe's, is named a picture.
TEST_F(FlipbookCli, InfoNamesVideoContainersAndPointsToImport) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    for (const char* name : {"clip.mp4", "clip.mkv", "clip.avi", "clip.ts", "clip.nut", "still.jpg"}) {
        // A JPEG holds one picture, so its run asks for one frame; the containers get two.
        bool still = std::string_view(name).ends_with(".jpg");
        RunResult made = run_program("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48",
                                                "-frames:v", still ? "1" : "2", path(name)});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    struct Case {
        const char* file;
        const char* container;
    } cases[] = {
        {"clip.mp4", "a QuickTime / MOV file"},
        {"clip.mkv", "a Matroska / WebM file"},
        // "an" before a vowel and before a name spelt out from a letter said with one.
        {"clip.avi", "an AVI (Audio Video Interleaved) file"},
        {"clip.ts", "an MPEG-TS (MPEG-2 Transport Stream) file"},
        {"clip.nut", "a NUT file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string name = path(c.file);
        // The sentence is the same for info and for export, so a user who tries to export a video
        // directly is told about import as well.
        std::string said = "flipbook: " + name + ": " + c.container +
                           ", not a page file or a frame file; flipbook import makes a page file of it\n";
        RunResult info = flipbook({"info", name});
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.out, name + ": " + c.container + "\n");
        EXPECT_EQ(info.err, said);
        // An export fails with status 1, as the command line is in order and the file is not of a
        // kind that it reads.
        RunResult exported = flipbook({"export", name, path("out.gif")});
        EXPECT_EQ(exported.status, 1);
        EXPECT_EQ(exported.err, said);
    }
    RunResult jpeg = flipbook({"info", path("still.jpg")});
    EXPECT_EQ(jpeg.status, 1);
    EXPECT_EQ(jpeg.out, path("still.jpg") + ": a JPEG picture, 64 × 48\n");
}

// A GIF of one frame whose colours are in its own table, with no global
// table and background index 0, on a screen 2 high, written by giflib:
// bytes 8 to 11 (the height, the flags, the background) read as a page
// count of 2, and its random pixels fill the 4812 bytes two pages need.
// giflib sets the size bits of a global table it does not write; others
// leave them 0, as here.
std::string gif_without_global_colours(const std::string& path) {
    // The screen's height of 2 is chosen for the bytes it makes. A GIF has its width at bytes 6
    // and 7, its height at 8 and 9, its flags at 10 and its background at 11. With flags and
    // background 0, bytes 8 to 11 are 02 00 00 00, a count of 2. The great width then supplies
    // 8000 pixels, enough data for two pages.
    constexpr int WIDTH = 4000, HEIGHT = 2;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    EXPECT_NE(gif, nullptr) << GifErrorString(error);
    // The check before this line does not leave the function, which returns a value and so cannot
    // use ASSERT. Without this return the calls below would work on a null pointer.
    if (!gif) return std::string();
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = GifColorType{uint8_t(i), uint8_t(i), uint8_t(i)};
    ColorMapObject* local = GifMakeMapObject(256, colours.data());
    EXPECT_EQ(EGifPutScreenDesc(gif, WIDTH, HEIGHT, 1, 0, nullptr), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, WIDTH, HEIGHT, false, local), GIF_OK);
    std::vector<GifPixelType> row(WIDTH);
    // A fixed start makes the same picture in each run. The arithmetic wraps at 32 bits, which is
    // defined for unsigned numbers, and the top eight bits are used as the pixel. Such pixels
    // hardly compress, which keeps the file above the 4812 bytes it needs.
    uint32_t state = 12345;
    for (int y = 0; y < HEIGHT; ++y) {
        for (GifPixelType& pixel : row) pixel = GifPixelType((state = state * 1103515245 + 12345) >> 24);
        EXPECT_EQ(EGifPutLine(gif, row.data(), WIDTH), GIF_OK);
    }
    // Closing writes what is still outstanding and ends the file, so the file may be read back
    // only after this.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(local);
    std::string bytes = read_file(path);
    // Byte 10 holds the flags. Setting it to 0 declares no global table and clears the size bits,
    // which would otherwise make the count a far larger number.
    bytes[10] = '\0';
    write_file(path, bytes);
    return bytes;
}

// Files whose bytes pass the page file's check are what import reads them
// as: an FLV (bytes 8 to 11 always 09 00 00 00, a count of 9) and a GIF
// without a global colour table. info names them, and import replaces them
// only with --force, naming them too.
TEST_F(FlipbookCli, PicturesAndVideosThatPassThePageFileCheckAreThemselves) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it: tools/install-deps.sh)";
    RunResult made = run_program("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25",
                                            "-t", "4", path("clip.flv")});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string flv = read_file(path("clip.flv"));
    std::string gif = gif_without_global_colours(path("screen.gif"));
    write_grey_png(path("b.png"), Grey(19200, 0), 160, 120);
    // The count is what the four bytes at offset 8 give when they are read as a page file's count.
    // The kind is what must be said of the file instead.
    struct Case {
        const char* file;
        std::string bytes;
        int32_t count;  // as the page file's check reads it
        const char* kind;
    } cases[] = {{"clip.flv", flv, 9, "an FLV (Flash Video) file"}, {"screen.gif", gif, 2, "a GIF picture, 4000 × 2"}};
    for (const Case& c : cases) {
        // Before flipbook is asked, the row is shown to be a real case: its count is positive and
        // its pages fit in the file. For the FLV that takes 12 + 9 × 2400 = 21612 bytes and for
        // the GIF 4812. If an encoder wrote a shorter file, the rest would prove nothing.
        SCOPED_TRACE(c.file);
        // What makes it pass: its count, and a size the count's pages fit in.
        ASSERT_GE(c.bytes.size(), 12u);
        int32_t count = 0;
        // The bytes are copied out, since text has no alignment for a 32-bit number. The number is
        // read in the machine's own order, which matches the file's on a little-endian machine.
        std::memcpy(&count, c.bytes.data() + 8, 4);
        ASSERT_EQ(count, c.count);
        ASSERT_GE(c.bytes.size(), 12u + size_t(c.count) * 2400);
        std::string name = path(c.file);
        RunResult info = flipbook({"info", name});
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.out, name + ": " + c.kind + "\n");
        EXPECT_EQ(info.err, "flipbook: " + name + ": " + c.kind +
                                ", not a page file or a frame file; flipbook import makes a page file of it\n");
        // The file is now the target and not a source, with a good picture to import. The page
        // file check alone would let import replace it; status 2 and the unchanged bytes show that
        // its real kind is looked at first.
        RunResult imported = flipbook({"import", name, path("b.png")});
        EXPECT_EQ(imported.status, 2);
        EXPECT_EQ(imported.err, "flipbook: " + name + ": exists and is " + c.kind +
                                    ", not a page file; give --force to replace it\n");
        EXPECT_EQ(read_file(name), c.bytes);
        // And import reads it.
        RunResult read = flipbook({"import", path("read.pag"), name});
        // The same file as a source is accepted, so naming it as a picture or a video in info is a
        // promise that import keeps.
        EXPECT_EQ(read.status, 0) << read.err;
    }
}

// libavformat's probe, which names a video, takes no page file for one:
// the sample, page files import makes of ffmpeg's test pictures in every
// dither, and pages of random pixels.
TEST_F(FlipbookCli, PageFilesAreNoVideos) {
    std::vector<std::string> files = {SAMPLE_PAGE_FILE};
    for (int percent : {1, 10, 50, 90, 99}) {
        std::vector<Mask> masks;
        // The percentages are below 100, so seed × 100 + percent is different for each page of
        // each file, and the 200 pages all have seeds of their own.
        for (uint32_t seed = 0; seed < 40; ++seed) masks.push_back(random_mask(seed * 100 + uint32_t(percent), percent));
        files.push_back(path("random" + std::to_string(percent) + ".pag"));
        write_file(files.back(), page_file(masks));
    }
    // Without ffmpeg the test is not skipped: the sample and the random pages are still checked,
    // and just the files made from its pictures are left out.
    if (have_ffmpeg())
        for (const char* source : {"testsrc", "testsrc2", "smptebars", "rgbtestsrc", "mandelbrot", "cellauto",
                                   "life", "sierpinski", "color=black", "color=white"}) {
            RunResult made = run_program("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", source, "-frames:v", "30",
                                                    "-c:v", "pgm", "-f", "image2", path("test.pgm.%02d")});
            ASSERT_EQ(made.status, 0) << source << made.err;
            for (const char* dither : {"ordered", "diffusion", "none"}) {
                std::vector<std::string> args = {"import", path(std::string(source) + dither + ".pag")};
                // The number is padded to two digits, as the pattern %02d in ffmpeg's output name
                // writes it.
                for (int i = 1; i <= 30; ++i) args.push_back(path("test.pgm." + std::string(i < 10 ? "0" : "") + std::to_string(i)));
                args.insert(args.end(), {"--dither", dither});
                ASSERT_EQ(flipbook(args).status, 0) << source << " " << dither;
                // args[1] is import's output, the page file just made.
                files.push_back(args[1]);
            }
        }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        RunResult info = flipbook({"info", file});
        EXPECT_EQ(info.status, 0) << info.err;
        // A search that may match at position 0 only is a test of how the text begins, and it does
        // not search the rest of the output.
        EXPECT_EQ(info.out.rfind(file + ": page file, valid\n", 0), 0u) << info.out;
    }
}

// flipbook import *.png, OUT forgotten: the first picture is not replaced.
// OUT is looked at through its links: a link to a picture is refused, and
// a link to a page file has that file replaced, the link staying.
TEST_F(FlipbookCli, ImportReplacesOnlyAPageFileUnlessForced) {
    write_grey_png(path("a.png"), Grey(19200, 255), 160, 120);
    write_grey_png(path("b.png"), Grey(19200, 0), 160, 120);
    std::string picture = read_file(path("a.png"));
    // The old file has two blank pages and the new one has one, so the two differ in length and a
    // kept file cannot be mistaken for a replaced one. The new page is blank because b.png is
    // black.
    std::string old_pages = page_file({blank_mask(), blank_mask()});
    std::string new_pages = page_file({blank_mask()});
    const std::string out = path("out");
    const std::string not_a_page_file = "flipbook: " + out + ": exists and is not a page file; give --force to replace it\n";
    const std::string a_picture =
        "flipbook: " + out + ": exists and is a PNG picture, 160 × 120, not a page file; give --force to replace it\n";
    // The table crosses what stands at the output's name with --force and with a link. Expected
    // are the status, whether the bytes were replaced, and the message, which says what the file
    // is when that is known.
    struct Case {
        const char* name;
        std::string existing;
        bool force;
        int status;
        bool replaced;
        std::string err;
        // Left out in most rows, and then false, so that only the rows about links have to mention
        // it.
        bool linked = false;  // out a symbolic link to the file
    } cases[] = {
        {"a picture", picture, false, 2, false, a_picture},
        {"a picture, forced", picture, true, 0, true, ""},
        {"a link to a picture", picture, false, 2, false, a_picture, true},
        {"text", "notes\n", false, 2, false, not_a_page_file},
        {"an empty file", "", false, 2, false, not_a_page_file},
        {"a damaged page file", old_pages.substr(0, 100), false, 2, false, not_a_page_file},
        {"a page file", old_pages, false, 0, true, ""},
        {"a link to a page file", old_pages, false, 0, true, "", true},
        {"a page file, forced", old_pages, true, 0, true, ""},
        {"a page file and a page's worth behind it", old_pages + std::string(2400, 'x'), false, 0, true, ""},
        {"a page file and more than a page behind it", old_pages + std::string(2401, 'x'), false, 2, false,
         "flipbook: " + out + ": exists with 2401 bytes behind its last page, more than a page of 2400, so it is "
                              "not known to be a page file; give --force to replace it\n"},
        {"a page file and more than a page behind it, forced", old_pages + std::string(2401, 'x'), true, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes the name itself. If it is a link from an earlier row, the file behind it
        // stays and is overwritten where it is needed again.
        std::filesystem::remove(out);
        std::string target = c.linked ? path("target") : out;
        write_file(target, c.existing);
        // A relative link is resolved from the directory the link is in, so it leads to
        // path("target") wherever the program runs.
        if (c.linked) std::filesystem::create_symlink("target", out);
        std::vector<std::string> args = {"import", out, path("b.png")};
        if (c.force) args.push_back("--force");
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The file is read by its own name and not through the link. Were the link replaced by a
        // new file, this would still show the old bytes, and the next check would find no link.
        EXPECT_EQ(read_file(target), c.replaced ? new_pages : c.existing);
        EXPECT_EQ(std::filesystem::is_symlink(out), c.linked);
        EXPECT_EQ(run.err, c.err);
    }
    // A new name is simply written.
    RunResult fresh = flipbook({"import", path("new.pag"), path("b.png")});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(read_file(path("new.pag")), new_pages);
}

TEST_F(FlipbookCli, PrintTakesNoPlayingOptions) {
    write_file(path("a.pag"), page_file(three_masks()));
    // What counts is that the option was given, not what it says: --frames 0 names the very frame
    // that --print 0 writes and is refused all the same.
    struct Case {
        std::vector<std::string> extra;
        const char* option;
    } cases[] = {
        {{"--frames", "1-2"}, "--frames"},
        {{"--frames", "0"}, "--frames"},
        {{"--loop"}, "--loop"},
        {{"--fps", "10"}, "--fps"},
        {{"--fps", "30"}, "--fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> args = {"play", "--print", "0", path("a.pag")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult run = flipbook(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("flipbook: --print writes one frame; ") + c.option + " applies to playing only\n");
    }
}

TEST_F(FlipbookCli, UnknownCommandIsNamedWithTheNearest) {
    // The misspellings have letters exchanged, left out or wrong, or differ in upper and lower
    // case. a.pag does not exist in this test, so the command's name must be judged before any
    // file is looked at. An unknown word after --version or after help is named in the same way.
    struct Case {
        std::vector<std::string> args;
        const char* word;
        const char* nearest;
    } cases[] = {
        {{"exprot", "a.pag", "a.gif"}, "exprot", "export"},
        {{"inof", "a.pag"}, "inof", "info"},
        {{"plya", "a.pag"}, "plya", "play"},
        {{"verfy", "a.pag"}, "verfy", "verify"},
        {{"improt", "a.pag"}, "improt", "import"},
        {{"--version", "expot"}, "expot", "export"},
        {{"IMPORT", "a.pag"}, "IMPORT", "import"},
        {{"Info", "a.pag"}, "Info", "info"},
        {{"VERIFI", "a.pag"}, "VERIFI", "verify"},
        {{"hepl"}, "hepl", "help"},
        {{"help", "EXPORT"}, "EXPORT", "export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        RunResult run = flipbook(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("flipbook: ") + c.word + ": no such command; did you mean '" + c.nearest +
                               "'? Run 'flipbook --help' for the commands\n");
    }
}

// A name with control characters in it reaches the terminal escaped, in
// results and in messages, from both programs.
TEST_F(FlipbookCli, NamesAreWrittenWithTheirControlCharactersEscaped) {
    const std::string raw = "a\x1b[31m\nb";
    const std::string shown = "a\\e[31m\\nb";
    write_file(path(raw + ".pag"), page_file(three_masks()));
    RunResult info = flipbook({"info", path(raw + ".pag")});
    EXPECT_EQ(info.status, 0) << info.err;
    // The first line is taken up to the first real newline. Had the name's own newline been
    // printed raw, the cut would fall inside the name and the comparison would fail.
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')), path(shown + ".pag") + ": page file, valid");

    // The output is made under its raw name, and only the report shows it escaped. The later runs
    // depend on that, since they find the files by their raw names.
    RunResult exported = flipbook({"export", path(raw + ".pag"), path(raw + ".gif")});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, path(shown + ".gif") + ": 3 frames of " + path(shown + ".pag") + "\n");

    RunResult missing = flipbook({"info", path(raw + "x.kdk")});
    EXPECT_EQ(missing.err, "flipbook: " + path(shown + "x.kdk") + ": No such file or directory\n");

    RunResult converted = pageconv(path(raw + ".pag"));
    EXPECT_EQ(converted.status, 0) << converted.err;
    // The frame file's name is derived from the raw page file's name, control characters and all,
    // and is escaped just for the report.
    RunResult verified = flipbook({"verify", path(raw + ".pag")});
    EXPECT_EQ(verified.out, path(shown + ".kdk") + ": all 3 frames match " + path(shown + ".pag") + "\n");

    write_file(path(raw + "bad.pag"), "short");
    RunResult failed = pageconv(path(raw + "bad.pag"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "pageconv: " + path(shown + "bad.pag") +
                              ": at byte 0: file is 5 bytes, shorter than the 12-byte page file header\n");
}

// ---------------------------------------------------------------- edges

// The run codes of a frame of palette indices: runs of index 10 and of any
// other, of at most 128 pixels each, as a frame file holds them.
std::vector<uint8_t> run_codes(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < frame.size();) {
        // Frames are cut into two classes, index 10 and everything else. Runs may hold different
        // indices of the second class, which a record does not tell apart.
        bool high = frame[i] != 10;
        size_t end = i;
        while (end < frame.size() && (frame[end] != 10) == high && end - i < 128) ++end;
        // Codes 0 to 127 are runs of 1 to 128 black pixels, and 128 to 255 the same lengths of
        // white. Three black pixels give 3 - 1 = 2 and three white ones 3 + 127 = 130. The limit
        // of 128 above keeps both in a byte; a longer run goes on with another code of the same
        // class.
        codes.push_back(uint8_t(high ? end - i + 127 : end - i - 1));
        i = end;
    }
    return codes;
}

// A frame file pageconv does not make: 2 × 2 blocks of 0 to 4 white pixels,
// in varying places. Each halves to the mean of its four, rounded to
// nearest: 0, 64, 128, 191, 255; a sheet of five levels is a 4-bit palette.
TEST_F(FlipbookCli, ContactSheetRoundsMixedBlocks) {
    // The mean of a block with n white pixels is n × 255 / 4: 63.75, 127.5 and 191.25 round to 64,
    // 128 and 191.
    const uint8_t level_of[5] = {0, 64, 128, 191, 255};
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::vector<int>> sets;
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> frame(size_t(FRAME_W) * FRAME_H, 10);
        std::vector<int> set(size_t(MASK_WIDTH) * MASK_HEIGHT);
        for (int by = 0; by < MASK_HEIGHT; ++by)
            for (int bx = 0; bx < MASK_WIDTH; ++bx) {
                // The count changes from block to block and from frame to frame and runs through 0
                // to 4, so that each of the five levels occurs in each frame.
                int count = (bx + by + f) % 5;
                set[size_t(by) * MASK_WIDTH + size_t(bx)] = count;
                for (int k = 0; k < count; ++k) {
                    // The first corner set moves with the column, so blocks of the same count are
                    // filled in different ways and must still give the same level. Corner / 2 is
                    // the row within the block and corner % 2 the column.
                    int corner = (k + bx) % 4;
                    // White pixels are given the indices 0 and 255 in turn. Both are other than
                    // 10, so run_codes puts them in one class.
                    frame[size_t(2 * by + corner / 2) * FRAME_W + size_t(2 * bx + corner % 2)] = k % 2 ? 255 : 0;
                }
            }
        records.push_back(run_codes(frame));
        sets.push_back(set);
    }
    write_file(path("mixed.kdk"), frame_file(records, 3));
    RunResult run = flipbook({"export", path("mixed.kdk"), path("sheet.png"), "--sheet", "--columns", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string png = read_file(path("sheet.png"));
    // The next two checks read bytes 24 and 25. In a PNG they follow the signature of 8 bytes, the
    // first chunk's length and type, and the width and height, four bytes each.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(int(uint8_t(png[24])), 4) << "bit depth";
    EXPECT_EQ(int(uint8_t(png[25])), 3) << "palette";
    Grey sheet;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_as_grey(png, &sheet, &width, &height));
    ASSERT_EQ(width, 2 * 164 + 4);
    ASSERT_EQ(height, 2 * 124 + 4);
    // The ground is 128, the same value as a block with two white pixels, so the sheet needs five
    // levels and not six.
    Grey expected(size_t(width) * size_t(height), 128);
    for (size_t f = 0; f < 3; ++f)
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                expected[size_t(4 + int(f) / 2 * 124 + y) * size_t(width) + size_t(4 + int(f) % 2 * 164 + x)] =
                    level_of[sets[f][size_t(y) * 160 + size_t(x)]];
    EXPECT_EQ(sheet, expected);
}

// The frame file's name replaces the page file's last three bytes, whatever
// they are: a name of exactly three is all replaced, a shorter one has none.
TEST_F(FlipbookCli, VerifyNamesTheFrameFileOfAThreeByteName) {
    write_file(path("abc"), page_file(three_masks()));
    RunOptions here;
    // The names are given without a directory, since a path in front would make them longer than
    // three bytes. The programs therefore run in the test's directory.
    here.directory = dir;
    RunResult converted = run_program(PAGECONV_PATH, {"abc"}, here);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // "abc" loses all three of its bytes, and the frame file is called just "kdk", without a dot.
    ASSERT_TRUE(file_exists(path("kdk")));
    RunResult verified = run_program(FLIPBOOK_PATH, {"verify", "abc"}, here);
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, "kdk: all 3 frames match abc\n");
    EXPECT_EQ(verified.err, "");

    write_file(path("ab"), page_file(three_masks()));
    RunResult short_name = run_program(FLIPBOOK_PATH, {"verify", "ab"}, here);
    // The length of the name cannot be made good by another file, but the failure is reported with
    // status 1, under the page file's name.
    EXPECT_EQ(short_name.status, 1);
    EXPECT_EQ(short_name.out, "");
    EXPECT_EQ(short_name.err, "flipbook: ab: path is shorter than 3 bytes, so pageconv gives it no frame file\n");
}

// A file exactly one header long declares its count; a byte less has no
// count to declare. From a file and from standard input alike.
TEST_F(FlipbookCli, InfoOfAFileOneHeaderLong) {
    // The header declares 300 frames while one record follows. A count above 255 needs more than
    // one byte, so it shows that the whole word is read.
    std::string frames = frame_file({uniform_record(false)}, 300);
    // In the rows that are a byte short there is no line with a count in the expected output,
    // because the header could not be read in full. The row with a count of 0 has a whole header,
    // so it is declared and then refused.
    struct Case {
        const char* name;
        std::string bytes;
        std::string out;
        std::string reason;
    } cases[] = {
        {"page file header", le32(0) + le32(0) + le32(3), "page file, invalid\n  pages    3 declared\n",
         "page 0 at byte 12: file ends before the page (0 of 3 pages present)"},
        {"page file header of no pages", le32(0) + le32(0) + le32(0), "page file, invalid\n  pages    0 declared\n",
         "at byte 8: page count 0 is not positive"},
        {"page file header a byte short", (le32(0) + le32(0) + le32(3)).substr(0, 11), "page file, invalid\n",
         "at byte 0: file is 11 bytes, shorter than the 12-byte page file header"},
        {"frame file header", frames.substr(0, 24), "frame file, invalid\n  frames   300 declared\n",
         "frame 0 at byte 24: file ends before the record (0 of 300 frames present)"},
        {"frame file header of no frames", frame_file({}, 0), "frame file, invalid\n  frames   0 declared\n",
         "at byte 12: frame count 0 is not positive"},
        {"frame file header a byte short", frames.substr(0, 23), "frame file, invalid\n",
         "at byte 0: file is 23 bytes, shorter than the 24-byte frame file header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("header"), c.bytes);
        RunResult run = flipbook({"info", path("header")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, path("header") + ": " + c.out);
        EXPECT_EQ(run.err, "flipbook: " + path("header") + ": " + c.reason + "\n");
        // The same bytes come once from an opened file, whose size can be asked for, and once from
        // a pipe, whose size cannot be known before its end. Both must lead to the same words,
        // with "-" as the name.
        for (RunResult input : {flipbook_with_input(path("header"), {"info", "-"}),
                                flipbook_from_pipe(path("header"), {"info", "-"})}) {
            EXPECT_EQ(input.status, 1);
            EXPECT_EQ(input.out, "-: " + c.out);
            EXPECT_EQ(input.err, "flipbook: -: " + c.reason + "\n");
        }
    }
}

// "-" is standard input for every command that reads a file once; what
// cannot be is refused as a usage error.
TEST_F(FlipbookCli, DashIsStandardInput) {
    make_pair(three_masks(), "a");
    // The direct run is the reference. Its output is turned into the expected one by putting "-"
    // for the name given in named, which is empty for --print, as a printed frame carries no name.
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> from_input;
        std::vector<std::string> direct;
        std::string named;  // the name the direct run's output gives the input
    } cases[] = {
        {"info", path("a.kdk"), {"info", "-"}, {"info", path("a.kdk")}, path("a.kdk")},
        {"verify a page file", path("a.pag"), {"verify", "-", path("a.kdk")}, {"verify", path("a.pag"), path("a.kdk")},
         path("a.pag")},
        {"verify a frame file", path("a.kdk"), {"verify", path("a.pag"), "-"}, {"verify", path("a.pag"), path("a.kdk")},
         path("a.kdk")},
        {"play --print", path("a.pag"), {"play", "--print", "2", "-"}, {"play", "--print", "2", path("a.pag")}, ""},
        {"export", path("a.kdk"), {"export", "-", path("a.gif")}, {"export", path("a.kdk"), path("a.gif")},
         path("a.kdk")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult direct = flipbook(c.direct);
        ASSERT_EQ(direct.status, 0) << direct.err;
        std::string expected = direct.out;
        // The last occurrence is replaced. An export's report has the output's name first and the
        // source's at the end, and the name must occur, since replace throws for a position that
        // was not found.
        if (!c.named.empty()) expected.replace(expected.rfind(c.named), c.named.size(), "-");
        // The picture that the direct run made is kept before the two runs from standard input
        // write over it. The export row is the last, so in the rows before it there is no such
        // file and the text is empty.
        std::string made = file_exists(path("a.gif")) ? read_file(path("a.gif")) : "";
        for (RunResult run : {flipbook_with_input(c.input, c.from_input), flipbook_from_pipe(c.input, c.from_input)}) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, expected);
            EXPECT_EQ(run.err, "");
            if (!made.empty()) {
                EXPECT_EQ(read_file(path("a.gif")), made);
            }
        }
    }
    // import's OUT - is standard output: the page file alone, from where
    // standard output stands, whole even where it cannot seek (a pipe), and
    // no file named -.
    write_grey_png(path("b.png"), Grey(19200, 0), 160, 120);
    ASSERT_EQ(flipbook({"import", path("direct.pag"), path("b.png"), path("b.png")}).status, 0);
    std::string pages = read_file(path("direct.pag"));
    RunOptions in_dir;
    in_dir.directory = dir;
    // Standard output is a pipe here. The page file must come out whole and alone: a report line
    // behind it would be read as bytes behind the last page.
    RunResult piped = run_program(FLIPBOOK_PATH, {"import", "-", path("b.png"), path("b.png")}, in_dir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, pages);
    EXPECT_EQ(piped.err, "");
    EXPECT_FALSE(file_exists(path("-")));
    // The shell writes six bytes and then lets flipbook go on with the same open file. Had
    // flipbook truncated it or gone back to its start, "before" would be gone.
    RunResult behind = run_program("/bin/sh", {"-c", "{ printf before; exec \"$0\" import - \"$1\" \"$1\"; } > \"$2\"",
                                               FLIPBOOK_PATH, path("b.png"), path("written")});
    EXPECT_EQ(behind.status, 0) << behind.err;
    EXPECT_EQ(read_file(path("written")), "before" + pages);
    // These are refused by what the command needs: a name to derive another from, a second input,
    // or a file that can be read again.
    struct Refusal {
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {{"verify", "-"}, "flipbook: -: standard input has no name to give its frame file's; give FRAMEFILE\n"},
        {{"verify", "-", "-"}, "flipbook: standard input can be one of the two files, not both\n"},
        {{"play", "-"}, "flipbook: -: play needs a regular file, to step back and loop; --print N reads a stream\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args.back());
        // A good page file waits on the pipe in each case, so the refusal cannot be due to missing
        // or damaged input.
        RunResult run = flipbook_from_pipe(path("a.pag"), r.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, r.err);
    }
}

// ---------------------------------------------------------------- files that shrink

// Waits up to ten seconds for a process to wait in the kernel function
// its /proc/PID/wchan names; false when it does not.
bool waits_in(pid_t pid, const std::string& function) {
    // A thousand tries with 10 ms between them are the ten seconds. A process is looked at again
    // and again, as there is no event to wait for.
    for (int tries = 0; tries < 1000; ++tries) {
        if (read_file("/proc/" + std::to_string(pid) + "/wchan") == function) return true;
        usleep(10000);
    }
    return false;
}

// The /proc path of the unnamed temporary file (O_TMPFILE, shown as
// "<directory>/#<inode> (deleted)") a process holds in directory, once it
// holds size bytes; empty when it does not within ten seconds.
std::string temporary_file_of(pid_t pid, const std::string& directory, int64_t size) {
    // Each entry in this directory is a link named by a descriptor's number and leading to what it
    // has open.
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int tries = 0; tries < 1000; ++tries, usleep(10000))
        for (const std::string& fd : list_directory(fds)) {
            std::error_code error;
            // The process goes on while it is being looked at, so a descriptor can be closed
            // between the listing and this call. With an error code that is just another entry to
            // pass over, where the other form would throw.
            std::string target = std::filesystem::read_symlink(fds + "/" + fd, error).string();
            if (error || target.rfind(directory + "/#", 0) != 0) continue;
            struct stat info;
            // stat follows the link to the open file although it has no name. Equal size means
            // that all the bytes have arrived. The link's own path is returned, because the text
            // it shows is not the name of an existing file.
            if (stat((fds + "/" + fd).c_str(), &info) == 0 && info.st_size == size) return fds + "/" + fd;
        }
    return "";
}

// More pages than the reader's window of a mebibyte holds, so that what is
// read first does not hold the end; pages of two kinds, so that pageconv's
// records stay short.
std::vector<Mask> many_pages() {
    std::vector<Mask> masks;
    // 600 pages of 2400 bytes are 1440000 bytes, against 1048576 in a mebibyte.
    for (int i = 0; i < 600; ++i) masks.push_back(i % 2 ? full_mask() : blank_mask());
    return masks;
}

// The page file is cut once export has checked it and waits to open its
// output, a FIFO: the frame that is gone is reported, and nothing reaches
// the FIFO, for every output.
TEST_F(FlipbookCli, ExportOfAFileCutOnceOpenFailsAndWritesNothing) {
    std::string pages = page_file(many_pages());
    // These outputs read the frames in different ways: one after the other, all for one sheet, or
    // a single one. Frame 550 is among those that the cut removes.
    const std::vector<std::string> outputs[] = {
        {"out.gif"}, {"out.pbm"}, {"out.png", "--sheet"}, {"out.png", "--frame", "550"},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output[0] + " " + output.back());
        // The page file is written anew for each output, since the row before left it cut.
        write_file(path("big.pag"), pages);
        std::string fifo = path(output[0]);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args = {"export", path("big.pag"), fifo};
        args.insert(args.end(), output.begin() + 1, output.end());
        RunningProgram running = start_program(FLIPBOOK_PATH, args);
        // wait_for_partner is the kernel function in which opening a FIFO waits for the other end.
        // Once export is there, it has checked the whole file and not yet written anything, which
        // is the moment the test needs.
        EXPECT_TRUE(waits_in(running.pid, "wait_for_partner")) << "export never opened its output";
        // The header and 500 whole pages remain, so it is the pages from 500 on that are missing
        // and not a part of one.
        ASSERT_EQ(truncate(path("big.pag").c_str(), 12 + 500 * 2400), 0);
        // Reading opens the other end and lets export go on, so it must come after the cut. It
        // returns when export closes the FIFO, and just then is the program waited for.
        std::string received = read_file(fifo);
        RunResult run = finish_program(&running);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flipbook: " + path("big.pag") + ": cannot read: Input/output error\n");
        EXPECT_EQ(received.size(), 0u);
        // Two of the outputs have the same name, and making a FIFO fails where the name is taken.
        std::filesystem::remove(fifo);
    }
}

// The page file is cut once verify has checked it and waits for the frame
// file, a FIFO.
TEST_F(FlipbookCli, VerifyOfAPageFileCutOnceOpenNamesIt) {
    make_pair(many_pages(), "big");
    // The good frame file is read into memory, so that it can be sent through the FIFO after the
    // page file has been cut.
    std::string frames = read_file(path("big.kdk"));
    std::string fifo = path("frames.kdk");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunningProgram running = start_program(FLIPBOOK_PATH, {"verify", path("big.pag"), fifo});
    EXPECT_TRUE(waits_in(running.pid, "wait_for_partner")) << "verify never opened the frame file";
    ASSERT_EQ(truncate(path("big.pag").c_str(), 12 + 500 * 2400), 0);
    // This opens the writing end, which releases verify, and sends frames that are all in order.
    // The fault is in the page file, and the message must name that one of the two.
    write_file(fifo, frames);
    RunResult run = finish_program(&running);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "flipbook: " + path("big.pag") + ": cannot read: Input/output error\n");
}

// Standard input is copied into an unnamed temporary file as it comes; the
// copy is cut while flipbook waits for the rest. info and play --print of a
// page file larger than the reader's window, whose checks read its header
// and not its last page, still see that the file is not whole.
TEST_F(FlipbookCli, StandardInputCutOnceReadFails) {
    std::string pages = page_file(many_pages());
    const std::vector<std::string> commands[] = {{"info", "-"}, {"play", "--print", "599", "-"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        std::string fifo = path("input");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Through exec the shell's process becomes flipbook and keeps its number. The search for
        // the temporary file goes by that number, so a child process would not be found.
        std::vector<std::string> shell = {"-c", "input=$1; shift; exec \"$0\" \"$@\" < \"$input\"", FLIPBOOK_PATH,
                                          fifo};
        shell.insert(shell.end(), args.begin(), args.end());
        RunOptions options;
        // The temporary file is made in the test's directory, which is where temporary_file_of
        // looks for it.
        options.environment = {"TMPDIR=" + dir};
        RunningProgram running = start_program("/bin/sh", shell, options);
        // This waits until the shell has opened the FIFO for its redirection, so the program has
        // to be started first.
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, pages.data(), pages.size()), ssize_t(pages.size()));
        // The writing end is still open at this point, so flipbook has stored all the bytes but
        // cannot know that they are all. That is why the copy can be cut before it is used.
        std::string copy = temporary_file_of(running.pid, dir, int64_t(pages.size()));
        EXPECT_NE(copy, "") << "no copy of standard input";
        // Without a copy there is no path to cut. The check before has already failed, and the
        // test goes on to close the FIFO and to collect the program.
        if (!copy.empty()) {
            EXPECT_EQ(truncate(copy.c_str(), 12 + 500 * 2400), 0);
        }
        // Closing brings the end of the input. From here on flipbook works with the copy, which
        // now holds 500 of the 600 pages, so this must come after the cut.
        close(writer);
        RunResult run = finish_program(&running);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flipbook: -: Input/output error\n");
        std::filesystem::remove(fifo);
    }
}

}  // namespace
