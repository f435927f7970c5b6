/*
 * Replaces a file by writing a temporary one beside it and renaming that over the path, so a
 * failed write leaves the old content in place. Errors travel as errno values, with 0 for success.
 */
#include "formats/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace formats {

int replace_file(const char* path, WriteContent write_content, const void* context) {
    static constexpr char TEMPLATE_SUFFIX[] = ".XXXXXX";
    size_t length = std::strlen(path);
    auto* temp_path = static_cast<char*>(std::malloc(length + sizeof TEMPLATE_SUFFIX));
    if (!temp_path) return ENOMEM;
    std::memcpy(temp_path, path, length);
    std::memcpy(temp_path + length, TEMPLATE_SUFFIX, sizeof TEMPLATE_SUFFIX);

    int fd = mkstemp(temp_path);
    if (fd < 0) {
        int error = errno;
        std::free(temp_path);
        return error;
    }
    // umask can only be read by setting it, hence the second call. mkstemp creates the file
    // private to its owner; a mask of 022 turns that into 0644.
    mode_t mask = umask(0);
    umask(mask);
    int error = fchmod(fd, 0666 & ~mask) == 0 ? write_content(fd, context) : errno;
    // Closed before the rename, because close may still report a failed write.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp_path, path) != 0) error = errno;
    if (error != 0) unlink(temp_path);
    std::free(temp_path);
    return error;
}

int write_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        // write may take only part of the bytes, so the loop goes on with the rest.
        ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        bytes += put;
        size -= size_t(put);
    }
    return 0;
}

}  // namespace formats
