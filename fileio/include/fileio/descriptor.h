// A file descriptor with one owner, closed when the owner goes: what open(),
// a duplicate or open_temporary_file gave.
#ifndef FILEIO_DESCRIPTOR_H
#define FILEIO_DESCRIPTOR_H

namespace fileio {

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

}  // namespace fileio

#endif
