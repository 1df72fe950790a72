// The converter's host services: the store's readers open and read the
// program file through the same table of operations as in the control
// program, here served straight from the file system. Files are opened
// for reading only (any other mode is refused), and only regular files;
// nothing is created, written or removed through this table (a stat says
// whether a file that did not open is there). The
// environment reads as empty and no key is ever pressed.
#include "converter/symcvt.h"
#include "control/core/link/hostio.h"
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int FILES = 30;              // handles 1..30, as the terminal has
std::array<int, FILES + 1> fds = [] {
    std::array<int, FILES + 1> a{};
    a.fill(-1);
    return a;
}();
std::vector<u8> long_data;             // the data of the last long read
size_t long_taken = 0;

int fd_of(host_fd h) { return h >= 1 && h <= FILES ? fds[h] : -1; }

host_fd ch_open(const char* path, int mode) {
    if (!path || mode != 0) return HOST_FD_FAIL;
    int slot = 1;
    while (slot <= FILES && fds[slot] >= 0) ++slot;
    if (slot > FILES) return HOST_FD_FAIL;
    // Opened without waiting (a named pipe is refused, not waited on);
    // a regular file then reads as usual.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return HOST_FD_FAIL;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return HOST_FD_FAIL;
    }
    fds[slot] = fd;
    return static_cast<host_fd>(slot);
}

int ch_stat(const char* path, host_stat* out) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return -1;
    *out = {static_cast<u16>(st.st_dev), static_cast<u16>(st.st_ino), static_cast<u16>(st.st_mode),
            static_cast<u32>(st.st_size)};
    return 0;
}

int ch_close(host_fd h) {
    const int fd = fd_of(h);
    if (fd < 0) return -1;
    fds[h] = -1;
    return ::close(fd);
}

long read_full(int fd, void* buf, long n) {
    long got = 0;
    while (got < n) {
        const ssize_t k = ::read(fd, static_cast<char*>(buf) + got, static_cast<size_t>(n - got));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return got ? got : -1;
        if (k == 0) break;
        got += k;
    }
    return got;
}

int ch_read(host_fd h, void* buf, int n) {
    const int fd = fd_of(h);
    if (fd < 0 || n < 0 || !buf) return -1;
    return static_cast<int>(read_full(fd, buf, n));
}

s32 ch_lseek(host_fd h, s32 offset, int whence) {
    const int fd = fd_of(h);
    if (fd < 0 || whence < 0 || whence > 2) return -1;
    const off_t at = ::lseek(fd, offset, whence);
    return at < 0 || at > 0x7FFFFFFF ? -1 : static_cast<s32>(at);
}

s32 ch_read_long(host_fd h, s32 n) {
    long_data.clear();
    long_taken = 0;
    const int fd = fd_of(h);
    if (fd < 0 || n < 0) return -1;
    // No more than the file holds from here: the size may come from the
    // file itself.
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) != 0 || at < 0) return -1;
    const off_t left = st.st_size > at ? st.st_size - at : 0;
    if (n > left) n = static_cast<s32>(left);
    long_data.resize(static_cast<size_t>(n));
    const long got = read_full(fd, long_data.data(), n);
    long_data.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return static_cast<s32>(long_data.size());
}

int ch_read_long_data(void* buf, int n) {
    const size_t left = long_data.size() - long_taken;
    if (n <= 0 || left == 0 || !buf) return 0;
    const size_t take = std::min(left, static_cast<size_t>(n));
    std::memcpy(buf, long_data.data() + long_taken, take);
    long_taken += take;
    return static_cast<int>(take);
}

const host_ops cvt_host = {
    [](int*, int*, char*, int) { return -1; },
    ch_open,
    [](const char*, int) { return HOST_FD_FAIL; },
    ch_close,
    [](const char*) { return -1; },
    ch_read,
    [](host_fd, const void*, int) { return -1; },
    ch_lseek,
    ch_read_long,
    ch_read_long_data,
    [](const char*, char*, int) { return 0; },
    [](const char* text) { cvt_print("%s", text ? text : ""); },
    [] {},
    [](char out[16]) { out[0] = 0; },
    [](int) {},
    [](key_event*, int) { return 0; },
    [](int, const u8*, int) {},
    [] {},
    ch_stat,
};
}  // namespace

void cvt_host_install() {
    for (int i = 1; i <= FILES; ++i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
    long_data.clear();
    long_taken = 0;
    host_install(&cvt_host);
}
