// The local-client bridge: the request FIFO, the answer FIFO, the id file
// and the shared block through which a program on this machine reaches the
// control program, and the record exchange (request 27) on the link.
//
// Notes on behaviour chosen here:
// - Everything is the user's alone: the FIFOs and the block are made with
//   mode 0600 (set with fchmod, whatever the umask), each FIFO is opened
//   without following a link and checked (a FIFO, the user's, no group or
//   other bits), the id file is created exclusively after its old name is
//   removed. A failure of the set-up ends the terminal with status 1.
// - The names lie in fifo_dir() (common/fifo.h): /tmp unless QZ_FIFO_DIR
//   names another folder.
// - The block is marked for removal as soon as it is attached (Linux lets a
//   client attach it until the last process detaches): however the
//   terminal ends, no block is left behind.
// - The request FIFO is never read with blocking: a record is read across
//   passes as its bytes come (at most FIFO_PASS_BYTES a pass), so a client
//   that stops in mid-record, or writes without end, never stalls the
//   terminal. A body above FIFO_BODY_MAX, or a record whose
//   cmd (bit 31 ignored) is not 1 to 99, is answered at once with
//   {0xFFFFFFFF, par1, par2, 0}; of its body only what the FIFO holds
//   already is dropped (in pieces), so a header whose body never comes
//   costs the next client nothing. A record begun whose bytes stop coming
//   for FIFO_RECORD_WAIT_US (its client killed, say) is dropped, and the
//   next byte starts a header. The FIFO tells nothing of who wrote a
//   byte: a client that follows one killed in mid-record gives the abort
//   first (or waits that long), else its record is taken as the rest.
// - Answers are written with a bounded wait (the terminal holds a reader of
//   the answer FIFO itself, so a client that has gone never breaks the
//   pipe): bytes an earlier client left unread are discarded (when the next
//   record comes, and again before an answer is written), and a
//   write that stalls for FIFO_REPLY_WAIT_US drops the answer and turns the
//   bridge off. The control program gets its acknowledgement in every case.
// - A client's abort clears the record state before KEY_FIFO_BREAK goes
//   out and drops what waits in the request FIFO then: the next record
//   starts at a header.
//   A request 27 that finds no record is answered with an empty header;
//   the control program's answer to it is read and dropped.
// - cmdseq starts at 0.
#include "common/bytes.h"
#include "common/fifo.h"
#include "platform/clock/clock.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzterm {

bridge_state bridge;

namespace {
std::uint8_t scratch[FIFO_LINK_PIECE];   // pieces dropped or passed on

[[noreturn]] void setup_failed(const char* fmt, const std::string& path, int err) {
    if (path.empty())
        std::fprintf(stderr, fmt, err);
    else
        std::fprintf(stderr, fmt, path.c_str(), err);
    qz_exit(1);
}

// A FIFO at path, just made by us: open it without following a link, check
// that it is a FIFO of this user and leave it with mode 0600. -1 with errno.
int open_own_fifo(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid() || fchmod(fd, 0600) != 0 ||
        fstat(fd, &st) != 0 || (st.st_mode & 077) != 0) {
        int err = errno ? errno : EPERM;
        close(fd);
        errno = err == 0 ? EPERM : err;
        return -1;
    }
    return fd;
}

int make_fifo(const std::string& path, int flags) {
    if (mkfifo(path.c_str(), 0600) != 0) return -2;
    errno = 0;
    return open_own_fifo(path, flags);
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void record_forget() {
    bridge.cmdreq_pending = bridge.cmdreq_accept = 0;
    bridge.head_got = 0;
    bridge.body.clear();
    bridge.body.shrink_to_fit();
    bridge.body_got = 0;
}

// What waits in the request FIFO now, in bytes.
std::uint64_t request_waiting() {
    int n = 0;
    return ioctl(bridge.req_fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// Bytes an earlier client left in the answer FIFO.
void reply_discard() {
    while (read(bridge.rep_fd, scratch, sizeof scratch) > 0) {
    }
}

// n bytes to the answer FIFO, over partial writes: n, or -1 when the
// client took nothing for FIFO_REPLY_WAIT_US or on an error, which turn
// the bridge off.
long FifoWrite(const std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    std::uint64_t stalled_since = clock_get().now_us();
    while (done < n) {
        ssize_t r = write(bridge.rep_fd, p + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            stalled_since = clock_get().now_us();
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            std::fprintf(stderr, "Pipe read error !!(Eno = %d)\n", errno);
            FifoClose();
            return -1;
        }
        std::uint64_t waited = clock_get().now_us() - stalled_since;
        if (waited >= FIFO_REPLY_WAIT_US) {
            std::fprintf(stderr, "\nThe local client took no answer: the bridge is off\n");
            FifoClose();
            return -1;
        }
        fd_wait_writable(bridge.rep_fd, std::min<std::uint64_t>(FIFO_REPLY_WAIT_US - waited, 10000));
    }
    return static_cast<long>(n);
}

void put_host_head(std::uint8_t* h, std::uint32_t cmd, std::uint32_t par1, std::uint32_t par2, std::uint32_t size) {
    fifo_put_host32(h, cmd);
    fifo_put_host32(h + 4, par1);
    fifo_put_host32(h + 8, par2);
    fifo_put_host32(h + 12, size);
}

// The terminal's own answer to a record it does not forward.
void answer_unknown() {
    std::uint8_t h[FIFO_HEAD_SIZE];
    put_host_head(h, FIFO_UNKNOWN, bridge.par1, bridge.par2, 0);
    reply_discard();
    FifoWrite(h, sizeof h);
}

// The header is whole: forward it, or answer it at once and drop its body.
void header_taken() {
    reply_discard();   // an answer left unread is an earlier client's
    bridge.cmd = fifo_get_host32(bridge.head);
    bridge.par1 = fifo_get_host32(bridge.head + 4);
    bridge.par2 = fifo_get_host32(bridge.head + 8);
    bridge.size = fifo_get_host32(bridge.head + 12);
    const std::uint32_t kind = bridge.cmd & ~FIFO_CMD_OWN_COUNT;
    if (kind < 1 || kind > FIFO_KIND_LAST || bridge.size > FIFO_BODY_MAX) {
        if (bridge.size > FIFO_BODY_MAX)
            std::fprintf(stderr, "\nOver-size record receive from FIFO (%u bytes)", static_cast<unsigned>(bridge.size));
        else
            std::fputs("\nUnknown command receive from FIFO", stderr);
        bridge.head_got = 0;
        bridge.drop_left = std::min<std::uint64_t>(bridge.size, request_waiting());
        answer_unknown();
        return;
    }
    bridge.body.assign(bridge.size, 0);
    bridge.body_got = 0;
}

// The record is whole: announce it (the state first: the announcement's
// acknowledgement wait may serve the fetch).
void record_whole() {
    bridge.cmdreq_pending = 1;
    bridge.cmdreq_accept = 1;
    bridge.announced_us = clock_get().now_us();
    CmdReq(bridge.cmd, bridge.cmdseq);
}

// What has come of the request FIFO, at most n bytes, without waiting: its
// count, 0 when nothing waits (or on a failure, which turns the bridge off).
long FifoRead(std::uint8_t* p, std::size_t n) {
    for (;;) {
        ssize_t r = read(bridge.req_fd, p, n);
        if (r > 0) return r;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            std::fprintf(stderr, "Pipe read error !!(Eno = %d)\n", errno);
            FifoClose();
        }
        return 0;
    }
}

// As much of the next record as has come, without waiting, and at most
// FIFO_PASS_BYTES in one pass: a client that writes without end (a huge
// body to drop, say) never holds the main loop.
void record_read() {
    std::size_t budget = FIFO_PASS_BYTES;
    while (bridge.on && !bridge.cmdreq_pending && budget > 0) {
        long n;
        if (bridge.drop_left) {
            n = FifoRead(scratch, static_cast<std::size_t>(std::min<std::uint64_t>({bridge.drop_left, sizeof scratch, budget})));
            if (n == 0) return;
            bridge.drop_left -= static_cast<std::uint64_t>(n);
        } else if (bridge.head_got < FIFO_HEAD_SIZE) {
            n = FifoRead(bridge.head + bridge.head_got, FIFO_HEAD_SIZE - bridge.head_got);
            if (n == 0) return;
            bridge.head_got += static_cast<std::size_t>(n);
            bridge.last_byte_us = clock_get().now_us();
            if (bridge.head_got == FIFO_HEAD_SIZE) {
                header_taken();
                if (bridge.head_got == FIFO_HEAD_SIZE && bridge.size == 0) record_whole();
            }
        } else {
            n = FifoRead(bridge.body.data() + bridge.body_got, std::min<std::size_t>(bridge.size - bridge.body_got, budget));
            if (n == 0) return;
            bridge.body_got += static_cast<std::size_t>(n);
            bridge.last_byte_us = clock_get().now_us();
            if (bridge.body_got == bridge.size) record_whole();
        }
        budget -= std::min(budget, static_cast<std::size_t>(n));
    }
}
}  // namespace

namespace {
// A FIFO of the bridge made anew at its name: the old name removed, the
// FIFO made and opened as open_own_fifo does. Its descriptor; a failure
// ends the terminal with its message.
int fifo_setup(std::string& path, const char* name, const char* not_removed, int flags, bool& made) {
    path = fifo_path(name);
    if (!remove_name(path.c_str())) setup_failed(not_removed, path, errno);
    int fd = make_fifo(path, flags);
    if (fd == -2) setup_failed("[%s] create error !!(Eno = %d)", path, errno);
    made = true;
    if (fd < 0) setup_failed("[%s] open error !!(Eno = %d)", path, errno);
    return fd;
}
}  // namespace

void bridge_create_request() {
    if (!opt.fifo_usr) return;
    bridge.req_fd = fifo_setup(bridge.req_path, FIFO_REQ_NAME, "[%s] is not delete. Another program used !!(Eno = %d)\n",
                               O_RDONLY, bridge.req_made);
    // The terminal's own writer keeps the FIFO from ever reporting its end.
    bridge.req_wr_fd = open_own_fifo(bridge.req_path, O_WRONLY);
    if (bridge.req_wr_fd < 0) setup_failed("[%s] open error !!(Eno = %d)", bridge.req_path, errno);
    struct stat a {}, b {};
    if (fstat(bridge.req_fd, &a) != 0 || fstat(bridge.req_wr_fd, &b) != 0 || a.st_ino != b.st_ino ||
        a.st_dev != b.st_dev)
        setup_failed("[%s] open error !!(Eno = %d)", bridge.req_path, EPERM);
}

void bridge_complete() {
    if (!opt.fifo_usr || bridge.req_fd < 0) return;
    bridge.rep_fd = fifo_setup(bridge.rep_path, FIFO_REP_NAME, "[%s] is not delete \n Another program used !!(Eno = %d)",
                               O_RDWR, bridge.rep_made);

    bridge.id_path = fifo_path(FIFO_ID_NAME);
    if (!remove_name(bridge.id_path.c_str())) setup_failed("[%s] is not delete !!(Eno = %d)", bridge.id_path, errno);
    int id_fd = open(bridge.id_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (id_fd < 0) setup_failed("[%s] is creat error !!(Eno = %d)", bridge.id_path, errno);
    bridge.id_made = true;
    if (fchmod(id_fd, 0600) != 0) {
        int err = errno;
        close(id_fd);
        setup_failed("[%s] is creat error !!(Eno = %d)", bridge.id_path, err);
    }

    // Marked for removal as soon as it is attached (while nothing is
    // attached the mark would remove it at once): it goes with the last
    // process that detaches it, however the terminal ends.
    bridge.shm_id = shmget(IPC_PRIVATE, FIFO_SHM_SIZE, IPC_CREAT | 0600);
    if (bridge.shm_id < 0) {
        int err = errno;
        close(id_fd);
        setup_failed("shmget error !!(Eno = %d)", "", err);
    }
    int err = 0;
    const char* fail = nullptr;
    struct shmid_ds ds {};
    void* at = shmat(bridge.shm_id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        err = errno;
        fail = "shmptr error !!(Eno = %d)";
    } else {
        bridge.shm = static_cast<volatile std::uint32_t*>(at);
    }
    if (shmctl(bridge.shm_id, IPC_RMID, nullptr) != 0 && !fail) {
        err = errno;
        fail = "rmshm error %d\n";
    }
    if (!fail && shmctl(bridge.shm_id, IPC_STAT, &ds) != 0) {
        err = errno;
        fail = "shmctl IPC_STAT error !!(Eno = %d)";
    }
    if (!fail) {
        for (int i = 0; i < FIFO_SHM_SIZE / 4; ++i) bridge.shm[i] = 0;
        char text[16];
        int n = std::snprintf(text, sizeof text, "%d", bridge.shm_id) + 1;
        if (write_full(id_fd, text, static_cast<std::size_t>(n)) != n) {
            err = errno;
            fail = "shmctl file write error !!(Eno = %d)";
        }
    }
    close(id_fd);
    if (fail) setup_failed(fail, "", err);
    bridge.on = 1;
}

void ChkFifo() {
    if (!bridge.on) return;
    if (bridge.cmdreq_accept && clock_get().now_us() - bridge.announced_us >= FIFO_REANNOUNCE_US) {
        bridge.announced_us = clock_get().now_us();
        CmdReq(bridge.cmd, bridge.cmdseq);
    }
    if (bridge.cmdreq_pending) return;
    record_read();
    // A record begun whose bytes have stopped: dropped.
    if (bridge.on && !bridge.cmdreq_pending && bridge.head_got > 0 &&
        clock_get().now_us() - bridge.last_byte_us >= FIFO_RECORD_WAIT_US) {
        std::fprintf(stderr, "\nIncomplete record from FIFO dropped (%zu bytes)", bridge.head_got + bridge.body_got);
        record_forget();
    }
}

void bridge_abort_check() {
    if (!bridge.shm || bridge.shm[FIFO_ABORT_WORD] == 0) return;
    // Whatever was begun and whatever waits goes; the next byte starts a
    // header. The word is cleared after: a client that waits for it to
    // clear may write its record then.
    record_forget();
    bridge.drop_left = request_waiting();
    bridge.shm[FIFO_ABORT_WORD] = 0;
    bridge.cmdseq = static_cast<std::uint16_t>(bridge.cmdseq + 1);
    key_send_type(KEY_FIFO_BREAK);
}

void serve_fifo_xfer() {
    bridge.cmdreq_accept = 0;
    const bool record = bridge.on && bridge.cmdreq_pending;
    std::uint8_t h[FIFO_HEAD_SIZE] = {};
    if (record) {
        put_be32(h, bridge.cmd);
        put_be32(h + 4, bridge.par1);
        put_be32(h + 8, bridge.par2);
        put_be32(h + 12, bridge.size);
    }
    if (send_data(net.crt_fd, h, sizeof h) < 0) return;
    if (record) {
        for (std::size_t at = 0; at < bridge.body.size(); at += FIFO_LINK_PIECE) {
            std::size_t piece = std::min(FIFO_LINK_PIECE, bridge.body.size() - at);
            if (send_data(net.crt_fd, bridge.body.data() + at, piece) < 0) return;
            clock_get().sleep_us(FIFO_PIECE_PAUSE_US);
        }
        bridge.body.clear();
        bridge.body.shrink_to_fit();
    }
    // The answer: to the client when it is one to a record of its own.
    if (recv_data(net.crt_fd, h, sizeof h) < 0) return;
    std::uint32_t left = get_be32(h + 12);
    bool deliver = record && bridge.on;
    if (deliver) {
        std::uint8_t host[FIFO_HEAD_SIZE];
        put_host_head(host, get_be32(h), get_be32(h + 4), get_be32(h + 8), left);
        reply_discard();
        deliver = FifoWrite(host, sizeof host) >= 0;
    }
    while (left > 0) {
        std::size_t piece = std::min<std::size_t>(left, sizeof scratch);
        if (recv_data(net.crt_fd, scratch, piece) < 0) return;
        if (deliver) deliver = FifoWrite(scratch, piece) >= 0;
        left -= static_cast<std::uint32_t>(piece);
    }
    // Delivered, the record is finished (a failed write turned the bridge off).
    if (deliver) {
        record_forget();
        bridge.cmdseq = static_cast<std::uint16_t>(bridge.cmdseq + 1);
    }
    std::uint8_t ack[2] = {0, 0};
    send_data(net.crt_fd, ack, sizeof ack);
}

void FifoClose() {
    record_forget();
    bridge.drop_left = 0;
    bridge.on = 0;
    close_fd(bridge.req_fd);
    close_fd(bridge.req_wr_fd);
    close_fd(bridge.rep_fd);
    if (bridge.req_made) unlink(bridge.req_path.c_str());
    if (bridge.rep_made) unlink(bridge.rep_path.c_str());
    bridge.req_made = bridge.rep_made = false;
}

void bridge_cleanup() {
    FifoClose();
    if (bridge.id_made) unlink(bridge.id_path.c_str());
    bridge.id_made = false;
    if (bridge.shm) shmdt(const_cast<std::uint32_t*>(bridge.shm));
    bridge.shm = nullptr;
    bridge.shm_id = -1;
}

int bridge_wait_fd() { return bridge.on && !bridge.cmdreq_pending ? bridge.req_fd : -1; }

}  // namespace qzterm
