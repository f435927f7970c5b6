// A file descriptor with one owner, closed when the owner goes: what
// open_for_reading, duplicate_standard_input or open_temporary_file gave;
// and what the readers ask of a descriptor, on every system.
#ifndef FILEIO_DESCRIPTOR_H
#define FILEIO_DESCRIPTOR_H

#include <cstddef>
#include <cstdint>

namespace fileio {

// The descriptors of standard input, output and error, numbered alike on
// every system.
constexpr int STANDARD_INPUT_FD = 0;
constexpr int STANDARD_OUTPUT_FD = 1;
constexpr int STANDARD_ERROR_FD = 2;

struct Descriptor {
    int fd = -1;

    Descriptor() = default;
    explicit Descriptor(int owned) : fd(owned) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    void reset(int owned = -1);
    // Closes what it holds, if anything, and takes owned (-1: nothing).

    int release();
    // Gives up the descriptor without closing it; the caller owns it then.
};

int open_for_reading(const char* path, Descriptor* file);
// Opens path (UTF-8) read-only into *file, not inherited by child
// processes. 0, or errno: on Windows the name goes to the call as UTF-16 (a
// name that is no valid UTF-8 fails with EILSEQ) and a directory fails with
// EISDIR, as it cannot be opened there.

int duplicate_standard_input(Descriptor* file);
// A duplicate of standard input into *file, so that closing it leaves
// standard input open. 0, or errno.

enum class FileType : int32_t { REGULAR, DIRECTORY, OTHER };  // OTHER: a pipe, a FIFO, a device, a console

int type_of_descriptor(int fd, FileType* type, int64_t* size);
// What fd reads, and its size in bytes (a regular file's; 0 or what the
// system says for anything else). 0, or errno.

int type_of_name(const char* path, FileType* type);
// What path (UTF-8) names, links followed. 0, or errno.

int read_some(int fd, void* bytes, size_t size, size_t* got);
// One read of up to size bytes, tried again when a signal interrupts it:
// *got 0 at the end of the file. 0, or errno.

int read_at(int fd, void* bytes, size_t size, int64_t offset, size_t* got);
// One read of up to size bytes at offset: *got 0 past the end. 0, or errno.
// On Linux the file's position stays where it was; on Windows it moves to
// behind what was read.

int seek_to_start(int fd);
// The file's position back to its first byte. 0, or errno.

void widen_pipe(int fd, size_t size);
// Asks for a pipe's buffer of size bytes, so that a producer writing large
// blocks wakes the reader less often; anything but a pipe, or a system
// without such a setting (Windows, where a pipe's buffer is set when it is
// made), is left as it is.

bool is_terminal(int fd);
// Whether fd is a terminal (on Windows a console; the NUL device is none).

}  // namespace fileio

#endif
