// The bytes of a source, from a file or standard input, through one read
// buffer: what every decoder reads.
#ifndef PICTURES_BYTE_SOURCE_H
#define PICTURES_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "fileio/descriptor.h"

namespace pictures {

// Reads of at least this size go to the file in one call; a pipe is widened
// to it where the system lets it, so that a producer writing whole frames
// wakes the reader less often.
constexpr size_t READ_BUFFER_SIZE = size_t(1) << 20;

// Makes block hold at least size elements, keeping what it holds; false,
// with the block as it was, when memory runs out.
template <typename T>
bool fit_size(std::vector<T>& block, size_t size) noexcept {
    try {
        if (block.size() < size) block.resize(size);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct ByteSource {
    fileio::Descriptor file;  // standard input as a duplicate, so that closing it leaves it open
    std::span<const uint8_t> memory;  // a source held in memory, the caller's, read instead of file
    bool in_memory = false;
    std::unique_ptr<uint8_t[]> buffer;  // READ_BUFFER_SIZE: the file's bytes as read
    size_t pos = 0;               // the next byte of buffer
    size_t end = 0;               // behind the last byte read into buffer
    bool drained = false;         // the file gave its last byte
    int read_error = 0;           // errno of a failed read, 0 when the file only ended
    std::vector<uint8_t> spill;   // a run of bytes longer than the buffer
};

int open_bytes(const char* name, ByteSource* bytes);
// Opens name ("-": standard input) for reading through the buffer. 0, or
// errno (ENOMEM when the buffer cannot be had).

int open_memory(std::span<const uint8_t> source, ByteSource* bytes);
// Reads source, which must outlive bytes, through the buffer as open_bytes
// reads a file. 0, or ENOMEM.

size_t ensure(ByteSource& bytes, size_t size);
// At least size (at most READ_BUFFER_SIZE) bytes in the buffer from pos, or
// all that is left of the file; how many of size are there.

const uint8_t* next_bytes(const ByteSource& bytes);
// The buffer's bytes from pos: as many as ensure said.

size_t read_bytes(ByteSource& bytes, uint8_t* out, size_t size);
// Takes up to size bytes into out; fewer only at the end of the file or a
// failed read (read_error).

const uint8_t* take_bytes(ByteSource& bytes, size_t size, size_t* got);
// Takes size bytes, in place in the buffer where they fit in it, else copied
// into the spill block; *got says how many there were. Null when memory for
// the spill block runs out.

bool refill(ByteSource& bytes);
// More of the file behind the bytes not yet taken, which move to the front
// of the buffer. false when nothing more came.

// The next byte, or -1 at the end (or a failed read: see read_error). The
// byte stays in the buffer, so that unread_byte can give it back. Inline:
// plain netpbm reads every byte through it.
inline int32_t read_byte(ByteSource& bytes) {
    if (bytes.pos == bytes.end && !refill(bytes)) return -1;
    return bytes.buffer[bytes.pos++];
}

inline void unread_byte(ByteSource& bytes) { --bytes.pos; }

}  // namespace pictures

#endif
