#include "animation.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/render.h"

namespace flipbook {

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

[[gnu::format(printf, 4, 5)]] int32_t set_fault(Fault* fault, int32_t index, int64_t offset, const char* format,
                                                ...) {
    fault->index = index;
    fault->offset = offset;
    va_list args;
    va_start(args, format);
    std::vsnprintf(fault->reason, sizeof fault->reason, format, args);
    va_end(args);
    return -1;
}

// A header word that is not its fixed value, named as the format names it.
int32_t bad_header_word(Fault* fault, const formats::FrameFileFault& found, const char* name, int32_t expected) {
    return set_fault(fault, -1, found.offset, "%s %lld, expected %d", name, static_cast<long long>(found.amount),
                     expected);
}

// The frame file validator's finding in words.
int32_t describe_frame_fault(int32_t result, const formats::FrameFileFault& found, int64_t size, Fault* fault) {
    int32_t i = found.index;
    int64_t at = found.offset;
    switch (result) {
        case formats::FRAME_FILE_SHORT_HEADER:
            return set_fault(fault, -1, 0, "file is %lld byte%s, shorter than the %d-byte frame file header",
                             static_cast<long long>(size), plural_ending(size), FRAME_HEADER_SIZE);
        case formats::FRAME_FILE_BAD_HEADER_SIZE:
            return bad_header_word(fault, found, "header size", FRAME_HEADER_SIZE);
        case formats::FRAME_FILE_BAD_WIDTH:
            return bad_header_word(fault, found, "frame width", FRAME_WIDTH);
        case formats::FRAME_FILE_BAD_HEIGHT:
            return bad_header_word(fault, found, "frame height", FRAME_HEIGHT);
        case formats::FRAME_FILE_BAD_FORMAT_TAG:
            return bad_header_word(fault, found, "format tag", formats::FRAME_FORMAT_TAG);
        case formats::FRAME_FILE_BAD_RESERVED:
            return bad_header_word(fault, found, "reserved word", formats::FRAME_RESERVED);
        case formats::FRAME_FILE_BAD_COUNT:
            return set_fault(fault, -1, at, "frame count %d is not positive", found.frame_count);
        case formats::FRAME_FILE_MISSING_RECORD:
            return set_fault(fault, i, at, "file ends before the record (%d of %d frame%s present)", i,
                             found.frame_count, plural_ending(found.frame_count));
        case formats::FRAME_FILE_CUT_COUNT:
            return set_fault(fault, i, at, "file ends inside the record's code count");
        case formats::FRAME_FILE_BAD_CODE_COUNT:
            return set_fault(fault, i, at, "code count %d is not positive", found.code_count);
        case formats::FRAME_FILE_CUT_CODES:
            return set_fault(fault, i, at, "record of %d code%s runs %lld byte%s past the end of the file",
                             found.code_count, plural_ending(found.code_count), static_cast<long long>(found.amount),
                             plural_ending(found.amount));
        case formats::FRAME_FILE_BAD_TOTAL:
            return set_fault(fault, i, at, "runs add up to %lld, not %d", static_cast<long long>(found.amount),
                             FRAME_PIXELS);
        default:
            return set_fault(fault, -1, at, "%lld byte%s behind the last frame", static_cast<long long>(found.amount),
                             plural_ending(found.amount));
    }
}

// A file valid as neither kind that begins with at least this many of the
// frame file's three leading words (24, 320, 240) is reported as a damaged
// frame file. One is not enough: a page file's first two words are read by
// no one, and its third is its page count, so a page file of 240 pages with
// any header words matches one. Two is a frame file with one of them damaged
// (such as a width of 321), or a page file whose ignored words happen to be
// 24 or 320, which is not the likelier.
constexpr int32_t LEADING_WORDS_OF_A_FRAME_FILE = 2;

// ---------------------------------------------------------------- the window

// Bytes offset … offset + count of the file (count at most WINDOW_SIZE, all
// within the file's size), or null when they cannot be read (errno set; EIO
// when the file has shrunk since it was measured).
const uint8_t* bytes_at(Animation* animation, int64_t offset, int64_t count) {
    // An empty file in memory may have no address at all.
    static constexpr uint8_t NOTHING = 0;
    if (count == 0) return &NOTHING;
    if (animation->fd < 0) return animation->memory + offset;
    int64_t have_from = offset - animation->window_start;
    if (have_from < 0 || have_from + count > animation->window_length) {
        // Keep what is still ahead, then read the rest behind it.
        int64_t keep = have_from >= 0 && have_from < animation->window_length ? animation->window_length - have_from : 0;
        if (keep > 0) std::memmove(animation->window, animation->window + have_from, size_t(keep));
        animation->window_start = offset;
        animation->window_length = keep;
        int64_t want = std::min(WINDOW_SIZE, animation->file_size - offset);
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

// ---------------------------------------------------------------- checking

// Code counts of valid records run from 1 to FRAME_PIXELS; one counter each
// gives the median of any number of records in bounded memory.
struct CodeCounts {
    int64_t* counters;  // FRAME_PIXELS + 1
    int32_t min, max;
};

double median_of(const CodeCounts* counts, int32_t records) {
    int64_t seen = 0;
    int32_t lower = 0;
    for (int32_t n = counts->min; n <= counts->max; ++n) {
        if (counts->counters[n] == 0) continue;
        if (seen < (records + 1) / 2 && seen + counts->counters[n] >= (records + 1) / 2) lower = n;
        if (seen + counts->counters[n] >= records / 2 + 1) return records % 2 ? lower : (double(lower) + n) / 2;
        seen += counts->counters[n];
    }
    return lower;
}

// The frame file check of formats, reading through the window and counting
// the records' code counts for the summary.
struct FrameCheck {
    Animation* animation;
    CodeCounts counts;
};

const uint8_t* read_for_check(void* context, int64_t offset, int64_t count) {
    return bytes_at(static_cast<FrameCheck*>(context)->animation, offset, count);
}

void count_codes(void* context, int32_t, int64_t, int32_t code_count) {
    CodeCounts* counts = &static_cast<FrameCheck*>(context)->counts;
    ++counts->counters[code_count];
    counts->min = std::min(counts->min, code_count);
    counts->max = std::max(counts->max, code_count);
}

// The whole frame file check, with the code counts' summary when it passes;
// FRAME_FILE_UNREADABLE with errno when the file cannot be read.
int32_t check_frame_file(Animation* animation, formats::FrameFileFault* found) {
    FrameCheck check{animation,
                     {static_cast<int64_t*>(std::calloc(size_t(FRAME_PIXELS) + 1, sizeof(int64_t))), FRAME_PIXELS, 0}};
    if (!check.counts.counters) {
        errno = ENOMEM;
        return formats::FRAME_FILE_UNREADABLE;
    }
    int32_t result = formats::check_frame_file_by(formats::FrameFileReader{read_for_check, count_codes, &check},
                                                  animation->file_size, found);
    if (result == formats::FRAME_FILE_OK) {
        animation->code_min = check.counts.min;
        animation->code_max = check.counts.max;
        animation->code_median = median_of(&check.counts, found->frame_count);
    }
    std::free(check.counts.counters);
    return result;
}

int32_t load_frame_file(int32_t result, const formats::FrameFileFault& found, Animation* animation, Fault* fault) {
    animation->count = found.frame_count;
    if (result != formats::FRAME_FILE_OK) return describe_frame_fault(result, found, animation->file_size, fault);
    return 0;
}

int32_t load_page_file(int32_t result, const formats::PageFileLayout& layout, Animation* animation, Fault* fault) {
    int32_t count = layout.page_count;
    animation->count = count;
    int64_t size = animation->file_size;
    if (result == formats::PAGE_FILE_SHORT_HEADER)
        return set_fault(fault, -1, 0, "file is %lld byte%s, shorter than the %d-byte page file header",
                         static_cast<long long>(size), plural_ending(size), PAGE_FILE_HEADER_SIZE);
    if (result == formats::PAGE_FILE_BAD_COUNT)
        return set_fault(fault, -1, formats::PAGE_COUNT_OFFSET, "page count %d is not positive", count);
    if (result == formats::PAGE_FILE_TRUNCATED) {
        auto complete = int32_t(layout.complete_pages);
        int64_t offset = PAGE_FILE_HEADER_SIZE + layout.complete_pages * PAGE_BYTES;
        if (layout.partial_bytes == 0)
            return set_fault(fault, complete, offset, "file ends before the page (%d of %d page%s present)",
                             complete, count, plural_ending(count));
        return set_fault(fault, complete, offset, "file ends %lld byte%s into the page's %d",
                         static_cast<long long>(layout.partial_bytes), plural_ending(layout.partial_bytes),
                         PAGE_BYTES);
    }
    animation->trailing_bytes = layout.trailing_bytes;
    return 0;
}

// Back to before the first frame: the page before page 0 is blank.
void rewind(Animation* animation) {
    animation->next = 0;
    animation->next_offset = animation->kind == FileKind::FRAME_FILE ? FRAME_HEADER_SIZE : PAGE_FILE_HEADER_SIZE;
    std::memset(animation->page, 0, PAGE_BYTES);
}

// Both validators only read; which kind the file is taken as depends on
// what each of them finds. -2 with errno when the file cannot be read.
int32_t recognise(Animation* animation, Fault* fault) {
    int64_t size = animation->file_size;
    animation->page = static_cast<uint8_t*>(std::malloc(PAGE_BYTES));
    animation->work = static_cast<uint8_t*>(std::malloc(size_t(PAGE_WIDTH) * PAGE_HEIGHT));
    if (animation->fd >= 0) animation->window = static_cast<uint8_t*>(std::malloc(size_t(WINDOW_SIZE)));
    if (!animation->page || !animation->work || (animation->fd >= 0 && !animation->window)) {
        errno = ENOMEM;
        return -2;
    }
    formats::FrameFileFault frame_found;
    int32_t frame_result = check_frame_file(animation, &frame_found);
    if (frame_result == formats::FRAME_FILE_UNREADABLE) return -2;
    const uint8_t* head = bytes_at(animation, 0, std::min<int64_t>(size, FRAME_HEADER_SIZE));
    if (!head) return -2;
    formats::PageFileLayout layout;
    int32_t page_result = formats::check_page_file(head, size, &layout);
    bool frame_file = frame_result == formats::FRAME_FILE_OK ||
                      (page_result != formats::PAGE_FILE_OK &&
                       formats::count_leading_frame_words(head, size) >= LEADING_WORDS_OF_A_FRAME_FILE);
    animation->kind = frame_file ? FileKind::FRAME_FILE : FileKind::PAGE_FILE;
    rewind(animation);
    if (frame_file) return load_frame_file(frame_result, frame_found, animation, fault);
    return load_page_file(page_result, layout, animation, fault);
}

// Reads frame next into frame, or only steps over it when frame is null.
int32_t read_next(Animation* animation, uint8_t* frame) {
    int64_t offset = animation->next_offset;
    if (animation->kind == FileKind::PAGE_FILE) {
        const uint8_t* stored = bytes_at(animation, offset, PAGE_BYTES);
        if (!stored) return -1;
        // Stored page i is page i XOR page i - 1, and XOR is its own inverse:
        // the page before, XOR-ed with the stored page, becomes page i.
        formats::decode_page(animation->page, stored);
        if (frame) formats::render_bitmap(animation->page, animation->work, frame);
        animation->next_offset = offset + PAGE_BYTES;
    } else {
        const uint8_t* head = bytes_at(animation, offset, formats::RUN_RECORD_PREFIX_SIZE);
        if (!head) return -1;
        int32_t n = formats::load_le32(head);
        const uint8_t* record = bytes_at(animation, offset, formats::RUN_RECORD_PREFIX_SIZE + int64_t(n));
        if (!record) return -1;
        if (frame)
            formats::draw_frame_runs(frame, FRAME_WIDTH, FRAME_HEIGHT, reinterpret_cast<const RunRecord*>(record),
                                     formats::LOW_COLOUR, formats::HIGH_COLOUR);
        animation->last_code_count = n;
        animation->next_offset = offset + formats::RUN_RECORD_PREFIX_SIZE + n;
    }
    animation->last_offset = offset;
    ++animation->next;
    return 0;
}

}  // namespace

const char* plural_ending(int64_t count) { return count == 1 ? "" : "s"; }

int32_t parse_animation(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    *animation = Animation{};
    animation->fd = -1;
    animation->memory = file;
    animation->file_size = size;
    int32_t result = recognise(animation, fault);
    if (result == -2) return set_fault(fault, -1, -1, "out of memory");
    return result;
}

int32_t open_animation(const char* path, Animation* animation, Fault* fault) {
    *animation = Animation{};
    animation->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (animation->fd < 0) return -2;
    struct stat info;
    if (fstat(animation->fd, &info) != 0) return -2;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return -2;
    }
    animation->file_size = info.st_size;
    return recognise(animation, fault);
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

int32_t render_frame(Animation* animation, int32_t index, uint8_t* frame) {
    if (index < animation->next) rewind(animation);
    while (animation->next < index)
        if (read_next(animation, nullptr) != 0) return -1;
    return read_next(animation, frame);
}

const RunRecord* frame_record(Animation* animation, int32_t index) {
    if (render_frame(animation, index, nullptr) != 0) return nullptr;
    int64_t size = formats::RUN_RECORD_PREFIX_SIZE + int64_t(animation->last_code_count);
    return reinterpret_cast<const RunRecord*>(bytes_at(animation, animation->last_offset, size));
}

void frame_to_grey(const uint8_t* frame, uint8_t* grey, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) grey[i] = frame[i] == formats::LOW_COLOUR ? 0 : 255;
}

void grey_to_page(const uint8_t* grey, uint8_t* page) {
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y) {
        for (int32_t byte = 0; byte < PAGE_ROW_BYTES; ++byte) {
            const uint8_t* from = grey + y * PAGE_WIDTH + byte * 8;
            uint8_t bits = 0;
            for (int32_t bit = 0; bit < 8; ++bit) bits = uint8_t(bits << 1 | (from[bit] > 127 ? 1 : 0));
            page[y * PAGE_ROW_BYTES + byte] = bits;
        }
    }
}

}  // namespace flipbook
