// replace_file on Windows. Windows has no unnamed files: the new file is
// written under a short temporary name in the target's directory and renamed
// over the target with MoveFileExW once complete. The temporary name is
// removed on failure, and on Ctrl-C, Ctrl-Break or the console's closing by
// a console control handler; only an end no handler sees (TerminateProcess,
// a power cut) can leave it behind.
#include "fileio/replace_file.h"
#include "../replace_file_internal.h"
#include "wide.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <windows.h>
#include <fcntl.h>
#include <io.h>

namespace fileio {

namespace {

constexpr int32_t NAME_ATTEMPTS = 100;
// ".tmp" and six letters, as on Linux.
constexpr wchar_t TEMP_PREFIX[] = L".tmp";
constexpr int32_t TEMP_LETTERS = 6;
constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int32_t LETTER_COUNT = sizeof LETTERS / sizeof LETTERS[0] - 1;

// The temporary file that a console control event removes. The handler runs
// on a thread of its own: the lock keeps it from removing the file while the
// main thread renames it, and `interrupted` keeps the main thread from
// renaming it once removed.
SRWLOCK pending_lock = SRWLOCK_INIT;
std::wstring pending;
bool interrupted = false;

BOOL WINAPI remove_pending(DWORD) {
    AcquireSRWLockExclusive(&pending_lock);
    // The file is open with FILE_SHARE_DELETE: it goes once its handle is
    // closed, at the latest as the process ends.
    if (!pending.empty()) DeleteFileW(pending.c_str());
    interrupted = true;
    ReleaseSRWLockExclusive(&pending_lock);
    // Not handled: the next handler, in the end Windows' own, ends the process.
    return FALSE;
}

std::wstring temporary_name(const std::wstring& directory) {
    static uint64_t counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = uint64_t(now.QuadPart) ^ uint64_t(GetCurrentProcessId()) << 40 ^ ++counter * 0x9e3779b97f4a7c15u;
    std::wstring name = directory + TEMP_PREFIX;
    for (int32_t i = 0; i < TEMP_LETTERS; ++i, x /= LETTER_COUNT) name += LETTERS[x % LETTER_COUNT];
    return name;
}

// Creates a file under a fresh name in directory ("" or ending in a
// separator), for writing (and, with delete_on_close, gone when closed).
HANDLE create_temporary(const std::wstring& directory, bool delete_on_close, std::wstring* name, int* error) {
    DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
    DWORD flags = FILE_ATTRIBUTE_TEMPORARY | (delete_on_close ? FILE_FLAG_DELETE_ON_CLOSE : 0);
    for (int32_t attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        *name = temporary_name(directory);
        HANDLE file = CreateFileW(name->c_str(), access, FILE_SHARE_DELETE, nullptr, CREATE_NEW, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *error = errno_of(GetLastError());
    return INVALID_HANDLE_VALUE;
}

// The handle as a C runtime descriptor, which owns it from then on.
int descriptor_of(HANDLE file, int* error) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (fd < 0) {
        *error = errno;
        CloseHandle(file);
    }
    return fd;
}

}  // namespace

ReplaceResult replace_file_via(const char* path, WriteContent write_content, void* context, int32_t) {
    // An empty name names nothing, as on Linux, not a directory.
    if (*path == '\0') return ReplaceResult{ENOENT, false};
    std::wstring target;
    if (!widen(path, &target)) return ReplaceResult{EILSEQ, false};
    size_t start = name_start(target);
    if (start == target.size()) return ReplaceResult{EISDIR, false};
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReplaceResult{EISDIR, false};

    AcquireSRWLockExclusive(&pending_lock);
    std::wstring name;
    int error = 0;
    HANDLE file = create_temporary(target.substr(0, start), false, &name, &error);
    if (file != INVALID_HANDLE_VALUE) {
        pending = name;
        interrupted = false;
        SetConsoleCtrlHandler(remove_pending, TRUE);
    }
    ReleaseSRWLockExclusive(&pending_lock);
    if (file == INVALID_HANDLE_VALUE) return ReplaceResult{error, false};

    int fd = descriptor_of(file, &error);
    if (fd >= 0) {
        error = write_content(fd, context);
        if (_close(fd) != 0 && error == 0) error = errno;
    }
    AcquireSRWLockExclusive(&pending_lock);
    if (error == 0 && interrupted) error = EINTR;
    if (error == 0 && !MoveFileExW(name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = errno_of(GetLastError());
    if (error != 0) DeleteFileW(name.c_str());
    pending.clear();
    SetConsoleCtrlHandler(remove_pending, FALSE);
    ReleaseSRWLockExclusive(&pending_lock);
    return ReplaceResult{error, false};
}

ReplaceResult replace_file(const char* path, WriteContent write_content, void* context) {
    return replace_file_via(path, write_content, context, TEMP_NAMED);
}

const char* temporary_directory() {
    static const std::string directory = [] {
        wchar_t wide[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, wide);
        return length > 0 && length <= MAX_PATH ? narrow(wide) : std::string(".\\");
    }();
    return directory.c_str();
}

int open_temporary_file(int* fd) {
    *fd = -1;
    std::wstring directory, name;
    int error = 0;
    if (!widen(temporary_directory(), &directory)) return EILSEQ;
    HANDLE file = create_temporary(directory, true, &name, &error);
    if (file != INVALID_HANDLE_VALUE) *fd = descriptor_of(file, &error);
    return error;
}

// Through WriteFile rather than the C runtime's _write, which reports a full
// disk as EINVAL: Windows' own error, told as its errno, gives the reason.
int write_all(int fd, const uint8_t* bytes, size_t size) {
    constexpr size_t MOST_AT_ONCE = size_t(1) << 30;
    HANDLE file = size > 0 ? handle_of(fd) : INVALID_HANDLE_VALUE;
    if (size > 0 && file == INVALID_HANDLE_VALUE) return EBADF;
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(file, bytes, DWORD(size < MOST_AT_ONCE ? size : MOST_AT_ONCE), &put, nullptr))
            return errno_of(GetLastError());
        // A write that takes nothing and says no reason would never end.
        if (put == 0) return EIO;
        bytes += put;
        size -= size_t(put);
    }
    return 0;
}

}  // namespace fileio
