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

#include "fileio/replace_file.h"
#include "reader/animation.h"
#include "reader/frame_range.h"

namespace flipbook {

using reader::Animation;
using reader::AnimationHandle;
using reader::FileKind;
using reader::FrameRange;
using reader::ReadError;
using reader::ReadErrorCode;

constexpr int32_t EXIT_OK = 0;
constexpr int32_t EXIT_FILE_FAILED = 1;
constexpr int32_t EXIT_USAGE = 2;

// The name of OUT that stands for standard output.
constexpr char STANDARD_OUTPUT[] = "-";

// Runs longer than this many frames or pages show their progress, when
// standard error is a terminal.
constexpr int32_t PROGRESS_MIN_FRAMES = 200;

[[gnu::format(printf, 3, 4)]] int32_t report(int32_t status, const char* file, const char* format, ...);
// "flipbook: <file>: <message>" on standard error (no file: "flipbook:
// <message>"); returns status, EXIT_FILE_FAILED or EXIT_USAGE.

int32_t report_unwritten(const char* out_path, fileio::ReplaceResult result);
// The failure of fileio::replace_file: "cannot write: <reason>", or, when
// the temporary file that stages a FIFO's content failed, "cannot write the
// temporary file in <directory>: <reason>", the directory of
// fileio::temporary_directory() escaped as the file is; EXIT_FILE_FAILED.

int32_t report_missing_frame(const char* path, int32_t frame, int32_t count);
// A frame the file does not have, as a usage error naming the file's frames.

// Progress on standard error when it is a terminal: a bar redrawn when its
// percentage changes, for a run longer than PROGRESS_MIN_FRAMES; or, for a
// run whose length is not known in advance, a running count of what is done
// ("250 pages"), from PROGRESS_MIN_FRAMES on; or the share done of a run
// whose length is known otherwise (a video's duration), as a percentage.
struct Progress {
    int32_t total;     // 0 for a count
    int32_t shown;     // the percentage or count drawn last, -1 before the first
    bool active;
    const char* unit;  // a count's, plural
    bool share;        // the bar of a share: its percentage in place of done/total
    const char* name;  // the share's bar's label, or null
};

Progress start_progress(int32_t total);
Progress start_count(const char* unit);
// A running count of unit ("pages"), for a run whose total is not known.
Progress start_share(const char* name);
// A bar of a share done, 0 to 1, led by name when it is not null:
// "b.mp4 [###########                   ] 37%".
void advance_progress(Progress* progress, int32_t done);
void advance_share(Progress* progress, double share);
void finish_progress(Progress* progress);
// Clears the bar's or count's line, so that what follows starts on a clean
// line.

int32_t report_read_error(const char* path, const ReadError& error);
// reader::message_line of reader::describe_error, however long;
// EXIT_FILE_FAILED.

AnimationHandle load_file(const char* path);
// reader::open_animation, a file that is no page file or frame file named
// as import reads it (pictures::name_kind); a file that cannot be opened or
// is damaged is reported with report_read_error: null then.

CLI::Validator fps_between(double low, double high);
// Frames per second from low to high, said with the bounds as %g prints
// them (CLI11's own range check prints six decimals).

CLI::Validator count_between(int32_t low, int32_t high);
// A whole number from low to high, said in help as "low..high".

CLI::Validator frame_number();
// A frame number, from 0 to reader::FRAME_NUMBER_MAX, said in help as ">= 0".

CLI::Option* add_frames_option(CLI::App* command, std::optional<FrameRange>* range, const char* help);
// Declares --frames A-B|A on command, checked by reader::parse_frame_range,
// its value stored in *range.

}  // namespace flipbook

#endif
