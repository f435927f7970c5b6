// fileio's calls into a POSIX system (Linux, and emscripten's for the page),
// but for replace_file's.
#include "fileio/command_line.h"
#include "fileio/descriptor.h"
#include "fileio/heap.h"
#include "fileio/input.h"
#include "fileio/standard_output.h"
#include "../platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <locale.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <wchar.h>

namespace fileio {

namespace {

constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr int DEFAULT_TOP_PAD = 128 << 10;  // glibc's own
// The most blocks one readv takes.
constexpr int32_t IO_VECTORS = IOV_MAX < READ_BATCH_MAX ? IOV_MAX : READ_BATCH_MAX;

// glibc's padding of each growth of the heap; false where the C library has
// no such setting (the page's WebAssembly build), whose heap then grows as
// blocks ask.
bool set_top_pad([[maybe_unused]] int bytes) {
#ifdef M_TOP_PAD
    return mallopt(M_TOP_PAD, bytes) == 1;
#else
    return false;
#endif
}

struct LocaleFree {
    void operator()(std::remove_pointer_t<locale_t>* locale) const { freelocale(locale); }
};

// C.UTF-8's character types, for its width table; null where that locale is
// not installed.
locale_t utf8_locale() {
    static const std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree> locale{
        newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr))};
    return locale.get();
}

// Takes the first `bytes` bytes of blocks[done …] as read: returns the first
// block not yet complete and trims it by what it got.
int32_t consume(Block* blocks, int32_t done, int32_t count, size_t bytes) {
    for (; done < count && bytes >= blocks[done].size; ++done) bytes -= blocks[done].size;
    if (bytes > 0) {
        blocks[done].bytes = static_cast<uint8_t*>(blocks[done].bytes) + bytes;
        blocks[done].size -= bytes;
    }
    return done;
}

}  // namespace

Descriptor::~Descriptor() { reset(); }

void Descriptor::reset(int owned) {
    if (fd >= 0) close(fd);
    fd = owned;
}

int Descriptor::release() { return std::exchange(fd, -1); }

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself.
        int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

void use_utf8_console() {}

void print_message(FILE* stream, std::string_view text, TextCode) { std::fwrite(text.data(), 1, text.size(), stream); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

bool names_standard_output(const char* path) {
    struct stat out, named;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path, &named) == 0 && out.st_dev == named.st_dev &&
           out.st_ino == named.st_ino;
}

CommandLine utf8_command_line(int argc, char** argv) {
    CommandLine line;
    line.words.assign(argv, argv + argc);
    for (std::string& word : line.words) line.argv.push_back(word.data());
    line.argv.push_back(nullptr);
    return line;
}

void expand_wildcards(CommandLine*) {}

FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

int open_for_reading(const char* path, Descriptor* file) {
    file->reset(open(path, O_RDONLY | O_CLOEXEC));
    return file->fd < 0 ? errno : 0;
}

int duplicate_standard_input(Descriptor* file) {
    file->reset(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    return file->fd < 0 ? errno : 0;
}

namespace {

FileType type_of(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return FileType::REGULAR;
    return S_ISDIR(info.st_mode) ? FileType::DIRECTORY : FileType::OTHER;
}

}  // namespace

int type_of_descriptor(int fd, FileType* type, int64_t* size) {
    struct stat info;
    if (fstat(fd, &info) != 0) return errno;
    *type = type_of(info);
    *size = info.st_size;
    return 0;
}

int type_of_name(const char* path, FileType* type) {
    struct stat info;
    if (stat(path, &info) != 0) return errno;
    *type = type_of(info);
    return 0;
}

namespace {

// One read by read_now(), tried again when a signal interrupts it: 0 with
// *got, or errno.
template <class Read>
int read_once(Read read_now, size_t* got) {
    for (;;) {
        ssize_t done = read_now();
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return errno;
        *got = size_t(done);
        return 0;
    }
}

}  // namespace

int read_some(int fd, void* bytes, size_t size, size_t* got) {
    return read_once([&] { return read(fd, bytes, size); }, got);
}

int read_at(int fd, void* bytes, size_t size, int64_t offset, size_t* got) {
    return read_once([&] { return pread(fd, bytes, size, off_t(offset)); }, got);
}

int seek_to_start(int fd) { return lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno; }

void widen_pipe([[maybe_unused]] int fd, [[maybe_unused]] size_t size) {
#ifdef F_SETPIPE_SZ
    // Only a pipe takes it; anything else refuses it, which is as well.
    (void)fcntl(fd, F_SETPIPE_SZ, int(size));
#endif
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

int file_size(FILE* file, int64_t* size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return errno;
    *size = S_ISREG(info.st_mode) ? int64_t(info.st_size) : -1;
    return 0;
}

int32_t read_blocks(FILE* file, Block* blocks, int32_t count, int* error) {
    int fd = fileno(file);
    struct iovec vec[IO_VECTORS];
    int32_t done = 0;
    while (done < count) {
        int32_t batch = std::min(count - done, IO_VECTORS);
        for (int32_t i = 0; i < batch; ++i) vec[i] = {blocks[done + i].bytes, blocks[done + i].size};
        ssize_t got = readv(fd, vec, batch);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) *error = errno;
        if (got <= 0) break;
        done = consume(blocks, done, count, size_t(got));
    }
    return done;
}

HeapGrowth grow_heap_at_once(size_t block_size, size_t blocks) {
    // Each block carries a malloc header. A stretch too short to hold an
    // aligned huge page is made long enough to: zeroing one huge page costs
    // less than faulting in a few hundred small ones.
    size_t total = std::max(blocks * (block_size + 2 * sizeof(size_t)), 2 * HUGE_PAGE);
    if (total > size_t(INT_MAX)) return HeapGrowth{false, 0};
    return HeapGrowth{set_top_pad(int(total)), reinterpret_cast<uintptr_t>(sbrk(0))};
}

// sbrk(0) only reads glibc's record of the break.
void advise_heap_growth(HeapGrowth* growth) {
    if (!growth->active || growth->begin == 0) return;
    auto now = reinterpret_cast<uintptr_t>(sbrk(0));
    if (now == growth->begin) return;
    uintptr_t begin = (growth->begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    uintptr_t end = now & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    growth->begin = 0;
}

void end_heap_growth(HeapGrowth* growth) {
    if (growth->active) set_top_pad(DEFAULT_TOP_PAD);
    growth->active = false;
}

int32_t columns_of_other(char32_t code) {
    locale_t utf8 = utf8_locale();
    if (utf8 == nullptr) return 2;
    // wcwidth reads the calling thread's locale, put back before returning.
    locale_t previous = uselocale(utf8);
    int width = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    return width < 0 ? 2 : width;
}

void end_by_signal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    // A signal blocked by the parent stays pending: the status a shell gives
    // the signal instead.
    std::_Exit(128 + signal_number);
}

void hold_own_console(const char*) {}

}  // namespace fileio
