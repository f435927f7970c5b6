// fileio's calls into Windows, but for replace_file's.
#include "fileio/command_line.h"
#include "fileio/descriptor.h"
#include "fileio/heap.h"
#include "fileio/input.h"
#include "fileio/standard_output.h"
#include "../platform.h"
#include "wide.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

namespace fileio {

namespace {

// Carries out console, command-line, file and descriptor work through Win32 and the C runtime.
// Names come in as UTF-8 and pass through widen before a system call. Descriptors become handles
// through handle_of where the runtime has no call for the question. Failures leave as errno
// values, Win32's own codes translated by errno_of. use_utf8_console saves the console's code page
// in console_output_code_page, which the exit function and the console event handler both read.
// utf8_command_line builds the words and expand_wildcards may then replace them, each pointing
// argv at the result.
struct LocalBlockFree {
    void operator()(wchar_t** block) const { LocalFree(block); }
};

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// path opened only to ask about what it names (no read or write access,
// shared with everyone, a directory too): null when it cannot be.
OwnedHandle open_to_ask(const std::wstring& path) {
    HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. Turned into null here, a
    // failure tests false in OwnedHandle and CloseHandle is not called for it, so GetLastError()
    // still holds the reason when type_of_name asks.
    return OwnedHandle(named == INVALID_HANDLE_VALUE ? nullptr : named);
}

struct ErrnoOf {
    DWORD error;
    int code;
};

// Several Windows codes may share one errno, so the table works in this direction only.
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

// The first call only measures. With -1 as the size the count includes the closing NUL: "ab" gives
// 3, three units are filled and pop_back leaves 2. MB_ERR_INVALID_CHARS makes malformed input
// count 0, and *wide is then left as it was.
bool widen(const char* utf8, std::wstring* wide) {
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) return false;
    wide->assign(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), length);
    wide->pop_back();
    return true;
}

// Measures, fills and drops the NUL as widen does, but without a strict flag, so odd input is
// replaced instead of refused. A failed conversion gives an empty string.
std::string narrow(const wchar_t* wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// "C:\dir\a*" has its last separator at 6 and gives 7; "C:a*" gives 2; "a*" gives 0. A path ending
// in a separator gives its own size, an empty last part.
size_t name_start(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) return slash + 1;
    return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

int errno_of(unsigned long error) {
    for (const ErrnoOf& known : ERRNO_OF)
        if (known.error == error) return known.code;
    return EIO;
}

Descriptor::~Descriptor() { reset(); }

// Closes the descriptor held before taking over owned, so owned must not be the one already held.
// A negative value means that nothing is held.
void Descriptor::reset(int owned) {
    if (fd >= 0) _close(fd);
    fd = owned;
}

// Hands the descriptor to the caller, who must now close it; the -1 left behind keeps the
// destructor from doing so.
int Descriptor::release() { return std::exchange(fd, -1); }

void open_standard_descriptors() {
    // In text mode the runtime would write "\n" as "\r\n" and change input bytes too. A stream
    // without a descriptor has a negative _fileno, which _setmode must not get.
    for (FILE* stream : {stdin, stdout, stderr})
        if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
    for (FILE* stream : {stdout, stderr})
        if (is_terminal(_fileno(stream))) std::setvbuf(stream, nullptr, _IONBF, 0);
}

namespace {

UINT console_output_code_page = 0;  // the console's own, put back at exit; 0 when not changed

void restore_console_code_page() { SetConsoleOutputCP(console_output_code_page); }

// Ctrl-C, Ctrl-Break and the console's closing end the process through
// Windows' own handler, which need not run atexit's functions: the code page
// goes back here first.
BOOL WINAPI restore_on_console_event(DWORD) {
    restore_console_code_page();
    // Not handled: the next handler, in the end Windows' own, ends the process.
    return FALSE;
}

// Whether descriptor fd (standard output or error) is a console, asked once
// for each: a message per page would otherwise ask the system each time.
bool is_console(int fd) {
    // Indexed by descriptor, with descriptor 0 as a filler. The answers are fixed at the first
    // call, so a later redirection of either stream is not noticed.
    static const bool CONSOLE[] = {false, is_terminal(STANDARD_OUTPUT_FD), is_terminal(STANDARD_ERROR_FD)};
    return fd == STANDARD_OUTPUT_FD || fd == STANDARD_ERROR_FD ? CONSOLE[fd] : is_terminal(fd);
}

// text as UTF-16 into *wide, read as code; false when it is none.
bool decode(std::string_view text, TextCode code, std::wstring* wide) {
    constexpr UINT SHIFT_JIS_CODE_PAGE = 932;
    UINT page = code == TextCode::UTF8 ? CP_UTF8 : SHIFT_JIS_CODE_PAGE;
    // The size is given instead of -1, so text needs no NUL and none is counted. Empty text counts
    // 0 and returns false; print_message then writes its zero bytes through the stream.
    int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide->assign(size_t(length), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide->data(), length);
    return true;
}

}  // namespace

void print_message(FILE* stream, std::string_view text, TextCode code) {
    std::wstring wide;
    if (!is_console(_fileno(stream)) || !decode(text, code, &wide)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // WriteConsoleW goes past stdio's buffer: what the stream still holds must go out first, or it
    // would appear after this message.
    std::fflush(stream);
    DWORD written = 0;
    // A console that refuses it (gone, say) gets the bytes through stream,
    // whose error close_standard_output then reports.
    if (!WriteConsoleW(handle_of(_fileno(stream)), wide.data(), DWORD(wide.size()), &written, nullptr))
        std::fwrite(text.data(), 1, text.size(), stream);
}

void use_utf8_console() {
    bool console = false;
    for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(stream);
        DWORD mode = 0;
        // GetConsoleMode fails for a file or a pipe, so a redirected stream is passed over and its
        // mode left alone.
        if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) continue;
        console = true;
        SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    // A second call must stop here: it would save UTF-8 as the console's own code page and
    // register both restorers again.
    if (!console || console_output_code_page != 0) return;
    console_output_code_page = GetConsoleOutputCP();
    if (!SetConsoleOutputCP(CP_UTF8)) return;
    std::atexit(restore_console_code_page);
    SetConsoleCtrlHandler(restore_on_console_event, TRUE);
}

// Windows has no SIGPIPE: a write to a pipe without a reader simply fails, and the writer sees the
// error.
void ignore_broken_pipe() {}

bool names_standard_output(const char* path) {
    std::wstring wide;
    HANDLE out = handle_of(STANDARD_OUTPUT_FD);
    if (!widen(path, &wide) || out == INVALID_HANDLE_VALUE) return false;
    OwnedHandle named = open_to_ask(wide);
    // Two handles are the same file when volume serial number and both halves of the file index
    // agree. Names are not compared, so another spelling of the path or a hard link matches too.
    BY_HANDLE_FILE_INFORMATION a, b;
    return named && GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(named.get(), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

namespace {

// line's argv anew, into its words.
void point_at_words(CommandLine* line) {
    // argv holds pointers into the strings of words, so it must be rebuilt after any change to
    // words. The null at the end makes it one longer than words, as main's argv is.
    line->argv.clear();
    for (std::string& word : line->words) line->argv.push_back(word.data());
    line->argv.push_back(nullptr);
}

}  // namespace

CommandLine utf8_command_line(int argc, char** argv) {
    CommandLine line;
    int count = 0;
    // main's argv is in the ANSI code page and may have lost characters, so the command line is
    // split again from its UTF-16 form. argv serves only when that split fails.
    std::unique_ptr<wchar_t*, LocalBlockFree> words{CommandLineToArgvW(GetCommandLineW(), &count)};
    if (words) {
        for (int i = 0; i < count; ++i) line.words.push_back(narrow(words.get()[i]));
    } else {
        line.words.assign(argv, argv + argc);
    }
    point_at_words(&line);
    return line;
}

namespace {

struct SearchCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};

// The names pattern matches, but "." and "..", sorted as dir lists them.
std::vector<std::wstring> names_matching(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE first = FindFirstFileW(pattern.c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) return names;
    std::unique_ptr<void, SearchCloser> search(first);
    do {
        std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name);
    } while (FindNextFileW(first, &found));
    // Compares UTF-16 units without regard to case. U+1F600 begins with the unit D83D and so sorts
    // before U+FF71, though its code point is higher.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    return names;
}

}  // namespace

void expand_wildcards(CommandLine* line) {
    std::vector<std::string> words;
    for (size_t i = 0; i < line->words.size(); ++i) {
        const std::string& word = line->words[i];
        std::wstring pattern;
        // Word 0 is the program's name and stays as typed. A word that is not valid UTF-8 is no
        // pattern either and is kept.
        bool is_pattern = i > 0 && word.find_first_of("*?") != std::string::npos && widen(word.c_str(), &pattern);
        std::vector<std::wstring> names = is_pattern ? names_matching(pattern) : std::vector<std::wstring>();
        if (names.empty()) words.push_back(word);
        std::string directory = narrow(pattern.substr(0, name_start(pattern)).c_str());
        for (const std::wstring& name : names) words.push_back(directory + narrow(name.c_str()));
    }
    line->words = std::move(words);
    point_at_words(line);
}

namespace {

// A directory cannot be opened as a file on Windows: that refusal (EACCES)
// is told as EISDIR, as Linux tells a directory that cannot be read.
int open_error(const std::wstring& path) {
    int error = errno;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    return error;
}

int type_of_handle(HANDLE handle, FileType* type, int64_t* size) {
    *type = FileType::OTHER;
    *size = 0;
    // Pipes, consoles and other devices are no error: they return 0 as OTHER with size 0.
    if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
    // A redirected standard input under wine gives its size but no
    // information: it is a file, as no directory can be redirected.
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER bytes;
    if (GetFileInformationByHandle(handle, &info)) {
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
    // Text mode would alter the bytes read, and _O_NOINHERIT keeps the descriptor out of child
    // processes. On failure file holds -1.
    file->reset(_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    return file->fd < 0 ? open_error(wide) : 0;
}

int duplicate_standard_input(Descriptor* file) {
    // The duplicate can be closed without closing standard input, but both share one file
    // position.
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

// One call may return less than size: a request for 3 GiB is cut to 1 GiB, which also fits _read's
// int result. *got is 0 at the end of the file and is not set on failure.
int read_some(int fd, void* bytes, size_t size, size_t* got) {
    constexpr size_t MOST_AT_ONCE = size_t(1) << 30;  // _read takes an unsigned int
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
    // Only a console handle has a console mode. _isatty would also accept other character devices,
    // such as NUL.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A size of -1 with result 0 means that the file has no known size, as a pipe has none; only a
// missing handle is an error.
int file_size(FILE* file, int64_t* size) {
    HANDLE handle = handle_of(_fileno(file));
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    LARGE_INTEGER bytes;
    *size = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &bytes) ? int64_t(bytes.QuadPart) : -1;
    return 0;
}

// Returns how many blocks were filled whole. It reads the descriptor directly, so bytes already in
// stdio's buffer are not seen. *error is written only when a read fails; a plain end of file
// leaves it alone.
int32_t read_blocks(FILE* file, Block* blocks, int32_t count, int* error) {
    int fd = _fileno(file);
    int32_t done = 0;
    while (done < count) {
        int got = _read(fd, blocks[done].bytes, unsigned(blocks[done].size));
        if (got < 0) *error = errno;
        if (got <= 0) break;
        // A short read moves the block on in place: 60 of 100 bytes leave size 40 and the same
        // block is read into again, so a partly filled last block shows what it still lacks.
        blocks[done].bytes = static_cast<uint8_t*>(blocks[done].bytes) + got;
        blocks[done].size -= size_t(got);
        if (blocks[done].size == 0) ++done;
    }
    return done;
}

HeapGrowth grow_heap_at_once(size_t, size_t) { return HeapGrowth{false, 0}; }

void advise_heap_growth(HeapGrowth*) {}

void end_heap_growth(HeapGrowth* growth) { growth->active = false; }

int32_t columns_of_other(char32_t) { return 2; }

// Ends with the status Windows gives a process stopped by Ctrl-C, whatever the signal. std::exit
// runs the atexit functions, so the console's code page is restored.
void end_by_signal(int) { std::exit(int(STATUS_CONTROL_C_EXIT)); }

void hold_own_console(const char* note) {
    DWORD processes[2];
    // A count of 1 means that no other process, such as a shell, is attached: the console would
    // close with this program and take its output along. Otherwise, or with input or output
    // redirected, there is no wait.
    if (GetConsoleProcessList(processes, 2) != 1 || !is_terminal(STANDARD_INPUT_FD) ||
        !is_terminal(STANDARD_OUTPUT_FD))
        return;
    std::wstring wide;
    DWORD written = 0;
    if (widen(note, &wide))
        WriteConsoleW(handle_of(STANDARD_OUTPUT_FD), wide.data(), DWORD(wide.size()), &written, nullptr);
    // What was typed before the note is no answer to it.
    HANDLE input = handle_of(STANDARD_INPUT_FD);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD got = 0;
    // Key releases, mouse and window events are read and dropped; only a key going down ends the
    // wait. A failed read ends it too, so a lost console cannot hang the program.
    while (ReadConsoleInputW(input, &record, 1, &got) && got == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
}

}  // namespace fileio
