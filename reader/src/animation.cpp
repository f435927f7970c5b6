#include "reader/animation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/replace_file.h"
#include "formats/render.h"
#include "pictures/pictures.h"

namespace reader {

using formats::FRAME_HEADER_SIZE;
using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_BYTES;
using formats::PAGE_FILE_HEADER_SIZE;
using formats::PAGE_HEIGHT;
using formats::PAGE_ROW_BYTES;
using formats::PAGE_WIDTH;
using formats::RunRecord;

namespace {

// A stream is copied into its temporary file this many bytes at a time.
constexpr size_t SPOOL_CHUNK = size_t(1) << 16;

// ---------------------------------------------------------------- the window

// Bytes offset … offset + count of the file (count at most WINDOW_SIZE, all
// within the file's size), or null when they cannot be read (errno set; EIO
// when the file has shrunk since it was measured).
const uint8_t* bytes_at(Animation* animation, int64_t offset, int64_t count) {
    static constexpr uint8_t NOTHING = 0;
    if (count == 0) return &NOTHING;
    int64_t have_from = offset - animation->window_start;
    if (have_from < 0 || have_from + count > animation->window_length) {
        // Keep what is still ahead, then read the rest behind it.
        int64_t keep = have_from >= 0 && have_from < animation->window_length ? animation->window_length - have_from : 0;
        if (keep > 0) std::memmove(animation->window, animation->window + have_from, size_t(keep));
        animation->window_start = offset;
        animation->window_length = keep;
        int64_t want = std::min(WINDOW_SIZE, animation->facts.file_size - offset);
        while (animation->window_length < want) {
            ssize_t got = pread(animation->fd, animation->window + animation->window_length,
                                size_t(want - animation->window_length), offset + animation->window_length);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (got == 0) errno = EIO;
                animation->window_length = 0;
                return nullptr;
            }
            animation->window_length += got;
        }
        have_from = 0;
    }
    return animation->window + have_from;
}

// ---------------------------------------------------------------- streams

// Whether a stream's first FRAME_HEADER_SIZE bytes already make it a
// damaged page file, whatever follows: a page count below 1 and too few of a
// frame file's leading words. Reading on would change nothing, and a
// stream such as /dev/zero never ends.
bool damaged_from_the_header(const uint8_t* head) {
    formats::PageFileLayout layout;
    return formats::check_page_file(head, -1, &layout) == formats::PAGE_FILE_BAD_COUNT &&
           formats::count_leading_frame_words(head, FRAME_HEADER_SIZE) < formats::LEADING_WORDS_OF_A_FRAME_FILE;
}

// Reads fd to its end (or to the end of a header that settles it) into a
// new temporary file (fileio::open_temporary_file). 0 with the temporary
// file's descriptor in *spool and its size in *size; -2 with errno when fd
// cannot be read, -3 with errno when the temporary file cannot be made or
// written.
int32_t spool_stream(int fd, int* spool, int64_t* size) {
    auto* chunk = static_cast<uint8_t*>(std::malloc(SPOOL_CHUNK));
    if (!chunk) {
        errno = ENOMEM;
        return -2;
    }
    int error = fileio::open_temporary_file(spool);
    int32_t result = -3;  // the temporary file's failure, unless a read fails
    uint8_t head[FRAME_HEADER_SIZE];
    int64_t total = 0;
    while (error == 0) {
        ssize_t got = read(fd, chunk, SPOOL_CHUNK);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            result = -2;
        }
        if (got <= 0) break;
        error = fileio::write_all(*spool, chunk, size_t(got));
        if (error != 0) break;
        if (total < FRAME_HEADER_SIZE)
            std::memcpy(head + total, chunk, size_t(std::min<int64_t>(got, FRAME_HEADER_SIZE - total)));
        bool header_done = total < FRAME_HEADER_SIZE && total + got >= FRAME_HEADER_SIZE;
        total += got;
        if (header_done && damaged_from_the_header(head)) break;
    }
    std::free(chunk);
    if (error != 0) {
        if (*spool >= 0) close(*spool);
        *spool = -1;
        errno = error;
        return result;
    }
    *size = total;
    return 0;
}

// ---------------------------------------------------------------- checking

// Code counts of valid records run from 1 to FRAME_PIXELS; one counter each
// gives the median of any number of records in bounded memory. The
// counters are taken at the first record, so a file that is no frame file
// costs none.
struct FrameCheck {
    Animation* animation;
    int32_t* counters;  // FRAME_PIXELS + 1, or null
    int32_t min, max;
    bool out_of_memory;
};

double median_of(const FrameCheck* check, int32_t records) {
    int64_t seen = 0;
    int32_t lower = 0;
    for (int32_t n = check->min; n <= check->max; ++n) {
        if (check->counters[n] == 0) continue;
        if (seen < (records + 1) / 2 && seen + check->counters[n] >= (records + 1) / 2) lower = n;
        if (seen + check->counters[n] >= records / 2 + 1) return records % 2 ? lower : (double(lower) + n) / 2;
        seen += check->counters[n];
    }
    return lower;
}

const uint8_t* read_for_check(void* context, int64_t offset, int64_t count) {
    auto* check = static_cast<FrameCheck*>(context);
    if (check->out_of_memory) return nullptr;
    return bytes_at(check->animation, offset, count);
}

void count_codes(void* context, int32_t, int64_t, int32_t code_count) {
    auto* check = static_cast<FrameCheck*>(context);
    if (!check->counters) {
        check->counters = static_cast<int32_t*>(std::calloc(size_t(FRAME_PIXELS) + 1, sizeof(int32_t)));
        if (!check->counters) {
            check->out_of_memory = true;
            return;
        }
    }
    ++check->counters[code_count];
    check->min = std::min(check->min, code_count);
    check->max = std::max(check->max, code_count);
}

// The whole frame file check, with the code counts' summary in *stats when
// it passes and stats is not null; FRAME_FILE_UNREADABLE with errno when the
// file cannot be read.
int32_t check_frame_file(Animation* animation, CodeStats* stats, formats::FrameFileFault* found) {
    FrameCheck check{animation, nullptr, FRAME_PIXELS, 0, false};
    formats::FrameFileReader reader{read_for_check, stats ? count_codes : nullptr, &check};
    int32_t result = formats::check_frame_file_by(reader, animation->facts.file_size, found);
    if (check.out_of_memory) {
        errno = ENOMEM;
        result = formats::FRAME_FILE_UNREADABLE;
    }
    if (result == formats::FRAME_FILE_OK && stats)
        *stats = CodeStats{check.min, check.max, median_of(&check, found->frame_count)};
    std::free(check.counters);
    return result;
}

// The pictures import reads, told by their signatures as import tells them;
// null for anything else.
const char* picture_name(const uint8_t* head, int64_t size) {
    pictures::SourceKind kind;
    if (!pictures::tell_picture_kind(head, size_t(size), &kind)) return nullptr;
    if (kind == pictures::SourceKind::PNG) return "a PNG picture";
    if (kind == pictures::SourceKind::GIF) return "a GIF picture";
    return "a netpbm picture";
}

// Back to before the first frame: the page before page 0 is blank.
void rewind(Animation* animation) {
    animation->cursor.next = 0;
    animation->cursor.next_offset =
        animation->facts.kind == FileKind::FRAME_FILE ? FRAME_HEADER_SIZE : PAGE_FILE_HEADER_SIZE;
    std::memset(animation->page, 0, PAGE_BYTES);
}

// Both validators only read; which kind the file is taken as depends on
// what each of them finds. -2 with errno when the file cannot be read.
int32_t recognise(Animation* animation, CodeStats* stats, Fault* fault) {
    int64_t size = animation->facts.file_size;
    animation->page = static_cast<uint8_t*>(std::malloc(PAGE_BYTES));
    animation->work = static_cast<uint8_t*>(std::malloc(size_t(PAGE_WIDTH) * PAGE_HEIGHT));
    animation->window = static_cast<uint8_t*>(std::malloc(size_t(WINDOW_SIZE)));
    if (!animation->page || !animation->work || !animation->window) {
        errno = ENOMEM;
        return -2;
    }
    formats::FrameFileFault frame_found;
    int32_t frame_result = check_frame_file(animation, stats, &frame_found);
    if (frame_result == formats::FRAME_FILE_UNREADABLE) return -2;
    int64_t head_size = std::min<int64_t>(size, FRAME_HEADER_SIZE);
    const uint8_t* head = bytes_at(animation, 0, head_size);
    if (!head) return -2;
    formats::PageFileLayout layout;
    int32_t page_result = formats::check_page_file(head, size, &layout);
    FileKind kind = formats::tell_file_kind(frame_result, page_result, head, size);
    animation->facts.kind = kind;
    rewind(animation);
    if (kind == FileKind::FRAME_FILE) {
        animation->facts.count = frame_found.frame_count;
        if (frame_result == formats::FRAME_FILE_OK) return 0;
        formats::describe_frame_file_fault(frame_result, frame_found, size, fault->text, sizeof fault->text);
        return -1;
    }
    animation->facts.count = layout.page_count;
    animation->facts.trailing_bytes = layout.trailing_bytes;
    if (page_result == formats::PAGE_FILE_OK) return 0;
    animation->facts.picture = picture_name(head, head_size);
    if (animation->facts.picture) {
        std::snprintf(fault->text, sizeof fault->text,
                      "%s, not a page file or a frame file; flipbook import makes a page file of it",
                      animation->facts.picture);
        return -1;
    }
    formats::describe_page_file_fault(page_result, layout, fault->text, sizeof fault->text);
    return -1;
}

// Reads frame next, leaving it in animation->page or the window.
int32_t read_next(Animation* animation) {
    FrameCursor* cursor = &animation->cursor;
    int64_t offset = cursor->next_offset;
    if (animation->facts.kind == FileKind::PAGE_FILE) {
        const uint8_t* stored = bytes_at(animation, offset, PAGE_BYTES);
        if (!stored) return -1;
        // Stored page i is page i XOR page i - 1, and XOR is its own inverse:
        // the page before, XOR-ed with the stored page, becomes page i.
        formats::decode_page(animation->page, stored);
        cursor->next_offset = offset + PAGE_BYTES;
    } else {
        const uint8_t* head = bytes_at(animation, offset, formats::RUN_RECORD_PREFIX_SIZE);
        if (!head) return -1;
        int32_t n = formats::load_le32(head);
        cursor->last_code_count = n;
        cursor->next_offset = offset + formats::RUN_RECORD_PREFIX_SIZE + n;
    }
    cursor->last_offset = offset;
    ++cursor->next;
    return 0;
}

// Moves the cursor onto frame index, read.
int32_t seek_frame(Animation* animation, int32_t index) {
    if (index < animation->cursor.next) rewind(animation);
    while (animation->cursor.next <= index)
        if (read_next(animation) != 0) return -1;
    return 0;
}

}  // namespace

int32_t open_animation(const char* path, Animation* animation, CodeStats* stats, Fault* fault) {
    *animation = Animation{};
    animation->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (animation->fd < 0) return -2;
    struct stat info;
    if (fstat(animation->fd, &info) != 0) return -2;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return -2;
    }
    animation->facts.file_size = info.st_size;
    if (!S_ISREG(info.st_mode)) {
        int spool = -1;
        int32_t result = spool_stream(animation->fd, &spool, &animation->facts.file_size);
        if (result != 0) return result;
        close(animation->fd);
        animation->fd = spool;
    }
    return recognise(animation, stats, fault);
}

void free_animation(Animation* animation) {
    if (animation->fd >= 0) close(animation->fd);
    animation->fd = -1;
    std::free(animation->window);
    std::free(animation->page);
    std::free(animation->work);
    animation->window = nullptr;
    animation->page = nullptr;
    animation->work = nullptr;
}

const uint8_t* read_page(Animation* animation, int32_t index) {
    return seek_frame(animation, index) == 0 ? animation->page : nullptr;
}

const RunRecord* read_record(Animation* animation, int32_t index) {
    if (seek_frame(animation, index) != 0) return nullptr;
    int64_t size = formats::RUN_RECORD_PREFIX_SIZE + int64_t(animation->cursor.last_code_count);
    return reinterpret_cast<const RunRecord*>(bytes_at(animation, animation->cursor.last_offset, size));
}

int32_t read_two_level(Animation* animation, int32_t index, uint8_t* frame, TwoLevelFrame* out) {
    if (animation->facts.kind == FileKind::PAGE_FILE) {
        *out = TwoLevelFrame{read_page(animation, index), nullptr};
        return out->page ? 0 : -1;
    }
    const RunRecord* record = read_record(animation, index);
    if (!record) return -1;
    formats::draw_frame_runs(frame, FRAME_WIDTH, FRAME_HEIGHT, record, formats::LOW_COLOUR, formats::HIGH_COLOUR);
    *out = TwoLevelFrame{nullptr, frame};
    return 0;
}

int32_t render_frame(Animation* animation, int32_t index, uint8_t* frame) {
    TwoLevelFrame read{};
    if (read_two_level(animation, index, frame, &read) != 0) return -1;
    if (read.page) formats::render_bitmap(read.page, animation->work, frame);
    return 0;
}

}  // namespace reader
