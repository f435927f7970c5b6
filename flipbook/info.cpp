// flipbook info: what each file is, and its first fault.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "fileio/standard_output.h"
#include "pictures/pictures.h"
#include "reader/checks.h"

namespace flipbook {

namespace {

// The file's facts on standard output, then its fault or warning on
// standard error, as reader::describe_check words them.
int32_t info_file(const char* path) {
    reader::FileCheck check = reader::check_file(path, pictures::name_kind);
    reader::Words words = reader::describe_check(path, check);
    std::fputs(words.out.c_str(), stdout);
    fileio::flush_standard_output();
    std::fputs(words.err.c_str(), stderr);
    return check.error.code == ReadErrorCode::NONE ? EXIT_OK : EXIT_FILE_FAILED;
}

// The files' facts and faults as one JSON array on standard output, an
// object a line (reader::describe_check_json), nothing on standard error;
// EXIT_FILE_FAILED when any is invalid or unreadable.
int32_t info_json(const std::vector<std::string>& paths) {
    int32_t status = EXIT_OK;
    std::fputs("[\n", stdout);
    for (size_t i = 0; i < paths.size(); ++i) {
        reader::FileCheck check = reader::check_file(paths[i].c_str(), pictures::name_kind);
        if (check.error.code != ReadErrorCode::NONE) status = EXIT_FILE_FAILED;
        std::string object = reader::describe_check_json(paths[i].c_str(), check);
        std::fputs((object + (i + 1 < paths.size() ? ",\n" : "\n")).c_str(), stdout);
    }
    std::fputs("]\n", stdout);
    fileio::flush_standard_output();
    return status;
}

struct InfoSettings {
    std::vector<std::string> paths;
    bool json = false;
};

// Describes and checks each file on standard output, a fault on standard
// error; EXIT_FILE_FAILED when any is invalid or unreadable.
int32_t run_info(const InfoSettings& settings) {
    if (settings.json) return info_json(settings.paths);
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
    command->add_flag("--json", settings->json,
                      "print a JSON array, an object of facts and first fault for each file (docs/info.schema.json)");
    return [settings] { return run_info(*settings); };
}

}  // namespace flipbook
