// Sending the control program to the download service.
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzterm {

namespace {
// The control program is a Linux executable: it starts with the ELF magic.
const std::uint8_t PROGRAM_MAGIC[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t DOWN_NAME_MAX = 1023;

// Succeeds only when the whole buffer went out. A negative result of send_full is printed as a
// positive error number, and a short count prints as error 0.
int down_send(int fd, const void* b, std::size_t n) {
    long r = send_full(fd, b, n);
    if (r == static_cast<long>(n)) return 0;
    std::fprintf(stderr, "data send err %d\n", r < 0 ? static_cast<int>(-r) : 0);
    return -1;
}

// The two bytes are big-endian and signed, so FF FF arrives as -1. On failure v keeps the value
// the caller gave it.
int down_recv_s16(int fd, int& v) {
    std::uint8_t b[2];
    long r = read_full(fd, b, 2);
    if (r != 2) {
        std::fprintf(stderr, "data recv err %d\n", r < 0 ? static_cast<int>(-r) : 0);
        return -1;
    }
    v = static_cast<s16>(get_be16(b));
    return 0;
}

// Codes without a text give null, and program_down then prints the bare number.
const char* down_status_text(int status) {
    switch (status) {
    case DOWN_ST_TRANSFER: return "transfer failed";
    case DOWN_ST_UNTRUSTED: return "not trusted";
    case DOWN_ST_TOO_LARGE: return "too large";
    case DOWN_ST_STORE: return "cannot store the program";
    default: return nullptr;
    }
}

// Line ends are skipped because the Enter typed after the first answer of down_connect would
// otherwise count as the answer to the second question. Any character but y or Y means no.
int ask_yes() {
    int c;
    do c = hooks.ask_char();
    while (c == '\n' || c == '\r');
    return c == 'y' || c == 'Y';
}
}  // namespace

// Only the first four bytes are compared, and a file shorter than that fails like one with the
// wrong magic.
int down_check(const std::string& name) {
    int f = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) {
        std::fprintf(stderr, "Control Program [%s] open error\n", name.c_str());
        return -1;
    }
    std::uint8_t m[4] = {};
    long n = read_full(f, m, sizeof m);
    close(f);
    if (n != static_cast<long>(sizeof m) || std::memcmp(m, PROGRAM_MAGIC, sizeof m) != 0) {
        std::fprintf(stderr, "[%s] is not control program\n", name.c_str());
        return -1;
    }
    return 0;
}

// On success the caller owns the returned descriptor. A refused connection is taken as a server in
// use: after two confirmations a reset datagram is sent and the connection is tried once more. Any
// other error ends the attempt at once.
int down_connect() {
    if (rsinit_net(0) == 0) {
        // Ownership moves to the caller here; clearing net.crt_fd keeps the rest of the program
        // from using or closing the same descriptor.
        int fd = net.crt_fd;
        net.crt_fd = -1;
        return fd;
    }
    // Saved first, since the printing below may change errno.
    int err = errno;
    if (err == ETIMEDOUT) {
        std::fputs("VELDRAN Server not response !!\n", stderr);
        return -1;
    }
    if (err != ECONNREFUSED) {
        std::fprintf(stderr, "VELDRAN Server fail(1) errno = %d\n", err);
        return -1;
    }
    std::fprintf(stderr, "VELDRAN Server[%s] in use !!\n", opt.host_name.c_str());
    std::fputs("VELDRAN Server disconnect from other user(Server reset) ? (Y/N) : ", stderr);
    if (!ask_yes()) return -1;
    std::fprintf(stderr, "\n[%s] Sure ?(Y/N) : ", opt.host_name.c_str());
    if (!ask_yes()) return -1;
    // The reset travels as a datagram on a socket of its own, because no connection exists at this
    // point.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        std::fprintf(stderr, "\nkey socket create err %d", errno);
        std::fputs("\nServer must be RESET\n", stderr);
        return -1;
    }
    if (opt.dbg_flg) std::fprintf(stderr, "socket_id_key = %d \n", s);
    send_key_reset(s);
    // The pause must stay between the reset and the retry, which would otherwise follow the
    // datagram immediately.
    Lcpuwait(500);
    int rc = rsinit_net(0);
    close(s);
    if (rc != 0) {
        std::fputs("\nVELDRAN Server must be physically reset.\n", stderr);
        return -1;
    }
    int fd = net.crt_fd;
    net.crt_fd = -1;
    return fd;
}

// The order on the wire is options, answer, optional TCP settings, size, data, final status. Each
// return closes the program file, but fd stays open and remains the caller's to close, on failure
// too.
int program_down(int fd, const std::string& name, const std::string& options) {
    int f = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) {
        std::fprintf(stderr, "Download Program [%s] open error\n", name.c_str());
        return -1;
    }
    // The terminating NUL is counted and sent: options "-a" go out as length 3.
    std::size_t len = options.size() + 1;
    std::uint8_t b[DOWN_PIECE];
    put_be16(b, static_cast<std::uint16_t>(len));
    int r = 0;
    // The range test comes first, so a length that put_be16 had to cut is never sent.
    if (len > 0xFFFF || down_send(fd, b, 2) < 0 || down_send(fd, options.c_str(), len) < 0 ||
        down_recv_s16(fd, r) < 0) {
        close(f);
        return -1;
    }
    if (r == DOWN_ALT || r == DOWN_ALT_TCP) {
        close(f);
        std::string alt = name + "_2";
        // A name over the limit is handled like a failed open.
        f = alt.size() <= DOWN_NAME_MAX ? open(alt.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (f < 0) {
            std::fprintf(stderr, "Download Program [%s] open error\n", alt.c_str());
            // This value takes the place of the size, telling the server that no program follows.
            // It cannot be mistaken for a real size, which is capped at 0x7FFFFFFF below.
            put_be32(b, 0xFFFFFFFFu);
            down_send(fd, b, 4);
            return -1;
        }
    } else if (r == DOWN_CREAT_ERR) {
        int code = 0;
        if (down_recv_s16(fd, code) < 0) {
            close(f);
            return -1;
        }
        std::fprintf(stderr, "VELDRAN Server File Creat error %d\n", code);
    } else if (r != DOWN_MAIN) {
        std::fprintf(stderr, "VELDRAN Server answer %d unknown\n", r);
        close(f);
        return -1;
    }
    if (r == DOWN_ALT_TCP) {
        // A negative setting is sent as 0xFFFF. The answer is read only to keep the stream in
        // step, and its value is not used.
        put_be16(b, static_cast<std::uint16_t>(opt.tcp_win_size < 0 ? 0xFFFF : opt.tcp_win_size));
        put_be16(b + 2, static_cast<std::uint16_t>(opt.tcp_mss_size < 0 ? 0xFFFF : opt.tcp_mss_size));
        int ignored;
        if (down_send(fd, b, 4) < 0 || down_recv_s16(fd, ignored) < 0) {
            close(f);
            return -1;
        }
    }
    struct stat st {};
    if (fstat(f, &st) != 0 || st.st_size > 0x7FFFFFFF) {
        std::fputs("Control Program read error\n", stderr);
        close(f);
        return -1;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    put_be32(b, static_cast<std::uint32_t>(size));
    if (down_send(fd, b, 4) < 0) {
        close(f);
        return -1;
    }
    std::size_t sent = 0;
    while (sent < size) {
        // A program of DOWN_PIECE + 10 bytes goes out as one full piece and one of 10. An empty
        // one skips the loop, yet the status is still awaited.
        std::size_t piece = size - sent < DOWN_PIECE ? size - sent : DOWN_PIECE;
        // The size is already announced, so a file that has become shorter in the meantime must
        // end the transfer.
        if (read_full(f, b, piece) != static_cast<long>(piece)) {
            std::fputs("Control Program read error\n", stderr);
            close(f);
            return -1;
        }
        if (down_send(fd, b, piece) < 0) {
            close(f);
            return -1;
        }
        sent += piece;
    }
    close(f);
    int status = 0;
    if (down_recv_s16(fd, status) < 0) return -1;
    if (status == DOWN_ST_OK) return 0;
    if (const char* why = down_status_text(status))
        std::fprintf(stderr, "VELDRAN Server refused the program: %s (status %d)\n", why, status);
    else
        std::fprintf(stderr, "VELDRAN Server refused the program (status %d)\n", status);
    return -1;
}

}  // namespace qzterm
