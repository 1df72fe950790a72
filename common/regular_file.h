// Opening a file that must be a regular file: without waiting (a named
// pipe or a device at the name would hold the program in open), then
// checked on the descriptor itself, so that nothing can be put at the
// name between the check and the use.
#pragma once
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// open(2)'s flags and mode: the descriptor (close-on-exec, reads and
// writes blocking again), or -1 with errno, EINVAL when the name is
// something other than a regular file (EISDIR a directory).
inline int open_regular(const char* path, int flags, mode_t mode = 0644) {
    const int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}
