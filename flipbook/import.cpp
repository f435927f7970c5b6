#include "import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "command_support.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "formats/page_file.h"
#include "pictures.h"

namespace flipbook {

using formats::PAGE_BYTES;

namespace {

// The running count on a terminal is redrawn every this many pages.
constexpr int32_t COUNT_STEP = 10;

// The buffers of one import, reused for every picture.
struct ImportWork {
    PageScaler scaler;
    Fit fit;
    uint8_t background;
    // The page before (a blank page at first, so that page 0 is stored as
    // it is), the page being added and the same as stored.
    uint8_t previous[PAGE_BYTES];
    uint8_t page[PAGE_BYTES];
    uint8_t stored[PAGE_BYTES];
    bool terminal;  // standard error is a terminal
    bool counted;   // the running count is on the terminal's line
};

// A stream's length is not known in advance, so long imports show a running
// count of pages, not a bar; short ones nothing, as export does.
void show_count(ImportWork* work, int32_t pages) {
    if (!work->terminal || pages < PROGRESS_MIN_FRAMES || pages % COUNT_STEP != 0) return;
    std::fprintf(stderr, "\r%d pages", pages);
    std::fflush(stderr);
    work->counted = true;
}

void clear_count(ImportWork* work) {
    if (work->counted) std::fputs("\r\033[K", stderr);
    work->counted = false;
}

void report_source(ImportWork* work, const char* name, const char* reason) {
    clear_count(work);
    std::fputs("flipbook: ", stderr);
    fileio::print_escaped(stderr, name);
    std::fputs(": ", stderr);
    fileio::print_escaped(stderr, reason);
    std::fputc('\n', stderr);
}

// A picture's rows go straight into the scaler.
int32_t begin_picture(void* context, int32_t width, int32_t height) {
    auto* work = static_cast<ImportWork*>(context);
    return begin_scaling(&work->scaler, width, height, work->fit, work->background);
}

void take_row(void* context, const float* grey) { scale_row(&static_cast<ImportWork*>(context)->scaler, grey); }

int append_page(int fd, ImportWork* work) {
    formats::encode_page(work->page, work->previous, work->stored);
    std::memcpy(work->previous, work->page, PAGE_BYTES);
    return fileio::write_all(fd, work->stored, PAGE_BYTES);
}

// Every picture of one source; once any source has failed, they are only
// read. 0, or the errno of a failed write.
int import_source(int fd, const char* name, ImportRun* run, ImportWork* work) {
    const ImportOptions* options = run->options;
    char reason[PICTURE_REASON_SIZE];
    PictureSource source;
    if (open_source(name, &source, reason) != 0) {
        report_source(work, name, reason);
        run->failure = ImportFailure::SOURCE;
        return 0;
    }
    int error = 0;
    int32_t got = 0;
    const PictureSink sink{work, begin_picture, take_row};
    while (error == 0 && (got = next_picture(&source, options->background, &sink, reason)) > 0) {
        if (run->failure != ImportFailure::NONE) continue;
        if (run->pages == INT32_MAX) {
            run->failure = ImportFailure::TOO_MANY;
            continue;
        }
        dither_page(work->scaler.page_grey, options->dither, options->threshold, options->invert, work->page);
        error = append_page(fd, work);
        if (error == 0) show_count(work, ++run->pages);
    }
    if (got < 0) {
        report_source(work, name, reason);
        run->failure = ImportFailure::SOURCE;
    }
    close_source(&source);
    return error;
}

}  // namespace

int write_page_file(int fd, void* context) {
    auto* run = static_cast<ImportRun*>(context);
    run->pages = 0;
    run->failure = ImportFailure::NONE;
    uint8_t header[formats::PAGE_FILE_HEADER_SIZE];
    formats::store_page_file_header(header, 0);
    int error = fileio::write_all(fd, header, sizeof header);
    ImportWork work{};
    work.terminal = isatty(STDERR_FILENO) == 1;
    work.fit = run->options->fit;
    work.background = run->options->background;
    for (int32_t i = 0; i < run->source_count && error == 0; ++i)
        error = import_source(fd, run->sources[i], run, &work);
    clear_count(&work);
    if (error != 0) return error;
    if (run->failure == ImportFailure::NONE && run->pages == 0) run->failure = ImportFailure::NO_PICTURES;
    if (run->failure != ImportFailure::NONE) return ECANCELED;
    // The count, now that it is known, over the placeholder of 0.
    formats::store_page_file_header(header, run->pages);
    if (lseek(fd, 0, SEEK_SET) != 0) return errno;
    return fileio::write_all(fd, header, sizeof header);
}

}  // namespace flipbook
