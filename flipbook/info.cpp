// flipbook info: what each file is, and its first fault.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "fileio/printable.h"
#include "fileio/standard_output.h"

namespace flipbook {

using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_BYTES;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;
using formats::plural_ending;

namespace {

void describe_frame_file(const FileFacts& facts, const CodeStats& stats) {
    int32_t n = facts.count;
    int64_t raw = int64_t(n) * FRAME_PIXELS;
    std::printf("  frames   %d of %d x %d, 8-bit palette indices, run-length coded\n", n, FRAME_WIDTH, FRAME_HEIGHT);
    std::printf("  size     %lld bytes: %d-byte header, %d record%s\n", static_cast<long long>(facts.file_size),
                formats::FRAME_HEADER_SIZE, n, plural_ending(n));
    std::printf("  codes    per frame: minimum %d, median %g, maximum %d\n", stats.min, stats.median, stats.max);
    std::printf("  raw      %lld bytes as raw 8-bit frames; this file is %.1f%% of that\n",
                static_cast<long long>(raw), 100.0 * double(facts.file_size) / double(raw));
}

void describe_page_file(const FileFacts& facts) {
    std::printf("  pages    %d of %d x %d, 1 bit per pixel, XOR-chained\n", facts.count, PAGE_WIDTH, PAGE_HEIGHT);
    std::printf("  size     %lld bytes: %d-byte header, %d page%s of %d\n", static_cast<long long>(facts.file_size),
                formats::PAGE_FILE_HEADER_SIZE, facts.count, plural_ending(facts.count), PAGE_BYTES);
    if (facts.trailing_bytes > 0)
        std::printf("  ignored  %lld byte%s behind the last page\n", static_cast<long long>(facts.trailing_bytes),
                    plural_ending(facts.trailing_bytes));
    std::printf("  frames   %d of %d x %d once converted\n", facts.count, FRAME_WIDTH, FRAME_HEIGHT);
}

void print_heading(const char* path, FileKind kind, const char* verdict) {
    fileio::print_escaped(stdout, path);
    std::printf(": %s, %s\n", formats::file_kind_name(kind), verdict);
}

// What info shows of a file that failed to open, on standard output before
// the message: a picture named, or a damaged file's kind and, once its
// header is whole, the count it declares.
void show_failure(const char* path, const ReadError& error) {
    const FileFacts& facts = error.facts;
    if (error.code == ReadErrorCode::PICTURE) {
        fileio::print_escaped(stdout, path);
        std::printf(": %s\n", facts.picture.c_str());
    } else if (error.code == ReadErrorCode::PAGE_FILE_FAULT || error.code == ReadErrorCode::FRAME_FILE_FAULT) {
        print_heading(path, facts.kind, "invalid");
        int32_t header_size =
            facts.kind == FileKind::PAGE_FILE ? formats::PAGE_FILE_HEADER_SIZE : formats::FRAME_HEADER_SIZE;
        if (facts.file_size >= header_size)
            std::printf("  %-8s %d declared\n", facts.kind == FileKind::PAGE_FILE ? "pages" : "frames", facts.count);
    }
    fileio::flush_standard_output();
}

int32_t info_file(const char* path) {
    CodeStats stats{};
    AnimationHandle animation =
        load_file(path, &stats, [path](const ReadError& error) { show_failure(path, error); });
    if (!animation) return EXIT_FILE_FAILED;
    print_heading(path, animation->facts.kind, "valid");
    if (animation->facts.kind == FileKind::PAGE_FILE)
        describe_page_file(animation->facts);
    else
        describe_frame_file(animation->facts, stats);
    fileio::flush_standard_output();
    // Valid, since no reader looks behind the last page, but not in silence.
    if (reader::trails_past_a_page(animation->facts))
        report(EXIT_OK, path, "%lld bytes behind the last page, more than a page of %d: its page count may be wrong, "
               "or it is no page file", static_cast<long long>(animation->facts.trailing_bytes), PAGE_BYTES);
    return EXIT_OK;
}

struct InfoSettings {
    std::vector<std::string> paths;
};

// Describes and checks each file on standard output, a fault on standard
// error; EXIT_FILE_FAILED when any is invalid or unreadable.
int32_t run_info(const InfoSettings& settings) {
    int32_t status = EXIT_OK;
    for (const std::string& path : settings.paths)
        if (info_file(path.c_str()) != EXIT_OK) status = EXIT_FILE_FAILED;
    return status;
}

}  // namespace

RunCommand declare_info(CLI::App* command) {
    auto settings = std::make_shared<InfoSettings>();
    command->description("Describe page files and frame files and check their structure");
    command
        ->add_option("FILE", settings->paths,
                     "a page file or a frame file, recognised by its content; - for standard input")
        ->required();
    return [settings] { return run_info(*settings); };
}

}  // namespace flipbook
