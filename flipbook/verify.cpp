// flipbook verify: a frame file against the page file it was made from.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "fileio/printable.h"

namespace flipbook {

using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::plural_ending;
using formats::RunRecord;

namespace {

struct VerifySettings {
    std::string page_path;
    std::optional<std::string> frame_path;  // pageconv's output name for page_path
};

// The two files compared, once named.
struct VerifyPaths {
    const char* page_path;
    const char* frame_path;
};

const char* colour_name(uint8_t index) { return formats::is_high_pixel(index) ? "white (255)" : "black (10)"; }

AnimationHandle load_file_of_kind(const char* path, FileKind kind) {
    AnimationHandle animation = load_file(path, nullptr);
    if (!animation || animation->facts.kind == kind) return animation;
    report(EXIT_FILE_FAILED, path, "is a %s, not a %s", formats::file_kind_name(animation->facts.kind),
           formats::file_kind_name(kind));
    return nullptr;
}

// The buffers of a comparison, taken once for every frame.
struct Comparison {
    std::vector<uint8_t> expected = std::vector<uint8_t>(FRAME_PIXELS);  // the page as pageconv renders it
    std::vector<uint8_t> actual = std::vector<uint8_t>(FRAME_PIXELS);    // the record drawn
    std::vector<uint8_t> codes = std::vector<uint8_t>(formats::FRAME_CODES_CAPACITY);  // the page's own coding
};

// Whether the record holds exactly the codes that coding frame gives.
bool same_codes(Comparison* c, const RunRecord* record) {
    int32_t n = formats::encode_frame_codes(c->expected.data(), FRAME_WIDTH, FRAME_HEIGHT, c->codes.data());
    return n == formats::run_record_code_count(record) &&
           std::memcmp(c->codes.data(), formats::run_record_codes(record), size_t(n)) == 0;
}

int32_t compare_frames(const VerifyPaths* options, Animation* pages, Animation* frames) {
    const char* page_path = options->page_path;
    const char* frame_path = options->frame_path;
    int32_t page_count = pages->facts.count;
    int32_t frame_count = frames->facts.count;
    int32_t common = std::min(page_count, frame_count);
    Comparison c;
    Progress progress = start_progress(common);
    int32_t differing = -1;
    int32_t pixel = 0;
    const char* unreadable = nullptr;
    ReadError error{};
    for (int32_t i = 0; i < common && differing < 0; ++i) {
        const RunRecord* record = nullptr;
        if ((error = reader::render_frame(pages, i, c.expected.data())).code != ReadErrorCode::NONE) {
            unreadable = page_path;
            break;
        }
        if ((error = reader::read_record(frames, i, &record)).code != ReadErrorCode::NONE) {
            unreadable = frame_path;
            break;
        }
        // The coding is canonical: a record that equals the page's own coding
        // holds its pixels. Any other is drawn and compared pixel by pixel.
        if (!same_codes(&c, record)) {
            formats::draw_frame_runs(c.actual.data(), FRAME_WIDTH, FRAME_HEIGHT, record, formats::LOW_COLOUR,
                                     formats::HIGH_COLOUR);
            if (c.expected != c.actual) {
                differing = i;
                while (c.expected[size_t(pixel)] == c.actual[size_t(pixel)]) ++pixel;
            }
        }
        advance_progress(&progress, i + 1);
    }
    finish_progress(&progress);
    if (unreadable) return report_read_error(unreadable, error);
    if (differing >= 0) {
        int32_t x = pixel % FRAME_WIDTH;
        int32_t y = pixel / FRAME_WIDTH;
        return report(EXIT_FILE_FAILED, frame_path,
                      "frame %d (record at byte %lld) differs at pixel (%d, %d), page pixel (%d, %d): %s where "
                      "the page gives %s",
                      differing, static_cast<long long>(frames->cursor.last_offset), x, y, x / 2, y / 2,
                      colour_name(c.actual[size_t(pixel)]), colour_name(c.expected[size_t(pixel)]));
    }
    if (frame_count != page_count)
        return report(EXIT_FILE_FAILED, frame_path, "has %d frame%s where the page file has %d page%s; frame %d is the first %s",
                      frame_count, plural_ending(frame_count), page_count, plural_ending(page_count), common,
                      frame_count < page_count ? "missing" : "without a page");
    fileio::print_escaped(stdout, frame_path);
    if (frame_count == 1)
        std::fputs(": its one frame matches ", stdout);
    else
        std::printf(": all %d frames match ", frame_count);
    fileio::print_escaped(stdout, page_path);
    std::fputc('\n', stdout);
    return EXIT_OK;
}

int32_t verify_files(const VerifyPaths* options) {
    AnimationHandle pages = load_file_of_kind(options->page_path, FileKind::PAGE_FILE);
    if (!pages) return EXIT_FILE_FAILED;
    AnimationHandle frames = load_file_of_kind(options->frame_path, FileKind::FRAME_FILE);
    if (!frames) return EXIT_FILE_FAILED;
    return compare_frames(options, pages.get(), frames.get());
}

bool is_standard_input(const std::string& path) { return path == reader::STANDARD_INPUT; }

// Compares the frames of a page file, rendered as pageconv renders them,
// with those of a frame file, and names the first frame and pixel that
// differ, or a count that does. Either file may be standard input, not
// both; standard input has no name to give a frame file's.
int32_t run_verify(const VerifySettings& settings) {
    const char* page_path = settings.page_path.c_str();
    if (settings.frame_path) {
        if (is_standard_input(settings.page_path) && is_standard_input(*settings.frame_path))
            return report(EXIT_USAGE, nullptr, "standard input can be one of the two files, not both");
        VerifyPaths paths{page_path, settings.frame_path->c_str()};
        return verify_files(&paths);
    }
    if (is_standard_input(settings.page_path))
        return report(EXIT_USAGE, page_path, "standard input has no name to give its frame file's; give FRAMEFILE");
    if (std::strlen(page_path) < size_t(formats::FRAME_FILE_SUFFIX_LENGTH))
        return report(EXIT_FILE_FAILED, page_path, "path is shorter than %d bytes, so pageconv gives it no frame file",
                      formats::FRAME_FILE_SUFFIX_LENGTH);
    std::unique_ptr<char, decltype(&std::free)> default_name(formats::frame_file_path(page_path), &std::free);
    if (!default_name) return report(EXIT_FILE_FAILED, page_path, "out of memory");
    VerifyPaths named{page_path, default_name.get()};
    return verify_files(&named);
}

}  // namespace

RunCommand declare_verify(CLI::App* command) {
    auto settings = std::make_shared<VerifySettings>();
    command->description("Check that a frame file holds the frames of a page file");
    command->add_option("PAGEFILE", settings->page_path, "the page file; - for standard input")->required();
    command->add_option_function<std::string>(
        "FRAMEFILE", [settings](const std::string& path) { settings->frame_path = path; },
        "the frame file, default the name pageconv gives it; - for standard input");
    return [settings] { return run_verify(*settings); };
}

}  // namespace flipbook
