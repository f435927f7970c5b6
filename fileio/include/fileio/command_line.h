// The command line as UTF-8 words on every system.
#ifndef FILEIO_COMMAND_LINE_H
#define FILEIO_COMMAND_LINE_H

#include <string>
#include <vector>

namespace fileio {

struct CommandLine {
    std::vector<std::string> words;
    std::vector<char*> argv;  // into words, ending with a null pointer as main's argv does
    int argc() const { return int(words.size()); }
};

CommandLine utf8_command_line(int argc, char** argv);
// main's arguments, which on Linux are the bytes as given. On Windows the C
// runtime's argv holds them in the ANSI code page, where a character outside
// it has become '?'; there the words are taken from GetCommandLineW, split
// by CommandLineToArgvW (quotes and backslashes as the C runtime takes them,
// but for a few rare forms such as "" inside a quoted word) and turned into
// UTF-8.

void expand_wildcards(CommandLine* line);
// On Windows, where the shell (cmd) passes patterns as they were typed and
// each program expands them itself: every word after the program's name that
// holds a * or a ?, characters no Windows name can hold, is replaced by the
// names it matches (FindFirstFileW, names in any script), "." and ".." left
// out, sorted as dir lists them on NTFS (by UTF-16 code units, case
// ignored: CompareStringOrdinal) and each behind the pattern's directory as
// it was typed (only the last part of a name is a pattern). A pattern that
// matches nothing stays as it is, so that the error that follows names it;
// a word without * or ? is never touched. Elsewhere the shell has expanded
// them already: it does nothing.

}  // namespace fileio

#endif
