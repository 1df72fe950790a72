// Terminal start-up, the link's sockets, the main loop and the one cleanup.
#include "workstation/qznet.h"
#include "platform/clock/clock.h"
#include "workstation/qzsysux.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qzterm {

// Brings the terminal up, runs its main loop pass by pass and takes it down, all over global state
// that the bridge and key code share. term_start settles options and ports, installs the cleanup
// and interrupt hooks, runs the download unless it is turned off, opens the display and only then
// connects. Each term_step handles keys, link requests and the local bridge in that order, and
// term_wait sleeps until one of the descriptors stirs. term_cleanup releases what the run holds,
// and term_status turns the final run state into an exit status.
link_state net;
screen_copy scrn;
term_hooks hooks;

// The byte comes back as 0 to 255, so a 0xFF byte stays distinct from -1, which stands for end of
// input or a read error.
int read_stdin_char() {
    unsigned char c;
    for (;;) {
        ssize_t r = read(0, &c, 1);
        if (r == 1) return c;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}

namespace {

// Leaves -1 behind, so closing twice is harmless: net_close_all may run at the prompt and again in
// term_cleanup.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

[[noreturn]] void server_reset_exit() {
    std::fputs("\nServer must be RESET\n", stderr);
    qz_exit(1);
}

// The interrupt key: asked at the next safe point, never in the handler.
void sigint_prompt() {
    // Cleared before the question, so that an interrupt arriving while it waits is not lost.
    sys.sigint_flag = 0;
    std::fputs("\nProgram terminate. Sure ?(Y/N) :  ", stdout);
    std::fflush(stdout);
    int c = hooks.ask_char();
    // Any other answer, end of input (-1) included, lets the run go on.
    if (c != 'y' && c != 'Y') return;
    if (net.key_fd >= 0) send_key_reset(net.key_fd);
    net_close_all();
    qz_exit(0);
}
}  // namespace

// Descriptors are closed before the structures holding them are overwritten; the other order would
// lose their numbers and leak them.
void term_reset() {
    net_close_all();
    bridge_cleanup();
    bridge = {};
    for (int fd : svc.net_fd)
        if (fd >= 0) close(fd);
    key_queue_clear();
    net = {};
    svc = {};
    scrn = {};
    keys = {};
    hooks = {};
    settings_defaults();
}

int resolve_host(const std::string& host, std::uint32_t& ip) {
    // No host given: the server runs on this machine.
    const std::string h = host.empty() ? "127.0.0.1" : host;
    in_addr a{};
    if (inet_pton(AF_INET, h.c_str(), &a) == 1) {
        ip = ntohl(a.s_addr);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(h.c_str(), nullptr, &hints, &res) != 0 || !res) return -1;
    ip = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    return 0;
}

// With full 0 only the TCP connection is made. Only a failed connect returns -1; other failures
// end the process. The datagram sockets come after the connect, so a retry finds none left over.
int rsinit_net(int full) {
    if (!opt.net_ack_ctl) keys.seq_no = SEQ_NO_ACK;
    if (resolve_host(opt.host_name, net.server_ip) < 0) {
        std::fprintf(stderr, "Host name not found (%s)\n", opt.host_name.c_str());
        qz_exit(1);
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "socket create err %d\n", errno);
        qz_exit(1);
    }
    if (opt.dbg_flg) std::fprintf(stderr, "socket_id = %d \n", fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(net.crt_port));
    to.sin_addr.s_addr = htonl(net.server_ip);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        // The fprintf and close below may change errno, which rsinit_net_wait reports.
        int err = errno;
        if (opt.dbg_flg) std::fprintf(stderr, "connect err %d\n", err);
        close(fd);
        errno = err;
        return -1;
    }
    net.crt_fd = fd;
    if (opt.dbg_flg) std::fputs("connection ok !! CRT socket\n", stderr);
    if (!full) return 0;

    net.key_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (net.key_fd < 0) {
        std::fprintf(stderr, "\nkey socket create err %d", errno);
        server_reset_exit();
    }
    if (opt.dbg_flg) std::fprintf(stderr, "socket_id_key = %d \n", net.key_fd);
    net.ack_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (net.ack_fd < 0) {
        std::fprintf(stderr, "ack socket create err %d\n", errno);
        server_reset_exit();
    }
    // Without acknowledgements nothing is bound: the hello names the
    // first port of the search all the same.
    net.ack_port_bound = static_cast<std::uint16_t>(net.ack_port_first ? net.ack_port_first : ACK_PORT);
    if (!opt.net_ack_ctl) return 0;
    int port = net.ack_port_first;
    for (;; ++port) {
        // The range keeps its length when the first port moves: from 2763 the last one tried is
        // 5001, from 10000 it is 12238. The 65535 limit keeps the 16-bit cast from wrapping.
        if (port > net.ack_port_first + (ACK_PORT_LAST - ACK_PORT) || port > 65535) {
            std::fputs("socket_id_ack no useful port\n", stderr);
            server_reset_exit();
        }
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_port = htons(static_cast<std::uint16_t>(port));
        me.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(net.ack_fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0) break;
        if (errno != EADDRINUSE) {
            std::fprintf(stderr, "socket_id_ack bind err %d\n", errno);
            server_reset_exit();
        }
    }
    // Read back because a first port of 0 lets the kernel choose.
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(net.ack_fd, reinterpret_cast<sockaddr*>(&me), &len);
    net.ack_port_bound = ntohs(me.sin_port);
    return 0;
}

void rsinit_net_wait() {
    int err = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) Lcpuwait(200);
        if (rsinit_net(1) == 0) return;
        err = errno;
    }
    std::fprintf(stderr, "VELDRAN Server fail(2) errno = %d\n", err);
    qz_exit(1);
}

void net_close_all() {
    close_fd(net.ack_fd);
    close_fd(net.key_fd);
    close_fd(net.crt_fd);
}

// Two bytes a cell, with one row beyond CRTLIN: 80 columns and 24 lines take 80 * 25 * 2 = 4000
// bytes. Every cell becomes a space with attribute 0, so earlier contents are lost.
void AllocVram() {
    scrn.w_width = opt.CRTWID;
    scrn.w_height = opt.CRTLIN + 1;
    scrn.w_vram.assign(static_cast<std::size_t>(scrn.w_width) * static_cast<std::size_t>(scrn.w_height) * 2, 0);
    for (std::size_t i = 0; i < scrn.w_vram.size(); i += 2) scrn.w_vram[i] = 0x20;
}

// Out-of-range sizes are clamped, not refused: 10 lines by 200 columns becomes 22 by 150. The copy
// has its new size before the redraw and the resize datagram.
void term_resize(int lines, int columns) {
    opt.CRTLIN = std::clamp(lines, RESIZE_LINES_MIN, LINES_MAX);
    opt.CRTWID = std::clamp(columns, COLS_MIN, COLS_MAX);
    AllocVram();
    if (scrn.display) scrn.display->redraw(0, 0, scrn.w_width - 1, scrn.w_height - 1);
    rewinall();
}

int term_start(int argc, char** argv, Display& d) {
    std::fputs("\nVELDRAN X-Window Server Ver 1.3a\n", stderr);
    if (parse_options(argc, argv) < 0) {
        print_usage();
        qz_exit(1);
    }
    link_ports ports;
    if (!link_ports_get(ports)) {
        std::fprintf(stderr, "%s=%.16s is not a port base (1-%u)\n", PORT_BASE_ENV, std::getenv(PORT_BASE_ENV),
                     unsigned{PORT_BASE_MAX});
        qz_exit(1);
    }
    net.crt_port = ports.crt;
    net.key_port = ports.key;
    net.ack_port_first = ports.ack;
    open_std_fds();
    opt.QZDir = qzdir_from(argc > 0 ? argv[0] : nullptr);
    sys.exit_cleanup = term_cleanup;
    sys.interrupt_hook = sigint_prompt;
    signals_install();
    scrn.display = &d;
    if (d.init() != 0) qz_exit(1);
    if (!opt.no_down) {
        std::string name, options;
        split_command_line(name, options);
        if (down_check(name) < 0) qz_exit(1);
        bridge_create_request();
        int fd = down_connect();
        if (fd < 0) qz_exit(1);
        int rc = program_down(fd, name, options);
        close(fd);
        if (rc < 0) qz_exit(1);
    }
    // The download branch has already made the request FIFO; here it is made when that branch was
    // skipped.
    if (opt.no_down) bridge_create_request();
    if (d.open(opt.CRTLIN, opt.CRTWID) != 0) qz_exit(1);
    AllocVram();
    Lcpuwait(200);
    rsinit_net_wait();
    // Without the local-client bridge there is no abort word to read.
    bridge_complete();
    return 0;
}

int term_step() {
    if (sys.sigint_flag) sigint_prompt();
    long before = svc.requests_served;
    bool busy = false;
    // While diskwait counts down, keys stay queued but link requests are still served.
    if (svc.diskwait > 0) {
        --svc.diskwait;
        busy = true;
    } else {
        // Asked first, since chk_key may empty the queue.
        busy = key_pending();
        chk_key();
    }
    // Handling a key can itself end the run; 1 is returned so that the caller does not take the
    // pass for idle.
    if (net.run_state != RUN_GOING) return 1;
    chk_data();
    if (net.run_state != RUN_GOING) return 1;
    const int was_pending = bridge.cmdreq_pending;
    ChkFifo();
    bridge_abort_check();
    return busy || svc.requests_served != before || bridge.cmdreq_pending != was_pending;
}

void term_wait(int extra_fd, std::uint64_t us) {
    // The bridge gives -1 while a record is pending, so bytes waiting behind it do not cut the
    // sleep short.
    const int fds[3] = {net.crt_fd, extra_fd, bridge_wait_fd()};
    fd_wait(fds, 3, us);
}

void term_cleanup() {
    bridge_cleanup();
    if (svc.pipe_in_fd >= 0) {
        int fl = fcntl(svc.pipe_in_fd, F_GETFL);
        // O_NONBLOCK belongs to the open file, not the descriptor: left set, it would also affect
        // other processes sharing that input, such as the shell.
        if (fl >= 0 && (fl & O_NONBLOCK)) fcntl(svc.pipe_in_fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    net_close_all();
    for (int& fd : svc.net_fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int term_status() { return net.run_state == RUN_LOST || net.start_failed_code ? 1 : 0; }

}  // namespace qzterm
