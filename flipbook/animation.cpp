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

// The frame file validator's finding in words.
int32_t describe_frame_fault(int32_t result, const formats::FrameFileFault& found, int64_t size, Fault* fault) {
    int32_t i = found.index;
    int64_t at = found.offset;
    switch (result) {
        case formats::FRAME_FILE_SHORT_HEADER:
            return set_fault(fault, -1, 0, "file is %lld bytes, shorter than the %d-byte frame file header",
                             static_cast<long long>(size), FRAME_HEADER_SIZE);
        case formats::FRAME_FILE_BAD_COUNT:
            return set_fault(fault, -1, at, "frame count %d is not positive", found.frame_count);
        case formats::FRAME_FILE_MISSING_RECORD:
            return set_fault(fault, i, at, "file ends before the record (%d of %d frames present)", i,
                             found.frame_count);
        case formats::FRAME_FILE_CUT_COUNT:
            return set_fault(fault, i, at, "file ends inside the record's code count");
        case formats::FRAME_FILE_BAD_CODE_COUNT:
            return set_fault(fault, i, at, "code count %d is not positive", found.code_count);
        case formats::FRAME_FILE_CUT_CODES:
            return set_fault(fault, i, at, "record of %d codes runs %lld bytes past the end of the file",
                             found.code_count, static_cast<long long>(found.amount));
        case formats::FRAME_FILE_BAD_TOTAL:
            return set_fault(fault, i, at, "runs add up to %lld, not %d", static_cast<long long>(found.amount),
                             FRAME_PIXELS);
        default:
            return set_fault(fault, -1, at, "%lld bytes behind the last frame", static_cast<long long>(found.amount));
    }
}

int32_t parse_frame_file(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    animation->kind = FileKind::FRAME_FILE;
    formats::FrameFileFault found;
    // Checked before the offsets are allocated, so a damaged count cannot ask
    // for more memory than the file could describe.
    int32_t result = formats::check_frame_file(file, size, nullptr, &found);
    animation->count = found.frame_count;
    if (result != formats::FRAME_FILE_OK) return describe_frame_fault(result, found, size, fault);
    animation->record_offsets = static_cast<int64_t*>(std::malloc(size_t(found.frame_count) * sizeof(int64_t)));
    if (!animation->record_offsets)
        return set_fault(fault, -1, -1, "out of memory for %d frames", found.frame_count);
    formats::check_frame_file(file, size, animation->record_offsets, &found);
    return 0;
}

int32_t parse_page_file(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    animation->kind = FileKind::PAGE_FILE;
    formats::PageFileLayout layout;
    int32_t result = formats::check_page_file(file, size, &layout);
    int32_t count = layout.page_count;
    animation->count = count;
    if (result == formats::PAGE_FILE_SHORT_HEADER)
        return set_fault(fault, -1, 0, "file is %lld bytes, shorter than the %d-byte page file header",
                         static_cast<long long>(size), PAGE_FILE_HEADER_SIZE);
    if (result == formats::PAGE_FILE_BAD_COUNT)
        return set_fault(fault, -1, formats::PAGE_COUNT_OFFSET, "page count %d is not positive", count);
    if (result == formats::PAGE_FILE_TRUNCATED) {
        auto complete = int32_t(layout.complete_pages);
        int64_t offset = PAGE_FILE_HEADER_SIZE + layout.complete_pages * PAGE_BYTES;
        if (layout.partial_bytes == 0)
            return set_fault(fault, complete, offset, "file ends before the page (%d of %d pages present)",
                             complete, count);
        return set_fault(fault, complete, offset, "file ends %lld bytes into the page's %d",
                         static_cast<long long>(layout.partial_bytes), PAGE_BYTES);
    }
    animation->trailing_bytes = layout.trailing_bytes;
    animation->pages = static_cast<uint8_t*>(std::malloc(size_t(count) * PAGE_BYTES));
    if (!animation->pages) return set_fault(fault, -1, -1, "out of memory for %d pages", count);
    std::memcpy(animation->pages, file + PAGE_FILE_HEADER_SIZE, size_t(count) * PAGE_BYTES);
    formats::decode_pages(animation->pages, count);
    return 0;
}

}  // namespace

int32_t parse_animation(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    *animation = Animation{};
    animation->file = file;
    animation->file_size = size;
    if (!formats::starts_like_frame_file(file, size)) return parse_page_file(file, size, animation, fault);
    if (parse_frame_file(file, size, animation, fault) == 0) return 0;
    // A page file whose header words happen to be 24 and 320 and which holds
    // 240 pages starts the same way. Only a file of exactly that page file's
    // length is taken as one; anything else is reported as the damaged frame
    // file it almost certainly is.
    if (size != PAGE_FILE_HEADER_SIZE + int64_t(FRAME_HEIGHT) * PAGE_BYTES) return -1;
    Animation pages{};
    pages.file = file;
    pages.file_size = size;
    Fault page_fault;
    if (parse_page_file(file, size, &pages, &page_fault) != 0) {
        free_animation(&pages);
        return -1;
    }
    free_animation(animation);
    *animation = pages;
    return 0;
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
