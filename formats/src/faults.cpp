/*
 * Decides whether a file counts as a page file or a frame file and puts the validators' result
 * codes into one-line messages. It reads no file itself: the caller runs the checks first and
 * hands over their results with the layout or fault record they filled. Both message functions
 * pick a wording by result code and pass it to one local helper, which puts the place in front and
 * writes into the caller's buffer. Nothing is allocated or kept between calls.
 */
#include "formats/faults.h"

#include <cstdarg>
#include <cstdio>

namespace formats {

namespace {

// What the file holds one after another.
const char* item_name(FileKind kind) { return kind == FileKind::PAGE_FILE ? "page" : "frame"; }

// "<item> <index> at byte <offset>: " (index -1: the header or the bytes
// behind the last item), then the reason.
[[gnu::format(printf, 6, 7)]] int32_t describe(char* out, size_t out_size, FileKind kind, int32_t index,
                                               int64_t offset, const char* format, ...) {
    // The reason is formatted on its own first, since the place in front has its own arguments.
    // One longer than FAULT_TEXT_SIZE - 1 characters is cut here, and the returned length then
    // counts the cut text.
    char reason[FAULT_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    if (index < 0) return std::snprintf(out, out_size, "at byte %lld: %s", static_cast<long long>(offset), reason);
    return std::snprintf(out, out_size, "%s %d at byte %lld: %s", item_name(kind), index,
                         static_cast<long long>(offset), reason);
}

// A header word that is not its fixed value, named as the format names it.
int32_t bad_header_word(char* out, size_t out_size, const FrameFileFault& fault, const char* name, int32_t expected) {
    return describe(out, out_size, FileKind::FRAME_FILE, -1, fault.offset, "%s %lld, expected %d", name,
                    static_cast<long long>(fault.amount), expected);
}

}  // namespace

FileKind tell_file_kind(int32_t frame_result, int32_t page_result, const uint8_t* head, int64_t size) {
    // Must come before the page test: a frame file's third word, 240, reads as a page count, so
    // one of at least 12 + 240 × 2400 = 576012 bytes passes that test too.
    if (frame_result == FRAME_FILE_OK) return FileKind::FRAME_FILE;
    if (page_result == PAGE_FILE_OK) return FileKind::PAGE_FILE;
    // Leading words 24, 320, 241 match two and give a frame file; 0, 0, 240 match one and give a
    // page file. With fewer than 8 bytes at most one word is whole, so the answer is a page file.
    return count_leading_frame_words(head, size) >= LEADING_WORDS_OF_A_FRAME_FILE ? FileKind::FRAME_FILE
                                                                                  : FileKind::PAGE_FILE;
}

const char* file_kind_name(FileKind kind) { return kind == FileKind::PAGE_FILE ? "page file" : "frame file"; }

// Zero takes the "s" as well: "0 bytes".
const char* plural_ending(int64_t count) { return count == 1 ? "" : "s"; }

int32_t describe_page_file_fault(int32_t result, const PageFileLayout& layout, char* out, size_t out_size) {
    constexpr FileKind PAGES = FileKind::PAGE_FILE;
    int32_t count = layout.page_count;
    if (result == PAGE_FILE_SHORT_HEADER)
        return describe(out, out_size, PAGES, -1, 0, "file is %lld byte%s, shorter than the %d-byte page file header",
                        static_cast<long long>(layout.file_size), plural_ending(layout.file_size),
                        PAGE_FILE_HEADER_SIZE);
    if (result == PAGE_FILE_BAD_COUNT)
        return describe(out, out_size, PAGES, -1, PAGE_COUNT_OFFSET, "page count %d is not positive", count);
    // Pages count from 0, so the number of complete pages is also the index of the first
    // incomplete one. It is at most page_count, so the cast loses nothing. Any result other than
    // the two above ends up here, so callers pass only faults.
    auto complete = int32_t(layout.complete_pages);
    int64_t offset = PAGE_FILE_HEADER_SIZE + layout.complete_pages * PAGE_BYTES;
    // The file ends exactly on a page boundary: 4812 bytes of a declared 3 pages are 12 + 2 ×
    // 2400, reported as page 2 with 2 of 3 present.
    if (layout.partial_bytes == 0)
        return describe(out, out_size, PAGES, complete, offset, "file ends before the page (%d of %d page%s present)",
                        complete, count, plural_ending(count));
    return describe(out, out_size, PAGES, complete, offset, "file ends %lld byte%s into the page's %d",
                    static_cast<long long>(layout.partial_bytes), plural_ending(layout.partial_bytes), PAGE_BYTES);
}

int32_t describe_frame_file_fault(int32_t result, const FrameFileFault& fault, int64_t file_size, char* out,
                                  size_t out_size) {
    constexpr FileKind FRAMES = FileKind::FRAME_FILE;
    int32_t i = fault.index;
    int64_t at = fault.offset;
    // The result decides what fault.amount means: a header word's value, missing bytes, a sum of
    // runs or surplus bytes.
    switch (result) {
        case FRAME_FILE_SHORT_HEADER:
            return describe(out, out_size, FRAMES, -1, 0, "file is %lld byte%s, shorter than the %d-byte frame file header",
                            static_cast<long long>(file_size), plural_ending(file_size), FRAME_HEADER_SIZE);
        case FRAME_FILE_BAD_HEADER_SIZE:
            return bad_header_word(out, out_size, fault, "header size", FRAME_HEADER_SIZE);
        case FRAME_FILE_BAD_WIDTH:
            return bad_header_word(out, out_size, fault, "frame width", FRAME_WIDTH);
        case FRAME_FILE_BAD_HEIGHT:
            return bad_header_word(out, out_size, fault, "frame height", FRAME_HEIGHT);
        case FRAME_FILE_BAD_FORMAT_TAG:
            return bad_header_word(out, out_size, fault, "format tag", FRAME_FORMAT_TAG);
        case FRAME_FILE_BAD_RESERVED:
            return bad_header_word(out, out_size, fault, "reserved word", FRAME_RESERVED);
        case FRAME_FILE_BAD_COUNT:
            return describe(out, out_size, FRAMES, -1, at, "frame count %d is not positive", fault.frame_count);
        case FRAME_FILE_MISSING_RECORD:
            // The index of the missing record doubles as the number of records present.
            return describe(out, out_size, FRAMES, i, at, "file ends before the record (%d of %d frame%s present)", i,
                            fault.frame_count, plural_ending(fault.frame_count));
        case FRAME_FILE_CUT_COUNT:
            return describe(out, out_size, FRAMES, i, at, "file ends inside the record's code count");
        case FRAME_FILE_BAD_CODE_COUNT:
            return describe(out, out_size, FRAMES, i, at, "code count %d is not positive", fault.code_count);
        case FRAME_FILE_CUT_CODES:
            // In a 1000-byte file, record 0 with 17284 codes would end at 24 + 4 + 17284 = 17312,
            // so amount is 16312.
            return describe(out, out_size, FRAMES, i, at, "record of %d code%s runs %lld byte%s past the end of the file",
                            fault.code_count, plural_ending(fault.code_count), static_cast<long long>(fault.amount),
                            plural_ending(fault.amount));
        case FRAME_FILE_BAD_TOTAL:
            return describe(out, out_size, FRAMES, i, at, "runs add up to %lld, not %d",
                            static_cast<long long>(fault.amount), FRAME_PIXELS);
        case FRAME_FILE_TRAILING:
            return describe(out, out_size, FRAMES, -1, at, "%lld byte%s behind the last frame",
                            static_cast<long long>(fault.amount), plural_ending(fault.amount));
        default:
            // Takes FRAME_FILE_UNREADABLE and any result not listed above.
            return describe(out, out_size, FRAMES, i, at, "the file could not be read");
    }
}

}  // namespace formats
