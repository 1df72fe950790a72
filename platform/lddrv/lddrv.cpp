// The resident link driver's stand-in. It serves the driver's functions on
// two descriptors that the download service hands over: the connected
// request stream and a datagram socket bound to the key port. Held stream
// bytes are written when the program ends, on every exit path.
#include "platform/lddrv/lddrv.h"
#include "common/bytes.h"
#include "platform/lddrv/ldcall.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

lddrv_state lddrv;

namespace {
constexpr int KEY_MAX = 18;            // the longest key datagram
constexpr u16 KEY_RESET_TYPE = 5;      // a take-over: delivered from any sender
constexpr std::size_t HELD_MAX = 65536;   // held bytes beyond this are written at once

bool exit_hook_set = false;

// "S,D" with two descriptor numbers, or false.
bool fds_parse(const char* v, int* s, int* d) {
    if (!v) return false;
    char* end = nullptr;
    errno = 0;
    long a = std::strtol(v, &end, 10);
    if (errno || end == v || *end != ',' || a < 0 || a > 65535) return false;
    const char* p = end + 1;
    long b = std::strtol(p, &end, 10);
    if (errno || end == p || *end || b < 0 || b > 65535) return false;
    *s = static_cast<int>(a);
    *d = static_cast<int>(b);
    return true;
}

int sock_type(int fd) {
    int t = 0;
    socklen_t len = sizeof t;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &t, &len) == 0 ? t : -1;
}

// Writes every byte of both parts (first the held bytes, then these):
// 0, or -errno. EINTR is retried; SIGPIPE is never raised.
int write_all(const u8* a, std::size_t na, const u8* b, std::size_t nb) {
    while (na + nb > 0) {
        iovec io[2] = {{const_cast<u8*>(a), na}, {const_cast<u8*>(b), nb}};
        msghdr m{};
        m.msg_iov = na ? io : io + 1;
        m.msg_iovlen = na ? 2 : 1;
        ssize_t r = ::sendmsg(lddrv.stream_fd, &m, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        std::size_t k = static_cast<std::size_t>(r);
        std::size_t from_a = k < na ? k : na;
        a += from_a;
        na -= from_a;
        k -= from_a;
        b += k;
        nb -= k;
    }
    return 0;
}

// Writes the held bytes and then n more; a stream that failed once stays failed.
int write_through(const u8* data, std::size_t n) {
    if (lddrv.failed) return lddrv.failed;
    std::vector<u8>& held = lddrv.held;
    int r = write_all(held.data(), held.size(), data, n);
    held.clear();
    if (r < 0) lddrv.failed = r;
    return r;
}

void at_exit() {
    if (lddrv.resident && !lddrv.held.empty()) write_through(nullptr, 0);
}

int recv_key(u8* buf, int cx) {
    int size = cx < KEY_MAX ? cx : KEY_MAX;
    if (size < 0) size = 0;
    for (;;) {
        std::memset(buf, 0, static_cast<std::size_t>(size));
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t r = ::recvfrom(lddrv.dgram_fd, buf, static_cast<std::size_t>(size), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        if (r < 0) {
            if (errno == EINTR) continue;
            return 0;                  // nothing (more) waits
        }
        bool terminal = from.sin_family == AF_INET && from.sin_addr.s_addr == lddrv.peer.sin_addr.s_addr;
        bool reset = r >= 4 && get_be16(buf + 2) == KEY_RESET_TYPE;
        if (terminal || reset) return static_cast<int>(r);
        // Another sender's datagram that is no take-over: dropped.
    }
}

int read_stream(u8* buf, int cx) {
    if (cx <= 0) return 0;
    for (;;) {
        ssize_t r = ::recv(lddrv.stream_fd, buf, static_cast<std::size_t>(cx), 0);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR) return -errno;
    }
}

// A key datagram waits (bit 0); the stream has ended or failed (bit 1),
// so that a program whose terminal went away ends at its next key poll;
// stream bytes wait on a stream that goes on (bit 2).
int poll_keys() {
    pollfd p[2] = {{lddrv.dgram_fd, POLLIN, 0}, {lddrv.stream_fd, POLLIN | POLLRDHUP, 0}};
    for (;;) {
        int r = ::poll(p, 2, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        int mask = p[0].revents & POLLIN ? LD_POLL_KEY : 0;
        if (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) mask |= LD_POLL_GONE;
        if ((p[1].revents & POLLIN) && !(mask & LD_POLL_GONE)) mask |= LD_POLL_DATA;
        return mask;
    }
}

void send_ack(const u8* two, int cx) {
    sockaddr_in to = lddrv.peer;
    // As the carrier put it: the port's bytes in network order, unconverted.
    std::memcpy(&to.sin_port, &lddrv.ack_port, sizeof to.sin_port);
    int n = cx < 2 ? cx : 2;
    if (n <= 0) return;
    while (::sendto(lddrv.dgram_fd, two, static_cast<std::size_t>(n), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0 &&
           errno == EINTR) {
    }
}
}  // namespace

void lddrv_defaults() {
    lddrv = {};
}

bool lddrv_attach() {
    if (lddrv.checked) return lddrv.resident;
    lddrv.checked = true;
    int s = -1, d = -1;
    if (!fds_parse(std::getenv(LD_FDS_ENV), &s, &d) || s == d) return false;
    if (sock_type(s) != SOCK_STREAM || sock_type(d) != SOCK_DGRAM) return false;
    sockaddr_in peer{}, bound{};
    socklen_t plen = sizeof peer, blen = sizeof bound;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &plen) != 0 || peer.sin_family != AF_INET)
        return false;
    if (::getsockname(d, reinterpret_cast<sockaddr*>(&bound), &blen) != 0 || bound.sin_family != AF_INET ||
        bound.sin_port == 0)
        return false;
    lddrv.stream_fd = s;
    lddrv.dgram_fd = d;
    lddrv.peer = peer;
    lddrv.resident = true;
    if (!exit_hook_set) {
        exit_hook_set = true;
        std::atexit(at_exit);
    }
    return true;
}

bool ld_resident() { return lddrv_attach(); }

int ld_call(int fn, void* buf, int cx) {
    if (!lddrv_attach()) return -1;
    u8* p = static_cast<u8*>(buf);
    std::size_t n = cx > 0 ? static_cast<std::size_t>(cx) : 0;
    switch (fn) {
    case LD_SEND_ACK:
        send_ack(p, cx);
        return 0;
    case LD_POLL:
        return poll_keys();
    case LD_RECV_KEY:
        return recv_key(p, cx);
    case LD_READ:
        return read_stream(p, cx);
    case LD_WRITE: {
        int r = write_through(p, n);
        return r < 0 ? r : static_cast<int>(n);
    }
    case LD_WRITE_HELD:
        if (lddrv.failed) return lddrv.failed;
        if (lddrv.held.size() + n > HELD_MAX) {
            int r = write_through(p, n);
            return r < 0 ? r : static_cast<int>(n);
        }
        lddrv.held.insert(lddrv.held.end(), p, p + n);
        return static_cast<int>(n);
    case LD_PUSH:
        return lddrv.held.empty() ? 0 : write_through(nullptr, 0);
    case LD_IDLE:
        return 0;
    case LD_SET_PORT:
        lddrv.ack_port = static_cast<std::uint16_t>(cx);
        return 0;
    default:
        return -1;
    }
}
