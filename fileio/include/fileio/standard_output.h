// Standard output as a program's result: a report that could not be written
// (a full disk, a closed descriptor) is a failure, not a success.
#ifndef FILEIO_STANDARD_OUTPUT_H
#define FILEIO_STANDARD_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fileio/replace_file.h"

namespace fileio {

void open_standard_descriptors();
// Call first in main. Opens /dev/null on each of descriptors 0, 1 and 2 that
// is closed, the wrong way round (standard output and error read-only), so
// that no file the program opens later takes their place and receives its
// messages, and writing to a closed standard output still fails. On
// Windows it puts standard input, output and error into binary mode instead,
// so that the bytes written are the bytes sent, as on Linux: text mode
// would turn every LF into CR LF (and stop reading at a Ctrl-Z). Every
// export to standard output relies on it. A console given as standard
// output or error is set unbuffered explicitly there too: as the C runtime
// leaves it at start, a string reaches the console a byte at a time, and the
// console decodes each byte alone (a character of two or three bytes becomes
// that many replacement characters); so set, each fputs and fwrite is one
// write.

void use_utf8_console();
// For a program whose messages are UTF-8 (flipbook; pageconv's are
// Shift_JIS bytes as they are): on Windows a console given as standard
// output or error is switched to UTF-8 (SetConsoleOutputCP(CP_UTF8)), put
// back as it was at exit and on Ctrl-C, Ctrl-Break and the console's closing
// (a console control handler, SetConsoleCtrlHandler), and to
// virtual-terminal processing, so that the escape sequences of a progress
// line act as on Linux. Linux's terminals take the bytes as they are: there
// it does nothing.

// What a message's bytes are: flipbook's messages and every reason on
// standard error are UTF-8, pageconv's progress on standard output is
// Shift_JIS.
enum class TextCode : int32_t { UTF8, SHIFT_JIS };

void print_message(FILE* stream, std::string_view text, TextCode code);
// Writes text, one message or one line, to stream (stdout or stderr): on
// Linux, and on Windows to anything but a console (a file, a pipe), its
// bytes as they are, through stream. On Windows a console gets it, behind
// what stream holds, in one WriteConsoleW, decoded from code into UTF-16, so
// that it reads whole whatever the console's code page (932, 65001 or
// another): pageconv's Shift_JIS and the UTF-8 names in its reasons both
// read on one console. Bytes that code cannot decode go as they are, in one
// write.

[[noreturn]] void end_by_signal(int signal_number);
// Ends the process as signal_number (SIGINT, SIGTERM, ...) would, for a
// program that caught it to put the terminal back first: on Linux by the
// signal itself, its default action restored, so that a shell sees the
// interrupt. On Windows, whose C runtime ends a raised signal with status 3
// and skips what atexit registered (the console's code page among it), by
// exit with STATUS_CONTROL_C_EXIT, the status of a console program that
// Ctrl-C ended.

void hold_own_console(const char* note);
// For a program started from Explorer (a double-click, or files dropped on
// it), whose console window is its own and closes as the program ends: on
// Windows, when the console serves this process alone (GetConsoleProcessList)
// and standard input and output are that console, writes note (UTF-8) there
// and waits for a key, so that what the program said can be read. In a
// console it shares with a shell, with either redirected, and on Linux, it
// does nothing.

void ignore_broken_pipe();
// Writing to a pipe whose reader went away then fails with EPIPE instead of
// ending the process by SIGPIPE. Windows has no such signal; there the write
// fails all the same and this does nothing.

bool names_standard_output(const char* path);
// Whether path names the file that standard output is (the same device and
// inode: /dev/stdout, /dev/fd/1, the FIFO or terminal it was sent to), so
// that a program whose result went there can leave out the line reporting
// it, which would be appended to the result. False when either cannot be
// examined. On Windows the same file is the same volume and file index.

ReplaceResult write_standard_output(WriteContent write_content, void* context);
// Lets write_content fill a temporary file (open_temporary_file), where it
// may go back, and sends the file to standard output once it is complete,
// from where standard output stands: a program's result given as "-" reaches
// a pipe or a file whole, as replace_file sends one to a pipe. What stdout
// holds is flushed first. in_temporary_file as replace_file says it.

int32_t flush_standard_output();
// fflush(stdout), remembering why the first failure failed for
// close_standard_output. 0, or -1.

int32_t close_standard_output(const char* program);
// Closes standard output at the end of a program and checks that everything
// written to it arrived. 0, or -1 after printing one line on standard error:
// "<program>: write error: <reason>".

}  // namespace fileio

#endif
