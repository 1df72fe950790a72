// The CMOS RAM stand-in: registers in a file, reached through ports 0x70
// and 0x71 of the port layer.
#include "platform/cmos/cmos.h"
#include "common/regular_file.h"
#include "platform/dos/dos.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

cmos_state cmos;

namespace {
// Creates every missing directory of the path's parent.
void make_parents(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
}

// The registers as the file holds them; a missing or short file reads as zeros.
void load(u8 regs[CMOS_REGS]) {
    std::memset(regs, 0, CMOS_REGS);
    std::string path = cmos_path();
    if (path.empty()) return;
    // Only a regular file: anything else reads as zeros.
    int fd = open_regular(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    int got = 0;
    while (got < CMOS_REGS) {
        ssize_t r = ::read(fd, regs + got, static_cast<std::size_t>(CMOS_REGS - got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<int>(r);
    }
    ::close(fd);
}

void complain(const std::string& path, int err) {
    char line[512];
    std::snprintf(line, sizeof line, "CMOS RAM file %.400s not written: %s\n", path.c_str(), std::strerror(err));
    int21_puts(line);
}

// The whole file replaced: a temporary file beside it, then a rename.
void store(const u8 regs[CMOS_REGS]) {
    std::string path = cmos_path();
    if (path.empty()) {
        complain("(no state directory)", ENOENT);
        return;
    }
    make_parents(path);
    // Something other than a regular file at the name is left alone.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        complain(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return;
    }
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        complain(path, errno);
        return;
    }
    int done = 0;
    while (done < CMOS_REGS) {
        ssize_t r = ::write(fd, regs + done, static_cast<std::size_t>(CMOS_REGS - done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<int>(r);
    }
    int err = done == CMOS_REGS ? 0 : (errno ? errno : EIO);
    if (::fsync(fd) != 0 && !err) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        complain(path, err);
    }
}
}  // namespace

std::string cmos_path() {
    const char* v = std::getenv(CMOS_FILE_ENV);
    if (v && *v) return v;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return std::string(state) + "/qzdebug/cmos.ram";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.local/state/qzdebug/cmos.ram";
    return "";
}

bool cmos_port(u16 port) { return port == CMOS_INDEX_PORT || port == CMOS_DATA_PORT; }

u8 cmos_in8(u16 port) {
    if (port == CMOS_INDEX_PORT) return cmos.index;
    u8 regs[CMOS_REGS];
    load(regs);
    return regs[cmos.index];
}

void cmos_out8(u16 port, u8 v) {
    if (port == CMOS_INDEX_PORT) {
        cmos.index = static_cast<u8>(v & (CMOS_REGS - 1));   // bit 7 is the NMI mask, not an index bit
        return;
    }
    u8 regs[CMOS_REGS];
    load(regs);
    regs[cmos.index] = v;
    store(regs);
}

void cmos_defaults() { cmos = {}; }
