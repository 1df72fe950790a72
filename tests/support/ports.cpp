#include "tests/support/ports.h"
#include "common/fifo.h"
#include "common/wire.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int FIRST_BASE = 20000;
constexpr int BASE_STEP = 4;
constexpr int BASES = 3000;            // 20000 to 31996: below the kernel's ephemeral ports
constexpr const char* LOCK_DIR = "/tmp/qz-ports";

// Whether the port can be bound on every address right now.
bool bindable(int type, int port) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (type == SOCK_STREAM) {
        // As the download service and the control program bind it: a
        // connection of an earlier session in TIME_WAIT does not count.
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<u16>(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}
}  // namespace

PortLease::PortLease() {
    // The directory is shared by every user of the machine, as /tmp is.
    if (mkdir(LOCK_DIR, 01777) == 0) chmod(LOCK_DIR, 01777);
    // A different start for every process, so that leases taken at the
    // same moment seldom try the same bases.
    auto now = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
    int start = static_cast<int>((now ^ (static_cast<unsigned long>(getpid()) * 2654435761ul)) % BASES);
    for (int i = 0; i < BASES; ++i) {
        int base = FIRST_BASE + ((start + i) % BASES) * BASE_STEP;
        std::string path = std::string(LOCK_DIR) + "/" + std::to_string(base);
        int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        if (bindable(SOCK_STREAM, base) && bindable(SOCK_DGRAM, base + 1) && bindable(SOCK_DGRAM, base + 2)) {
            base_ = static_cast<u16>(base);
            fd_ = fd;
            return;
        }
        close(fd);
    }
    throw std::runtime_error("no free link ports between 20000 and 32000");
}

PortLease::~PortLease() {
    if (fd_ >= 0) close(fd_);
}

void PortLease::to_env() const {
    setenv(PORT_BASE_ENV, std::to_string(base_).c_str(), 1);
    setenv(FIFO_DIR_ENV, fifo_dir().c_str(), 1);
}

std::string PortLease::fifo_dir() const {
    const std::string dir = std::string(LOCK_DIR) + "/fifo-" + std::to_string(geteuid()) + "-" + std::to_string(base_);
    mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        throw std::runtime_error(dir + " is not a folder of this user");
    return dir;
}
