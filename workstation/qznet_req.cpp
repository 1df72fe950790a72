// The request service: one request of the control program per call.
#include "platform/clock/clock.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qzterm {

service_state svc;

namespace {
std::uint8_t net_buff[NET_BUFF_SIZE];   // one request's data at a time
}

int recv_data(int fd, void* buf, std::size_t n) {
    long r = read_full(fd, buf, n);
    if (r == static_cast<long>(n)) return 0;
    std::fprintf(stderr, "data recv err %d\n", r < 0 ? static_cast<int>(-r) : 0);
    net_close_all();
    net.run_state = RUN_LOST;
    return -1;
}

int send_data(int fd, const void* buf, std::size_t n) {
    long r = send_full(fd, buf, n);
    if (r == static_cast<long>(n)) return 0;
    std::fprintf(stderr, "data send err %d\n", r < 0 ? static_cast<int>(-r) : 0);
    net_close_all();
    net.run_state = RUN_LOST;
    return -1;
}

int fd_get() {
    for (int i = 0; i < NET_FILES; ++i)
        if (svc.net_fd[i] < 0) return i + 1;
    return -1;
}

namespace {
int reply_s16(int v) {
    std::uint8_t b[2];
    put_be16(b, static_cast<std::uint16_t>(v));
    return send_data(net.crt_fd, b, 2);
}

int reply_s32(std::int32_t v) {
    std::uint8_t b[4];
    put_be32(b, static_cast<std::uint32_t>(v));
    return send_data(net.crt_fd, b, 4);
}

// The descriptor behind a handle, or -1 for a handle outside 1..30 or a free slot.
int handle_fd(unsigned handle) {
    if (handle < 1 || handle > NET_FILES) return -1;
    return svc.net_fd[handle - 1];
}

// A string of the payload starting at off: it must end with a NUL inside
// the first cnt bytes and be no longer than a path may be.
const char* payload_str(std::size_t off, std::size_t cnt, std::size_t limit = NET_PATH_MAX) {
    if (off >= cnt) return nullptr;
    const void* nul = std::memchr(net_buff + off, 0, cnt - off);
    if (!nul) return nullptr;
    std::size_t len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (net_buff + off));
    if (len > limit) return nullptr;
    return reinterpret_cast<const char*>(net_buff + off);
}

// Opens without waiting: a named pipe (or a device) would otherwise hold
// the terminal in open until a writer came, and with it the keys and the
// break. In the modes that read (and in create, whose handle reads too)
// only a regular file or a directory is taken; a write-only open keeps
// what it names (a pipe with a reader, /dev/null).
int open_slot(const char* path, int flags, mode_t mode) {
    int h = fd_get();
    if (h < 0 || !path) return -1;
    int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st {};
    const bool reads = (flags & O_ACCMODE) != O_WRONLY;
    if (fstat(fd, &st) != 0 || (reads && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    svc.net_fd[h - 1] = fd;
    return h;
}

// CRT_CREAT: with CREAT_FRESH whatever the name held goes first (a link
// itself, never what it names) and the file is made exclusively, for its
// owner only, without following a link put there meanwhile; otherwise the
// path is created or truncated.
int create_file(const char* path, unsigned ofs) {
    if (ofs != CREAT_FRESH) return open_slot(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (!path || fd_get() < 0 || !remove_name(path)) return -1;
    return open_slot(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

void serve_vram(unsigned ofs, std::size_t cnt) {
    const std::uint8_t* src = net_buff;
    std::size_t off = ofs;
    if (off & 1) {  // a cell never starts on an odd byte: drop the stray byte
        if (cnt == 0) return;
        ++off;
        ++src;
        --cnt;
    }
    cnt &= ~static_cast<std::size_t>(1);
    if (off >= scrn.w_vram.size()) return;
    if (cnt > scrn.w_vram.size() - off) cnt = scrn.w_vram.size() - off;
    if (cnt == 0 || std::memcmp(&scrn.w_vram[off], src, cnt) == 0) return;
    std::memcpy(&scrn.w_vram[off], src, cnt);
    if (!scrn.display || scrn.w_width <= 0) return;
    int first = static_cast<int>(off / 2), last = first + static_cast<int>(cnt / 2) - 1;
    int x1 = first % scrn.w_width, y1 = first / scrn.w_width;
    int x2 = last % scrn.w_width, y2 = last / scrn.w_width;
    if (y1 != y2) {  // a run over several rows: redraw those rows whole
        x1 = 0;
        x2 = scrn.w_width - 1;
    }
    scrn.display->redraw(x1, y1, x2, y2);
}

void serve_read(unsigned handle, std::size_t cnt) {
    if (handle == BAD_HANDLE) {
        reply_s16(0);
        return;
    }
    int fd = handle_fd(handle);
    if (fd < 0 || cnt < 2) {
        reply_s16(-1);
        return;
    }
    std::size_t want = get_be16(net_buff);
    if (want > static_cast<std::size_t>(NET_IO_MAX)) want = NET_IO_MAX;
    ssize_t n;
    do n = read(fd, net_buff + 2, want);
    while (n < 0 && errno == EINTR);
    svc.diskwait = DISKWAIT_PASSES;
    if (n < 0) {
        reply_s16(-1);
        return;
    }
    put_be16(net_buff, static_cast<std::uint16_t>(n));
    send_data(net.crt_fd, net_buff, 2 + static_cast<std::size_t>(n));
}

void serve_read_long(unsigned handle, std::size_t cnt) {
    if (handle == BAD_HANDLE) {
        reply_s32(0);
        return;
    }
    int fd = handle_fd(handle);
    if (fd < 0 || cnt < 4) {
        reply_s32(-1);
        return;
    }
    std::size_t want = get_be32(net_buff);
    if (want > NET_BUFF_SIZE - 4) want = NET_BUFF_SIZE - 4;
    std::size_t got = 0;
    while (got < want) {  // a file may come in pieces; stop at its end
        ssize_t n = read(fd, net_buff + 4 + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && got == 0) {
            svc.diskwait = DISKWAIT_PASSES;
            reply_s32(-1);
            return;
        }
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    svc.diskwait = DISKWAIT_PASSES;
    put_be32(net_buff, static_cast<std::uint32_t>(got));
    send_data(net.crt_fd, net_buff, 4 + got);
}

void serve_write(unsigned handle, std::size_t cnt) {
    if (handle == BAD_HANDLE) {
        reply_s16(0);
        return;
    }
    int fd = handle_fd(handle);
    if (fd < 0) {
        reply_s16(-1);
        return;
    }
    // The reply is s16: more than 32767 bytes are never written in one request.
    if (cnt > static_cast<std::size_t>(NET_IO_MAX)) cnt = NET_IO_MAX;
    long n = write_full(fd, net_buff, cnt);
    reply_s16(n < 0 ? -1 : static_cast<int>(n));
}

void serve_lseek(unsigned handle, std::size_t cnt) {
    int fd = handle_fd(handle);
    if (fd < 0 || cnt < 6) {
        reply_s32(-1);
        return;
    }
    std::int32_t off = static_cast<s32>(get_be32(net_buff));
    int whence;
    switch (static_cast<s16>(get_be16(net_buff + 4))) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: reply_s32(-1); return;
    }
    off_t r = lseek(fd, off, whence);
    reply_s32(r < 0 || r > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(r));
}

void serve_rename(std::size_t cnt) {
    if (cnt < 2) {
        reply_s16(-1);
        return;
    }
    int n = static_cast<s16>(get_be16(net_buff));
    const char* oldp = nullptr;
    const char* newp = nullptr;
    if (n >= 1 && 2 + static_cast<std::size_t>(n) <= cnt) {
        oldp = payload_str(2, 2 + static_cast<std::size_t>(n));
        newp = payload_str(2 + static_cast<std::size_t>(n), cnt);
    }
    reply_s16(oldp && newp && std::rename(oldp, newp) == 0 ? 0 : -1);
}

void serve_stat(std::size_t cnt) {
    const char* path = payload_str(0, cnt);
    struct stat st {};
    if (!path || stat(path, &st) != 0) {
        reply_s16(-1);
        return;
    }
    std::uint8_t b[STAT_REPLY_SIZE] = {};
    put_be16(b, 0);
    put_be16(b + 2, static_cast<std::uint16_t>(st.st_dev));
    put_be16(b + 4, static_cast<std::uint16_t>(st.st_ino));
    put_be16(b + 6, static_cast<std::uint16_t>(st.st_mode));
    put_be16(b + 8, static_cast<std::uint16_t>(st.st_nlink));
    put_be16(b + 10, static_cast<std::uint16_t>(st.st_uid));
    put_be16(b + 12, static_cast<std::uint16_t>(st.st_gid));
    put_be16(b + 14, static_cast<std::uint16_t>(st.st_rdev));
    put_be32(b + 16, static_cast<std::uint32_t>(st.st_size));
    put_be32(b + 20, static_cast<std::uint32_t>(st.st_atime));
    put_be32(b + 24, static_cast<std::uint32_t>(st.st_mtime));
    put_be32(b + 28, static_cast<std::uint32_t>(st.st_ctime));
    send_data(net.crt_fd, b, sizeof b);
}

void serve_getenv(unsigned ofs, std::size_t cnt) {
    const char* name = payload_str(0, cnt);
    const char* val = name ? std::getenv(name) : nullptr;
    std::size_t limit = ofs > static_cast<unsigned>(NET_IO_MAX) ? NET_IO_MAX : ofs;
    if (!val || limit == 0) {
        reply_s16(0);
        return;
    }
    std::size_t n = std::strlen(val) + 1;
    if (n > limit) n = limit;
    put_be16(net_buff, static_cast<std::uint16_t>(n));
    std::memcpy(net_buff + 2, val, n - 1);
    net_buff[2 + n - 1] = 0;
    send_data(net.crt_fd, net_buff, 2 + n);
}

// The message goes to the user's tty: control bytes other than CR, LF,
// TAB and BEL are shown in caret notation (ESC as ^[), so that the text
// cannot drive the tty with escape sequences.
void serve_message(std::size_t cnt) {
    std::string shown;
    for (std::size_t i = 0; i < cnt && net_buff[i]; ++i) {
        std::uint8_t c = net_buff[i];
        if (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != '\a') {
            shown += '^';
            shown += static_cast<char>(c + 0x40);
        } else {
            shown += static_cast<char>(c);
        }
    }
    std::fputs(shown.c_str(), stderr);
    std::fflush(stderr);
    reply_s16(0);
}

void serve_time() {
    std::time_t t = std::time(nullptr);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    char b[TIME_REPLY_SIZE] = {};
    std::snprintf(b, sizeof b, "\n%2d:%02d:%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    send_data(net.crt_fd, b, sizeof b);
}

void serve_pipe_mode(unsigned ofs) {
    svc.pipe_enable = ofs != 0;
    if (svc.pipe_in_fd < 0) return;
    int fl = fcntl(svc.pipe_in_fd, F_GETFL);
    int rc = fl < 0 ? -1
                    : fcntl(svc.pipe_in_fd, F_SETFL, svc.pipe_enable ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
    if (rc < 0 && svc.pipe_enable) {
        std::fputs("pipe NDELAY set error\n", stderr);
        svc.pipe_enable = 0;
    }
}

void serve_hello() {
    std::uint8_t b[HELLO_REPLY_SIZE] = {};
    put_be16(b, static_cast<std::uint16_t>(opt.CRTLIN));
    put_be16(b + 2, static_cast<std::uint16_t>(opt.CRTWID));
    put_be16(b + 4, net.ack_port_bound);
    std::size_t n = opt.QZDir.size() < HELLO_DIR_SIZE - 1 ? opt.QZDir.size() : HELLO_DIR_SIZE - 1;
    std::memcpy(b + 6, opt.QZDir.data(), n);
    send_data(net.crt_fd, b, sizeof b);
}

}  // namespace

int chk_data() {
    if (net.crt_fd < 0) return net.run_state != RUN_GOING;
    if (!fd_readable(net.crt_fd)) return 0;
    std::uint8_t head[NET_HEAD_SIZE];
    if (recv_data(net.crt_fd, head, sizeof head) < 0) return 1;
    const net_head h = net_head_get(head);
    unsigned flg = h.flg, ofs = h.ofs;
    std::size_t cnt = h.cnt;
    if (cnt > 0 && recv_data(net.crt_fd, net_buff, cnt) < 0) return 1;
    svc.last_request_us = clock_get().now_us();
    ++svc.requests_served;
    if (opt.dbg_flg) std::fprintf(stderr, "\n request %u cnt %zu ofs %u", flg, cnt, ofs);
    switch (flg) {
    case CRT_VRAM: serve_vram(ofs, cnt); break;
    case CRT_OPEN: {
        static const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
        const char* path = payload_str(0, cnt);
        reply_s16(ofs <= 2 ? open_slot(path, modes[ofs], 0) : -1);
        break;
    }
    case CRT_READ: serve_read(ofs, cnt); break;
    case CRT_CLOSE: {
        int fd = handle_fd(ofs);
        int rc = 0;
        if (fd >= 0) {
            rc = close(fd);
            svc.net_fd[ofs - 1] = -1;
        }
        reply_s16(rc);
        break;
    }
    case CRT_LSEEK: serve_lseek(ofs, cnt); break;
    case CRT_CREAT: reply_s16(create_file(payload_str(0, cnt), ofs)); break;
    case CRT_RENAME: serve_rename(cnt); break;
    case CRT_UNLINK: {
        const char* path = payload_str(0, cnt);
        reply_s16(path && unlink(path) == 0 ? 0 : -1);
        break;
    }
    case CRT_WRITE: serve_write(ofs, cnt); break;
    case CRT_STAT: serve_stat(cnt); break;
    case CRT_READ_LONG: serve_read_long(ofs, cnt); break;
    case CRT_GETENV: serve_getenv(ofs, cnt); break;
    case CRT_MESSAGE: serve_message(cnt); break;
    case CRT_BELL:
        if (scrn.display) scrn.display->bell();
        break;
    case CRT_PIPE_PUTC:
        if (svc.pipe_enable && svc.pipe_out_fd >= 0) {
            std::uint8_t c = static_cast<std::uint8_t>(ofs);
            write_full(svc.pipe_out_fd, &c, 1);
        }
        break;
    case CRT_PIPE_MODE: serve_pipe_mode(ofs); break;
    case CRT_SCREEN_INFO: serve_hello(); break;
    case CRT_TIME: serve_time(); break;
    case CRT_FIFO_XFER: serve_fifo_xfer(); break;
    case CRT_RESIZE_MODE:
        svc.win_mode = static_cast<int>(ofs);
        if (scrn.display) scrn.display->set_mode(svc.win_mode);
        reply_s16(0);
        break;
    case CRT_END:
        if (reply_s16(0) == 0) {
            net_close_all();
            net.run_state = RUN_END;
            // A control program that ended before its command loop (its
            // options refused, for one) gives its exit code here.
            net.start_failed_code = static_cast<int>(ofs & 0xFF);
            if (net.start_failed_code)
                std::fprintf(stderr, "\nVELDRAN The control program did not start (exit code %d)\n",
                             net.start_failed_code);
        }
        break;
    case CRT_ABORT:
        net_close_all();
        std::fputs("\nVELDRAN Server abort by other user\n", stderr);
        net.run_state = RUN_END;
        break;
    default:
        break;  // no meaning: the payload has been consumed
    }
    if (hooks.request_hook) hooks.request_hook(flg, ofs, net_buff, cnt);
    return net.run_state != RUN_GOING;
}

}  // namespace qzterm
