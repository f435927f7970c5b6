// Writing a file so that it appears whole or not at all: pageconv's frame
// files and everything flipbook writes. A device or a FIFO given as the
// target is written where it stands instead, as a shell redirection does.
#ifndef FILEIO_REPLACE_FILE_H
#define FILEIO_REPLACE_FILE_H

#include <cstddef>
#include <cstdint>

namespace fileio {

// Fills the open file fd; returns 0, or the errno of the write that failed.
using WriteContent = int (*)(int fd, void* context);

// How a replace ended: error is 0, or the errno of the step that failed.
// in_temporary_file tells a failure of the temporary file in
// temporary_directory() that stages what goes to a FIFO or a pipe (created,
// written by write_content or read back) from one of the target's.
struct ReplaceResult {
    int error;
    bool in_temporary_file;
};

ReplaceResult replace_file(const char* path, WriteContent write_content, void* context);
// Lets write_content fill a new file and puts it in place of what path names
// in one rename, once it was written and closed without error. On failure
// whatever stood at path is left as it was and no temporary file remains.
//   * A symbolic link at path (or a chain of them) is followed: the file it
//     names is replaced, in that file's own directory, and the link stays.
//     A link whose text does not lead to the file the system finds behind
//     it is not followed by its text: the links of /proc behind /dev/stdout,
//     /dev/fd/N and a shell's >(...) read "pipe:[...]", "socket:[...]" or a
//     deleted file's name. What path names is then opened where it stands,
//     as a shell redirection opens it, and a regular file so reached is
//     truncated and written in place, not replaced.
//   * A device, a FIFO or a pipe at path (or behind its links) is not
//     replaced but opened for writing where it stands, as a shell
//     redirection opens it, and handed to write_content: opening a FIFO
//     waits for its reader, and what was written to a device before a
//     failure stays written. What cannot seek (a FIFO, a pipe) gets the
//     content once it is complete: it is written into a temporary file
//     opened by open_temporary_file first, where write_content may go back,
//     then copied. A socket cannot be opened: ENXIO. A directory is refused:
//     EISDIR, before anything is written.
//   * The new file takes the replaced file's owner and group where the
//     process may set them, and its mode: the permission bits and the
//     sticky bit always, the setuid bit only when the owner was kept and the
//     setgid bit only when the group was (chmod itself drops setgid for a
//     process outside the group). A new file gets 0666 less the umask.
//   * The file is written unnamed (O_TMPFILE) and named only when complete,
//     so that not even SIGKILL leaves a partial file behind. Where the file
//     system cannot do that it is written under a short temporary name in
//     the target's directory, which SIGINT, SIGTERM or SIGHUP removes before
//     the process ends by that signal. Either way the temporary name is
//     independent of the target name's length.
//   * The target's directory needs write and search permission only, as
//     for a shell redirection: it is not read.
//   * Replacing by rename splits a target with several hard links: its other
//     names keep the old content.
// On Windows (src/windows) path is UTF-8, turned into UTF-16 for the calls
// (a path that is no valid UTF-8 fails with EILSEQ), and the contract is
// narrower: Windows has no unnamed files, so the file is always written
// under a short temporary name in the target's directory and moved over the
// target with MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH). Ctrl-C, Ctrl-Break and the console's closing
// remove it through a console control handler (SetConsoleCtrlHandler)
// before the process ends; an end no handler sees (TerminateProcess) can
// leave it. Links, devices, modes and owners are not looked at: the target
// is replaced as a file, and a directory is refused (EISDIR). Windows'
// errors come as the errno that stands for them, EIO where none does.

const char* temporary_directory();
// Where temporary files that belong to no target go: $TMPDIR when it is set
// and not empty, else "/tmp"; on Windows GetTempPathW's directory (TMP,
// TEMP, ...), in UTF-8. Not to be freed.

int open_temporary_file(int* fd);
// Opens a new, empty file for reading and writing in temporary_directory()
// that no name reaches, so that it goes when it is closed, however the
// process ends: O_TMPFILE, or where the file system cannot do that, a file
// created under a fresh name (0600) and unlinked at once. Returns 0 with the
// descriptor, close-on-exec and the caller's to close, in *fd; or the errno
// of the step that failed, with *fd -1. On Windows the file is created under
// a fresh name with FILE_FLAG_DELETE_ON_CLOSE.

int write_all(int fd, const uint8_t* bytes, size_t size);
// Writes all size bytes, going on after short writes and interruptions.
// Returns 0 or the errno of the failed write. Size 0 writes nothing and makes
// no call, so it succeeds whatever fd is.

}  // namespace fileio

#endif
