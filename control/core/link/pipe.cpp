// The console pipe and the local-client service.
//
// Notes on behaviour chosen here:
// - Counts are bounded: a kind 1 or 3 count above FIFO_BODY_MAX is answered
//   {cmd, 0, 0, 4} with status 1 and no data; a kind 4 body above it is
//   taken off the stream and answered with status 1; neither reaches the
//   target.
// - A kind 5 text holds one command line: longer than FIFO_LINE_MAX, or
//   with a line end or a NUL before its last character, it is refused
//   ({cmd, 1, 0, 0}, nothing typed); a text without a final line end gets
//   one, so that the line runs as typed.
// - Pieces sent without reading (after a failure, or counts that differ)
//   are zeros, never the file buffer's earlier contents.
// - A client's access that touches the monitor area fails (status 1)
//   instead of abandoning with message 133: the service reports only in
//   the answer.
// - The target is not forced into the stopped state for an access below
//   0xB0000000: the simulated monitor serves commands only while it holds
//   the CPU, so a running target is stopped for the access and resumed,
//   as every access during a run is. From 0xB0000000 up the access goes
//   through the board's window as off-line, the CPU untouched.
// - Console text piped while an exchange has the link (a notice of a
//   stop, an abandon's message) is held and sent after the exchange.
// - An exchange is never left half done: an abandon in its middle (a break
//   key in a mailbox wait) first finishes it on the link (the body taken
//   off the stream, the answer padded with zeros and status 1, the
//   acknowledgement read), before the abandon's own work (a monitor
//   restart reads its file through the link) uses the link; a client's
//   abort that arrives meanwhile waits for its end, and so do the screen
//   requests and the notices of the terminal's datagrams.
#include "control/core/link/pipe.h"
#include "common/bytes.h"
#include "common/scope_exit.h"
#include "common/wire.h"
#include "control/core/commands.h"
#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/link.h"
#include "control/core/settings.h"
#include "control/target/mailbox.h"
#include "control/target/memaccess.h"
#include "control/target/runstate.h"
#include "control/target/target_state.h"
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

pipe_state cpipe;

namespace {
constexpr u32 PIECE = FILE_BUF_SIZE;            // target data go in pieces of the file buffer
constexpr u32 WINDOW_FROM = 0xB0000000;         // from here on through the board's window
// The words a data kind puts to the program before its count.
constexpr u32 PROG_SENDS = 3;                   // kind 3: the program gives data
constexpr u32 PROG_TAKES = 2;                   // kind 4: the program takes data

u8* piece_buf() { return reinterpret_cast<u8*>(con.file_buf); }

// The record exchange on the link, from the fetch to the acknowledgement.
// It keeps what it still owes the stream, so that finish() completes it
// whatever happened in between.
class exchange;
exchange* on_link = nullptr;                    // the exchange in progress, if any

class exchange {
public:
    exchange() : in_flight_(std::uncaught_exceptions()) {
        cpipe.exchanging = 1;
        on_link = this;
    }
    ~exchange() noexcept(false) {
        on_link = nullptr;
        guard_undo(in_flight_, [this] { finish(); });
    }
    exchange(const exchange&) = delete;
    exchange& operator=(const exchange&) = delete;

    // Request 27 and the record's header.
    void fetch() {
        link_request(CRT_FIFO_XFER, 0, nullptr, 0);
        link_push();
        u8 h[FIFO_HEAD_SIZE];
        link_recv(h, sizeof h);
        fifo_head& f = lnk.fifo_block;
        f.cmd = static_cast<s32>(get_be32(h));
        f.par1 = get_be32(h + 4);
        f.par2 = get_be32(h + 8);
        f.size = get_be32(h + 12);
        body_left_ = f.size;
        fetched_ = true;
    }
    u32 body_left() const { return body_left_; }
    // The next piece of the body (at most PIECE bytes) into the file buffer.
    u32 body_piece() {
        u32 k = std::min(PIECE, body_left_);
        link_recv(piece_buf(), static_cast<int>(k));
        body_left_ -= k;
        return k;
    }
    // The whole body (at most n bytes, as the caller has checked) into p.
    void body_into(u8* p) {
        u32 n = body_left_;
        body_left_ = 0;
        if (n) link_recv(p, static_cast<int>(n));
    }
    void skip_body() {
        u32 n = body_left_;
        body_left_ = 0;
        link_skip(n);
    }
    // The answer header; data bytes (and the status after them) follow
    // when `data` is set.
    void head(u32 par1, u32 par2, u32 size, bool data = false) {
        u8 h[FIFO_HEAD_SIZE];
        put_be32(h, static_cast<u32>(lnk.fifo_block.cmd));
        put_be32(h + 4, par1);
        put_be32(h + 8, par2);
        put_be32(h + 12, size);
        link_send(h, sizeof h);
        head_sent_ = true;
        if (data) {
            data_left_ = size - 4;
            status_owed_ = true;
        }
    }
    void data(const u8* p, u32 n) {
        link_send(p, static_cast<int>(n));
        data_left_ -= n;
    }
    u32 data_left() const { return data_left_; }
    void status(u32 s) {
        u8 b[4];
        put_be32(b, s);
        link_send(b, 4);
        status_owed_ = false;
    }
    // Whatever is still owed, then the terminal's acknowledgement; then
    // the piped characters held meanwhile.
    void finish() {
        if (done_) return;
        done_ = true;
        {
            scope_exit over([] {
                lnk.fifo_block.cmd = 0;
                cpipe.exchanging = 0;
            });
            // A link already lost (the program on its way out) is owed nothing.
            if (!fetched_ || !link_active()) return;
            skip_body();
            if (!head_sent_) head(FIFO_STATUS_FAILED, 0, 0);
            std::memset(piece_buf(), 0, PIECE);
            while (data_left_) data(piece_buf(), std::min(PIECE, data_left_));
            if (status_owed_) status(FIFO_STATUS_FAILED);
            link_push();
            u8 ack[2];
            link_recv(ack, sizeof ack);
        }
        const int n = std::exchange(cpipe.held_n, 0);
        for (int i = 0; i < n; ++i)
            if (cpipe.sink) cpipe.sink(cpipe.held[i]);
    }

private:
    int in_flight_;
    bool fetched_ = false, head_sent_ = false, status_owed_ = false, done_ = false;
    u32 body_left_ = 0, data_left_ = 0;
};

// The access error of the last access, cleared: a failure counts once.
u32 take_access_error() {
    u32 e = static_cast<u32>(tgt.access_error);
    tgt.access_error = ACC_OK;
    return e;
}

bool touches_monitor_area(u32 a, u32 n) { return !settings.sys_debug_mode && mon_area_overlap(a, n); }

// One piece of target memory. From 0xB0000000 up through the board's
// window, as off-line and with the target taken as stopped (the flags are
// put back afterwards).
void piece_read(u8* buf, u32 a, u32 n) {
    if (touches_monitor_area(a, n)) {
        std::memset(buf, 0, n);
        tgt.access_error = ACC_FAILED;
        return;
    }
    if (a < WINDOW_FROM) {
        tgt_read_block(buf, a, n);
        return;
    }
    const int offline = settings.offline_mode;
    const target_run run = tgt.run_state;
    scope_exit back([&] {
        settings.offline_mode = offline;
        tgt.run_state = run;
    });
    settings.offline_mode = 1;
    tgt.run_state = TGT_STOPPED;
    tgt_read_block(buf, a, n);
}

void piece_write(const u8* buf, u32 a, u32 n) {
    if (touches_monitor_area(a, n)) {
        tgt.access_error = ACC_FAILED;
        return;
    }
    tgt_write_block(buf, a, n);
}

// A count the client names: bounded, and count + 4 must not wrap.
bool count_refused(exchange& x, u32 count) {
    if (count <= FIFO_BODY_MAX) return false;
    x.skip_body();
    x.head(0, 0, 4, true);
    x.status(FIFO_STATUS_FAILED);
    return true;
}

void serve_read(exchange& x) {
    const u32 count = lnk.fifo_block.par2;
    u32 a = lnk.fifo_block.par1;
    if (count_refused(x, count)) return;
    x.skip_body();
    x.head(0, 0, count + 4, true);
    u32 status = FIFO_STATUS_OK;
    take_access_error();
    while (x.data_left()) {
        u32 k = std::min(PIECE, x.data_left());
        if (status == FIFO_STATUS_OK) {
            piece_read(piece_buf(), a, k);
            status = take_access_error();
        } else {
            std::memset(piece_buf(), 0, k);
        }
        x.data(piece_buf(), k);
        a += k;
    }
    x.status(status);
}

void serve_write(exchange& x) {
    u32 a = lnk.fifo_block.par1;
    u32 status = FIFO_STATUS_OK;
    take_access_error();
    while (x.body_left()) {
        u32 k = x.body_piece();
        piece_write(piece_buf(), a, k);
        status |= take_access_error();
        a += k;
    }
    x.head(status, 0, 0);
}

// The words {what, count} to the program; with bit 31 of cmd the program
// answers with its own count. 1 when the two differ.
u32 program_counts(u32 what, u32 count) {
    mbx_put32(what);
    mbx_put32(count);
    u32 own = count;
    if (static_cast<u32>(lnk.fifo_block.cmd) & FIFO_CMD_OWN_COUNT) own = mbx_get32();
    return own == count ? FIFO_STATUS_OK : FIFO_STATUS_FAILED;
}

int serve_from_program(exchange& x) {
    const u32 count = lnk.fifo_block.par1;
    if (count_refused(x, count)) return 0;
    cpipe.pipe_service = 0;
    x.skip_body();
    u32 status = program_counts(PROG_SENDS, count);
    x.head(0, 0, count + 4, true);
    take_access_error();
    while (x.data_left()) {
        u32 k = std::min(PIECE, x.data_left());
        if (status == FIFO_STATUS_OK) {
            pipe_get_words(piece_buf(), k);
            status = take_access_error();
        } else {
            std::memset(piece_buf(), 0, k);
        }
        x.data(piece_buf(), k);
    }
    x.status(status);
    return FIFO_KIND_FROM_PROG;
}

int serve_to_program(exchange& x) {
    const u32 count = lnk.fifo_block.size;
    if (count > FIFO_BODY_MAX) {
        x.skip_body();
        x.head(FIFO_STATUS_FAILED, 0, 0);
        return 0;
    }
    cpipe.pipe_service = 0;
    u32 status = program_counts(PROG_TAKES, count);
    take_access_error();
    while (x.body_left()) {
        u32 k = x.body_piece();
        if (status == FIFO_STATUS_OK) {
            pipe_put_words(piece_buf(), k);
            status |= take_access_error();
        }
    }
    x.head(status, 0, 0);
    return FIFO_KIND_TO_PROG;
}

bool line_end(char c) { return c == '\r' || c == '\n'; }

void serve_line(exchange& x) {
    const u32 n = lnk.fifo_block.size;
    if (n > FIFO_LINE_MAX) {
        x.skip_body();
        x.head(FIFO_STATUS_FAILED, 0, 0);
        return;
    }
    char* t = cpipe.line;
    x.body_into(reinterpret_cast<u8*>(t));
    for (u32 i = 0; i + 1 < n; ++i) {
        if (line_end(t[i]) || t[i] == 0) {
            x.head(FIFO_STATUS_FAILED, 0, 0);
            return;
        }
    }
    u32 len = n;
    if (len == 0 || !line_end(t[len - 1])) t[len++] = '\r';
    t[len] = 0;
    key_pending_set(t);
    x.head(0, 0, 0);
}

bool line_pending() {
    return kbd.pending_text && kbd.pending_text >= cpipe.line && kbd.pending_text < cpipe.line + sizeof cpipe.line;
}
}  // namespace

void pipe_putc(int c) {
    c &= 0xFF;
    if (c == 0x08 || c == 0x09 || c == 0x0A || c >= 0x20) {
        if (cpipe.exchanging) {
            if (cpipe.held_n < static_cast<int>(sizeof cpipe.held)) cpipe.held[cpipe.held_n++] = static_cast<u8>(c);
        } else if (cpipe.sink) {
            cpipe.sink(c);
        }
    }
}

void cmd_pipe() {
    con_puts(cpipe.pipe_mode ? "\npipe change disable" : "\npipe change enable");
    cpipe.pipe_mode = !cpipe.pipe_mode;
    link_pipe_mode(cpipe.pipe_mode);
}

int pipe_serve() {
    if (lnk.fifo_block.cmd == 0 || cpipe.exchanging || !link_active()) return 0;
    if (line_pending()) return 0;
    int kind = static_cast<int>(static_cast<u32>(lnk.fifo_block.cmd) & FIFO_KIND_MASK);
    if ((kind == FIFO_KIND_FROM_PROG || kind == FIFO_KIND_TO_PROG) && !cpipe.pipe_service) return 0;
    exchange x;
    x.fetch();
    // The record fetched decides (a client's abort that crossed the fetch
    // leaves an empty header: kind 0, answered as an unknown kind).
    kind = static_cast<int>(static_cast<u32>(lnk.fifo_block.cmd) & FIFO_KIND_MASK);
    int served = kind;
    switch (kind) {
    case FIFO_KIND_READ: serve_read(x); break;
    case FIFO_KIND_WRITE: serve_write(x); break;
    case FIFO_KIND_FROM_PROG: served = serve_from_program(x); break;
    case FIFO_KIND_TO_PROG: served = serve_to_program(x); break;
    case FIFO_KIND_LINE: serve_line(x); break;
    default:
        x.skip_body();
        x.head(FIFO_STATUS_FAILED, 0, 0);
        break;
    }
    x.finish();
    return served;
}

void pipe_get_words(u8* buf, u32 n) {
    for (u32 i = 0; i < n; i += 4) {
        u8 w[4];
        put_be32(w, mbx_get32());
        std::memcpy(buf + i, w, std::min<u32>(4, n - i));
    }
}

void pipe_put_words(const u8* buf, u32 n) {
    for (u32 i = 0; i < n; i += 4) {
        u8 w[4] = {};
        std::memcpy(w, buf + i, std::min<u32>(4, n - i));
        mbx_put32(get_be32(w));
    }
}

void pipe_exchange_end() {
    if (on_link) on_link->finish();
}

void pipe_break_check() {
    if (!lnk.fifo_break_pending || cpipe.exchanging) return;
    lnk.fifo_break_pending = 0;
    host_reinit_stop();
}

// The sink is wiring set up by the link, not state: it stays.
void pipe_defaults() { cpipe = {.sink = cpipe.sink}; }
