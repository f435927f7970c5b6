#include "import_command.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_support.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"
#include "formats/page_file.h"

namespace flipbook {

namespace {

// Whether out_path may be replaced without --force: it does not exist, is
// not a regular file (a device or FIFO is written in place), is a valid
// page file, or is standard output (/dev/stdout), which the command line
// itself sent there. A name forgotten on the command line (flipbook import
// *.png) would otherwise turn the first picture into a page file.
bool replaceable(const char* out_path) {
    struct stat info;
    if (stat(out_path, &info) != 0 || !S_ISREG(info.st_mode)) return true;
    if (fileio::names_standard_output(out_path)) return true;
    int fd = open(out_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // the write then names what is wrong
    uint8_t head[formats::PAGE_FILE_HEADER_SIZE];
    ssize_t got = pread(fd, head, sizeof head, 0);
    close(fd);
    formats::PageFileLayout layout;
    return got == ssize_t(sizeof head) && formats::check_page_file(head, info.st_size, &layout) == formats::PAGE_FILE_OK;
}

}  // namespace

int32_t run_import(const ImportCommand* command) {
    if (command->threshold && command->dither != Dither::NONE)
        return report(EXIT_USAGE, nullptr, "--threshold applies to --dither none only");
    const char* out_path = command->out_path;
    if (!command->force && !replaceable(out_path))
        return report(EXIT_USAGE, out_path, "exists and is not a page file; give --force to replace it");
    ImportOptions options{command->fit, command->dither, command->threshold.value_or(DEFAULT_THRESHOLD),
                          command->background, command->invert};
    ImportRun run{command->sources, command->source_count, &options, 0, ImportFailure::NONE};
    fileio::ReplaceResult replaced = fileio::replace_file(out_path, write_page_file, &run);
    if (run.failure == ImportFailure::SOURCE) return EXIT_FILE_FAILED;
    if (run.failure == ImportFailure::NO_PICTURES)
        return report(EXIT_FILE_FAILED, out_path, "the sources hold no picture, and a page file needs at least one page");
    if (run.failure == ImportFailure::TOO_MANY)
        return report(EXIT_FILE_FAILED, out_path, "the sources hold more than %d pictures, the most a page file counts", INT32_MAX);
    if (replaced.error != 0) return report_unwritten(out_path, replaced);
    // The result sent to standard output itself (/dev/stdout) is not
    // followed there by the line that reports it.
    if (fileio::names_standard_output(out_path)) return EXIT_OK;
    fileio::print_escaped(stdout, out_path);
    std::printf(": %d page%s\n", run.pages, formats::plural_ending(run.pages));
    return EXIT_OK;
}

}  // namespace flipbook
