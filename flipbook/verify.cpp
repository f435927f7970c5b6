// flipbook verify: a frame file against the page file it was made from.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "command_support.h"
#include "commands.h"
#include "pictures/pictures.h"
#include "reader/checks.h"

namespace flipbook {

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

// The verdict of reader::verify_files, its progress drawn on standard
// error, in its words.
int32_t verify_files(const VerifyPaths* options) {
    Progress progress{};
    reader::Verdict verdict = reader::verify_files(
        options->page_path, options->frame_path, pictures::name_kind, [&progress](int32_t done, int32_t total) {
            if (done == 0)
                progress = start_progress(total);
            else
                advance_progress(&progress, done);
        });
    finish_progress(&progress);
    reader::Words words = reader::describe_verdict(options->page_path, options->frame_path, verdict);
    std::fputs(words.out.c_str(), stdout);
    std::fputs(words.err.c_str(), stderr);
    return verdict.code == reader::VerdictCode::MATCH ? EXIT_OK : EXIT_FILE_FAILED;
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
