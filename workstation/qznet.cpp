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

int crt_fd = -1, key_fd = -1, ack_fd = -1;
int crt_port = CRT_PORT, key_port = KEY_PORT;
int ack_port_first = ACK_PORT;
std::uint16_t ack_port_bound = ACK_PORT;
std::uint32_t server_ip;
int run_state = RUN_GOING;
int start_failed_code = 0;

Display* display;
std::vector<std::uint8_t> w_vram;
int w_width, w_height;

namespace {
int read_stdin_char() {
    unsigned char c;
    for (;;) {
        ssize_t r = read(0, &c, 1);
        if (r == 1) return c;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}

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
    sigint_flag = 0;
    std::fputs("\nProgram terminate. Sure ?(Y/N) :  ", stdout);
    std::fflush(stdout);
    int c = ask_char();
    if (c != 'y' && c != 'Y') return;
    if (key_fd >= 0) send_key_reset(key_fd);
    net_close_all();
    qz_exit(0);
}
}  // namespace

int (*ask_char)() = read_stdin_char;

void term_reset() {
    net_close_all();
    for (int& fd : net_fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    crt_port = CRT_PORT;
    key_port = KEY_PORT;
    ack_port_first = ACK_PORT;
    ack_port_bound = ACK_PORT;
    server_ip = 0;
    run_state = RUN_GOING;
    start_failed_code = 0;
    diskwait = 0;
    pipe_enable = 0;
    pipe_in_fd = 0;
    pipe_out_fd = 1;
    win_mode = 1;
    last_request_us = 0;
    requests_served = 0;
    display = nullptr;
    w_vram.clear();
    w_width = w_height = 0;
    seq_no = 0;
    shift_stat = scan_code = asc_code = mod_state = 0;
    last_shift = last_code = 0;
    key_retry_hook = nullptr;
    key_queue_clear();
    ask_char = read_stdin_char;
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

int rsinit_net(int full) {
    if (!net_ack_ctl) seq_no = SEQ_NO_ACK;
    if (resolve_host(host_name, server_ip) < 0) {
        std::fprintf(stderr, "Host name not found (%s)\n", host_name.c_str());
        qz_exit(1);
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "socket create err %d\n", errno);
        qz_exit(1);
    }
    if (dbg_flg) std::fprintf(stderr, "socket_id = %d \n", fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(crt_port));
    to.sin_addr.s_addr = htonl(server_ip);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        int err = errno;
        if (dbg_flg) std::fprintf(stderr, "connect err %d\n", err);
        close(fd);
        errno = err;
        return -1;
    }
    crt_fd = fd;
    if (dbg_flg) std::fputs("connection ok !! CRT socket\n", stderr);
    if (!full) return 0;

    key_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (key_fd < 0) {
        std::fprintf(stderr, "\nkey socket create err %d", errno);
        server_reset_exit();
    }
    if (dbg_flg) std::fprintf(stderr, "socket_id_key = %d \n", key_fd);
    ack_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ack_fd < 0) {
        std::fprintf(stderr, "ack socket create err %d\n", errno);
        server_reset_exit();
    }
    // Without acknowledgements nothing is bound: the hello names the
    // first port of the search all the same.
    ack_port_bound = static_cast<std::uint16_t>(ack_port_first ? ack_port_first : ACK_PORT);
    if (!net_ack_ctl) return 0;
    int port = ack_port_first;
    for (;; ++port) {
        if (port > ack_port_first + (ACK_PORT_LAST - ACK_PORT) || port > 65535) {
            std::fputs("socket_id_ack no useful port\n", stderr);
            server_reset_exit();
        }
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_port = htons(static_cast<std::uint16_t>(port));
        me.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(ack_fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0) break;
        if (errno != EADDRINUSE) {
            std::fprintf(stderr, "socket_id_ack bind err %d\n", errno);
            server_reset_exit();
        }
    }
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(ack_fd, reinterpret_cast<sockaddr*>(&me), &len);
    ack_port_bound = ntohs(me.sin_port);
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
    close_fd(ack_fd);
    close_fd(key_fd);
    close_fd(crt_fd);
}

void AllocVram() {
    w_width = CRTWID;
    w_height = CRTLIN + 1;
    w_vram.assign(static_cast<std::size_t>(w_width) * static_cast<std::size_t>(w_height) * 2, 0);
    for (std::size_t i = 0; i < w_vram.size(); i += 2) w_vram[i] = 0x20;
}

void term_resize(int lines, int columns) {
    CRTLIN = std::clamp(lines, RESIZE_LINES_MIN, LINES_MAX);
    CRTWID = std::clamp(columns, COLS_MIN, COLS_MAX);
    AllocVram();
    if (display) display->redraw(0, 0, w_width - 1, w_height - 1);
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
    crt_port = ports.crt;
    key_port = ports.key;
    ack_port_first = ports.ack;
    open_std_fds();
    QZDir = qzdir_from(argc > 0 ? argv[0] : nullptr);
    exit_cleanup = term_cleanup;
    interrupt_hook = sigint_prompt;
    signals_install();
    display = &d;
    if (d.init() != 0) qz_exit(1);
    if (!no_down) {
        std::string name, options;
        split_command_line(name, options);
        if (down_check(name) < 0) qz_exit(1);
        int fd = down_connect();
        if (fd < 0) qz_exit(1);
        int rc = program_down(fd, name, options);
        close(fd);
        if (rc < 0) qz_exit(1);
    }
    if (d.open(CRTLIN, CRTWID) != 0) qz_exit(1);
    AllocVram();
    Lcpuwait(200);
    rsinit_net_wait();
    // Without the local-client bridge the abort word is a private one that stays 0.
    return 0;
}

int term_step() {
    if (sigint_flag) sigint_prompt();
    long before = requests_served;
    bool busy = false;
    if (diskwait > 0) {
        --diskwait;
        busy = true;
    } else {
        busy = key_pending();
        chk_key();
    }
    if (run_state != RUN_GOING) return 1;
    chk_data();
    return busy || requests_served != before;
}

void term_wait(int extra_fd, std::uint64_t us) {
    const int fds[2] = {crt_fd, extra_fd};
    fd_wait(fds, 2, us);
}

void term_cleanup() {
    if (pipe_in_fd >= 0) {
        int fl = fcntl(pipe_in_fd, F_GETFL);
        if (fl >= 0 && (fl & O_NONBLOCK)) fcntl(pipe_in_fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    net_close_all();
    for (int& fd : net_fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int term_status() { return run_state == RUN_LOST || start_failed_code ? 1 : 0; }

}  // namespace qzterm
