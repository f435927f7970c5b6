/*
 * Reads an animation held in memory, as a frame file of run-length records or a page file of
 * XOR-chained one-bit pages, and draws its frames. parse_animation tells the two apart and checks
 * the whole file before it succeeds, which lets render_frame and record_code_count index without
 * checks of their own. Frame files stay in the caller's buffer and are reached through a table of
 * record offsets, while page files are decoded into a buffer the Animation owns until
 * free_animation. The remaining functions go the other way, from frame pixels through grey to
 * packed pages and a finished page file.
 */
#include "animation.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace flipbook {

using pageconv::FRAME_HEADER_SIZE;
using pageconv::FRAME_HEIGHT;
using pageconv::FRAME_PIXELS;
using pageconv::FRAME_WIDTH;
using pageconv::load_le32;
using pageconv::PAGE_BYTES;
using pageconv::PAGE_FILE_HEADER_SIZE;
using pageconv::PAGE_HEIGHT;
using pageconv::PAGE_ROW_BYTES;
using pageconv::PAGE_WIDTH;
using pageconv::RunRecord;

namespace {

constexpr int64_t RECORD_PREFIX_SIZE = sizeof(RunRecord);
// Used only to say where a bad count lies; the count itself comes from load_frame_file_header.
constexpr int64_t FRAME_COUNT_OFFSET = 12;
constexpr int64_t PAGE_COUNT_OFFSET = 8;

// Returns -1 so that a caller can record a fault and fail in one statement. An index of -1 means
// no single frame is to blame, and an offset of -1 that no byte of the file is. A reason too long
// for its array is cut short.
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

// The size test must come first, as it guards the three four-byte reads.
bool starts_like_frame_file(const uint8_t* file, int64_t size) {
    return size >= 12 && load_le32(file) == FRAME_HEADER_SIZE && load_le32(file + 4) == FRAME_WIDTH &&
           load_le32(file + 8) == FRAME_HEIGHT;
}

// The top bit of a code selects one of two kinds of run, each 1 to 128 pixels long: 0 gives 1 and
// 127 gives 128, then 128 gives 1 and 255 gives 128. The sum is 64-bit because n is limited only
// by the file's size.
int64_t run_total(const uint8_t* codes, int32_t n) {
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += codes[i] >= 128 ? codes[i] - 127 : codes[i] + 1;
    return total;
}

// Walks the count records behind the header, storing where each starts when
// offsets is given. Every read is checked against size first.
int32_t check_records(const uint8_t* file, int64_t size, int32_t count, int64_t* offsets, Fault* fault) {
    // The caller has checked that the header fits, and each record is checked before offset moves
    // past it, so offset never exceeds size and left is never negative.
    int64_t offset = FRAME_HEADER_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        int64_t left = size - offset;
        if (left == 0)
            return set_fault(fault, i, offset, "file ends before the record (%d of %d frames present)", i, count);
        if (left < RECORD_PREFIX_SIZE)
            return set_fault(fault, i, offset, "file ends inside the record's code count");
        int32_t n = load_le32(file + offset);
        if (n < 1) return set_fault(fault, i, offset, "code count %d is not positive", n);
        if (n > left - RECORD_PREFIX_SIZE)
            return set_fault(fault, i, offset, "record of %d codes runs %lld bytes past the end of the file", n,
                             static_cast<long long>(n - (left - RECORD_PREFIX_SIZE)));
        // Drawing is given no file size, so it relies on every record having been found here to
        // fill exactly one frame.
        int64_t total = run_total(file + offset + RECORD_PREFIX_SIZE, n);
        if (total != FRAME_PIXELS)
            return set_fault(fault, i, offset, "runs add up to %lld, not %d", static_cast<long long>(total),
                             FRAME_PIXELS);
        if (offsets) offsets[i] = offset;
        offset += RECORD_PREFIX_SIZE + n;
    }
    // Bytes left over are a fault in a frame file, whereas parse_page_file accepts them and notes
    // how many there are.
    if (offset != size)
        return set_fault(fault, -1, offset, "%lld bytes behind the last frame",
                         static_cast<long long>(size - offset));
    return 0;
}

int32_t parse_frame_file(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    animation->kind = FileKind::FRAME_FILE;
    if (size < FRAME_HEADER_SIZE)
        return set_fault(fault, -1, 0, "file is %lld bytes, shorter than the %d-byte frame file header",
                         static_cast<long long>(size), FRAME_HEADER_SIZE);
    int32_t count = pageconv::load_frame_file_header(file).frame_count;
    animation->count = count;
    if (count < 1) return set_fault(fault, -1, FRAME_COUNT_OFFSET, "frame count %d is not positive", count);
    // Checked before the offsets are allocated, so a damaged count cannot ask
    // for more memory than the file could describe.
    if (check_records(file, size, count, nullptr, fault) != 0) return -1;
    animation->record_offsets = static_cast<int64_t*>(std::malloc(size_t(count) * sizeof(int64_t)));
    if (!animation->record_offsets) return set_fault(fault, -1, -1, "out of memory for %d frames", count);
    // The same walk over the same bytes has just succeeded, so this pass only fills in the
    // offsets.
    return check_records(file, size, count, animation->record_offsets, fault);
}

int32_t parse_page_file(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    animation->kind = FileKind::PAGE_FILE;
    if (size < PAGE_FILE_HEADER_SIZE)
        return set_fault(fault, -1, 0, "file is %lld bytes, shorter than the %d-byte page file header",
                         static_cast<long long>(size), PAGE_FILE_HEADER_SIZE);
    int32_t count = load_le32(file + PAGE_COUNT_OFFSET);
    animation->count = count;
    if (count < 1) return set_fault(fault, -1, PAGE_COUNT_OFFSET, "page count %d is not positive", count);
    int64_t body = size - PAGE_FILE_HEADER_SIZE;
    // Whole pages present. With a count of 5 and a body of three pages and 100 bytes, complete is
    // 3 and partial 100, so the fault names index 3 at the offset where that page starts.
    int64_t complete = body / PAGE_BYTES;
    if (complete < count) {
        int64_t offset = PAGE_FILE_HEADER_SIZE + complete * PAGE_BYTES;
        int64_t partial = body % PAGE_BYTES;
        if (partial == 0)
            return set_fault(fault, int32_t(complete), offset, "file ends before the page (%lld of %d pages present)",
                             static_cast<long long>(complete), count);
        return set_fault(fault, int32_t(complete), offset, "file ends %lld bytes into the page's %d",
                         static_cast<long long>(partial), PAGE_BYTES);
    }
    animation->trailing_bytes = body - int64_t(count) * PAGE_BYTES;
    animation->pages = static_cast<uint8_t*>(std::malloc(size_t(count) * PAGE_BYTES));
    if (!animation->pages) return set_fault(fault, -1, -1, "out of memory for %d pages", count);
    decode_page_chain(file + PAGE_FILE_HEADER_SIZE, count, animation->pages);
    return 0;
}

}  // namespace

int32_t parse_animation(const uint8_t* file, int64_t size, Animation* animation, Fault* fault) {
    *animation = Animation{};
    // Borrowed, not copied: a frame file is drawn straight from this buffer, so it must outlive
    // the Animation. free_animation leaves it alone.
    animation->file = file;
    animation->file_size = size;
    if (!starts_like_frame_file(file, size)) return parse_page_file(file, size, animation, fault);
    if (parse_frame_file(file, size, animation, fault) == 0) return 0;
    // A page file whose header words happen to be 24 and 320 and which holds
    // 240 pages starts the same way. Only a file of exactly that page file's
    // length is taken as one; anything else is reported as the damaged frame
    // file it almost certainly is.
    if (size != PAGE_FILE_HEADER_SIZE + int64_t(FRAME_HEIGHT) * PAGE_BYTES) return -1;
    // The second attempt gets its own Animation and Fault, so if it fails too the caller still
    // sees the frame file's fault.
    Animation pages{};
    pages.file = file;
    pages.file_size = size;
    Fault page_fault;
    // The word at offset 8 is both the frame height and the page count, here 240, and the length
    // is exact, so only the allocation can still fail.
    if (parse_page_file(file, size, &pages, &page_fault) != 0) {
        free_animation(&pages);
        return -1;
    }
    free_animation(animation);
    *animation = pages;
    // fault still holds the failed frame file attempt's message here, so it means something only
    // after a return of -1.
    return 0;
}

// Clearing the pointers makes a second call harmless; kind, count and file keep their values.
void free_animation(Animation* animation) {
    std::free(animation->pages);
    animation->pages = nullptr;
    std::free(animation->record_offsets);
    animation->record_offsets = nullptr;
}

// index must be from 0 to count - 1 of an animation that parsed successfully; it is not checked.
void render_frame(const Animation* animation, int32_t index, uint8_t* frame) {
    if (animation->kind == FileKind::FRAME_FILE) {
        const auto* record = reinterpret_cast<const RunRecord*>(animation->file + animation->record_offsets[index]);
        pageconv::draw_frame_runs(frame, FRAME_WIDTH, FRAME_HEIGHT, record, pageconv::LOW_COLOUR,
                                  pageconv::HIGH_COLOUR);
        return;
    }
    // pageconv renders through its module-level page table and work image;
    // they are pointed at this one page for the call and cleared after it, so
    // nothing is left behind for a conversion.
    uint8_t work[PAGE_WIDTH * PAGE_HEIGHT];
    // A table of one entry, which is why render_page is asked for page 0 whatever index is. The
    // table and work image are locals reached through shared pointers, so two threads must not
    // draw pages at once.
    void* slot = animation->pages + size_t(index) * PAGE_BYTES;
    pageconv::page_table = &slot;
    pageconv::work_image = work;
    pageconv::work_image_width = PAGE_WIDTH;
    pageconv::work_image_height = PAGE_HEIGHT;
    pageconv::render_page(0, frame);
    pageconv::page_table = nullptr;
    pageconv::work_image = nullptr;
    pageconv::work_image_width = 0;
    pageconv::work_image_height = 0;
}

// For frame files only, as a page file has no record offsets.
int32_t record_code_count(const Animation* animation, int32_t index) {
    return load_le32(animation->file + animation->record_offsets[index]);
}

// count must be at least 1, since the first page is copied unconditionally. Each later page is
// XOR-ed with the decoded page before it, so the order must be forward: stored bytes 0F, 01, 01
// become 0F, 0E, 0F.
void decode_page_chain(const uint8_t* stored, int32_t count, uint8_t* pages) {
    std::memcpy(pages, stored, PAGE_BYTES);
    for (int32_t i = 1; i < count; ++i) {
        const uint8_t* in = stored + size_t(i) * PAGE_BYTES;
        const uint8_t* previous = pages + size_t(i - 1) * PAGE_BYTES;
        uint8_t* page = pages + size_t(i) * PAGE_BYTES;
        for (int32_t k = 0; k < PAGE_BYTES; ++k) page[k] = in[k] ^ previous[k];
    }
}

// Works in place: the caller has already put count decoded pages behind the header space, and they
// are left encoded. The first page stays as it is, and 0F, 0E, 0F becomes 0F, 01, 01, the reverse
// of decode_page_chain.
void encode_page_file(uint8_t* file, int32_t count) {
    pageconv::store_le32(file, 0);
    pageconv::store_le32(file + 4, 0);
    pageconv::store_le32(file + PAGE_COUNT_OFFSET, count);
    // From the last page back, so that each page is XOR-ed with the page
    // before it while that one is still decoded.
    uint8_t* pages = file + PAGE_FILE_HEADER_SIZE;
    for (int32_t i = count - 1; i >= 1; --i) {
        uint8_t* page = pages + size_t(i) * PAGE_BYTES;
        const uint8_t* previous = page - PAGE_BYTES;
        for (int32_t k = 0; k < PAGE_BYTES; ++k) page[k] ^= previous[k];
    }
}

// Any value other than LOW_COLOUR turns white, not just HIGH_COLOUR.
void frame_to_grey(const uint8_t* frame, uint8_t* grey, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) grey[i] = frame[i] == pageconv::LOW_COLOUR ? 0 : 255;
}

void grey_to_page(const uint8_t* grey, uint8_t* page) {
    for (int32_t y = 0; y < PAGE_HEIGHT; ++y) {
        for (int32_t byte = 0; byte < PAGE_ROW_BYTES; ++byte) {
            const uint8_t* from = grey + y * PAGE_WIDTH + byte * 8;
            uint8_t bits = 0;
            // The leftmost pixel ends up in the highest bit, and grey 128 or more counts as set:
            // 255, six zeros and 128 pack to 0x81.
            for (int32_t bit = 0; bit < 8; ++bit) bits = uint8_t(bits << 1 | (from[bit] > 127 ? 1 : 0));
            page[y * PAGE_ROW_BYTES + byte] = bits;
        }
    }
}

}  // namespace flipbook
