/*
 * Gives the commands their shared terminal side: error messages whose functions hand back the exit
 * status, a progress line redrawn in place on standard error, loading with failures reported, and
 * option validators. A progress value comes from one of the start functions, goes through the
 * advance functions as work proceeds, and ends in finish_progress, which wipes the line so that
 * later output begins on a clean one. The validators return an empty string to accept a text and
 * the refusal message otherwise, as CLI11 expects.
 */
#include "command_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "fileio/descriptor.h"
#include "fileio/printable.h"
#include "formats/option_text.h"
#include "pictures/pictures.h"
#include "reader/checks.h"

namespace flipbook {

namespace {

constexpr int32_t PROGRESS_BAR_WIDTH = 30;
// A share's bar counts this many steps of the whole, so that each of its
// percentages is drawn.
constexpr int32_t SHARE_STEPS = 1000;
// A running count is redrawn every this many.
constexpr int32_t COUNT_STEP = 10;
// Includes the terminator: report cuts a formatted message after 1023 bytes, so text of unbounded
// length has to be printed another way.
constexpr size_t MESSAGE_SIZE = 1024;

}  // namespace

// Hands status back unchanged, so a caller can print and leave in one statement, as
// report_unwritten does.
int32_t report(int32_t status, const char* file, const char* format, ...) {
    char message[MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fputs(reader::message_line(file, message).c_str(), stderr);
    return status;
}

namespace {

int32_t report_temporary_failure(const char* file, int error) {
    // Printed piece by piece: a directory name of any length is shown whole.
    std::fputs("flipbook: ", stderr);
    fileio::print_escaped(stderr, file);
    std::fputs(": cannot write the temporary file in ", stderr);
    fileio::print_escaped(stderr, fileio::temporary_directory());
    std::fprintf(stderr, ": %s\n", std::strerror(error));
    return EXIT_FILE_FAILED;
}

}  // namespace

// A failure in the temporary file names its directory as well, since the cause may lie there and
// not at out_path.
int32_t report_unwritten(const char* out_path, fileio::ReplaceResult result) {
    if (result.in_temporary_file) return report_temporary_failure(out_path, result.error);
    return report(EXIT_FILE_FAILED, out_path, "cannot write: %s", std::strerror(result.error));
}

int32_t report_missing_frame(const char* path, int32_t frame, int32_t count) {
    return report(EXIT_USAGE, path, "%s", reader::describe_missing_frame(frame, count).c_str());
}

Progress start_progress(int32_t total) {
    // Shown starts at -1, which no percentage equals, so even a first call with 0 done draws the
    // bar.
    return Progress{total,   -1,    total > PROGRESS_MIN_FRAMES && fileio::is_terminal(fileio::STANDARD_ERROR_FD),
                    nullptr, false, nullptr};
}

Progress start_count(const char* unit) {
    // A total of 0 marks a count without a known end; advance_progress tests for it before it
    // divides by the total.
    return Progress{0, -1, fileio::is_terminal(fileio::STANDARD_ERROR_FD), unit, false, nullptr};
}

Progress start_share(const char* name) {
    return Progress{SHARE_STEPS, -1, fileio::is_terminal(fileio::STANDARD_ERROR_FD), nullptr, true, name};
}

// Redraws only when the percentage changes, so a long run writes at most a
// hundred updates to the terminal.
void advance_progress(Progress* progress, int32_t done) {
    if (!progress->active) return;
    if (progress->total == 0) {
        if (done < PROGRESS_MIN_FRAMES || done % COUNT_STEP != 0) return;
        progress->shown = done;
        std::fprintf(stderr, "\r%d %s", done, progress->unit);
        std::fflush(stderr);
        return;
    }
    // Widened to 64 bits because done * 100 overflows 32 bits from 21,474,837 on. With 200 in
    // total, 50 done gives 25 percent and 50 * 30 / 200 = 7 marks, rounded down.
    auto percent = int32_t(int64_t(done) * 100 / progress->total);
    // The done/total figures wait for the percentage too: of 1000 frames, 10 to 19 are all 1
    // percent, so the line stays at the first of them reported.
    if (percent == progress->shown) return;
    progress->shown = percent;
    auto filled = int32_t(int64_t(done) * PROGRESS_BAR_WIDTH / progress->total);
    char bar[PROGRESS_BAR_WIDTH + 1];
    // Needs done within 0 to total: filled is then 0 to 30, and the two fills together cover
    // exactly the bar's width.
    std::memset(bar, '#', size_t(filled));
    std::memset(bar + filled, ' ', size_t(PROGRESS_BAR_WIDTH - filled));
    bar[PROGRESS_BAR_WIDTH] = '\0';
    std::fputc('\r', stderr);
    if (progress->name) {
        fileio::print_escaped(stderr, progress->name);
        std::fputc(' ', stderr);
    }
    if (progress->share)
        std::fprintf(stderr, "[%s] %d%%", bar, percent);
    else
        std::fprintf(stderr, "[%s] %d/%d", bar, done, progress->total);
    std::fflush(stderr);
}

void advance_share(Progress* progress, double share) {
    advance_progress(progress, int32_t(std::clamp(share, 0.0, 1.0) * SHARE_STEPS));
}

// A bar's line is cleared even before its first draw; a count's only once
// it is drawn, as a short run draws none.
void finish_progress(Progress* progress) {
    if (progress->active && (progress->total > 0 || progress->shown >= 0)) std::fputs("\r\033[K", stderr);
    // Later advance calls now draw nothing, and finishing a second time leaves the terminal alone.
    progress->active = false;
}

// Not through report: a temporary directory's name of any length is shown
// whole, as info shows it.
int32_t report_read_error(const char* path, const ReadError& error) {
    std::fputs(reader::message_line(path, reader::describe_error(error)).c_str(), stderr);
    return EXIT_FILE_FAILED;
}

// Null means the message is already printed, so the caller has only to return its failure status.
AnimationHandle load_file(const char* path) {
    ReadError error;
    AnimationHandle animation = reader::open_animation(path, nullptr, &error, pictures::name_kind);
    if (animation) return animation;
    report_read_error(path, error);
    return nullptr;
}

CLI::Validator fps_between(double low, double high) {
    char bounds[64];
    std::snprintf(bounds, sizeof bounds, "%g..%g", low, high);
    // The limits are captured by value because the validator runs during parsing, after this
    // function has returned. The parsed number is dropped: this step only judges the text.
    return CLI::Validator(
        [low, high](std::string& text) {
            double fps = 0;
            if (!formats::read_fps(text.c_str(), low, high, &fps))
                return formats::describe_fps_refusal(text.c_str(), low, high);
            return std::string();
        },
        bounds);
}

namespace {

CLI::Validator whole_number_between(int32_t low, int32_t high, const std::string& bounds) {
    return CLI::Validator(
        [low, high](std::string& text) {
            int32_t value = 0;
            if (!formats::read_whole_number(text.c_str(), low, high, &value))
                return formats::describe_number_refusal(text.c_str(), low, high);
            return std::string();
        },
        bounds);
}

}  // namespace

CLI::Validator count_between(int32_t low, int32_t high) {
    char bounds[32];
    std::snprintf(bounds, sizeof bounds, "%d..%d", low, high);
    return whole_number_between(low, high, bounds);
}

// Shows only the lower bound, though numbers above FRAME_NUMBER_MAX are refused as well.
CLI::Validator frame_number() { return whole_number_between(0, reader::FRAME_NUMBER_MAX, ">= 0"); }

CLI::Option* add_frames_option(CLI::App* command, std::optional<FrameRange>* range, const char* help) {
    CLI::Validator valid_range(
        [](std::string& text) {
            FrameRange parsed;
            if (reader::parse_frame_range(text.c_str(), &parsed) != 0)
                return reader::describe_frame_range_refusal(text.c_str());
            return std::string();
        },
        "");
    // Runs after the check has accepted the text, so the parse result is not tested again. The
    // captured pointer is written during parsing, so *range must live until then; without the
    // option it keeps its earlier value.
    auto store = [range](const std::string& text) {
        FrameRange parsed{};
        reader::parse_frame_range(text.c_str(), &parsed);
        *range = parsed;
    };
    return command->add_option_function<std::string>("--frames", store, help)->type_name("A-B|A")->check(valid_range);
}

}  // namespace flipbook
