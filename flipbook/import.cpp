// flipbook import: pictures from any number of sources, one page each, in
// order, streamed into a page file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "tone/sources.h"
#include "tone/tone.h"
#include "tone_options.h"

namespace flipbook {

using formats::PAGE_BYTES;

namespace {

// What an OUT refused names as the way to replace it all the same.
constexpr char FORCE[] = "give --force to replace it";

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

// The buffers of one import, reused for every picture, and where its pages
// go.
struct ImportWork {
    ImportRun* run;
    int fd;
    tone::PageBuilder builder;
    // A stream's length is not known in advance: long imports count pages.
    Progress progress;
    // A video's length is: the source being read shows its share done, with
    // its name when it is one of several.
    const char* name;
    bool timed;
    Progress share;
};

// A source that cannot be read, named with the reason on a clean line.
void report_source(ImportWork* work, const char* name, const tone::SourceError& error) {
    finish_progress(&work->progress);
    report(EXIT_FILE_FAILED, name, "%s", tone::describe_source_error(error).c_str());
}

// A tone::PageHooks page: appended behind the pages before, unless a
// source has failed, when the rest are only read. 0, or the errno of a
// failed write.
int32_t write_page(void* context, const uint8_t* stored) {
    auto* work = static_cast<ImportWork*>(context);
    ImportRun* run = work->run;
    if (run->failure != ImportFailure::NONE) return 0;
    if (run->pages == formats::PAGE_COUNT_MAX) {
        run->failure = ImportFailure::TOO_MANY;
        return 0;
    }
    int written = fileio::write_all(work->fd, stored, PAGE_BYTES);
    if (written != 0) return written;
    ++run->pages;
    if (!work->timed) advance_progress(&work->progress, run->pages);
    return 0;
}

// A tone::PageHooks share: a video's bar, in place of the count of pages,
// from the first time it is told.
void show_share(void* context, double done) {
    auto* work = static_cast<ImportWork*>(context);
    if (!work->timed) work->share = start_share(work->name);
    work->timed = true;
    advance_share(&work->share, done);
}

// Every page of one source (tone::read_source); once any source has
// failed, they are only read. 0, or the errno of a failed write.
int import_source(const char* name, ImportWork* work) {
    ImportRun* run = work->run;
    work->name = run->settings.sources.size() > 1 ? name : nullptr;
    work->timed = false;
    tone::SourceError error;
    int32_t got = tone::read_source(name, run->settings.timing, &work->builder,
                                    tone::PageHooks{work, write_page, show_share}, &error);
    finish_progress(&work->share);
    if (got >= 0) return got;
    report_source(work, name, error);
    run->failure = ImportFailure::SOURCE;
    return 0;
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
    work.run = run;
    work.fd = fd;
    work.progress = start_count("pages");
    tone::begin_pages(&work.builder, run->settings.tone);
    for (size_t i = 0; i < run->settings.sources.size() && error == 0; ++i)
        error = import_source(run->settings.sources[i].c_str(), &work);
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

// Whether out_path is one of the sources, other than standard input: the
// same file, however named. A page file among them passes
// check_replaceable, and replacing it would lose a source a user meant to
// keep (flipbook import a.pag a.pag b.pag for a.pag b.pag joined). EXIT_OK
// when it is none; else EXIT_USAGE, reported. std::filesystem's look at the
// two files is the one that holds on every system the build makes;
// a name that cannot be looked at is no source.
int32_t check_not_a_source(const ImportSettings& settings) {
    auto path_of = [](const std::string& name) {
        return std::filesystem::path(std::u8string(name.begin(), name.end()));
    };
    std::filesystem::path out = path_of(settings.out_path);
    for (const std::string& source : settings.sources) {
        std::error_code error;
        if (source != reader::STANDARD_INPUT && std::filesystem::equivalent(out, path_of(source), error))
            return report(EXIT_USAGE, settings.out_path.c_str(), "is also one of the sources; %s", FORCE);
    }
    return EXIT_OK;
}

// Whether an existing page file at out_path is safe from a join it was not
// meant for: flipbook import *.pag names the first page file as the output
// and would replace it with the others joined. When out_path is a page file
// and a source is a page file or frame file too, EXIT_USAGE, reported; else
// EXIT_OK. A picture's import into an existing page file goes on as before.
int32_t check_not_joined_over(const ImportSettings& settings) {
    fileio::FileType type = fileio::FileType::OTHER;
    if (fileio::type_of_name(settings.out_path.c_str(), &type) != 0 || type != fileio::FileType::REGULAR)
        return EXIT_OK;
    for (const std::string& source : settings.sources)
        if (tone::is_page_or_frame_file(source.c_str()))
            return report(EXIT_USAGE, settings.out_path.c_str(),
                          "exists, and would be replaced by the page files and frame files behind it joined (the "
                          "output comes first: flipbook import OUT SOURCE...); %s",
                          FORCE);
    return EXIT_OK;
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
    if (!settings.force && !to_standard_output &&
        (check_replaceable(out_path) != EXIT_OK || check_not_a_source(settings) != EXIT_OK ||
         check_not_joined_over(settings) != EXIT_OK))
        return EXIT_USAGE;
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
    command->description("Make a page file from pictures of any size: " + pictures::list_formats(", ") +
                         (video ? ", a stream of them, or a video file" : " or a stream of them") +
                         "; and join page files and frame files, their pages taken as they are");
    command->add_option("OUT", s->out_path, "the page file to write; - for standard output")->required();
    const std::string source_help = fileio::format_text(
        "a picture, %s (every frame of a GIF or an animated WebP, every image of a netpbm file, every page of a "
        "TIFF), %sa page file, a frame file (every page, exactly: no scaling or dithering; a frame's pixels 2 x 2 "
        "blocks of one level each, as pageconv draws a page), or - for standard input: any of them, or a stream of "
        "pictures%s; one page per picture, in order, the kind told by content; any size, but a GIF screen or an "
        "interlaced PNG at most %lld pixels",
        pictures::list_formats(" or ").c_str(), video ? "a video file that libavformat reads (every frame), " : "",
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
    command->add_flag("--force", s->force,
                      "replace OUT even when it exists and is not a page file (a picture, say), or is a source");
    char footer[1024];
    std::snprintf(footer, sizeof footer,
                  "Each picture is scaled to %d x %d: shrunk by averaging areas, enlarged bilinearly. Colour becomes "
                  "luminance by BT.709's weights on the stored values, %g R + %g G + %g B; transparency is "
                  "composited over the background.%s A page file's or a frame file's pages are taken as they are: "
                  "the tone options apply to pictures. An existing OUT that is not a page file, or is one of the "
                  "sources, is replaced only with --force.\n",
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
