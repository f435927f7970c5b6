#include "fileio/replace_file.h"
#include "../replace_file_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

constexpr int32_t MAX_LINK_HOPS = 40;  // as the kernel's own limit on a path
constexpr size_t COPY_CHUNK = 1 << 16;
constexpr int32_t NAME_ATTEMPTS = 100;
// ".tmp" and six letters: short, so that any target name can be replaced.
constexpr char TEMP_PREFIX[] = ".tmp";
constexpr int32_t TEMP_LETTERS = 6;
constexpr int32_t TEMP_NAME_SIZE = sizeof TEMP_PREFIX + TEMP_LETTERS;
constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int32_t SIGNAL_COUNT = sizeof TERMINATING_SIGNALS / sizeof TERMINATING_SIGNALS[0];

// The named temporary file that a terminating signal removes; set only
// while one exists, with the signals blocked.
volatile sig_atomic_t pending_dir = -1;
char pending_name[TEMP_NAME_SIZE];

// What the file to replace is: its directory, opened once, and its name in it.
struct Target {
    char path[PATH_MAX];  // the path with every symbolic link at its end followed
    int dir;
    const char* name;     // into path
    bool exists;
    struct stat old;
};

// The handlers of the terminating signals while a replace is under way.
struct SignalGuard {
    struct sigaction saved[SIGNAL_COUNT];
    bool installed[SIGNAL_COUNT];
    sigset_t terminating;
};

void remove_pending_and_die(int signal_number) {
    // Only async-signal-safe calls. SA_RESETHAND has restored the default
    // action and SA_NODEFER lets the raise through at once.
    if (pending_dir >= 0) unlinkat(pending_dir, pending_name, 0);
    raise(signal_number);
}

void install_guard(SignalGuard* guard) {
    sigemptyset(&guard->terminating);
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i) {
        sigaddset(&guard->terminating, TERMINATING_SIGNALS[i]);
        guard->installed[i] = false;
        struct sigaction current;
        sigaction(TERMINATING_SIGNALS[i], nullptr, &current);
        // A signal the process ignores (nohup) or handles itself is left so.
        if (current.sa_handler != SIG_DFL) continue;
        struct sigaction action{};
        action.sa_handler = remove_pending_and_die;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        guard->installed[i] = sigaction(TERMINATING_SIGNALS[i], &action, &guard->saved[i]) == 0;
    }
}

void remove_guard(SignalGuard* guard) {
    for (int32_t i = 0; i < SIGNAL_COUNT; ++i)
        if (guard->installed[i]) sigaction(TERMINATING_SIGNALS[i], &guard->saved[i], nullptr);
}

void make_temp_name(char name[TEMP_NAME_SIZE]) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 20 ^ uint64_t(getpid()) << 40 ^ ++counter * 0x9e3779b97f4a7c15u;
    std::memcpy(name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1);
    for (int32_t i = 0; i < TEMP_LETTERS; ++i, x /= sizeof LETTERS - 1)
        name[sizeof TEMP_PREFIX - 1 + i] = LETTERS[x % (sizeof LETTERS - 1)];
    name[TEMP_NAME_SIZE - 1] = '\0';
}

// Whether open's error with O_TMPFILE says that the file system (or the
// kernel) cannot make unnamed files, rather than that this one failed.
bool unnamed_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Follows the symbolic links at the end of path by their text into
// target->path.
int follow_links(const char* path, Target* target) {
    if (std::strlen(path) >= sizeof target->path) return ENAMETOOLONG;
    std::strcpy(target->path, path);
    for (int32_t hop = 0;; ++hop) {
        struct stat info;
        if (lstat(target->path, &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
        if (hop == MAX_LINK_HOPS) return ELOOP;
        char link[PATH_MAX];
        ssize_t length = readlink(target->path, link, sizeof link);
        if (length < 0) return errno;
        if (size_t(length) >= sizeof link) return ENAMETOOLONG;
        link[length] = '\0';
        // A relative link is relative to the directory that holds it.
        char* slash = std::strrchr(target->path, '/');
        size_t keep = link[0] == '/' || !slash ? 0 : size_t(slash - target->path) + 1;
        if (keep + size_t(length) >= sizeof target->path) return ENAMETOOLONG;
        std::memcpy(target->path + keep, link, size_t(length) + 1);
    }
}

// Whether the links at the end of path, followed by their text into
// followed, lead to the file the system finds behind path (*named). The
// links of /proc do not: they read "pipe:[...]" or a deleted file's name.
bool text_leads_to(const char* followed, const struct stat& named) {
    struct stat info;
    return stat(followed, &info) == 0 && info.st_dev == named.st_dev && info.st_ino == named.st_ino;
}

// Opens the directory of target->path (its links already followed) and
// looks the file up in it. O_PATH: a directory the process may write in and
// search but not read (0733) takes a file as it takes a shell redirection.
int open_target(Target* target) {
    char* slash = std::strrchr(target->path, '/');
    const char* dir = ".";
    if (slash) {
        *slash = '\0';
        dir = slash == target->path ? "/" : target->path;
        target->name = slash + 1;
    } else {
        target->name = target->path;
    }
    if (*target->name == '\0') return EISDIR;
    target->dir = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (target->dir < 0) return errno;
    target->exists = fstatat(target->dir, target->name, &target->old, 0) == 0;
    return 0;
}

// The new file gets what a user expects of writing to the name: the old
// file's owner and group where allowed, and its mode. Set once the content is
// written, the mode last: a write by an unprivileged process clears the
// setuid bit, and chown clears setuid and setgid. Setuid and setgid say whose
// rights the file runs with: each is kept only with the owner or group it
// belonged to, as cp -p and mv do.
int set_attributes(int fd, const Target* target) {
    if (!target->exists) {
        mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    }
    if (fchown(fd, target->old.st_uid, target->old.st_gid) != 0) {
        int ignored = fchown(fd, uid_t(-1), target->old.st_gid);
        (void)ignored;
    }
    struct stat now;
    if (fstat(fd, &now) != 0) return errno;
    mode_t mode = target->old.st_mode & 07777;
    if (now.st_uid != target->old.st_uid) mode &= ~mode_t(S_ISUID);
    if (now.st_gid != target->old.st_gid) mode &= ~mode_t(S_ISGID);
    return fchmod(fd, mode) == 0 ? 0 : errno;
}

// Gives the unnamed file fd a temporary name in the target's directory.
int link_unnamed(int fd, int dir, char name[TEMP_NAME_SIZE]) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    for (int32_t attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        make_temp_name(name);
        if (linkat(AT_FDCWD, proc_path, dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno == EEXIST) continue;
        // Without /proc: the direct way, which needs CAP_DAC_READ_SEARCH.
        if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Creates a file under a fresh name in dir, opened for access (O_WRONLY or
// O_RDWR).
int create_named(int dir, int access, char name[TEMP_NAME_SIZE], int* fd) {
    for (int32_t attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        make_temp_name(name);
        *fd = openat(dir, name, access | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (*fd >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Names the temporary file with the terminating signals blocked, so that a
// handler finds either no file or one it is told about.
void register_pending(const SignalGuard* guard, int dir, const char name[TEMP_NAME_SIZE]) {
    std::memcpy(pending_name, name, TEMP_NAME_SIZE);
    pending_dir = dir;
    sigprocmask(SIG_UNBLOCK, &guard->terminating, nullptr);
}

int replace_in(Target* target, WriteContent write_content, void* context, int32_t temp_kind,
               SignalGuard* guard) {
    char name[TEMP_NAME_SIZE];
    int fd = -1;
    int error = 0;
    bool named = false;
    if (temp_kind == TEMP_UNNAMED) {
        fd = openat(target->dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && !unnamed_unsupported(errno)) return errno;
    }
    if (fd < 0) {
        sigprocmask(SIG_BLOCK, &guard->terminating, nullptr);
        error = create_named(target->dir, O_WRONLY, name, &fd);
        if (error != 0) {
            sigprocmask(SIG_UNBLOCK, &guard->terminating, nullptr);
            return error;
        }
        register_pending(guard, target->dir, name);
        named = true;
    }
    error = write_content(fd, context);
    if (error == 0) error = set_attributes(fd, target);
    if (error == 0 && !named) {
        sigprocmask(SIG_BLOCK, &guard->terminating, nullptr);
        error = link_unnamed(fd, target->dir, name);
        if (error == 0) {
            register_pending(guard, target->dir, name);
            named = true;
        } else {
            sigprocmask(SIG_UNBLOCK, &guard->terminating, nullptr);
        }
    }
    if (close(fd) != 0 && error == 0) error = errno;
    // Blocked again, so that a signal cannot remove the name once it has
    // become the target's.
    sigprocmask(SIG_BLOCK, &guard->terminating, nullptr);
    if (error == 0 && renameat(target->dir, name, target->dir, target->name) != 0) error = errno;
    if (error != 0 && named) unlinkat(target->dir, name, 0);
    pending_dir = -1;
    sigprocmask(SIG_UNBLOCK, &guard->terminating, nullptr);
    return error;
}

// A device, FIFO or socket at the target is opened where it stands, as a
// shell redirection opens it (a FIFO waits for its reader, a socket cannot be
// opened: ENXIO): renaming a file over it would put a regular file in the
// node's place. *fd stays -1 when the node turned out to be a regular file
// after all, which is then replaced whole; the open descriptor decides.
int open_in_place(const Target* target, int* fd) {
    *fd = openat(target->dir, target->name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (*fd < 0) return errno;
    struct stat info;
    int error = fstat(*fd, &info) == 0 ? 0 : errno;
    if (error != 0 || S_ISREG(info.st_mode)) {
        close(*fd);
        *fd = -1;
    }
    return error;
}

// A new file that no name reaches, for reading and writing, in directory.
int open_unnamed_in(const char* directory, int32_t temp_kind, int* fd) {
    *fd = -1;
    if (temp_kind == TEMP_UNNAMED) {
        *fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (*fd >= 0) return 0;
        if (!unnamed_unsupported(errno)) return errno;
    }
    int dir = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    char name[TEMP_NAME_SIZE];
    int error = create_named(dir, O_RDWR, name, fd);
    if (error == 0 && unlinkat(dir, name, 0) != 0) {
        error = errno;
        close(*fd);
        *fd = -1;
    }
    close(dir);
    return error;
}

// Copies what the temporary file `from` holds, from its start, to `to`.
ReplaceResult copy_out(int from, int to) {
    if (lseek(from, 0, SEEK_SET) < 0) return ReplaceResult{errno, true};
    static uint8_t buffer[COPY_CHUNK];
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReplaceResult{errno, true};
        if (got == 0) return ReplaceResult{0, false};
        int error = write_all(to, buffer, size_t(got));
        if (error != 0) return ReplaceResult{error, false};
    }
}

// A writer may go back (import writes its page count last); a FIFO, a pipe
// or a socket cannot, so what goes there is staged in a temporary file first
// and sent once complete: the reader then meets whole files only.
ReplaceResult write_in_place(int fd, WriteContent write_content, void* context, int32_t temp_kind) {
    ReplaceResult result{0, false};
    if (lseek(fd, 0, SEEK_CUR) >= 0) {
        result.error = write_content(fd, context);
    } else {
        int stage = -1;
        result.error = open_unnamed_in(temporary_directory(), temp_kind, &stage);
        if (result.error == 0) result.error = write_content(stage, context);
        result.in_temporary_file = result.error != 0;
        if (result.error == 0) result = copy_out(stage, fd);
        if (stage >= 0) close(stage);
    }
    if (close(fd) != 0 && result.error == 0) result.error = errno;
    return result;
}

// What path names but its links' text does not lead to, opened where it
// stands as a shell redirection opens it: truncated, if it is a regular file.
ReplaceResult write_through_path(const char* path, const struct stat& named, WriteContent write_content,
                                 void* context, int32_t temp_kind) {
    if (S_ISDIR(named.st_mode)) return ReplaceResult{EISDIR, false};
    int fd = open(path, O_WRONLY | O_NOCTTY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return ReplaceResult{errno, false};
    return write_in_place(fd, write_content, context, temp_kind);
}

}  // namespace

ReplaceResult replace_file_via(const char* path, WriteContent write_content, void* context, int32_t temp_kind) {
    // An empty name names nothing, as open("") says; the target's directory
    // would otherwise come out as ".", a directory.
    if (*path == '\0') return ReplaceResult{ENOENT, false};
    Target target{};
    target.dir = -1;
    struct stat named;
    bool names_a_file = stat(path, &named) == 0;
    int error = follow_links(path, &target);
    if (names_a_file && (error != 0 || !text_leads_to(target.path, named)))
        return write_through_path(path, named, write_content, context, temp_kind);
    ReplaceResult result{0, false};
    int fd = -1;
    if (error == 0) error = open_target(&target);
    if (error == 0 && target.exists && S_ISDIR(target.old.st_mode)) error = EISDIR;
    if (error == 0 && target.exists && !S_ISREG(target.old.st_mode)) error = open_in_place(&target, &fd);
    if (error == 0 && fd >= 0) {
        result = write_in_place(fd, write_content, context, temp_kind);
    } else if (error == 0) {
        SignalGuard guard;
        install_guard(&guard);
        result.error = replace_in(&target, write_content, context, temp_kind, &guard);
        remove_guard(&guard);
    } else {
        result.error = error;
    }
    if (target.dir >= 0) close(target.dir);
    return result;
}

ReplaceResult replace_file(const char* path, WriteContent write_content, void* context) {
    return replace_file_via(path, write_content, context, TEMP_UNNAMED);
}

const char* temporary_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory && *directory ? directory : "/tmp";
}

int open_temporary_file(int* fd) { return open_unnamed_in(temporary_directory(), TEMP_UNNAMED, fd); }

int write_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        bytes += put;
        size -= size_t(put);
    }
    return 0;
}

}  // namespace fileio
