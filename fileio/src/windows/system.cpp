// fileio's calls into Windows, but for replace_file's.
#include "fileio/command_line.h"
#include "fileio/descriptor.h"
#include "fileio/heap.h"
#include "fileio/input.h"
#include "fileio/standard_output.h"
#include "../platform.h"
#include "wide.h"

#include <cerrno>
#include <memory>
#include <utility>

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

namespace fileio {

namespace {

struct LocalBlockFree {
    void operator()(wchar_t** block) const { LocalFree(block); }
};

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

void Descriptor::reset(int owned) {
    if (fd >= 0) _close(fd);
    fd = owned;
}

int Descriptor::release() { return std::exchange(fd, -1); }

void open_standard_descriptors() {
    for (FILE* stream : {stdin, stdout, stderr})
        if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
}

void ignore_broken_pipe() {}

bool names_standard_output(const char* path) {
    std::wstring wide;
    auto out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (!widen(path, &wide) || out == INVALID_HANDLE_VALUE) return false;
    HANDLE named = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(named, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

CommandLine utf8_command_line(int argc, char** argv) {
    CommandLine line;
    int count = 0;
    std::unique_ptr<wchar_t*, LocalBlockFree> words{CommandLineToArgvW(GetCommandLineW(), &count)};
    if (words) {
        for (int i = 0; i < count; ++i) line.words.push_back(narrow(words.get()[i]));
    } else {
        line.words.assign(argv, argv + argc);
    }
    for (std::string& word : line.words) line.argv.push_back(word.data());
    line.argv.push_back(nullptr);
    return line;
}

FILE* open_file(const char* path, const char* mode) {
    std::wstring wide_path, wide_mode;
    if (!widen(path, &wide_path) || !widen(mode, &wide_mode)) {
        errno = EILSEQ;
        return nullptr;
    }
    FILE* file = _wfopen(wide_path.c_str(), wide_mode.c_str());
    if (!file && errno == EACCES) {
        DWORD attributes = GetFileAttributesW(wide_path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
    }
    return file;
}

int file_size(FILE* file, int64_t* size) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    LARGE_INTEGER bytes;
    *size = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &bytes) ? int64_t(bytes.QuadPart) : -1;
    return 0;
}

int32_t read_blocks(FILE* file, Block* blocks, int32_t count, int* error) {
    int fd = _fileno(file);
    int32_t done = 0;
    while (done < count) {
        int got = _read(fd, blocks[done].bytes, unsigned(blocks[done].size));
        if (got < 0) *error = errno;
        if (got <= 0) break;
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

}  // namespace fileio
