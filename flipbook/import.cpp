// flipbook import: pictures from any number of sources, one page each, in
// order, streamed into a page file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "fileio/descriptor.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "formats/page_file.h"
#include "pictures/pictures.h"
#include "tone/tone.h"
#include "tone_options.h"

namespace flipbook {

using formats::PAGE_BYTES;
using pictures::PictureSink;

namespace {

// The name of OUT that stands for standard output.
constexpr char STANDARD_OUTPUT[] = "-";

struct ImportSettings {
    std::string out_path;  // STANDARD_OUTPUT for standard output
    std::vector<std::string> sources;  // file names, "-" for standard input
    ToneSettings tone;
    bool force = false;                // replace out_path even when it is something other than a page file
    pictures::VideoTiming timing;      // video sources only
};

// Why an import wrote nothing, besides a failed write.
enum class ImportFailure : int32_t {
    NONE,
    SOURCE,       // a source could not be read; each such one is named on standard error
    NO_PICTURES,  // the sources hold no picture, and a page file needs a page
    TOO_MANY,     // more pictures than a page file's count can say
};

// An import under way, written inside fileio::replace_file.
struct ImportRun {
    const ImportSettings& settings;
    int32_t pages;  // written so far
    ImportFailure failure;
};

// The buffers of one import, reused for every picture.
struct ImportWork {
    tone::PageBuilder builder;
    // A stream's length is not known in advance: long imports count pages.
    Progress progress;
    // A video's length is: the source being read shows its share done.
    const pictures::PictureSource* timed_source;
    Progress share;
};

// A source that cannot be read, named with the reason on a clean line.
void report_source(ImportWork* work, const char* name, const pictures::PictureError& error) {
    finish_progress(&work->progress);
    report(EXIT_FILE_FAILED, name, "%s", pictures::describe_error(error).c_str());
}

// A picture's rows go straight into the scaler.
int32_t begin_picture(void* context, int32_t width, int32_t height) {
    return tone::begin_picture(&static_cast<ImportWork*>(context)->builder, width, height);
}

void take_row(void* context, const float* grey) { tone::scale_row(&static_cast<ImportWork*>(context)->builder.scaler, grey); }

void take_byte_row(void* context, const uint8_t* bytes, const float* levels) {
    tone::scale_byte_row(&static_cast<ImportWork*>(context)->builder.scaler, bytes, levels);
}

// A GIF's frame comes as the rows it changes of the screen the scaler keeps.
int32_t take_change(void* context, int32_t top, int32_t rows) {
    return tone::change_rows(&static_cast<ImportWork*>(context)->builder.scaler, top, rows);
}

// A video's bar moves as its share done does, also while the frames before
// --start are decoded and dropped.
void show_share(void* context) {
    auto* work = static_cast<ImportWork*>(context);
    if (work->timed_source) advance_share(&work->share, pictures::share_done(*work->timed_source));
}

// Every picture of one source; once any source has failed, they are only
// read. 0, or the errno of a failed write.
int import_source(int fd, const char* name, ImportRun* run, ImportWork* work) {
    const ImportSettings& settings = run->settings;
    pictures::PictureError error;
    pictures::SourceHandle source = pictures::open_source(name, &error, settings.timing);
    if (!source) {
        report_source(work, name, error);
        run->failure = ImportFailure::SOURCE;
        return 0;
    }
    // A video's length is known: its bar shows the share of it done, in
    // place of the count of pages, with its name when it is one of several.
    bool timed = pictures::share_done(*source) >= 0;
    work->timed_source = timed ? source.get() : nullptr;
    work->share = timed ? start_share(settings.sources.size() > 1 ? name : nullptr) : Progress{};
    int written = 0;
    int32_t got = 0;
    const PictureSink sink{work, begin_picture, take_row, take_byte_row, show_share, take_change};
    while (written == 0 && (got = pictures::next_picture(*source, settings.tone.background, sink, &error)) > 0) {
        show_share(work);
        if (run->failure != ImportFailure::NONE) continue;
        if (run->pages == formats::PAGE_COUNT_MAX) {
            run->failure = ImportFailure::TOO_MANY;
            continue;
        }
        written = fileio::write_all(fd, tone::finish_page(&work->builder), PAGE_BYTES);
        if (written != 0) continue;
        ++run->pages;
        if (!timed) advance_progress(&work->progress, run->pages);
    }
    // Read to its end, the part is done, whatever its last frame's time.
    if (got == 0) advance_share(&work->share, 1);
    finish_progress(&work->share);
    work->timed_source = nullptr;
    if (got < 0) {
        report_source(work, name, error);
        run->failure = ImportFailure::SOURCE;
    }
    return written;
}

// A fileio::WriteContent for an ImportRun: reads the sources in order, one
// picture at a time, and appends each as a page to fd behind the header,
// whose count is written last, so that memory does not grow with the number
// of pictures. After a source fails the later ones are still read, but not
// converted, so that one run names every source that cannot be read. Returns
// 0, the errno of a failed write, or ECANCELED with run->failure set.
int write_page_file(int fd, void* context) {
    auto* run = static_cast<ImportRun*>(context);
    run->pages = 0;
    run->failure = ImportFailure::NONE;
    uint8_t header[formats::PAGE_FILE_HEADER_SIZE];
    formats::store_page_file_header(header, 0);
    int error = fileio::write_all(fd, header, sizeof header);
    ImportWork work{};
    work.progress = start_count("pages");
    tone::begin_pages(&work.builder, run->settings.tone);
    for (size_t i = 0; i < run->settings.sources.size() && error == 0; ++i)
        error = import_source(fd, run->settings.sources[i].c_str(), run, &work);
    finish_progress(&work.progress);
    if (error != 0) return error;
    if (run->failure == ImportFailure::NONE && run->pages == 0) run->failure = ImportFailure::NO_PICTURES;
    if (run->failure != ImportFailure::NONE) return ECANCELED;
    // The count, now that it is known, over the placeholder of 0.
    formats::store_page_file_header(header, run->pages);
    error = fileio::seek_to_start(fd);
    return error != 0 ? error : fileio::write_all(fd, header, sizeof header);
}

// Whether out_path may be replaced without --force: when it does not exist,
// is not a regular file (a device or FIFO is written in place), is standard
// output (/dev/stdout), which the command line itself sent there, or is a
// valid page file as the frame reader tells the kinds apart (a frame file
// is not one, though its header passes the page file's check, and neither
// is a picture or a video whose bytes do) without more than a page's worth
// of bytes behind its pages. A name forgotten on the command line (flipbook
// import *.png, flipbook import clip.flv other.mp4) would otherwise turn the
// first source into a page file. EXIT_OK when it may be; else EXIT_USAGE,
// reported with what the file is or why it cannot be read, and so is not
// known to be a page file.
int32_t check_replaceable(const char* out_path) {
    fileio::FileType type = fileio::FileType::OTHER;
    if (fileio::type_of_name(out_path, &type) != 0 || type != fileio::FileType::REGULAR) return EXIT_OK;
    if (fileio::names_standard_output(out_path)) return EXIT_OK;
    static constexpr char FORCE[] = "give --force to replace it";
    reader::ReadError error;
    reader::AnimationHandle existing = reader::open_animation(out_path, nullptr, &error, pictures::name_kind);
    if (existing && existing->facts.kind == FileKind::PAGE_FILE) {
        if (!reader::trails_past_a_page(existing->facts)) return EXIT_OK;
        return report(EXIT_USAGE, out_path,
                      "exists with %lld bytes behind its last page, more than a page of %d, so it is not known to "
                      "be a page file; %s",
                      static_cast<long long>(existing->facts.trailing_bytes), PAGE_BYTES, FORCE);
    }
    if (error.code == reader::ReadErrorCode::CANNOT_OPEN || error.code == reader::ReadErrorCode::TEMPORARY_FILE)
        return report(EXIT_USAGE, out_path, "exists and cannot be read (%s), so it is not known to be a page file; %s",
                      std::strerror(error.system_error), FORCE);
    if (error.code == reader::ReadErrorCode::PICTURE)
        return report(EXIT_USAGE, out_path, "exists and is %s, not a page file; %s", error.facts.picture.c_str(),
                      FORCE);
    return report(EXIT_USAGE, out_path, "exists and is not a page file; %s", FORCE);
}

// Makes a page file of one page per picture of the sources, in order (see
// write_page_file). A threshold with a dither other than NONE is a usage
// error; so is an existing regular file at out_path that is not a page file,
// unless settings.force. Nothing is written unless every source can be read
// and they hold at least one picture.
int32_t run_import(const ImportSettings& settings) {
    tone::ToneError refused = tone::check_tone_settings(settings.tone);
    if (refused != tone::ToneError::NONE)
        return report(EXIT_USAGE, nullptr, "%s", tone::describe_tone_error(refused));
    const char* out_path = settings.out_path.c_str();
    bool to_standard_output = settings.out_path == STANDARD_OUTPUT;
    if (!settings.force && !to_standard_output && check_replaceable(out_path) != EXIT_OK) return EXIT_USAGE;
    ImportRun run{settings, 0, ImportFailure::NONE};
    fileio::ReplaceResult replaced = to_standard_output ? fileio::write_standard_output(write_page_file, &run)
                                                        : fileio::replace_file(out_path, write_page_file, &run);
    if (run.failure == ImportFailure::SOURCE) return EXIT_FILE_FAILED;
    if (run.failure == ImportFailure::NO_PICTURES)
        return report(EXIT_FILE_FAILED, out_path, "the sources hold no picture, and a page file needs at least one page");
    if (run.failure == ImportFailure::TOO_MANY)
        return report(EXIT_FILE_FAILED, out_path, "the sources hold more than %d pictures, the most a page file counts",
                      formats::PAGE_COUNT_MAX);
    if (replaced.error != 0) return report_unwritten(out_path, replaced);
    // The result sent to standard output itself ("-", /dev/stdout) is not
    // followed there by the line that reports it.
    if (to_standard_output || fileio::names_standard_output(out_path)) return EXIT_OK;
    fileio::print_escaped(stdout, out_path);
    std::printf(": %d page%s\n", run.pages, formats::plural_ending(run.pages));
    return EXIT_OK;
}

}  // namespace

namespace {

// Whether text is a plain decimal number: digits, with one point among or
// after them when fraction allows it.
bool is_decimal(std::string_view text, bool fraction) {
    size_t point = text.find('.');
    if (point != std::string_view::npos && (!fraction || text.find('.', point + 1) != std::string_view::npos))
        return false;
    size_t digits = text.size() - (point != std::string_view::npos ? 1 : 0);
    return digits > 0 && std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || std::isdigit(c); });
}

constexpr double SIXTY = 60;

// A time of "seconds" or "[HH:]MM:SS[.frac]" (as ffmpeg takes one) as
// seconds: true, or false when text is neither. The first field may be any
// size; a field behind a colon, minutes or seconds, is below 60.
bool parse_time(const std::string& text, double* seconds) {
    std::string_view rest = text;
    double total = 0;
    for (int field = 0; field < 3; ++field) {
        size_t colon = rest.find(':');
        bool last = colon == std::string_view::npos;
        if (!last && field == 2) return false;
        std::string_view digits = rest.substr(0, colon);
        if (!is_decimal(digits, last)) return false;
        double value = std::strtod(std::string(digits).c_str(), nullptr);
        if (field > 0 && value >= SIXTY) return false;
        total = total * SIXTY + value;
        if (last) {
            *seconds = total;
            return true;
        }
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// A rate of "N" or "N/D" pictures a second, above 0: true with *rate.
bool parse_rate(const std::string& text, double* rate) {
    size_t slash = text.find('/');
    double over = 1;
    if (slash != std::string::npos) {
        if (!is_decimal(text.substr(slash + 1), false)) return false;
        over = std::strtod(text.substr(slash + 1).c_str(), nullptr);
        if (over <= 0) return false;
    }
    double number = 0;
    if (!is_decimal(text.substr(0, slash), true)) return false;
    number = std::strtod(text.substr(0, slash).c_str(), nullptr);
    if (number <= 0) return false;
    *rate = number / over;
    return true;
}

// An option whose text parse turns into *target, a usage error naming what
// it takes otherwise.
CLI::Option* add_parsed_option(CLI::App* command, const char* option, bool (*parse)(const std::string&, double*),
                               double* target, const char* type, const std::string& help) {
    auto check = [parse, type](const std::string& text) {
        double value = 0;
        return parse(text, &value) ? std::string() : std::string("not ") + type + ": " + text;
    };
    return command
        ->add_option_function<std::string>(option, [parse, target](const std::string& text) { parse(text, target); },
                                           help)
        ->check(CLI::Validator(check, "", ""))
        ->type_name(type);
}

}  // namespace

RunCommand declare_import(CLI::App* command) {
    auto settings = std::make_shared<ImportSettings>();
    ImportSettings* s = settings.get();
    const ImportSettings defaults;
    // A build without libavformat (Windows) takes video through ffmpeg's
    // pipe only, and has no video options.
    bool video = pictures::READS_VIDEO_FILES;
    command->description(std::string("Make a page file from pictures of any size: PNG, GIF, PBM, PGM, PPM") +
                         (video ? ", a stream of them, or a video file" : " or a stream of them"));
    command->add_option("OUT", s->out_path, "the page file to write; - for standard output")->required();
    char source_help[512];
    std::snprintf(source_help, sizeof source_help,
                  "a PNG, a GIF (every frame), a PBM, PGM or PPM file (every image), %sor - for standard input: a "
                  "stream of pictures%s; one page per picture, in order, the kind told by content; any size, but a GIF "
                  "screen or an interlaced PNG at most %lld pixels",
                  video ? "a video file that libavformat reads (every frame), " : "",
                  video ? ", or a video in a container that needs no seeking"
                        : " (this build reads no video itself: video comes in through ffmpeg's pipe, ffmpeg -i FILE "
                          "-f image2pipe -c:v pgm - | flipbook import OUT -)",
                  static_cast<long long>(pictures::PICTURE_MAX_PIXELS));
    command->add_option("SOURCE", s->sources, source_help)->required();
    declare_tone_options(command, &s->tone);
    if (video) {
        add_parsed_option(command, "--fps", parse_rate, &s->timing.fps, "RATE",
                          "video: pictures a second (N or N/D), frames dropped or repeated by their times as ffmpeg's "
                          "fps filter does; default every decoded frame");
        add_parsed_option(command, "--start", parse_time, &s->timing.start, "TIME",
                          "video: begin at this time, in seconds or [HH:]MM:SS[.frac]");
        add_parsed_option(command, "--duration", parse_time, &s->timing.duration, "TIME",
                          "video: take this long, in seconds or [HH:]MM:SS[.frac]; default to the end");
    }
    command->add_flag("--force", s->force, "replace OUT even when it exists and is not a page file (a picture, say)");
    char footer[768];
    std::snprintf(footer, sizeof footer,
                  "Each picture is scaled to %d x %d: shrunk by averaging areas, enlarged bilinearly. Colour becomes "
                  "luminance by BT.709's weights on the stored values, %g R + %g G + %g B; transparency is "
                  "composited over the background.%s An existing OUT that is not a page file is replaced only with "
                  "--force.\n",
                  formats::PAGE_WIDTH, formats::PAGE_HEIGHT, double(pictures::LUMA_RED) / pictures::LUMA_SCALE,
                  double(pictures::LUMA_GREEN) / pictures::LUMA_SCALE,
                  double(pictures::LUMA_BLUE) / pictures::LUMA_SCALE,
                  video ? " A video frame's grey is its luma, limited range stretched to 0-255; RGB frames are weighed "
                          "as colour is."
                        : "");
    command->footer(footer);
    return [settings] { return run_import(*settings); };
}

}  // namespace flipbook
