// flipbook's commands. Each returns the exit status, prints its results on
// standard output and its failures on standard error as
// "flipbook: <file>: <reason>".
#ifndef FLIPBOOK_COMMANDS_H
#define FLIPBOOK_COMMANDS_H

#include <cstdint>

#include "import.h"

namespace flipbook {

constexpr int32_t EXIT_OK = 0;
constexpr int32_t EXIT_FILE_FAILED = 1;
constexpr int32_t EXIT_USAGE = 2;

constexpr double DEFAULT_FPS = 30.0;

// The contact sheet: every frame halved to the page's 160 × 120, in rows of
// columns frames, SHEET_GAP pixels of SHEET_BACKGROUND around and between
// them, so that all-white and all-black frames still show their edges.
constexpr int32_t SHEET_DEFAULT_COLUMNS = 10;
constexpr int32_t SHEET_MAX_COLUMNS = 100;
constexpr int32_t SHEET_GAP = 4;
constexpr uint8_t SHEET_BACKGROUND = 128;

// Export runs longer than this many frames show a progress bar, when standard
// error is a terminal.
constexpr int32_t PROGRESS_MIN_FRAMES = 200;

// Frames first to last, both included, counted from 0.
struct FrameRange {
    int32_t first;
    int32_t last;
};

struct ExportOptions {
    double fps;         // GIF frames per second; 0 when not given (DEFAULT_FPS)
    int32_t frame;      // the frame of a single-frame PNG; -1 when not given (frame 0)
    FrameRange frames;  // the frames to export; first -1 when not given (every frame)
    bool sheet;         // PNG: a contact sheet of the frames
    int32_t columns;    // contact sheet columns; 0 when not given (SHEET_DEFAULT_COLUMNS)
};

int32_t parse_frame_range(const char* text, FrameRange* range);
// "A-B" (frames A to B) or "A" (frame A alone), decimal frame numbers from 0
// with A <= B, into *range. 0, or -1 with *range untouched.

int32_t run_info(const char* const* paths, int32_t count);
// Describes and checks each file; EXIT_FILE_FAILED when any is invalid or
// unreadable.

int32_t run_export(const char* path, const char* out_path, const ExportOptions* options);
// Renders a page file or frame file to out_path, whose ending (.gif, .png,
// .pbm, in any case) picks the output: options->frames or every frame, or for
// a single-frame PNG the one frame of options->frame or of options->frames
// (giving both is a usage error). Options that do not fit the output, an
// unknown ending, a frame the file does not have or a contact sheet taller
// than PNG_MAX_HEIGHT give EXIT_USAGE.

int32_t run_import(const char* out_path, const char* const* sources, int32_t count, const ImportOptions* options);
// Makes a page file of one page per picture of the sources, in order (see
// write_page_file); options->threshold -1 stands for not given, which
// DEFAULT_THRESHOLD then is, and given with a dither other than NONE is a
// usage error. Nothing is written unless every source can be read and they
// hold at least one picture.

struct PlayCommand {
    double fps;         // 0 when not given (DEFAULT_FPS)
    bool loop;
    FrameRange frames;  // first -1 when not given (every frame)
    int32_t print;      // the frame to write as braille text; -1 to play
};

int32_t run_play(const char* path, const PlayCommand* command);
// Plays a page file or frame file on the terminal that standard output is
// (EXIT_USAGE when it is none), or with command->print writes that frame as
// braille text to standard output. A damaged file fails before the screen is
// touched, with info's message. A signal that ends the playing ends the
// process by that signal once the terminal is restored.

int32_t run_verify(const char* page_path, const char* frame_path);
// Compares the frames of a page file, rendered as pageconv renders them,
// with those of a frame file; frame_path null stands for pageconv's output
// name for page_path.

}  // namespace flipbook

#endif
