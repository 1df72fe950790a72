// qzports COMMAND [ARGS...]: runs the command on link ports of its own.
// It takes a lease of three free ports (tests/support/ports.h), puts their
// base in the environment (QZ_PORT_BASE) and becomes the command, which
// keeps the lease's lock open: the ports stay held as long as the command,
// or anything it started, runs. The session scripts of the tests run so.
#include "common/wire.h"
#include "tests/support/ports.h"
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: qzports COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    try {
        static PortLease lease;   // never destroyed: the command inherits its lock
        lease.to_env();
        int fl = fcntl(lease.lock_fd(), F_GETFD);
        if (fl < 0 || fcntl(lease.lock_fd(), F_SETFD, fl & ~FD_CLOEXEC) != 0) {
            std::perror("qzports: lock");
            return 2;
        }
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "qzports: cannot run %s: %s\n", argv[1], std::strerror(errno));
        return 127;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qzports: %s\n", e.what());
        return 2;
    }
}
