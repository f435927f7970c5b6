// What every command shares: exit statuses, messages on standard error as
// "flipbook: <file>: <reason>" with the file's control characters escaped,
// the progress bar of long runs, opening a file through the frame reader
// with its fault reported, and the checks of options more than one command
// takes.
#ifndef FLIPBOOK_COMMAND_SUPPORT_H
#define FLIPBOOK_COMMAND_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <optional>

#include <CLI/CLI.hpp>

#include "reader/animation.h"
#include "reader/frame_range.h"

namespace flipbook {

using reader::Animation;
using reader::CodeStats;
using reader::FileKind;
using reader::Fault;
using reader::FileFacts;
using reader::FrameRange;
using reader::free_animation;
using reader::open_animation;
using reader::read_record;
using reader::read_two_level;
using reader::render_frame;

constexpr int32_t EXIT_OK = 0;
constexpr int32_t EXIT_FILE_FAILED = 1;
constexpr int32_t EXIT_USAGE = 2;

// Runs longer than this many frames or pages show their progress, when
// standard error is a terminal.
constexpr int32_t PROGRESS_MIN_FRAMES = 200;

[[gnu::format(printf, 3, 4)]] int32_t report(int32_t status, const char* file, const char* format, ...);
// "flipbook: <file>: <message>" on standard error (no file: "flipbook:
// <message>"); returns status, EXIT_FILE_FAILED or EXIT_USAGE.

int32_t report_missing_frame(const char* path, int32_t frame, int32_t count);
// A frame the file does not have, as a usage error naming the file's frames.

// Progress on standard error when it is a terminal: a bar redrawn when its
// percentage changes, for a run longer than PROGRESS_MIN_FRAMES; or, for a
// run whose length is not known in advance, a running count of what is done
// ("250 pages"), from PROGRESS_MIN_FRAMES on.
struct Progress {
    int32_t total;    // 0 for a count
    int32_t shown;    // the percentage or count drawn last, -1 before the first
    bool active;
    const char* unit; // a count's, plural
};

Progress start_progress(int32_t total);
Progress start_count(const char* unit);
// A running count of unit ("pages"), for a run whose total is not known.
void advance_progress(Progress* progress, int32_t done);
void finish_progress(Progress* progress);
// Clears the bar's or count's line, so that what follows starts on a clean
// line.

int32_t load_file(const char* path, Animation* animation, CodeStats* stats);
// open_animation, reporting a fault or a file that cannot be read and
// releasing what was taken. EXIT_OK, or EXIT_FILE_FAILED with nothing to free.

CLI::Validator fps_between(double low, double high);
// Frames per second from low to high, said with the bounds as %g prints
// them (CLI11's own range check prints six decimals).

CLI::Option* add_frames_option(CLI::App* command, std::optional<FrameRange>* range, const char* help);
// Declares --frames A-B|A on command, checked by reader::parse_frame_range,
// its value stored in *range.

}  // namespace flipbook

#endif
