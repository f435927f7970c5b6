#include "reader/animation.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "formats/render.h"

namespace reader {

using formats::FRAME_HEADER_SIZE;
using formats::FRAME_HEIGHT;
using formats::FRAME_PIXELS;
using formats::FRAME_WIDTH;
using formats::PAGE_BYTES;
using formats::PAGE_FILE_HEADER_SIZE;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;
using formats::RunRecord;

namespace {

// A stream is copied into its temporary file this many bytes at a time.
constexpr size_t SPOOL_CHUNK = size_t(1) << 16;

ReadError failed(ReadErrorCode code, int system_error) {
    ReadError error{};
    error.code = code;
    error.system_error = system_error;
    return error;
}

ReadError cannot_open(int system_error) { return failed(ReadErrorCode::CANNOT_OPEN, system_error); }

ReadError cannot_read(int32_t frame, int64_t offset, int system_error) {
    ReadError error{};
    error.code = ReadErrorCode::CANNOT_READ;
    error.system_error = system_error;
    error.frame = frame;
    error.offset = offset;
    return error;
}

// Puts fd in place of what owned held.
// ---------------------------------------------------------------- the window

// Bytes offset … offset + count of the file (count at most WINDOW_SIZE, all
// within the file's size) into *bytes. 0, or the errno of the read that
// failed: EIO when the file has shrunk since it was measured and ends before
// offset + count.
int bytes_at(Animation* animation, int64_t offset, int64_t count, const uint8_t** bytes) {
    static constexpr uint8_t NOTHING = 0;
    if (count == 0) {
        *bytes = &NOTHING;
        return 0;
    }
    if (animation->memory) {
        *bytes = animation->memory + offset;
        return 0;
    }
    uint8_t* window = animation->window.data();
    int64_t have_from = offset - animation->window_start;
    if (have_from < 0 || have_from + count > animation->window_length) {
        // Keep what is still ahead, then read the rest behind it.
        int64_t keep = have_from >= 0 && have_from < animation->window_length ? animation->window_length - have_from : 0;
        if (keep > 0) std::memmove(window, window + have_from, size_t(keep));
        animation->window_start = offset;
        animation->window_length = keep;
        int64_t want = std::min(WINDOW_SIZE, animation->facts.file_size - offset);
        while (animation->window_length < want) {
            size_t got = 0;
            int64_t at = offset + animation->window_length;
            int error = fileio::read_at(animation->file.fd, window + animation->window_length,
                                        size_t(want - animation->window_length), at, &got);
            if (error == 0 && got == 0 && animation->window_length >= count) break;  // shrunk, but not yet here
            if (error != 0 || got == 0) {
                animation->window_length = 0;
                return error != 0 ? error : EIO;
            }
            animation->window_length += int64_t(got);
        }
        have_from = 0;
    }
    *bytes = window + have_from;
    return 0;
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

// Reads fd to its end (or to the end of a header that settles it), behind
// the bytes already read from it, read_ahead, into a new temporary file
// (fileio::open_temporary_file), which *spool then holds, with its size in
// *size. NONE; CANNOT_OPEN when fd cannot be read; TEMPORARY_FILE when the
// temporary file cannot be made or written.
ReadError spool_stream(int fd, std::span<const uint8_t> read_ahead, fileio::Descriptor* spool, int64_t* size) {
    fileio::Descriptor copy;
    int error = fileio::open_temporary_file(&copy.fd);
    if (error != 0) return failed(ReadErrorCode::TEMPORARY_FILE, error);
    std::vector<uint8_t> chunk(std::max(SPOOL_CHUNK, read_ahead.size()));
    std::copy(read_ahead.begin(), read_ahead.end(), chunk.begin());
    size_t ahead = read_ahead.size();
    uint8_t head[FRAME_HEADER_SIZE];
    int64_t total = 0;
    for (;;) {
        size_t got = ahead;
        error = ahead > 0 ? 0 : fileio::read_some(fd, chunk.data(), chunk.size(), &got);
        ahead = 0;
        if (error != 0) return failed(ReadErrorCode::CANNOT_OPEN, error);
        if (got == 0) break;
        error = fileio::write_all(copy.fd, chunk.data(), got);
        if (error != 0) return failed(ReadErrorCode::TEMPORARY_FILE, error);
        if (total < FRAME_HEADER_SIZE)
            std::memcpy(head + total, chunk.data(), size_t(std::min<int64_t>(int64_t(got), FRAME_HEADER_SIZE - total)));
        bool header_done = total < FRAME_HEADER_SIZE && total + int64_t(got) >= FRAME_HEADER_SIZE;
        total += int64_t(got);
        if (header_done && damaged_from_the_header(head)) break;
    }
    spool->reset(copy.release());
    *size = total;
    return ReadError{};
}

// Opens path into animation->file and measures it; a stream is copied
// first, behind read_ahead. NONE, CANNOT_OPEN or TEMPORARY_FILE.
ReadError open_file(const char* path, std::span<const uint8_t> read_ahead, Animation* animation) {
    bool standard_input = std::strcmp(path, STANDARD_INPUT) == 0;
    // Standard input is read through a copy of its descriptor, so that
    // closing the file leaves it open.
    int error = standard_input ? fileio::duplicate_standard_input(&animation->file)
                               : fileio::open_for_reading(path, &animation->file);
    fileio::FileType type = fileio::FileType::OTHER;
    if (error == 0) error = fileio::type_of_descriptor(animation->file.fd, &type, &animation->facts.file_size);
    if (error != 0) return cannot_open(error);
    if (type == fileio::FileType::DIRECTORY) return cannot_open(EISDIR);
    if (type == fileio::FileType::REGULAR) return ReadError{};
    return spool_stream(animation->file.fd, read_ahead, &animation->file, &animation->facts.file_size);
}

// ---------------------------------------------------------------- checkpoints

// Takes frame index, starting at offset, as a checkpoint when it is the next
// one due (frames are taken in order, and each only once), thinning them
// first when all CHECKPOINT_COUNT are taken; page is a page file's page
// decoded, null for a frame file. Room for all of them is reserved when the
// file is opened, so that taking one never allocates.
void take_checkpoint(Checkpoints* checkpoints, int32_t index, int64_t offset, const uint8_t* page) {
    bool pages = page != nullptr;
    int64_t taken = int64_t(checkpoints->offsets.size());
    if (index % checkpoints->spacing != 0 || index / checkpoints->spacing != taken) return;
    if (taken == CHECKPOINT_COUNT) {
        for (int64_t i = 1; 2 * i < taken; ++i) {
            checkpoints->offsets[size_t(i)] = checkpoints->offsets[size_t(2 * i)];
            if (pages)
                std::memcpy(&checkpoints->pages[size_t(i * PAGE_BYTES)], &checkpoints->pages[size_t(2 * i * PAGE_BYTES)],
                            size_t(PAGE_BYTES));
        }
        taken = (taken + 1) / 2;
        checkpoints->offsets.resize(size_t(taken));
        if (pages) checkpoints->pages.resize(size_t(taken * PAGE_BYTES));
        checkpoints->spacing *= 2;
        if (index % checkpoints->spacing != 0) return;
    }
    checkpoints->offsets.push_back(offset);
    if (pages) checkpoints->pages.insert(checkpoints->pages.end(), page, page + PAGE_BYTES);
}

// ---------------------------------------------------------------- checking

// Code counts of valid records run from 1 to FRAME_PIXELS; one counter each
// gives the median of any number of records in bounded memory. The
// counters are taken at the first record, so a file that is no frame file
// costs none.
struct FrameCheck {
    Animation* animation;
    bool stats;
    std::vector<int32_t> counters;  // FRAME_PIXELS + 1, or empty
    int32_t min, max;
    int read_error;  // errno of the read that failed
};

double median_of(const FrameCheck* check, int32_t records) {
    int64_t seen = 0;
    int32_t lower = 0;
    for (int32_t n = check->min; n <= check->max; ++n) {
        if (check->counters[size_t(n)] == 0) continue;
        if (seen < (records + 1) / 2 && seen + check->counters[size_t(n)] >= (records + 1) / 2) lower = n;
        if (seen + check->counters[size_t(n)] >= records / 2 + 1)
            return records % 2 ? lower : (double(lower) + n) / 2;
        seen += check->counters[size_t(n)];
    }
    return lower;
}

const uint8_t* read_for_check(void* context, int64_t offset, int64_t count) {
    auto* check = static_cast<FrameCheck*>(context);
    const uint8_t* bytes = nullptr;
    check->read_error = bytes_at(check->animation, offset, count, &bytes);
    return check->read_error == 0 ? bytes : nullptr;
}

// Each record that passes is a checkpoint when it is due, and its code
// count is counted when the caller asks for the counts' summary.
void on_record(void* context, int32_t index, int64_t offset, int32_t code_count) {
    auto* check = static_cast<FrameCheck*>(context);
    take_checkpoint(&check->animation->checkpoints, index, offset, nullptr);
    if (!check->stats) return;
    if (check->counters.empty()) check->counters.resize(size_t(FRAME_PIXELS) + 1);
    ++check->counters[size_t(code_count)];
    check->min = std::min(check->min, code_count);
    check->max = std::max(check->max, code_count);
}

// The whole frame file check, with the code counts' summary in *stats when
// it passes and stats is not null; FRAME_FILE_UNREADABLE with the errno in
// *read_error when the file cannot be read.
int32_t check_frame_file(Animation* animation, CodeStats* stats, formats::FrameFileFault* found, int* read_error) {
    FrameCheck check{animation, stats != nullptr, {}, FRAME_PIXELS, 0, 0};
    formats::FrameFileReader reader{read_for_check, on_record, &check};
    int32_t result = formats::check_frame_file_by(reader, animation->facts.file_size, found);
    *read_error = check.read_error;
    if (result == formats::FRAME_FILE_OK && stats)
        *stats = CodeStats{check.min, check.max, median_of(&check, found->frame_count)};
    return result;
}

// Back to before the first frame: the page before page 0 is blank.
void rewind(Animation* animation) {
    animation->cursor.next = 0;
    animation->cursor.next_offset =
        animation->facts.kind == FileKind::FRAME_FILE ? FRAME_HEADER_SIZE : PAGE_FILE_HEADER_SIZE;
    std::fill(animation->page.begin(), animation->page.end(), uint8_t(0));
}

// The fault of a file valid as neither kind, taken as the kind facts says.
ReadError fault_of(const FileFacts& facts, int32_t frame_result, const formats::FrameFileFault& frame_found,
                   int32_t page_result, const formats::PageFileLayout& layout) {
    ReadError error{};
    error.facts = facts;
    if (facts.kind == FileKind::FRAME_FILE) {
        error.code = ReadErrorCode::FRAME_FILE_FAULT;
        error.format_result = frame_result;
        error.frame_fault = frame_found;
    } else {
        error.code = facts.picture.empty() ? ReadErrorCode::PAGE_FILE_FAULT : ReadErrorCode::PICTURE;
        error.format_result = page_result;
        error.page_layout = layout;
    }
    return error;
}

// Whether a valid page file's header words, which no reader uses, are 0,
// as page files are written: such a file is taken for one without asking
// what else it may be.
bool written_as_page_file(const uint8_t* head) {
    formats::PageFileHeader header = formats::load_page_file_header(head);
    return header.word_0 == 0 && header.word_1 == 0;
}

// Both validators only read; which kind the file is taken as depends on
// what each of them finds, and on name_kind: a file that is no valid frame
// file but something it names is that. code NONE when the file is valid as
// its kind.
ReadError recognise(Animation* animation, CodeStats* stats, NameKind name_kind) {
    int64_t size = animation->facts.file_size;
    animation->page.resize(PAGE_BYTES);
    animation->work.resize(size_t(PAGE_WIDTH) * PAGE_HEIGHT);
    if (!animation->memory) animation->window.resize(size_t(WINDOW_SIZE));
    animation->checkpoints = Checkpoints{1, {}, {}};
    animation->checkpoints.offsets.reserve(size_t(CHECKPOINT_COUNT));
    formats::FrameFileFault frame_found;
    int error = 0;
    int32_t frame_result = check_frame_file(animation, stats, &frame_found, &error);
    if (frame_result == formats::FRAME_FILE_UNREADABLE) return cannot_open(error);
    int64_t head_size = std::min<int64_t>(size, FRAME_HEADER_SIZE);
    const uint8_t* head = nullptr;
    if ((error = bytes_at(animation, 0, head_size, &head)) != 0) return cannot_open(error);
    formats::PageFileLayout layout;
    int32_t page_result = formats::check_page_file(head, size, &layout);
    FileFacts& facts = animation->facts;
    facts.kind = formats::tell_file_kind(frame_result, page_result, head, size);
    facts.count = facts.kind == FileKind::FRAME_FILE ? frame_found.frame_count : layout.page_count;
    if (facts.kind == FileKind::PAGE_FILE) {
        facts.trailing_bytes = layout.trailing_bytes;
        // The records the frame file's check passed are no frames of it.
        animation->checkpoints.offsets.clear();
        animation->checkpoints.spacing = 1;
        animation->checkpoints.pages.reserve(size_t(std::clamp(facts.count, 0, CHECKPOINT_COUNT)) * PAGE_BYTES);
    }
    // The page file's check asks for little: a count its size covers, with
    // any bytes behind the pages. An FLV (bytes 8 to 11 always 9) or a GIF
    // without a global colour table passes it, so what name_kind names is
    // that first, valid page file or not, unless its header is as page files
    // are written. It is offered as much of the file as the window holds.
    bool page_file = facts.kind == FileKind::PAGE_FILE && page_result == formats::PAGE_FILE_OK;
    if (facts.kind == FileKind::PAGE_FILE && name_kind && !(page_file && written_as_page_file(head))) {
        int64_t named_size = std::min(size, WINDOW_SIZE);
        if ((error = bytes_at(animation, 0, named_size, &head)) != 0) return cannot_open(error);
        facts.picture = name_kind(head, size_t(named_size));
    }
    bool valid = facts.kind == FileKind::FRAME_FILE ? frame_result == formats::FRAME_FILE_OK
                                                    : page_result == formats::PAGE_FILE_OK && facts.picture.empty();
    // A page file's checks read its header only: its last byte shows that
    // the file is still as long as it measured.
    const uint8_t* last = nullptr;
    if (size > 0 && (error = bytes_at(animation, size - 1, 1, &last)) != 0) return cannot_open(error);
    rewind(animation);
    if (!valid) return fault_of(facts, frame_result, frame_found, page_result, layout);
    return ReadError{};
}

// Reads frame next, leaving it in animation->page or the window. 0, or
// errno.
int read_next(Animation* animation) {
    FrameCursor* cursor = &animation->cursor;
    int64_t offset = cursor->next_offset;
    const uint8_t* bytes = nullptr;
    if (animation->facts.kind == FileKind::PAGE_FILE) {
        int error = bytes_at(animation, offset, PAGE_BYTES, &bytes);
        if (error != 0) return error;
        // Stored page i is page i XOR page i - 1, and XOR is its own inverse:
        // the page before, XOR-ed with the stored page, becomes page i.
        formats::decode_page(animation->page.data(), bytes);
        take_checkpoint(&animation->checkpoints, cursor->next, offset, animation->page.data());
        cursor->next_offset = offset + PAGE_BYTES;
    } else {
        int error = bytes_at(animation, offset, formats::RUN_RECORD_PREFIX_SIZE, &bytes);
        if (error != 0) return error;
        int32_t n = formats::load_le32(bytes);
        cursor->last_code_count = n;
        cursor->next_offset = offset + formats::RUN_RECORD_PREFIX_SIZE + n;
    }
    cursor->last_offset = offset;
    ++cursor->next;
    return 0;
}

// Puts the cursor where the checkpoint nearest at or before frame index
// leaves it, unless the frame read last is as near: a frame file's before
// the checkpoint's record, a page file's with the checkpoint's page read.
void go_to_checkpoint(Animation* animation, int32_t index) {
    const Checkpoints& checkpoints = animation->checkpoints;
    FrameCursor* cursor = &animation->cursor;
    // Frame 0 is a checkpoint once read: without one, nothing has been.
    if (checkpoints.offsets.empty()) return;
    int32_t read_last = cursor->next - 1;
    int32_t nearest = std::min(index / checkpoints.spacing, int32_t(checkpoints.offsets.size()) - 1);
    int32_t frame = nearest * checkpoints.spacing;
    if (read_last <= index && read_last >= frame) return;
    int64_t offset = checkpoints.offsets[size_t(nearest)];
    bool pages = animation->facts.kind == FileKind::PAGE_FILE;
    if (pages) {
        const uint8_t* page = &checkpoints.pages[size_t(nearest) * PAGE_BYTES];
        std::copy(page, page + PAGE_BYTES, animation->page.begin());
        cursor->last_offset = offset;
    }
    cursor->next = frame + (pages ? 1 : 0);
    cursor->next_offset = offset + (pages ? PAGE_BYTES : 0);
}

// Moves the cursor onto frame index, read.
ReadError seek_frame(Animation* animation, int32_t index) {
    go_to_checkpoint(animation, index);
    while (animation->cursor.next <= index) {
        int error = read_next(animation);
        if (error != 0) return cannot_read(animation->cursor.next, animation->cursor.next_offset, error);
    }
    return ReadError{};
}

// A new animation that open readies (NONE, or why not), recognised; null
// with *error saying why it did not open.
template <typename Open>
AnimationHandle opened(const Open& open, CodeStats* stats, ReadError* error, NameKind name_kind) {
    try {
        auto animation = std::make_unique<Animation>();
        *error = open(animation.get());
        if (error->code == ReadErrorCode::NONE) *error = recognise(animation.get(), stats, name_kind);
        if (error->code != ReadErrorCode::NONE) return nullptr;
        return animation;
    } catch (const std::bad_alloc&) {
        *error = cannot_open(ENOMEM);
        return nullptr;
    }
}

}  // namespace

std::string describe_error(const ReadError& error) {
    char text[formats::FAULT_TEXT_SIZE];
    switch (error.code) {
        case ReadErrorCode::NONE:
            return std::string();
        case ReadErrorCode::CANNOT_OPEN:
            return std::strerror(error.system_error);
        case ReadErrorCode::CANNOT_READ:
            return std::string("cannot read: ") + std::strerror(error.system_error);
        case ReadErrorCode::TEMPORARY_FILE: {
            char directory[PATH_MAX * fileio::ESCAPED_BYTE_MAX];
            fileio::escape_controls(fileio::temporary_directory(), directory, sizeof directory);
            return std::string("cannot write the temporary file in ") + directory + ": " +
                   std::strerror(error.system_error);
        }
        case ReadErrorCode::PAGE_FILE_FAULT:
            formats::describe_page_file_fault(error.format_result, error.page_layout, text, sizeof text);
            return text;
        case ReadErrorCode::FRAME_FILE_FAULT:
            formats::describe_frame_file_fault(error.format_result, error.frame_fault, error.facts.file_size, text,
                                               sizeof text);
            return text;
        case ReadErrorCode::PICTURE:
            std::snprintf(text, sizeof text, "%s, not a page file or a frame file; flipbook import makes a page file of it",
                          error.facts.picture.c_str());
            return text;
    }
    return std::string();
}

AnimationHandle open_animation(const char* path, CodeStats* stats, ReadError* error, NameKind name_kind,
                               std::span<const uint8_t> read_ahead) {
    return opened([&](Animation* animation) { return open_file(path, read_ahead, animation); }, stats, error,
                  name_kind);
}

AnimationHandle open_animation(std::span<const uint8_t> file, CodeStats* stats, ReadError* error,
                               NameKind name_kind) {
    return opened(
        [&](Animation* animation) {
            // A file of no bytes has no address of its own to read at.
            static constexpr uint8_t EMPTY = 0;
            animation->memory = file.empty() ? &EMPTY : file.data();
            animation->facts.file_size = int64_t(file.size());
            return ReadError{};
        },
        stats, error, name_kind);
}

bool trails_past_a_page(const FileFacts& facts) {
    return facts.kind == FileKind::PAGE_FILE && facts.trailing_bytes > PAGE_BYTES;
}

bool is_stream(const char* path) {
    fileio::FileType type = fileio::FileType::REGULAR;
    int64_t size = 0;
    bool standard_input = std::strcmp(path, STANDARD_INPUT) == 0;
    if ((standard_input ? fileio::type_of_descriptor(fileio::STANDARD_INPUT_FD, &type, &size)
                        : fileio::type_of_name(path, &type)) != 0)
        return false;
    return type == fileio::FileType::OTHER;
}

ReadError read_record(Animation* animation, int32_t index, const RunRecord** record) {
    ReadError error = seek_frame(animation, index);
    if (error.code != ReadErrorCode::NONE) return error;
    int64_t offset = animation->cursor.last_offset;
    int64_t size = formats::RUN_RECORD_PREFIX_SIZE + int64_t(animation->cursor.last_code_count);
    const uint8_t* bytes = nullptr;
    int system_error = bytes_at(animation, offset, size, &bytes);
    if (system_error != 0) return cannot_read(index, offset, system_error);
    *record = reinterpret_cast<const RunRecord*>(bytes);
    return ReadError{};
}

ReadError read_two_level(Animation* animation, int32_t index, uint8_t* frame, TwoLevelFrame* out) {
    if (animation->facts.kind == FileKind::PAGE_FILE) {
        ReadError error = seek_frame(animation, index);
        if (error.code == ReadErrorCode::NONE) *out = TwoLevelFrame{animation->page.data(), nullptr};
        return error;
    }
    const RunRecord* record = nullptr;
    ReadError error = read_record(animation, index, &record);
    if (error.code != ReadErrorCode::NONE) return error;
    formats::draw_frame_runs(frame, FRAME_WIDTH, FRAME_HEIGHT, record, formats::LOW_COLOUR, formats::HIGH_COLOUR);
    *out = TwoLevelFrame{nullptr, frame};
    return error;
}

ReadError render_frame(Animation* animation, int32_t index, uint8_t* frame) {
    TwoLevelFrame read{};
    ReadError error = read_two_level(animation, index, frame, &read);
    if (error.code == ReadErrorCode::NONE && read.page)
        formats::render_bitmap(read.page, animation->work.data(), frame);
    return error;
}

}  // namespace reader
