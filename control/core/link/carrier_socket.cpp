// The socket carrier: the request stream on TCP, key datagrams in on UDP,
// acknowledgements out from an unbound UDP socket.
#include "control/core/link/carrier.h"
#include "control/core/format.h"
#include "control/core/link/link.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
struct carrier_socket_private {
    int stream_fd = -1;                // the `CRT socket`
    int key_fd = -1;                   // the `key socket`
    int ack_fd = -1;                   // the `ack socket`
    u32 peer_addr = 0;
    in_addr link_addr{};               // where the link's sockets are bound
};
carrier_socket_private own;

void pc_printf(const char* fmt, int a, int b = 0) {
    char line[128];
    std::snprintf(line, sizeof line, fmt, a, b);
    int21_puts(line);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

[[noreturn]] void setup_failed() {
    close_fd(own.stream_fd);
    close_fd(own.key_fd);
    close_fd(own.ack_fd);
    term_exit();
}

int sock_write(const u8* data, int n) {
    for (;;) {
        ssize_t r = ::send(own.stream_fd, data, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR) return -errno;
    }
}

// The kernel sends at once (no delay on the stream): nothing is held.
int sock_push() { return 0; }

int sock_read(u8* data, int n) {
    for (;;) {
        ssize_t r = ::recv(own.stream_fd, data, static_cast<size_t>(n), 0);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR) return -errno;
    }
}

// A terminal whose machine has gone sends no end of stream: the kernel's
// probes of an idle stream, and a bound on unacknowledged writes, turn the
// silence into an error of the stream some twenty seconds later.
constexpr int GONE_IDLE_S = 10, GONE_PROBE_S = 2, GONE_PROBES = 5;
constexpr unsigned GONE_UNACKED_MS = 20000;

void stream_keepalive() {
    int on = 1, idle = GONE_IDLE_S, probe = GONE_PROBE_S, probes = GONE_PROBES;
    unsigned unacked = GONE_UNACKED_MS;
    ::setsockopt(own.stream_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(own.stream_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(own.stream_fd, IPPROTO_TCP, TCP_KEEPINTVL, &probe, sizeof probe);
    ::setsockopt(own.stream_fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(own.stream_fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked, sizeof unacked);
}

// The stream's end shows as a hang-up of the peer's side even while
// bytes of it are still unread.
int sock_ready(int* err) {
    pollfd p[2] = {{own.key_fd, POLLIN, 0}, {own.stream_fd, POLLIN | POLLRDHUP, 0}};
    int r;
    while ((r = ::poll(p, 2, 0)) < 0)
        if (errno != EINTR) return 0;
    if (r == 0) return 0;
    int flags = p[0].revents & POLLIN ? LINK_KEY : 0;
    short s = p[1].revents;
    if (s & POLLIN) flags |= LINK_DATA;
    if (s & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
        flags |= LINK_GONE;
        int e = 0;
        socklen_t len = sizeof e;
        if (::getsockopt(own.stream_fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
        if (err) *err = e;
    }
    return flags;
}

int sock_dgram_recv(u8* buf, int size, u32* sender) {
    std::memset(buf, 0, static_cast<size_t>(size));
    sockaddr_in from{};
    socklen_t len = sizeof from;
    for (;;) {
        ssize_t r = ::recvfrom(own.key_fd, buf, static_cast<size_t>(size), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        if (r >= 0) {
            *sender = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
            return static_cast<int>(r);
        }
        if (errno != EINTR) return -1;
    }
}

void sock_ack_send(u32 addr, u16 port, const u8* two) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(addr);
    to.sin_port = htons(port);
    for (;;) {
        ssize_t r = ::sendto(own.ack_fd, two, 2, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to);
        if (r >= 0 || errno != EINTR) return;  // a lost acknowledgement is sent again on the repeat
    }
}

u32 sock_peer() { return own.peer_addr; }

void sock_close(int graceful) {
    if (graceful && own.stream_fd >= 0) {
        // A zero linger would reset the connection and drop what is still
        // unsent: end it in order instead.
        linger off{0, 0};
        ::setsockopt(own.stream_fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        ::shutdown(own.stream_fd, SHUT_WR);
    }
    close_fd(own.ack_fd);
    close_fd(own.key_fd);
    close_fd(own.stream_fd);
}

void sock_wait(int ms) {
    pollfd p{own.stream_fd, POLLIN | POLLRDHUP, 0};
    ::poll(&p, 1, ms);
}

const link_carrier socket_carrier = {
    sock_write, sock_write, sock_push, sock_read, sock_ready,
    sock_dgram_recv, sock_ack_send, sock_peer, sock_close, nullptr, sock_wait,
};

// The address from LINK_ADDR_ENV; false when it is not an IPv4 address.
bool link_addr_get(const char* v) { return ::inet_pton(AF_INET, v, &own.link_addr) == 1; }

int bind_link(int fd, u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = own.link_addr;
    a.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// Waits for the terminal's connection; -1 when none comes in time.
int accept_one(int listener) {
    std::uint64_t start = clock_now_ms();
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) return -1;
        if (r > 0) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
            if (fd >= 0) {
                own.peer_addr = ntohl(from.sin_addr.s_addr);
                return fd;
            }
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return -1;
        }
        if (clock_now_ms() - start >= LINK_SETUP_WAIT_MS) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}
}  // namespace

const link_carrier* carrier_socket_open(u16 stream_port, u16 key_port) {
    // A terminal that went away must end the program through the link's
    // fatal exit, not through the signal.
    std::signal(SIGPIPE, SIG_IGN);

    // Without the download service's address the program was started by
    // hand: no terminal is coming.
    const char* addr = std::getenv(LINK_ADDR_ENV);
    if (!addr || !*addr) {
        int21_puts(STARTED_BY_HAND);
        setup_failed();
    }
    if (!link_addr_get(addr)) {
        char line[160];
        std::snprintf(line, sizeof line, "%s=%.64s is not an IPv4 address\n", LINK_ADDR_ENV, addr);
        int21_puts(line);
        setup_failed();
    }
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        int21_puts("socket create err\n");
        setup_failed();
    }
    pc_printf("socket id = %d \n", listener);
    int one = 1;
    // The download connection may still hold the port in TIME_WAIT.
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind_link(listener, stream_port) != 0) {
        pc_printf("bind err %d\n", errno);
        ::close(listener);
        setup_failed();
    }
    int rc = ::listen(listener, 1);
    put_format("listen rc = %d", rc);
    if (rc != 0) {
        pc_printf("listen err %d\n", errno);
        ::close(listener);
        setup_failed();
    }
    own.stream_fd = accept_one(listener);
    if (own.stream_fd < 0) {
        pc_printf("accept err %d\n", errno);
        ::close(listener);
        setup_failed();
    }

    own.key_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (own.key_fd < 0) {
        int21_puts("keybord socket create err\n");
        ::close(listener);
        setup_failed();
    }
    // No address reuse here: a second program on the same key port must
    // fail to bind, not share the port and take the other session's keys.
    if (bind_link(own.key_fd, key_port) != 0) {
        pc_printf("bind err %d\n", errno);
        ::close(listener);
        setup_failed();
    }
    own.ack_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (own.ack_fd < 0) {
        int21_puts("ack socket create err\n");
        ::close(listener);
        setup_failed();
    }

    ::close(listener);                 // other terminals are refused, not queued
    linger lg{1, 0};
    if (::setsockopt(own.stream_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0 ||
        ::setsockopt(own.stream_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        put_format("setsockopt err %d\n", errno);
        setup_failed();
    }
    stream_keepalive();
    pc_printf("connection ok !! asocket_id = %d bsocket_id = %d \n", own.stream_fd, own.key_fd);
    return &socket_carrier;
}
