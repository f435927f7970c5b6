// flipbook verify: a frame file against the page file it was made from.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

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

const char* colour_name(uint8_t index) { return index == formats::LOW_COLOUR ? "black (10)" : "white (255)"; }

int32_t load_file_of_kind(const char* path, FileKind kind, Animation* animation) {
    if (load_file(path, animation, nullptr) != EXIT_OK) return EXIT_FILE_FAILED;
    FileKind found = animation->facts.kind;
    if (found == kind) return EXIT_OK;
    free_animation(animation);
    return report(EXIT_FILE_FAILED, path, "is a %s, not a %s", formats::file_kind_name(found), formats::file_kind_name(kind));
}

// The buffers of a comparison, taken once for every frame.
struct Comparison {
    uint8_t* expected;  // the page as pageconv renders it
    uint8_t* actual;    // the record drawn
    uint8_t* codes;     // the page's own coding, FRAME_CODES_CAPACITY
};

// Whether the record holds exactly the codes that coding frame gives.
bool same_codes(const Comparison* c, const RunRecord* record) {
    int32_t n = formats::encode_frame_codes(c->expected, FRAME_WIDTH, FRAME_HEIGHT, c->codes);
    return n == formats::run_record_code_count(record) &&
           std::memcmp(c->codes, formats::run_record_codes(record), size_t(n)) == 0;
}

int32_t compare_frames(const VerifyPaths* options, Animation* pages, Animation* frames, const Comparison* c) {
    const char* page_path = options->page_path;
    const char* frame_path = options->frame_path;
    int32_t page_count = pages->facts.count;
    int32_t frame_count = frames->facts.count;
    int32_t common = std::min(page_count, frame_count);
    Progress progress = start_progress(common);
    int32_t differing = -1;
    int32_t pixel = 0;
    const char* unreadable = nullptr;
    for (int32_t i = 0; i < common && differing < 0; ++i) {
        if (render_frame(pages, i, c->expected) != 0) {
            unreadable = page_path;
            break;
        }
        const RunRecord* record = read_record(frames, i);
        if (!record) {
            unreadable = frame_path;
            break;
        }
        // The coding is canonical: a record that equals the page's own coding
        // holds its pixels. Any other is drawn and compared pixel by pixel.
        if (!same_codes(c, record)) {
            formats::draw_frame_runs(c->actual, FRAME_WIDTH, FRAME_HEIGHT, record, formats::LOW_COLOUR,
                                     formats::HIGH_COLOUR);
            if (std::memcmp(c->expected, c->actual, FRAME_PIXELS) != 0) {
                differing = i;
                while (c->expected[pixel] == c->actual[pixel]) ++pixel;
            }
        }
        advance_progress(&progress, i + 1);
    }
    finish_progress(&progress);
    if (unreadable) return report(EXIT_FILE_FAILED, unreadable, "cannot read: %s", std::strerror(errno));
    if (differing >= 0) {
        int32_t x = pixel % FRAME_WIDTH;
        int32_t y = pixel / FRAME_WIDTH;
        return report(EXIT_FILE_FAILED, frame_path,
                      "frame %d (record at byte %lld) differs at pixel (%d, %d), page pixel (%d, %d): %s where "
                      "the page gives %s",
                      differing, static_cast<long long>(frames->cursor.last_offset), x, y, x / 2, y / 2,
                      colour_name(c->actual[pixel]), colour_name(c->expected[pixel]));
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
    Comparison c{static_cast<uint8_t*>(std::malloc(FRAME_PIXELS)), static_cast<uint8_t*>(std::malloc(FRAME_PIXELS)),
                 static_cast<uint8_t*>(std::malloc(formats::FRAME_CODES_CAPACITY))};
    int32_t status = EXIT_FILE_FAILED;
    Animation pages;
    Animation frames;
    if (!c.expected || !c.actual || !c.codes) {
        report(EXIT_FILE_FAILED, options->frame_path, "out of memory");
    } else if (load_file_of_kind(options->page_path, FileKind::PAGE_FILE, &pages) == EXIT_OK) {
        if (load_file_of_kind(options->frame_path, FileKind::FRAME_FILE, &frames) == EXIT_OK) {
            status = compare_frames(options, &pages, &frames, &c);
            free_animation(&frames);
        }
        free_animation(&pages);
    }
    std::free(c.expected);
    std::free(c.actual);
    std::free(c.codes);
    return status;
}

// Compares the frames of a page file, rendered as pageconv renders them,
// with those of a frame file, and names the first frame and pixel that
// differ, or a count that does.
int32_t run_verify(const VerifySettings& settings) {
    const char* page_path = settings.page_path.c_str();
    if (settings.frame_path) {
        VerifyPaths paths{page_path, settings.frame_path->c_str()};
        return verify_files(&paths);
    }
    if (std::strlen(page_path) < size_t(formats::FRAME_FILE_SUFFIX_LENGTH))
        return report(EXIT_FILE_FAILED, page_path, "path is shorter than %d bytes, so pageconv gives it no frame file",
                      formats::FRAME_FILE_SUFFIX_LENGTH);
    char* default_name = formats::frame_file_path(page_path);
    if (!default_name) return report(EXIT_FILE_FAILED, page_path, "out of memory");
    VerifyPaths named{page_path, default_name};
    int32_t status = verify_files(&named);
    std::free(default_name);
    return status;
}

}  // namespace

RunCommand declare_verify(CLI::App* command) {
    auto settings = std::make_shared<VerifySettings>();
    command->description("Check that a frame file holds the frames of a page file");
    command->add_option("PAGEFILE", settings->page_path, "the page file")->required();
    command->add_option_function<std::string>(
        "FRAMEFILE", [settings](const std::string& path) { settings->frame_path = path; },
        "the frame file, default the name pageconv gives it");
    return [settings] { return run_verify(*settings); };
}

}  // namespace flipbook
