// Link ports for one test. A lease finds a base whose three ports (the
// stream on TCP base, the keys on UDP base + 1, acknowledgements on UDP
// base + 2) are free, and holds it against every other test on this
// machine, of any clone of the repository, until it goes: a lock file
// per base under /tmp/qz-ports, held with flock(2), which the kernel lets
// go when the holder ends, however it ends. Bases lie between 20000 and
// the kernel's own (ephemeral) ports, never on the fixed ports
// 2761-2763 that a debugging session uses.
#pragma once
#include "common/types.h"
#include <string>

class PortLease {
public:
    // Throws std::runtime_error when no base is free.
    PortLease();
    ~PortLease();
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    u16 base() const { return base_; }
    u16 stream() const { return base_; }
    u16 keys() const { return static_cast<u16>(base_ + 1); }
    u16 acks() const { return static_cast<u16>(base_ + 2); }
    // Puts the base in this process's environment (QZ_PORT_BASE), for the
    // programs it starts and for its own link code, and the lease's folder
    // for the terminal's local-client names (QZ_FIFO_DIR, fifo_dir()).
    void to_env() const;
    // A folder of this user's for the lease's base (made when missing):
    // while the lease is held no other test uses it.
    std::string fifo_dir() const;
    // The lock's descriptor (closed on exec unless it is kept).
    int lock_fd() const { return fd_; }

private:
    u16 base_ = 0;
    int fd_ = -1;
};
