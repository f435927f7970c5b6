// Reading the files a program is named: names in UTF-8 on every system, the
// bytes as they are, many blocks at a call.
#ifndef FILEIO_INPUT_H
#define FILEIO_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fileio {

FILE* open_file(const char* path, const char* mode);
// std::fopen with path in UTF-8 and mode as fopen's ("rb", "wb"). On Windows
// the name goes to _wfopen as UTF-16, so that names outside the ANSI code
// page open, and a name that is no valid UTF-8 fails with EILSEQ; a
// directory fails there with EISDIR. null with errno set on failure.

int file_size(FILE* file, int64_t* size);
// The size of the file behind file when it is a regular file; -1 in *size
// for anything else (a pipe, a FIFO, a terminal), whose size is not known in
// advance. 0, or the errno of the failed query.

// A block to read into; read_blocks trims it by what it got.
struct Block {
    void* bytes;
    size_t size;
};

constexpr int32_t READ_BATCH_MAX = 1024;  // the most blocks one read_blocks call is given

int32_t read_blocks(FILE* file, Block* blocks, int32_t count, int* error);
// Reads from file's descriptor, past its stream buffer (so the stream must be
// unbuffered), into count <= READ_BATCH_MAX blocks in order until they are
// full, the file ends or a read fails (*error is then its errno; untouched
// otherwise). Returns how many blocks are complete; the first one that is
// not is trimmed by what it got (bytes moved on, size cut). Short reads, as
// a pipe gives them, are read on.

}  // namespace fileio

#endif
