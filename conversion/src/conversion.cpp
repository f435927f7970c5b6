#include "conversion/conversion.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <span>
#include <string>

#include "formats/faults.h"
#include "formats/frame_file.h"
#include "formats/page_file.h"
#include "formats/render.h"
#include "fileio/heap.h"
#include "fileio/input.h"
#include "fileio/printable.h"
#include "fileio/replace_file.h"
#include "fileio/standard_output.h"

namespace conversion {

using formats::FRAME_HEIGHT;
using formats::FRAME_WIDTH;
using formats::PAGE_BYTES;
using formats::PAGE_FILE_HEADER_SIZE;
using formats::PAGE_HEIGHT;
using formats::PAGE_WIDTH;

void** page_table = nullptr;
uint8_t* work_image = nullptr;
int32_t work_image_width = 0;
int32_t work_image_height = 0;

namespace {

// Pages are read straight into their blocks, this many blocks to a call.
// Pass 1 holds every page, each in a heap block of its own, since
// encode_frame_runs frees them one by one: the heap is told beforehand
// (fileio::grow_heap_at_once).
constexpr int32_t IO_BATCH = fileio::READ_BATCH_MAX;

// Where the page file's bytes come from: a file, read unbuffered, or bytes
// in memory when file is null.
struct PageInput {
    FILE* file;
    std::span<const uint8_t> bytes;
    size_t taken;  // of bytes
};

// Up to size of the bytes in memory not yet taken into out; how many.
size_t take_bytes(PageInput* input, void* out, size_t size) {
    size_t got = std::min(size, input->bytes.size() - input->taken);
    std::memcpy(out, input->bytes.data() + input->taken, got);
    input->taken += got;
    return got;
}

// The input's next bytes into count blocks, as fileio::read_blocks reads a
// file's: how many blocks are complete, the first that is not trimmed by
// what it got. Memory is never short of a read, only of bytes.
int32_t read_page_blocks(PageInput* input, fileio::Block* blocks, int32_t count, int* error) {
    if (input->file) return fileio::read_blocks(input->file, blocks, count, error);
    for (int32_t i = 0; i < count; ++i) {
        size_t got = take_bytes(input, blocks[i].bytes, blocks[i].size);
        if (got < blocks[i].size) {
            blocks[i].bytes = static_cast<uint8_t*>(blocks[i].bytes) + got;
            blocks[i].size -= got;
            return i;
        }
    }
    return count;
}

// What one conversion holds; release_conversion frees whatever is set.
struct Conversion {
    const char* path;
    PageInput input;
    uint8_t* header;  // HEADER_BUFFER_SIZE bytes, the page file header in the first 12
    int32_t page_count;
    int32_t table_size;  // page_table's slots: page_count, or for a stream as many as its pages have needed
    uint8_t* frame;  // FRAME_WIDTH × FRAME_HEIGHT
    char* out_path;
    uint8_t* out_buffer;   // OUTPUT_BUFFER_SIZE
    FrameSink sink;        // where the frame file's bytes go: the temporary file, or the caller's
    int32_t first_frame;   // pass 2 makes frames first_frame to end_frame - 1, and the header when first_frame is 0;
    int32_t end_frame;     // an end_frame of 0 is the last page's
    int32_t failed_frame;  // the frame whose record could not be allocated, or -1
    fileio::HeapGrowth growth;  // while pass 1 allocates
};

void release_conversion(Conversion* c) {
    fileio::end_heap_growth(&c->growth);
    if (c->input.file) std::fclose(c->input.file);
    if (page_table) {
        for (int32_t i = 0; i < c->table_size; ++i) std::free(page_table[i]);
        std::free(page_table);
        page_table = nullptr;
    }
    std::free(work_image);
    work_image = nullptr;
    std::free(c->frame);
    std::free(c->header);
    std::free(c->out_path);
    std::free(c->out_buffer);
    *c = Conversion{};
}

// One of the console messages on stdout, whole.
void say(const char* message) { fileio::print_message(stdout, message, fileio::TextCode::SHIFT_JIS); }

// Prints "error" where the conversion stops and the reason on stderr, as
// one line.
[[gnu::format(printf, 2, 3)]] int32_t report_failure(const char* path, const char* format, ...) {
    say(MSG_ERROR);
    fileio::flush_standard_output();
    va_list args;
    va_start(args, format);
    std::string reason = fileio::format_text_list(format, args);
    va_end(args);
    fileio::print_message(stderr, "pageconv: " + fileio::escape_text(path) + ": " + reason + "\n",
                          fileio::TextCode::UTF8);
    return -1;
}

// A fault of the page file in the words every program uses.
int32_t report_page_fault(const char* path, int32_t fault, const formats::PageFileLayout& layout) {
    char text[formats::FAULT_TEXT_SIZE];
    formats::describe_page_file_fault(fault, layout, text, sizeof text);
    return report_failure(path, "%s", text);
}

// Reads the header and checks the page count against the file before
// anything is sized by it.
int32_t read_header(Conversion* c) {
    // The size is known in advance only for a regular file; a pipe is
    // checked page by page as it is read.
    int64_t size = int64_t(c->input.bytes.size());
    int error = c->input.file ? fileio::file_size(c->input.file, &size) : 0;
    if (error != 0) return report_failure(c->path, "%s", std::strerror(error));
    c->header = static_cast<uint8_t*>(std::malloc(HEADER_BUFFER_SIZE));
    if (!c->header) return report_failure(c->path, "out of memory");
    size_t got = c->input.file ? std::fread(c->header, 1, PAGE_FILE_HEADER_SIZE, c->input.file)
                               : take_bytes(&c->input, c->header, PAGE_FILE_HEADER_SIZE);
    bool whole_header = got == size_t(PAGE_FILE_HEADER_SIZE);
    if (!whole_header && c->input.file && std::ferror(c->input.file))
        return report_failure(c->path, "cannot read: %s", std::strerror(errno));
    formats::PageFileLayout layout;
    int32_t fault = formats::check_page_file(c->header, whole_header ? size : int64_t(got), &layout);
    if (fault != formats::PAGE_FILE_OK) return report_page_fault(c->path, fault, layout);
    int32_t count = layout.page_count;
    c->page_count = count;
    // A stream may end at any page, whatever it declares: its table grows as
    // its pages arrive (make_room), so that the true reason is met first.
    if (size < 0) return 0;
    page_table = static_cast<void**>(std::calloc(size_t(count), sizeof(void*)));
    if (!page_table) return report_failure(c->path, "out of memory for %d pages", count);
    c->table_size = count;
    return 0;
}

// Makes room in a stream's page table for the pages before `end`, doubling
// it (up to the declared count), and tells the heap of the pages the new
// slots stand for. False when out of memory.
bool make_room(Conversion* c, int32_t end) {
    if (end <= c->table_size) return true;
    int32_t size = std::max(end, int32_t(std::min(int64_t(c->table_size) * 2, int64_t(c->page_count))));
    void** table = static_cast<void**>(std::realloc(page_table, size_t(size) * sizeof(void*)));
    if (!table) return false;
    std::fill(table + c->table_size, table + size, nullptr);
    page_table = table;
    c->growth = fileio::grow_heap_at_once(PAGE_BYTES, size_t(size - c->table_size));
    c->table_size = size;
    return true;
}

// Pass 1: reads every page and undoes the XOR chain. A batch of pages is
// allocated and read at once; whatever stops it, the pages before the stop
// are decoded and dotted first, so the console shows what page-by-page
// reading would.
int32_t read_pages(Conversion* c) {
    say(fileio::format_text(MSG_PAGE_COUNT, c->page_count).c_str());
    say(MSG_PASS_1);
    if (c->table_size > 0) c->growth = fileio::grow_heap_at_once(PAGE_BYTES, size_t(c->table_size));
    fileio::Block blocks[IO_BATCH];
    for (int32_t first = 0; first < c->page_count; first += IO_BATCH) {
        int32_t wanted = std::min(IO_BATCH, c->page_count - first);
        if (!make_room(c, first + wanted)) return report_failure(c->path, "out of memory at page %d", first);
        int32_t allocated = 0;
        for (; allocated < wanted; ++allocated) {
            auto* page = static_cast<uint8_t*>(std::malloc(PAGE_BYTES));
            if (!page) break;
            page_table[first + allocated] = page;
            blocks[allocated] = {page, PAGE_BYTES};
            fileio::advise_heap_growth(&c->growth);
        }
        int error = 0;
        int32_t complete = read_page_blocks(&c->input, blocks, allocated, &error);
        for (int32_t i = std::max(first, 1); i < first + complete; ++i) {
            auto* page = static_cast<uint8_t*>(page_table[i]);
            const auto* previous = static_cast<const uint8_t*>(page_table[i - 1]);
            formats::decode_page(page, previous);
            say(MSG_DOT);
        }
        int32_t stop = first + complete;
        if (complete < allocated && error != 0)
            return report_failure(c->path, "cannot read page %d: %s", stop, std::strerror(error));
        if (complete < allocated) {
            formats::PageFileLayout layout{};
            layout.page_count = c->page_count;
            layout.complete_pages = stop;
            layout.partial_bytes = int64_t(PAGE_BYTES) - int64_t(blocks[complete].size);
            return report_page_fault(c->path, formats::PAGE_FILE_TRUNCATED, layout);
        }
        if (allocated < wanted) return report_failure(c->path, "out of memory at page %d", stop);
    }
    fileio::end_heap_growth(&c->growth);
    if (c->input.file) std::fclose(c->input.file);
    c->input.file = nullptr;
    return 0;
}

// The frame file's bytes on their way out, OUTPUT_BUFFER_SIZE at a write.
struct OutputBuffer {
    uint8_t* bytes;
    size_t used;
    FrameSink sink;
};

// Every record fits in the buffer: a code stands for one pixel at least.
static_assert(formats::FRAME_HEADER_SIZE + formats::RUN_RECORD_PREFIX_SIZE + formats::FRAME_PIXELS <= OUTPUT_BUFFER_SIZE);

int flush_output(OutputBuffer* out) {
    int error = out->used > 0 ? out->sink.write(out->sink.context, out->bytes, out->used) : 0;
    out->used = 0;
    return error;
}

// Takes size bytes (at most OUTPUT_BUFFER_SIZE) for the file; 0 or the errno
// of a write that failed.
int put_bytes(OutputBuffer* out, const uint8_t* bytes, size_t size) {
    if (out->used + size > size_t(OUTPUT_BUFFER_SIZE)) {
        int error = flush_output(out);
        if (error != 0) return error;
    }
    std::memcpy(out->bytes + out->used, bytes, size);
    out->used += size;
    return 0;
}

// The buffers of pass 2, allocated before it begins so that running out of
// memory for them stops the file before anything is written.
int32_t prepare_pass_2(Conversion* c) {
    work_image = static_cast<uint8_t*>(std::malloc(size_t(PAGE_WIDTH) * PAGE_HEIGHT));
    c->frame = static_cast<uint8_t*>(std::malloc(size_t(FRAME_WIDTH) * FRAME_HEIGHT));
    c->out_path = formats::frame_file_path(c->path);
    c->out_buffer = static_cast<uint8_t*>(std::malloc(OUTPUT_BUFFER_SIZE));
    if (!work_image || !c->frame || !c->out_path || !c->out_buffer) return report_failure(c->path, "out of memory");
    work_image_width = PAGE_WIDTH;
    work_image_height = PAGE_HEIGHT;
    return 0;
}

// Pass 2, into c->sink: the header, then for each page its record,
// rendered, coded and handed on at once, and freed, so that record memory is
// reused page after page (of c's frames alone). Returns 0 or an errno; a
// record that cannot be allocated leaves its frame in c->failed_frame.
int write_frames(Conversion* c) {
    OutputBuffer out{c->out_buffer, 0, c->sink};
    int error = 0;
    if (c->first_frame == 0) {
        uint8_t header[formats::FRAME_HEADER_SIZE];
        formats::store_frame_file_header(formats::make_frame_file_header(c->page_count), header);
        error = put_bytes(&out, header, sizeof header);
    }
    int32_t end = c->end_frame > 0 ? std::min(c->end_frame, c->page_count) : c->page_count;
    for (int32_t i = c->first_frame; i < end && error == 0; ++i) {
        render_page(i, c->frame);
        if (formats::encode_frame_runs(c->frame, FRAME_WIDTH, FRAME_HEIGHT, &page_table[i]) < 0) {
            c->failed_frame = i;
            return ENOMEM;
        }
        const auto* record = static_cast<const formats::RunRecord*>(page_table[i]);
        error = put_bytes(&out, static_cast<const uint8_t*>(page_table[i]),
                          size_t(formats::run_record_code_count(record)) + sizeof(formats::RunRecord));
        std::free(page_table[i]);
        page_table[i] = nullptr;
        if (error == 0) say(MSG_DOT);
    }
    return error == 0 ? flush_output(&out) : error;
}

int write_to_descriptor(void* context, const uint8_t* bytes, size_t size) {
    return fileio::write_all(*static_cast<const int*>(context), bytes, size);
}

// Pass 2 into the temporary file replace_file opened.
int write_frame_file(int fd, void* context) {
    auto* c = static_cast<Conversion*>(context);
    c->sink = FrameSink{&fd, write_to_descriptor};
    return write_frames(c);
}

// Pass 1 and what pass 2 needs, then "\nパス２": 0, or -1 said.
int32_t convert_to_pass_2(Conversion* c) {
    if (read_header(c) != 0 || read_pages(c) != 0 || prepare_pass_2(c) != 0) return -1;
    say(MSG_PASS_2);
    c->failed_frame = -1;
    return 0;
}

// How pass 2 ended, said: 0, or -1 for a record out of memory or an error
// of the frame file's (error, not in the temporary file).
int32_t report_pass_2(Conversion* c, int error) {
    if (c->failed_frame >= 0) return report_failure(c->path, "out of memory at frame %d", c->failed_frame);
    if (error == 0) return 0;
    return report_failure(c->path, "cannot write %s: %s", fileio::escape_text(c->out_path).c_str(),
                          std::strerror(error));
}

int32_t convert_opened(Conversion* c) {
    if (convert_to_pass_2(c) != 0) return -1;
    // By way of a temporary file, so a failure never leaves a partial frame
    // file or loses the one already there.
    fileio::ReplaceResult result = fileio::replace_file(c->out_path, write_frame_file, c);
    if (c->failed_frame >= 0 || result.error == 0 || !result.in_temporary_file) return report_pass_2(c, result.error);
    return report_failure(c->path, "cannot write the temporary file for %s in %s: %s",
                          fileio::escape_text(c->out_path).c_str(), fileio::escape_text(fileio::temporary_directory()).c_str(),
                          std::strerror(result.error));
}

// A name that names no frame file is refused before anything is read.
int32_t refuse_short_name(const char* path) {
    if (std::strlen(path) >= size_t(formats::FRAME_FILE_SUFFIX_LENGTH)) return 0;
    return report_failure(path, "path is shorter than %d bytes, so it names no frame file",
                          formats::FRAME_FILE_SUFFIX_LENGTH);
}

}  // namespace

void unpack_page(int32_t page_index) {
    formats::unpack_bitmap(static_cast<const uint8_t*>(page_table[page_index]), work_image);
}

void render_page(int32_t page_index, uint8_t* frame) {
    formats::render_bitmap(static_cast<const uint8_t*>(page_table[page_index]), work_image, frame);
}

int32_t convert_file(const char* path) {
    if (refuse_short_name(path) != 0) return -1;
    Conversion c{};
    c.path = path;
    c.input.file = fileio::open_file(path, "rb");
    if (!c.input.file) return report_failure(path, "%s", std::strerror(errno));
    // Unbuffered: the header is read through the stream, the pages straight
    // from its descriptor, which must stand right behind the header.
    std::setvbuf(c.input.file, nullptr, _IONBF, 0);
    int32_t result = convert_opened(&c);
    release_conversion(&c);
    return result;
}

int32_t convert_bytes(std::span<const uint8_t> page_file, const char* name, const FrameSink& sink) {
    return convert_bytes_range(page_file, name, 0, 0, sink);
}

int64_t page_file_part_size(int32_t first, int32_t end) {
    return PAGE_FILE_HEADER_SIZE + int64_t(end - first + 1) * PAGE_BYTES;
}

void page_file_part(std::span<const uint8_t> page_file, int32_t first, int32_t end, uint8_t* out) {
    formats::store_page_file_header(out, end - first + 1);
    const uint8_t* stored = page_file.data() + PAGE_FILE_HEADER_SIZE;
    uint8_t* before = out + PAGE_FILE_HEADER_SIZE;
    std::memcpy(before, stored, PAGE_BYTES);
    for (int32_t i = 1; i < first; ++i) formats::decode_page(before, stored + size_t(i) * PAGE_BYTES);
    std::memcpy(before + PAGE_BYTES, stored + size_t(first) * PAGE_BYTES, size_t(end - first) * PAGE_BYTES);
}

int32_t convert_bytes_range(std::span<const uint8_t> page_file, const char* name, int32_t first, int32_t end,
                            const FrameSink& sink) {
    if (refuse_short_name(name) != 0) return -1;
    Conversion c{};
    c.path = name;
    c.input.bytes = page_file;
    c.first_frame = std::max(first, 0);
    c.end_frame = end;
    int32_t result = convert_to_pass_2(&c);
    if (result == 0) {
        c.sink = sink;
        result = report_pass_2(&c, write_frames(&c));
    }
    release_conversion(&c);
    return result;
}

}  // namespace conversion
