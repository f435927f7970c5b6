// fileio's calls into Windows, but for replace_file's.
#include "fileio/command_line.h"
#include "fileio/descriptor.h"
#include "fileio/heap.h"
#include "fileio/input.h"
#include "fileio/standard_output.h"
#include "../platform.h"
#include "wide.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

namespace fileio {

namespace {

// Carries out fileio's portable calls on Windows. UTF-8 names are widened before each
// wide-character call, and failures come back as errno values, either the C runtime's own or
// GetLastError() translated by errno_of. Questions about a file, asked by descriptor or by name,
// end at a Windows handle, which type_of_handle classifies for both. The console's output code
// page is the one piece of state kept between calls: use_utf8_console saves it, and an exit
// handler puts it back.
struct LocalBlockFree {
    // CommandLineToArgvW returns the pointers and the strings in a single block, so one LocalFree
    // releases them all.
    void operator()(wchar_t** block) const { LocalFree(block); }
};

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The descriptor still owns the handle, so callers must not close it. A bad descriptor gives
// INVALID_HANDLE_VALUE.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// path opened only to ask about what it names (no read or write access,
// shared with everyone, a directory too): null when it cannot be.
OwnedHandle open_to_ask(const std::wstring& path) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and OPEN_EXISTING keeps
    // the question from creating a file.
    HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW fails with INVALID_HANDLE_VALUE, which unique_ptr would take for a handle to
    // close. With null no deleter runs, so GetLastError() still tells type_of_name the reason.
    return OwnedHandle(named == INVALID_HANDLE_VALUE ? nullptr : named);
}

struct ErrnoOf {
    DWORD error;
    int code;
};

constexpr ErrnoOf ERRNO_OF[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},     {ERROR_PATH_NOT_FOUND, ENOENT},     {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},       {ERROR_INVALID_DRIVE, ENOENT},      {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},  {ERROR_LOCK_VIOLATION, EACCES},     {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},        {ERROR_ALREADY_EXISTS, EEXIST},     {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},   {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},  {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
    {ERROR_NOT_SAME_DEVICE, EXDEV},     {ERROR_DIRECTORY, ENOTDIR},         {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},             {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
};

}  // namespace

bool widen(const char* utf8, std::wstring* wide) {
    // The length -1 makes the count include the final NUL: "a.txt" gives 6, and pop_back leaves 5.
    // An empty name gives 1 and succeeds, so 0 means failure, with *wide left as it was.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) return false;
    wide->assign(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), length);
    wide->pop_back();
    return true;
}

std::string narrow(const wchar_t* wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

int errno_of(unsigned long error) {
    for (const ErrnoOf& known : ERRNO_OF)
        if (known.error == error) return known.code;
    return EIO;
}

Descriptor::~Descriptor() { reset(); }

// Closes the descriptor held so far before taking owned, which must therefore not be that same
// descriptor.
void Descriptor::reset(int owned) {
    if (fd >= 0) _close(fd);
    fd = owned;
}

// Leaves -1 behind, so the destructor closes nothing and the caller owns the result.
int Descriptor::release() { return std::exchange(fd, -1); }

void open_standard_descriptors() {
    // Text mode would turn "\n" into "\r\n" on output and end input at a Ctrl-Z. _fileno is
    // negative for a stream attached to nothing.
    for (FILE* stream : {stdin, stdout, stderr})
        if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
}

namespace {

UINT console_output_code_page = 0;  // the console's own, put back at exit; 0 when not changed

void restore_console_code_page() { SetConsoleOutputCP(console_output_code_page); }

}  // namespace

void use_utf8_console() {
    bool console = false;
    for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(stream);
        DWORD mode = 0;
        // GetConsoleMode fails on a file or pipe, so a redirected stream is passed over.
        if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) continue;
        console = true;
        SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    // A second call must not save the page again: by then it would be UTF-8, and the console's own
    // would be lost.
    if (!console || console_output_code_page != 0) return;
    console_output_code_page = GetConsoleOutputCP();
    if (SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_console_code_page);
}

// Windows has no SIGPIPE to ignore: writing to a broken pipe simply fails with an error.
void ignore_broken_pipe() {}

bool names_standard_output(const char* path) {
    std::wstring wide;
    HANDLE out = handle_of(STANDARD_OUTPUT_FD);
    if (!widen(path, &wide) || out == INVALID_HANDLE_VALUE) return false;
    OwnedHandle named = open_to_ask(wide);
    BY_HANDLE_FILE_INFORMATION a, b;
    // Volume and file index identify the file itself, so another spelling of the path or a hard
    // link matches too. Both handles stay open during the comparison, which keeps the indexes from
    // being reused.
    return named && GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(named.get(), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

CommandLine utf8_command_line(int argc, char** argv) {
    CommandLine line;
    int count = 0;
    // Windows' own UTF-16 command line is split again because argv comes in the ANSI code page,
    // which cannot hold every name; argv serves only if the split fails.
    std::unique_ptr<wchar_t*, LocalBlockFree> words{CommandLineToArgvW(GetCommandLineW(), &count)};
    if (words) {
        for (int i = 0; i < count; ++i) line.words.push_back(narrow(words.get()[i]));
    } else {
        line.words.assign(argv, argv + argc);
    }
    // Pointers are taken once all words are in place, as a growing vector moves its strings and
    // would leave earlier pointers dangling.
    for (std::string& word : line.words) line.argv.push_back(word.data());
    line.argv.push_back(nullptr);
    return line;
}

namespace {

// A directory cannot be opened as a file on Windows: that refusal (EACCES)
// is told as EISDIR, as Linux tells a directory that cannot be read.
int open_error(const std::wstring& path) {
    // Saved first, since the calls below may change errno; call this straight after the failed
    // open.
    int error = errno;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    return error;
}

int type_of_handle(HANDLE handle, FileType* type, int64_t* size) {
    *type = FileType::OTHER;
    *size = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
    // A redirected standard input under wine gives its size but no
    // information: it is a file, as no directory can be redirected.
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER bytes;
    if (GetFileInformationByHandle(handle, &info)) {
        // The size comes in two halves: high 1 and low 5 make 4294967301. The high half is made 64
        // bits wide before the shift, which 32 bits could not hold.
        bool directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        *type = directory ? FileType::DIRECTORY : FileType::REGULAR;
        *size = int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    } else if (GetFileSizeEx(handle, &bytes)) {
        *type = FileType::REGULAR;
        *size = bytes.QuadPart;
    } else {
        return errno_of(GetLastError());
    }
    return 0;
}

}  // namespace

FILE* open_file(const char* path, const char* mode) {
    std::wstring wide_path, wide_mode;
    if (!widen(path, &wide_path) || !widen(mode, &wide_mode)) {
        errno = EILSEQ;
        return nullptr;
    }
    FILE* file = _wfopen(wide_path.c_str(), wide_mode.c_str());
    if (!file) errno = open_error(wide_path);
    return file;
}

int open_for_reading(const char* path, Descriptor* file) {
    std::wstring wide;
    if (!widen(path, &wide)) return EILSEQ;
    // _O_NOINHERIT keeps child processes from holding the file open.
    file->reset(_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    return file->fd < 0 ? open_error(wide) : 0;
}

int duplicate_standard_input(Descriptor* file) {
    // Closing the copy leaves standard input open, but both share one file position.
    file->reset(_dup(STANDARD_INPUT_FD));
    if (file->fd < 0) return errno;
    _setmode(file->fd, _O_BINARY);
    return 0;
}

int type_of_descriptor(int fd, FileType* type, int64_t* size) {
    HANDLE handle = handle_of(fd);
    return handle == INVALID_HANDLE_VALUE ? EBADF : type_of_handle(handle, type, size);
}

int type_of_name(const char* path, FileType* type) {
    std::wstring wide;
    if (!widen(path, &wide)) return EILSEQ;
    OwnedHandle named = open_to_ask(wide);
    if (!named) return errno_of(GetLastError());
    int64_t size = 0;
    return type_of_handle(named.get(), type, &size);
}

int read_some(int fd, void* bytes, size_t size, size_t* got) {
    constexpr size_t MOST_AT_ONCE = size_t(1) << 30;  // _read takes an unsigned int
    // May return less than asked: a size of 3 GiB reads at most 1 GiB. Zero in *got means the end,
    // and on failure *got is not set.
    int read_now = _read(fd, bytes, unsigned(size < MOST_AT_ONCE ? size : MOST_AT_ONCE));
    if (read_now < 0) return errno;
    *got = size_t(read_now);
    return 0;
}

// ReadFile at an offset fails on a redirected standard input under wine:
// the descriptor's position is set instead, which no other reader shares.
int read_at(int fd, void* bytes, size_t size, int64_t offset, size_t* got) {
    if (_lseeki64(fd, offset, SEEK_SET) != offset) return errno;
    return read_some(fd, bytes, size, got);
}

int seek_to_start(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0 ? 0 : errno; }

void widen_pipe(int, size_t) {}

bool is_terminal(int fd) {
    DWORD mode = 0;
    HANDLE handle = handle_of(fd);
    // Only a console has a console mode, so the NUL device, which _isatty accepts, is no terminal
    // here.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A pipe or console is no error: the result is 0 and *size is -1.
int file_size(FILE* file, int64_t* size) {
    HANDLE handle = handle_of(_fileno(file));
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    LARGE_INTEGER bytes;
    *size = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &bytes) ? int64_t(bytes.QuadPart) : -1;
    return 0;
}

// Reads beneath stdio, so bytes already in file's buffer are missed. Returns the number of blocks
// filled; *error is written only on failure, so the caller must clear it beforehand.
int32_t read_blocks(FILE* file, Block* blocks, int32_t count, int* error) {
    int fd = _fileno(file);
    int32_t done = 0;
    while (done < count) {
        int got = _read(fd, blocks[done].bytes, unsigned(blocks[done].size));
        if (got < 0) *error = errno;
        if (got <= 0) break;
        // The block is advanced in place: after 4 of 10 bytes it points 4 further with size 6, and
        // the next read continues there.
        blocks[done].bytes = static_cast<uint8_t*>(blocks[done].bytes) + got;
        blocks[done].size -= size_t(got);
        if (blocks[done].size == 0) ++done;
    }
    return done;
}

// Reports growth as inactive, leaving the heap to grow in its usual way.
HeapGrowth grow_heap_at_once(size_t, size_t) { return HeapGrowth{false, 0}; }

void advise_heap_growth(HeapGrowth*) {}

void end_heap_growth(HeapGrowth* growth) { growth->active = false; }

// Every code point outside printable ASCII counts as two columns, so in fit_columns five columns
// hold two of them: a third would make six.
int32_t columns_of_other(char32_t) { return 2; }

}  // namespace fileio
