#include "animation.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

int32_t load_frame_file(const uint8_t* file, int64_t size, int32_t result, const formats::FrameFileFault& found,
                        Animation* animation, Fault* fault) {
    animation->kind = FileKind::FRAME_FILE;
    animation->count = found.frame_count;
    if (result != formats::FRAME_FILE_OK) return describe_frame_fault(result, found, size, fault);
    // Allocated only once the file has been checked, so that a damaged count
    // cannot ask for more memory than the file could describe.
    animation->record_offsets = static_cast<int64_t*>(std::malloc(size_t(found.frame_count) * sizeof(int64_t)));
    if (!animation->record_offsets)
        return set_fault(fault, -1, -1, "out of memory for %d frame%s", found.frame_count,
                         plural_ending(found.frame_count));
    formats::FrameFileFault again;
    formats::check_frame_file(file, size, animation->record_offsets, &again);
    return 0;
}

int32_t load_page_file(const uint8_t* file, int64_t size, int32_t result, const formats::PageFileLayout& layout,
                       Animation* animation, Fault* fault) {
    animation->kind = FileKind::PAGE_FILE;
    int32_t count = layout.page_count;
    animation->count = count;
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
    animation->pages = static_cast<uint8_t*>(std::malloc(size_t(count) * PAGE_BYTES));
    if (!animation->pages)
        return set_fault(fault, -1, -1, "out of memory for %d page%s", count, plural_ending(count));
    std::memcpy(animation->pages, file + PAGE_FILE_HEADER_SIZE, size_t(count) * PAGE_BYTES);
    formats::decode_pages(animation->pages, count);
    return 0;
}

}  // namespace

const char* plural_ending(int64_t count) { return count == 1 ? "" : "s"; }

int32_t parse_animation(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    *animation = Animation{};
    animation->file = file;
    animation->file_size = size;
    // Both validators only read; which kind the file is taken as depends on
    // what each of them finds.
    formats::FrameFileFault frame_found;
    int32_t frame_result = formats::check_frame_file(file, size, nullptr, &frame_found);
    formats::PageFileLayout layout;
    int32_t page_result = formats::check_page_file(file, size, &layout);
    bool frame_file = frame_result == formats::FRAME_FILE_OK ||
                      (page_result != formats::PAGE_FILE_OK &&
                       formats::count_leading_frame_words(file, size) >= LEADING_WORDS_OF_A_FRAME_FILE);
    if (frame_file) return load_frame_file(file, size, frame_result, frame_found, animation, fault);
    return load_page_file(file, size, page_result, layout, animation, fault);
}

void free_animation(Animation* animation) {
    std::free(animation->pages);
    animation->pages = nullptr;
    std::free(animation->record_offsets);
    animation->record_offsets = nullptr;
}

void render_frame(const Animation* animation, int32_t index, uint8_t* frame) {
    if (animation->kind == FileKind::FRAME_FILE) {
        const auto* record = reinterpret_cast<const RunRecord*>(animation->file + animation->record_offsets[index]);
        formats::draw_frame_runs(frame, FRAME_WIDTH, FRAME_HEIGHT, record, formats::LOW_COLOUR,
                                 formats::HIGH_COLOUR);
        return;
    }
    uint8_t work[PAGE_WIDTH * PAGE_HEIGHT];
    formats::render_bitmap(animation->pages + size_t(index) * PAGE_BYTES, work, frame);
}

int32_t record_code_count(const Animation* animation, int32_t index) {
    return formats::run_record_code_count(
        reinterpret_cast<const RunRecord*>(animation->file + animation->record_offsets[index]));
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
