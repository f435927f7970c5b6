// The page's engine: what flipbook info and verify find in files and their
// words (reader/checks.h), pageconv's conversion (conversion/), the frame reader, the GIF and APNG writers, the contact sheet's pixels
// and import's grey, scaling and dithering, run on the bytes of files the page hands over, held in
// the module's memory and read in place, and on pictures the browser decoded. What the commands print reaches the page
// as the bytes of standard output and error, so the page shows the words the
// programs print. Standard output is not a terminal there: each call
// flushes it before it returns.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <emscripten.h>

#include "conversion/conversion.h"
#include "formats/faults.h"
#include "formats/option_text.h"
#include "formats/page_file.h"
#include "formats/render.h"
#include "formats/two_level.h"
#include "pictures/pictures.h"
#include "reader/animation.h"
#include "reader/checks.h"
#include "reader/frame_range.h"
#include "terminal/player.h"
#include "tone/sources.h"
#include "tone/tone.h"
#include "writers/export.h"

// How far into the file shown the frames read reach, and its size, told to
// the page (Module.on_read, engine_worker.js), which shows a long export's
// progress by it.
EM_JS(void, web_read_so_far, (double end, double size), { Module['on_read'](end, size); });

// Each part of a frame file the conversion makes goes to the page as it is
// made (Module.on_part, engine_worker.js), so that the module's memory never
// holds the frame file; 0, as a part always goes.
EM_JS(int, web_part_out, (const uint8_t* bytes, size_t size), { return Module['on_part'](bytes, size); });

namespace {

// The pictures a second the page takes a video at unless told another rate.
// flipbook import takes every decoded frame (VideoTiming's fps of 0), which
// a <video> element, sought to a time at a time, cannot list.
constexpr double PAGE_VIDEO_FPS = 10;

// The tallest picture a browser's canvas holds: the contact sheet is drawn
// on one to be encoded.
constexpr int64_t CANVAS_MAX_SIDE = 32767;

// The files the page hands over, each whole in the module's memory, where
// the engine reads it in place: the page's worker keeps a file to show or
// two to verify in two of the slots and a picture to import in another.
constexpr int32_t HELD_FILES = 3;
std::unique_ptr<uint8_t[]> held[HELD_FILES];
size_t held_size[HELD_FILES];

std::span<const uint8_t> held_file(int32_t slot) { return {held[slot].get(), held_size[slot]}; }

// The animation the page shows, read from its slot, and its name, the frame
// file's record drawn, and the frame as RGBA for the canvas.
reader::AnimationHandle shown;
int32_t shown_slot = -1;
std::string shown_path;
std::vector<uint8_t> frame_indices(formats::FRAME_PIXELS);
std::vector<uint8_t> frame_rgba(size_t(formats::FRAME_PIXELS) * 4);

// The glue's statuses: done, or refused or failed with flipbook's message
// on standard error.
constexpr int32_t DONE = 0;
constexpr int32_t FAILED = -1;

// reason as flipbook's message on standard error, of file or of none
// (null); FAILED.
int32_t refuse(const char* file, const std::string& reason) {
    std::fputs(reader::message_line(file, reason).c_str(), stderr);
    return FAILED;
}

// A field refused as flipbook's command line refuses its option's text:
// "flipbook: <option>: <reason>".
int32_t refuse_field(const char* option, const std::string& reason) {
    return refuse(nullptr, std::string(option) + ": " + reason);
}

// Runs body; memory running out ends there, as at the program's edge, said
// as flipbook says it: failure then.
template <typename Body>
int32_t guarded(int32_t failure, const Body& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        refuse(nullptr, "out of memory");
        return failure;
    }
}

// A finding's words on standard output and then standard error, as
// flipbook prints them; 0 when it passed, else -1.
int32_t print_words(const reader::Words& words, bool passed) {
    std::fputs(words.out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(words.err.c_str(), stderr);
    return passed ? 0 : -1;
}

// What the last export or import made: a GIF or an APNG, a contact sheet's grey
// pixels (made_width of them a row) or a page file.
std::vector<uint8_t> made;
int32_t made_width = 0;

// The export's fields, each taken as flipbook export takes its option's
// text, as it is (spaces and all), when it is not empty: --frames, and
// --fps, --loop and --scale or --columns.
struct ExportChoice {
    std::optional<reader::FrameRange> frames;
    double fps = writers::GIF_DEFAULT_FPS;
    int32_t loop_count = writers::GIF_LOOP_FOR_EVER;
    int32_t scale = writers::SCALE_DEFAULT;
    int32_t columns = writers::SHEET_DEFAULT_COLUMNS;
};

// The frames field into choice: DONE, or FAILED with flipbook's words.
int32_t parse_frames(const char* frames, ExportChoice* choice) {
    if (*frames == '\0') return DONE;
    reader::FrameRange range{};
    if (reader::parse_frame_range(frames, &range) != 0)
        return refuse_field("--frames", reader::describe_frame_range_refusal(frames));
    choice->frames = range;
    return DONE;
}

int32_t parse_fps(const char* fps, ExportChoice* choice) {
    if (*fps == '\0' || formats::read_fps(fps, writers::GIF_MIN_FPS, writers::GIF_MAX_FPS, &choice->fps))
        return DONE;
    return refuse_field("--fps", formats::describe_fps_refusal(fps, writers::GIF_MIN_FPS, writers::GIF_MAX_FPS));
}

// A whole number from low to high into *value, when text is not empty:
// DONE, or FAILED with flipbook's words for option.
int32_t parse_count(const char* option, const char* text, int32_t low, int32_t high, int32_t* value) {
    if (*text == '\0' || formats::read_whole_number(text, low, high, value)) return DONE;
    return refuse_field(option, formats::describe_number_refusal(text, low, high));
}

int32_t parse_columns(const char* columns, ExportChoice* choice) {
    return parse_count("--columns", columns, 1, writers::SHEET_MAX_COLUMNS, &choice->columns);
}

// The frames of the choice, or all of the file shown; FAILED, said, when
// the file has not the last of them.
int32_t range_of(const ExportChoice& choice, reader::FrameRange* range) {
    int32_t count = shown->facts.count;
    *range = choice.frames.value_or(reader::FrameRange{0, count - 1});
    if (range->last >= count) return refuse(shown_path.c_str(), reader::describe_missing_frame(range->last, count));
    return DONE;
}

// The plan's frames of the file shown into made; an exit status, a failed
// read or encoding said as flipbook export says it.
int32_t export_made(const writers::ExportPlan& plan) {
    reader::ReadError read_error{};
    const writers::ExportIo io{
        &read_error,
        [](void* context, int32_t index, formats::TwoLevelFrame* frame) {
            auto* error = static_cast<reader::ReadError*>(context);
            *error = reader::read_two_level(shown.get(), index, frame_indices.data(), frame);
            web_read_so_far(double(shown->cursor.next_offset), double(shown->facts.file_size));
            return error->code == reader::ReadErrorCode::NONE;
        },
        [](void*, const std::vector<uint8_t>& bytes) {
            made.insert(made.end(), bytes.begin(), bytes.end());
            return true;
        },
        nullptr, nullptr, nullptr};
    made.clear();
    writers::ExportResult result = writers::run_export(plan, io);
    if (result.stop == writers::ExportStop::UNREAD)
        return refuse(shown_path.c_str(), reader::describe_error(read_error));
    if (result.stop == writers::ExportStop::UNENCODED) return refuse(nullptr, writers::describe_unencoded(result.error));
    if (result.stop == writers::ExportStop::NOT_A_PAGE)
        return refuse(shown_path.c_str(), formats::describe_not_a_page(result.frame));
    return DONE;
}

// A frame as FRAME_WIDTH × FRAME_HEIGHT RGBA pixels in frame_rgba, black
// and white as flipbook's PNG holds them.
const uint8_t* drawn_rgba(const formats::TwoLevelFrame& frame) {
    uint8_t* pixel = frame_rgba.data();
    for (int32_t y = 0; y < formats::FRAME_HEIGHT; ++y)
        for (int32_t x = 0; x < formats::FRAME_WIDTH; ++x, pixel += 4) {
            pixel[0] = pixel[1] = pixel[2] = formats::two_level_pixel(frame, x, y) ? 255 : 0;
            pixel[3] = 255;
        }
    return frame_rgba.data();
}

// An import under way: pictures the browser decoded to 8-bit RGBA, each
// taken as flipbook import takes a picture (grey by its weights, scaled,
// dithered), appended to the page file growing in made.
struct Import {
    tone::PageBuilder builder;
    std::vector<float> grey;  // one row
    int32_t pages;
};

std::unique_ptr<Import> importing;

// The import's fields, each as flipbook import takes its option's text: the
// fit's name (tone::FIT_NAMES), the background's and the dither's, the
// threshold (none when empty) and the inversion ("invert" or empty).
struct ImportFields {
    const char* fit;
    const char* background;
    const char* dither;
    const char* threshold;
    const char* invert;
};

// The name of one of names into *index: DONE, or FAILED with flipbook's
// words for option.
int32_t parse_name(const char* option, std::span<const char* const> names, const char* text, int32_t* index) {
    *index = tone::find_name(names, text);
    return *index < 0 ? refuse_field(option, tone::describe_name_refusal(text, names)) : DONE;
}

// The fields into the settings import begins with, checked in the order
// flipbook import checks its options: DONE, or FAILED with its words.
int32_t parse_import(const ImportFields& fields, Import* import) {
    tone::ToneSettings settings;
    int32_t fit = 0;
    int32_t background = 0;
    int32_t dither = 0;
    if (parse_name("--fit", tone::FIT_NAMES, fields.fit, &fit) != DONE ||
        parse_name("--background", tone::BACKGROUND_NAMES, fields.background, &background) != DONE ||
        parse_name("--dither", tone::DITHER_NAMES, fields.dither, &dither) != DONE)
        return FAILED;
    settings.fit = tone::Fit(fit);
    settings.background = tone::BACKGROUND_LEVELS[background];
    settings.dither = tone::Dither(dither);
    if (*fields.threshold != '\0') {
        int32_t level = 0;
        if (!tone::read_threshold(fields.threshold, &level))
            return refuse_field("--threshold", tone::describe_threshold_refusal(fields.threshold));
        settings.threshold = level;
    }
    settings.invert = *fields.invert != '\0';
    tone::ToneError refused = tone::check_tone_settings(settings);
    if (refused != tone::ToneError::NONE) return refuse(nullptr, tone::describe_tone_error(refused));
    tone::begin_pages(&import->builder, settings);
    return DONE;
}

// Each page read_source gives, appended to the page file growing in made.
int32_t keep_page(void* context, const uint8_t* stored) {
    made.insert(made.end(), stored, stored + formats::PAGE_BYTES);
    ++static_cast<Import*>(context)->pages;
    return 0;
}

// web_import_file's work: every page of the file held in slot, named path,
// as the next pages, as flipbook import reads a source (a picture, a page
// file or a frame file): 0; or flipbook import's message for the source,
// an exit status.
int32_t import_file(int32_t slot, const char* path) {
    Import& import = *importing;
    tone::SourceError error;
    if (tone::read_source(held_file(slot), &import.builder, tone::PageHooks{&import, keep_page}, &error) == 0)
        return DONE;
    return refuse(path, tone::describe_source_error(error));
}

// An animation's fields of the file shown into *choice and its frames
// into *range: DONE, or FAILED with flipbook's words.
int32_t parse_animation(const char* frames, const char* fps, const char* loop, const char* scale,
                        ExportChoice* choice, reader::FrameRange* range) {
    if (!shown || parse_frames(frames, choice) != DONE || parse_fps(fps, choice) != DONE ||
        parse_count("--loop", loop, writers::GIF_LOOP_FOR_EVER, writers::GIF_MAX_LOOP_COUNT, &choice->loop_count) !=
            DONE ||
        parse_count("--scale", scale, writers::SCALE_MIN, writers::SCALE_MAX, &choice->scale) != DONE ||
        range_of(*choice, range) != DONE)
        return FAILED;
    return DONE;
}

// web_export_gif's and web_export_apng's work: the animation of output
// (GIF or APNG); DONE, or FAILED with flipbook's words.
int32_t export_animation(writers::ExportOutput output, const char* frames, const char* fps, const char* loop,
                         const char* scale) {
    return guarded(FAILED, [&]() {
        ExportChoice choice;
        reader::FrameRange range{};
        if (parse_animation(frames, fps, loop, scale, &choice, &range) != DONE) return FAILED;
        writers::ExportPlan plan = writers::plan_export(output, range.first, range.last, choice.fps, 0);
        plan.loop_count = choice.loop_count;
        plan.scale = choice.scale;
        return export_made(plan);
    });
}

// web_export_sheet's work: 0, or an exit status.
int32_t export_sheet(const char* frames, const char* columns) {
    ExportChoice choice;
    reader::FrameRange range{};
    if (!shown || parse_frames(frames, &choice) != DONE || parse_columns(columns, &choice) != DONE ||
        range_of(choice, &range) != DONE)
        return FAILED;
    writers::ExportPlan plan = writers::plan_export(writers::ExportOutput::SHEET_ROWS, range.first, range.last,
                                                    writers::GIF_DEFAULT_FPS, choice.columns);
    int32_t count = writers::export_frame_count(plan);
    int64_t height = writers::sheet_height(count, plan.columns);
    if (height > CANVAS_MAX_SIDE) {
        char words[200];
        std::snprintf(words, sizeof words,
                      "a contact sheet of %d frame%s in %d column%s would be %lld pixels tall, more than the %lld a "
                      "browser's canvas holds; give fewer frames or more columns",
                      count, formats::plural_ending(count), plan.columns, formats::plural_ending(plan.columns),
                      static_cast<long long>(height), static_cast<long long>(CANVAS_MAX_SIDE));
        return refuse(nullptr, words);
    }
    made_width = writers::sheet_width(plan.columns);
    return export_made(plan);
}

}  // namespace

extern "C" {

uint8_t* web_hold(int32_t slot, int32_t size) {
    if (slot < 0 || slot >= HELD_FILES || size < 0) return nullptr;
    if (slot == shown_slot) {
        shown.reset();
        shown_slot = -1;
    }
    held[slot].reset();
    held[slot].reset(new (std::nothrow) uint8_t[size_t(size)]);
    held_size[slot] = held[slot] ? size_t(size) : 0;
    return held[slot].get();
}
// Room for a file of size bytes in slot (0 to HELD_FILES - 1), replacing
// what the slot held (the file shown, if it was that), for the page to copy
// the file into; null when memory runs out.

int32_t web_info(int32_t slot, const char* path) {
    return guarded(-1, [&]() {
        reader::FileCheck check = reader::check_file(held_file(slot), pictures::name_kind);
        return print_words(reader::describe_check(path, check), check.error.code == reader::ReadErrorCode::NONE);
    });
}
// What flipbook info PATH prints of the file held in slot, named path: the
// facts, or the file's first fault. 0, or -1 when the file is not valid.

int32_t web_verify(int32_t page_slot, const char* page_path, int32_t frame_slot, const char* frame_path) {
    return guarded(-1, [&]() {
        reader::Verdict verdict = reader::verify_files(held_file(page_slot), held_file(frame_slot),
                                                       pictures::name_kind, [](int32_t, int32_t) {});
        return print_words(reader::describe_verdict(page_path, frame_path, verdict),
                           verdict.code == reader::VerdictCode::MATCH);
    });
}
// What flipbook verify PAGEFILE FRAMEFILE prints of the files held in the
// slots: the verdict and the first difference. 0, or -1 when the files do
// not match.

int32_t web_convert_range(int32_t slot, const char* name, int32_t first, int32_t end) {
    const conversion::FrameSink sink{nullptr, [](void*, const uint8_t* bytes, size_t size) {
                                         return web_part_out(bytes, size);
                                     }};
    int32_t status = conversion::convert_bytes_range(held_file(slot), name, first, end, sink);
    std::fflush(stdout);
    return status;
}
// pageconv's conversion of the page file held in slot, as pageconv converts
// a page file named name, its frame file handed to the page in parts: of it
// the part that holds frames first to end - 1 (conversion::
// convert_bytes_range; 0 and 0 for the whole); 0, or -1 with pageconv's
// message on standard error.

int32_t web_page_part(int32_t first, int32_t end) {
    made = std::vector<uint8_t>();
    if (shown_slot < 0) return FAILED;
    std::span<const uint8_t> file = held_file(shown_slot);
    formats::PageFileLayout layout;
    if (file.size() < size_t(formats::PAGE_FILE_HEADER_SIZE) ||
        formats::check_page_file(file.data(), int64_t(file.size()), &layout) != formats::PAGE_FILE_OK ||
        first <= 0 || end <= first || end > layout.page_count)
        return FAILED;
    return guarded(FAILED, [&]() {
        made.assign(size_t(conversion::page_file_part_size(first, end)), 0);
        conversion::page_file_part(file, first, end, made.data());
        return DONE;
    });
}
// In web_made, the page file of its own for pages first to end - 1 of the
// page file shown (conversion::page_file_part), whose frames from 1 on are
// those of the file shown; -1 when the file shown is no whole page file of
// those pages, or memory runs out. web_made's memory is freed first, so
// that pages 0 to 0 free it.

int32_t web_open(int32_t slot, const char* path) {
    reader::ReadError error{};
    shown = reader::open_animation(held_file(slot), nullptr, &error, pictures::name_kind);
    shown_slot = slot;
    shown_path = path;
    return shown ? shown->facts.count : -1;
}
// Opens the page or frame file held in slot, named path, to show; its frame
// count, or -1 when it does not open (web_info says why, and web_convert_range
// converts it all the same, to say what pageconv says of it).

EMSCRIPTEN_KEEPALIVE const char* web_facts(int32_t slot, const char* path) {
    static std::string facts;
    facts.clear();
    guarded(-1, [&]() {
        facts = reader::describe_check_json(path, reader::check_file(held_file(slot), pictures::name_kind));
        return 0;
    });
    return facts.c_str();
}
// flipbook info --json's object of the file held in slot, named path
// (reader::describe_check_json); empty when memory runs out, said as
// flipbook says it. The module's until the next call.

EMSCRIPTEN_KEEPALIVE const char* web_frame_file_name(const char* page_name) {
    static std::unique_ptr<char, decltype(&std::free)> named{nullptr, &std::free};
    named.reset(formats::frame_file_path(page_name));
    return named.get();
}
// The frame file pageconv makes of a page file named page_name; null when
// the name is too short to name one (web_convert_range of it says so). The
// module's until the next call.

EMSCRIPTEN_KEEPALIVE const char* web_rules(void) {
    static char rules[512];
    const tone::ToneSettings import_defaults;
    std::snprintf(rules, sizeof rules,
                  "{\"frame_width\":%d,\"frame_height\":%d,\"page_file\":%d,\"frame_file\":%d,"
                  "\"play_min_fps\":%.17g,\"play_max_fps\":%.17g,\"play_default_fps\":%.17g,"
                  "\"play_speed_step\":%.17g,\"video_fps\":%.17g,\"low_colour\":%d,\"high_colour\":%d,"
                  "\"import_defaults\":[\"%s\",\"%s\",\"%s\"]}",
                  formats::FRAME_WIDTH, formats::FRAME_HEIGHT, int32_t(formats::FileKind::PAGE_FILE),
                  int32_t(formats::FileKind::FRAME_FILE), terminal::PLAY_MIN_FPS, terminal::PLAY_MAX_FPS,
                  terminal::PLAY_DEFAULT_FPS, terminal::PLAY_SPEED_STEP, PAGE_VIDEO_FPS, formats::LOW_COLOUR,
                  formats::HIGH_COLOUR, tone::FIT_NAMES[int32_t(import_defaults.fit)],
                  tone::BACKGROUND_NAMES[std::find(std::begin(tone::BACKGROUND_LEVELS), std::end(tone::BACKGROUND_LEVELS),
                                                   import_defaults.background) -
                                         std::begin(tone::BACKGROUND_LEVELS)],
                  tone::DITHER_NAMES[int32_t(import_defaults.dither)]);
    return rules;
}
// The engine's rules the page keeps to, as JSON, so that it states none of
// them itself: the frame's size, the kinds' numbers (web_kind's) and flipbook
// play's speeds (its bounds, its default, what + and - multiply by) and the
// pictures a second a video is taken at unless the user gives a rate; the
// palette indices of a frame's black and white; and import's default fit,
// background and dither by name, as its fields take them. Digits enough
// that each number reads back as the same double.

int32_t web_kind(void) { return shown ? int32_t(shown->facts.kind) : -1; }
// The kind of the file shown: 0 a page file, 1 a frame file, -1 none.

const uint8_t* web_draw(int32_t index) {
    if (!shown || index < 0 || index >= shown->facts.count) return nullptr;
    formats::TwoLevelFrame frame{};
    reader::ReadError error = reader::read_two_level(shown.get(), index, frame_indices.data(), &frame);
    if (error.code != reader::ReadErrorCode::NONE) return nullptr;
    return drawn_rgba(frame);
}
// Frame index of the file shown as FRAME_WIDTH × FRAME_HEIGHT RGBA pixels,
// black and white as flipbook's PNG holds them; the buffer stays the
// module's. Null when there is no such frame or it cannot be read.

const uint8_t* web_made(void) { return made.data(); }
int32_t web_made_size(void) { return int32_t(made.size()); }
int32_t web_made_width(void) { return made_width; }
// The bytes the last export or import made, and a contact sheet's width;
// the module's until the next.

int32_t web_export_gif(const char* frames, const char* fps, const char* loop, const char* scale) {
    return export_animation(writers::ExportOutput::GIF, frames, fps, loop, scale);
}
// The file shown's frames (flipbook export's --frames text, all when empty)
// as flipbook export --fps FPS --loop LOOP --scale SCALE writes them to a
// GIF (each its default when empty), in web_made. 0, or -1 with flipbook's
// message on standard error.

int32_t web_export_apng(const char* frames, const char* fps, const char* loop, const char* scale) {
    return export_animation(writers::ExportOutput::APNG, frames, fps, loop, scale);
}
// The same frames as flipbook export writes them to an animated PNG
// (OUT.apng), with the same fields, in web_made: 0, or -1 with flipbook's
// message on standard error.

EMSCRIPTEN_KEEPALIVE const char* web_video_plan(const char* frames, const char* fps) {
    static char plan[128];
    plan[0] = '\0';
    guarded(FAILED, [&]() {
        ExportChoice choice;
        reader::FrameRange range{};
        if (parse_animation(frames, fps, "", "", &choice, &range) != DONE) return FAILED;
        std::snprintf(plan, sizeof plan, "{\"first\":%d,\"last\":%d,\"fps\":%.17g}", range.first, range.last,
                      choice.fps);
        return DONE;
    });
    return plan;
}
// The frames and rate flipbook export --frames FRAMES --fps FPS takes for a
// video of the file shown (each its default when empty), as JSON
// {"first":A,"last":B,"fps":F}, for the page, which encodes video with the
// browser's encoders; empty, with flipbook's message on standard error,
// when flipbook refuses them. The module's until the next call.

int32_t web_export_sheet(const char* frames, const char* columns) {
    return guarded(-1, [&]() { return export_sheet(frames, columns) == 0 ? 0 : -1; });
}
// flipbook export --sheet's pixels of the file shown's frames (--frames,
// --columns; defaults when empty) in web_made, rows of web_made_width grey
// levels. 0, or -1 with the message on standard error.

int32_t web_import_begin(const char* fit, const char* background, const char* dither, const char* threshold,
                         const char* invert) {
    return guarded(-1, [&]() {
        importing = std::make_unique<Import>();
        if (parse_import(ImportFields{fit, background, dither, threshold, invert}, importing.get()) != DONE) {
            importing.reset();
            return -1;
        }
        importing->pages = 0;
        made.assign(formats::PAGE_FILE_HEADER_SIZE, 0);
        return 0;
    });
}
// Starts a page file with flipbook import's options, given as the fields
// that hold them (see ImportFields). 0, or -1 with flipbook's message on
// standard error.

int32_t web_import_picture(const uint8_t* samples, int32_t width, int32_t height, int32_t channels, int32_t wide,
                           int32_t maxval) {
    return guarded(-1, [&]() {
        Import& import = *importing;
        if (tone::begin_picture(&import.builder, width, height) != 0) throw std::bad_alloc();
        import.grey.resize(size_t(width));
        size_t row_bytes = size_t(width) * size_t(channels) * (wide ? 2 : 1);
        uint8_t background = import.builder.settings.background;
        for (int32_t y = 0; y < height; ++y) {
            pictures::samples_to_grey(samples + size_t(y) * row_bytes, width, channels, wide != 0, uint32_t(maxval),
                                      background, import.grey.data());
            tone::scale_row(&import.builder.scaler, import.grey.data());
        }
        const uint8_t* stored = tone::finish_page(&import.builder);
        made.insert(made.end(), stored, stored + formats::PAGE_BYTES);
        ++import.pages;
        return 0;
    });
}
// The next picture, width × height pixels of channels samples each (grey,
// grey and alpha, RGB or RGBA, not premultiplied; two bytes a sample, most
// significant first, when wide) from 0 to maxval, as the next page: as
// flipbook's readers hand a picture's rows on, so that the browser's
// decoders (PNG, JPEG, a video's frames) give flipbook's pages. 0, or -1
// with flipbook's message when memory runs out.

int32_t web_import_end(void) {
    formats::store_page_file_header(made.data(), importing->pages);
    int32_t pages = importing->pages;
    importing.reset();
    return pages;
}
// The page file whole in web_made; its count of pages.

int32_t web_import_file(int32_t slot, const char* path) {
    return guarded(-1, [&]() { return import_file(slot, path) == 0 ? 0 : -1; });
}
// Every picture of the file held in slot, named path, as the next pages, read by flipbook's
// own readers (GIF, every frame; PBM, PGM and PPM; a stream of them): 0, or
// -1 with flipbook import's message for the file on standard error, after
// the pictures read before the fault.

const uint8_t* web_draw_import_page(void) {
    if (!importing || importing->pages == 0) return nullptr;
    return drawn_rgba(formats::TwoLevelFrame{made.data() + formats::PAGE_FILE_HEADER_SIZE, nullptr});
}
// The first page of the import under way (page 0 is stored as it is), drawn
// as web_draw draws a frame: what the page previews of the pictures given
// before web_import_end. Null before a page is made.

}  // extern "C"
