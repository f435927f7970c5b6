/*
 * Serves bytes from a descriptor or a caller's memory through one buffer, whose bytes not yet
 * taken lie from pos to end. Requests use those first, then call refill, which moves them to the
 * front and reads more behind them. The first read that fails or gives nothing sets drained, after
 * which the source is not read again. The buffer must have been allocated by open_bytes or
 * open_memory before anything is taken.
 */
#include "byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace pictures {

namespace {

// One read of up to size bytes of the source into out, from its file or its
// memory: *got 0 at the end. 0, or errno.
int read_some_of(ByteSource& bytes, uint8_t* out, size_t size, size_t* got) {
    if (!bytes.in_memory) return fileio::read_some(bytes.file.fd, out, size, got);
    *got = std::min(size, bytes.memory.size());
    std::copy_n(bytes.memory.begin(), *got, out);
    bytes.memory = bytes.memory.subspan(*got);
    return 0;
}

// The read buffer: 0, or ENOMEM.
int take_buffer(ByteSource* bytes) {
    bytes->buffer.reset(new (std::nothrow) uint8_t[READ_BUFFER_SIZE]);
    return bytes->buffer ? 0 : ENOMEM;
}

}  // namespace

bool refill(ByteSource& bytes) {
    if (bytes.drained) return false;
    size_t kept = bytes.end - bytes.pos;
    uint8_t* buffer = bytes.buffer.get();
    // The ranges may overlap: with pos 10 and end 100, 90 bytes move down by 10. Pointers given
    // out earlier by next_bytes or take_bytes no longer show their bytes afterwards.
    if (bytes.pos > 0) std::memmove(buffer, buffer + bytes.pos, kept);
    bytes.pos = 0;
    bytes.end = kept;
    size_t got = 0;
    // Callers refill only with fewer than READ_BUFFER_SIZE bytes untaken; a full buffer would ask
    // for 0 bytes, and getting 0 would pass for the end.
    int error = read_some_of(bytes, buffer + kept, READ_BUFFER_SIZE - kept, &got);
    if (error == 0 && got > 0) {
        bytes.end = kept + got;
        return true;
    }
    bytes.read_error = error;
    bytes.drained = true;
    return false;
}

int open_bytes(const char* name, ByteSource* bytes) {
    bool standard_input = std::strcmp(name, "-") == 0;
    int error = standard_input ? fileio::duplicate_standard_input(&bytes->file)
                               : fileio::open_for_reading(name, &bytes->file);
    if (error != 0) return error;
    fileio::widen_pipe(bytes->file.fd, READ_BUFFER_SIZE);
    return take_buffer(bytes);
}

int open_memory(std::span<const uint8_t> source, ByteSource* bytes) {
    bytes->memory = source;
    bytes->in_memory = true;
    return take_buffer(bytes);
}

size_t ensure(ByteSource& bytes, size_t size) {
    // Loops because one read may bring less than asked, as from a pipe.
    while (bytes.end - bytes.pos < size && refill(bytes)) {
    }
    return std::min(bytes.end - bytes.pos, size);
}

const uint8_t* next_bytes(const ByteSource& bytes) { return bytes.buffer.get() + bytes.pos; }

size_t read_bytes(ByteSource& bytes, uint8_t* out, size_t size) {
    size_t got = std::min(bytes.end - bytes.pos, size);
    std::memcpy(out, next_bytes(bytes), got);
    bytes.pos += got;
    // The rest straight into out when it is large, else through the buffer.
    while (got < size && size - got >= READ_BUFFER_SIZE && !bytes.drained) {
        // The buffer is empty here, since got is still below size, so reading past it keeps the
        // bytes in order.
        size_t read_now = 0;
        int error = read_some_of(bytes, out + got, size - got, &read_now);
        got += read_now;
        if (error != 0 || read_now == 0) {
            bytes.read_error = error;
            bytes.drained = true;
        }
    }
    while (got < size && refill(bytes)) {
        size_t more = std::min(bytes.end - bytes.pos, size - got);
        std::memcpy(out + got, next_bytes(bytes), more);
        bytes.pos += more;
        got += more;
    }
    return got;
}

const uint8_t* take_bytes(ByteSource& bytes, size_t size, size_t* got) {
    if (size <= READ_BUFFER_SIZE) {
        *got = ensure(bytes, size);
        const uint8_t* taken = next_bytes(bytes);
        bytes.pos += *got;
        return taken;
    }
    // The block only grows, and its bytes are overwritten by the next long run.
    if (!fit_size(bytes.spill, size)) {
        *got = 0;
        return nullptr;
    }
    *got = read_bytes(bytes, bytes.spill.data(), size);
    return bytes.spill.data();
}

}  // namespace pictures
