// The link to the workstation as the rest of the program sees it: opening
// and hello, request framing, key datagrams with their acknowledgements,
// the type-ahead ring, the window mode, the end request and the fatal exit.
//
// Notes on behaviour chosen here:
// - Each key in the type-ahead ring keeps the key code and shift state of
//   its own datagram: a later datagram (the shift keys let go, as the
//   terminal says after every shifted key) read while typed keys wait
//   changes the key state only once they have been taken, so that a
//   Ctrl+Left typed ahead never turns into a plain Left.
#include "control/core/link/link.h"
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "common/wire.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/pcdisplay/pcdisplay.h"
#include "platform/signals/hooks.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

link_state lnk;

namespace {
struct link_private {
    const link_carrier* carrier = nullptr;   // null: a local table serves the program
    u16 ack_port = ACK_PORT;
    u16 last_seq = 0xFFFF;
    u16 last_cmdseq = 0x2345;
    // The type-ahead ring: each key with the key code and shift state of
    // its own datagram, so that a key is taken as it was typed even when
    // the datagrams after it (the release of its shift keys, the next key)
    // are read before it is taken.
    struct ring_key {
        u8 ch = 0, code = 0, shift = 0;
    };
    ring_key key_ring[8] = {};
    int ring_w = 0, ring_r = 0, ring_n = 0;
    // The key code and shift state of the newest datagram, which stand
    // again at the next poll after a key from the ring has lent its own.
    int code_now = 0, shift_now = 0;
    bool lent = false;
    u32 sel_time = 0;                  // time of the last selection click
    int closing = 0;                   // link_close drains: keys are only acknowledged
    int resize_pending = 0, resize_lines = 0, resize_cols = 0;
    std::uint64_t setup_from = 0;      // when the link's set-up began (its wait for the terminal)
};
link_private own;

// The build's carrier: a property of the program, not reset with the link.
carrier_open_fn carrier_open = carrier_socket_open;

// The end request waits until the terminal has been quiet this long. It
// stands for the 1000 quiet key polls before CRT_END; a terminal that
// keeps typing is cut off after the longer bound.
constexpr std::uint64_t DRAIN_QUIET_MS = 100;
constexpr std::uint64_t DRAIN_MAX_MS = 5000;
// After CRT_ABORT on a take-over, before the link is closed.
constexpr std::uint64_t ABORT_WAIT_MS = 100;
// Between two looks at the stream while the hello reply is awaited.
constexpr std::uint64_t HELLO_POLL_MS = 5;

void pc_printf(const char* fmt, int a, int b) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, a, b);
    int21_puts(line);
}

// A new screen size takes effect only once start-up is complete and
// between commands; until then it is kept.
void resize_apply() {
    if (!own.resize_pending || lnk.fix_count || !cmdloop.line_seen) return;
    own.resize_pending = 0;
    screen_resize(own.resize_lines, own.resize_cols);
}

[[noreturn]] void taken_over() {
    link_head(CRT_ABORT, 0, 0);
    clock_sleep_ms(ABORT_WAIT_MS);
    own.carrier->close(1);
    own.carrier = nullptr;
    term_exit();
}
}  // namespace

void link_defaults() {
    if (own.carrier) own.carrier->close(0);   // left open by an earlier run in the same process
    lnk = {};
    own = {};
    link_host_defaults();
}

void link_carrier_use(carrier_open_fn open) { carrier_open = open ? open : carrier_socket_open; }

bool link_active() { return own.carrier != nullptr; }

const link_carrier* link_carrier_in_use() { return own.carrier; }

bool screen_held() {
    if (cpipe.exchanging) return true;   // the exchange has the stream to itself
    if (lnk.fifo_block.cmd == 0) return false;
    int kind = lnk.fifo_block.cmd & 0xFFFF;
    return kind == 1 || kind == 2 || cpipe.pipe_service;
}

// ---------------------------------------------------------------- set-up

void link_open() {
    if (!host_current()) {
        link_ports ports;
        if (!link_ports_get(ports)) {
            char line[128];
            std::snprintf(line, sizeof line, "%s=%.16s is not a port base (1-%u)\n", PORT_BASE_ENV,
                          std::getenv(PORT_BASE_ENV), unsigned{PORT_BASE_MAX});
            int21_puts(line);
            term_exit();
        }
        own.ack_port = ports.ack;
        own.setup_from = clock_now_ms();
        own.carrier = carrier_open(ports.crt, ports.key);
        host_install(link_host_ops());
        cpipe.sink = link_pipe_putc;
    }
    link_hello();
}

void link_hello() {
    const host_ops* h = host_current();
    int lines = scr.lines, columns = scr.cols;
    char dir[256] = {};
    if (h->hello(&lines, &columns, dir, sizeof dir) != 0) {
        int21_puts("\nlink: no hello reply from the workstation\n");
        dos_exit(255);
    }
    // The terminal's word is not trusted: the image holds at most this much.
    scr.lines = std::clamp(lines, RESIZE_LINES_MIN, LINES_MAX);
    scr.cols = std::clamp(columns, COLS_MIN, COLS_MAX);
    std::memcpy(lnk.ws_dir, dir, sizeof lnk.ws_dir);
    lnk.ws_dir[sizeof lnk.ws_dir - 1] = 0;
    screen_layout();
}

// The hello request on the link: lines, columns, acknowledgement port, directory.
int link_hello_request(int* lines, int* columns, char* dir, int dir_size) {
    link_request(CRT_SCREEN_INFO, 0, nullptr, 0);
    link_push();
    // The whole reply within the set-up's time: a terminal that sends part
    // of it and then nothing does not hold the program.
    const std::uint64_t from = own.setup_from ? own.setup_from : clock_now_ms();
    int got = 0;
    while (got < HELLO_REPLY_SIZE) {
        int err = 0;
        const int ready = own.carrier->ready(&err);
        if (ready & LINK_DATA) {
            const int r = own.carrier->read(lnk.link_buf + got, HELLO_REPLY_SIZE - got);
            if (r <= 0) {
                pc_printf("read err rc = %d errno=%d\n", r < 0 ? -1 : r, r < 0 ? -r : 0);
                term_exit();
            }
            got += r;
            continue;
        }
        if (ready & LINK_GONE) {
            pc_printf("read err rc = %d errno=%d\n", 0, err);
            term_exit();
        }
        if (clock_now_ms() - from >= LINK_SETUP_WAIT_MS) {
            pc_printf("no whole hello reply within %d s (%d bytes)\n", static_cast<int>(LINK_SETUP_WAIT_MS / 1000),
                      got);
            term_exit();
        }
        if (own.carrier->wait) own.carrier->wait(static_cast<int>(HELLO_POLL_MS));
        clock_sleep_ms(HELLO_POLL_MS);
    }
    link_push();                       // the looks at the stream count as no key polls
    *lines = static_cast<s16>(get_be16(lnk.link_buf));
    *columns = static_cast<s16>(get_be16(lnk.link_buf + 2));
    own.ack_port = get_be16(lnk.link_buf + 4);
    const char* field = reinterpret_cast<const char*>(lnk.link_buf + 6);
    int n = 0;
    while (n < HELLO_DIR_SIZE && n < dir_size - 1 && n < 255 && field[n]) ++n;
    std::memcpy(dir, field, static_cast<size_t>(n));
    dir[n] = 0;
    return 0;
}

// ---------------------------------------------------------------- framing

void link_send(const u8* data, int n) {
    int sent = 0;
    while (sent < n) {
        if (sent) pc_printf("write retry outlen=%d,cnt=%d\n", sent, n);
        int r = own.carrier->write(data + sent, n - sent);
        if (r <= 0) {
            pc_printf("write err rc = %d errno=%d\n", r < 0 ? -1 : r, r < 0 ? -r : 0);
            term_exit();
        }
        sent += r;
    }
}

// The held write of a short screen request: as link_send, through the
// carrier's hold.
void link_send_held(const u8* data, int n) {
    int sent = 0;
    while (sent < n) {
        if (sent) pc_printf("write retry outlen=%d,cnt=%d\n", sent, n);
        int r = own.carrier->hold(data + sent, n - sent);
        if (r <= 0) {
            pc_printf("write err rc = %d errno=%d\n", r < 0 ? -1 : r, r < 0 ? -r : 0);
            term_exit();
        }
        sent += r;
    }
}

void link_recv(u8* data, int n) {
    int got = 0;
    while (got < n) {
        int r = own.carrier->read(data + got, n - got);
        if (r <= 0) {
            // The terminal went away or the stream failed: nothing more can come.
            pc_printf("read err rc = %d errno=%d\n", r < 0 ? -1 : r, r < 0 ? -r : 0);
            term_exit();
        }
        got += r;
    }
}

void link_skip(long n) {
    while (n > 0) {
        int piece = n > LINK_BUF_SIZE ? LINK_BUF_SIZE : static_cast<int>(n);
        link_recv(lnk.link_buf, piece);
        n -= piece;
    }
}

void link_push() {
    int r = own.carrier->push();
    if (r < 0) {
        pc_printf("write err rc = %d errno=%d\n", -1, -r);
        term_exit();
    }
}

// A long read left unfinished (an abandoned command) is taken off the
// stream before the next request.
void link_long_drain() {
    if (lnk.long_remainder > 0) {
        s32 left = lnk.long_remainder;
        lnk.long_remainder = 0;
        link_skip(left);
    }
}

void link_head(u16 flg, u16 cnt, u16 ofs) {
    link_long_drain();
    u8 h[NET_HEAD_SIZE];
    net_head_put(h, net_head{flg, cnt, ofs});
    link_send(h, sizeof h);
}

void link_request(u16 flg, u16 ofs, const u8* payload, int cnt) {
    link_long_drain();
    u8 req[300];                       // header and a short payload travel together
    net_head_put(req, net_head{flg, static_cast<u16>(cnt), ofs});
    if (cnt <= static_cast<int>(sizeof req) - NET_HEAD_SIZE) {
        if (cnt) std::memcpy(req + NET_HEAD_SIZE, payload, static_cast<size_t>(cnt));
        link_send(req, NET_HEAD_SIZE + cnt);
    } else {
        link_send(req, NET_HEAD_SIZE);
        link_send(payload, cnt);
    }
}

void link_pipe_putc(int c) {
    if (own.carrier) link_request(CRT_PIPE_PUTC, static_cast<u16>(c & 0xFF), nullptr, 0);
}

void link_pipe_mode(int on) {
    if (own.carrier) link_request(CRT_PIPE_MODE, on ? 1 : 0, nullptr, 0);
}

// ---------------------------------------------------------------- keys

// The stream carries only replies that the program asked for, and no key
// poll happens while one is awaited: at a poll the stream's end or error
// means that the terminal has gone, and bytes beyond the rest of a long
// read mean that it is out of step. Either way nothing more can be served.
// A record exchange is the exception: its body comes while the program
// waits on the target between its pieces (the break key polled then), and
// the exchange reads it.
static void stream_watch(int ready, int err) {
    if (ready & LINK_GONE) {
        pc_printf("read err rc = %d errno=%d\n", err ? -1 : 0, err);
        term_exit();
    }
    if ((ready & LINK_DATA) && lnk.long_remainder <= 0 && !cpipe.exchanging) {
        int21_puts("read err: data nobody asked for\n");
        term_exit();
    }
}

int link_keys() {
    if (!own.carrier) return 0;
    int err = 0;
    int ready = own.carrier->ready(&err);
    stream_watch(ready, err);
    if (!(ready & LINK_KEY)) return 0;
    u8 d[KEY_SEND_LONG];
    u32 from = 0;
    int n = own.carrier->dgram_recv(d, sizeof d, &from);
    if (n < KEY_SEND_MIN) return 0;
    u16 type = get_be16(d + KW_TYPE);
    // Only the connected terminal types; a take-over may come from anywhere.
    if (from != own.carrier->peer() && type != KEY_RESET) return 0;
    u16 seq = get_be16(d + KW_SEQ);
    if (seq < SEQ_NO_ACK) {
        own.carrier->ack_send(from, own.ack_port, d + KW_SEQ);
        if (seq == own.last_seq) return 0;
        own.last_seq = seq;
    }
    if (own.closing) return 1;             // acknowledged; nothing acts any more
    lnk.key_shift = own.shift_now = d[KW_SHIFT + 1];
    lnk.key_code = own.code_now = d[KW_CODE + 1];
    u16 par1 = get_be16(d + KW_PAR1), par2 = get_be16(d + KW_PAR2);
    switch (type) {
    case KEY_CHAR:
        lnk.key_char = get_be16(d + KW_CHAR);
        return 1;
    case KEY_RESIZE:
        own.resize_lines = std::clamp<int>(static_cast<s16>(par1), RESIZE_LINES_MIN, LINES_MAX);
        own.resize_cols = std::clamp<int>(static_cast<s16>(par2), COLS_MIN, COLS_MAX);
        own.resize_pending = 1;
        resize_apply();
        return 0;
    case KEY_CLICK: {
        u32 t = get_be32(d + KW_TIME_HI);
        // A cell below the function-key bar or right of the last column is no cell.
        if (static_cast<s16>(par2) < 0 || static_cast<s16>(par2) > scr.lines || static_cast<s16>(par1) < 0 ||
            static_cast<s16>(par1) >= scr.cols)
            return 0;
        lnk.click_col = par1;
        lnk.click_row = par2;
        lnk.click_time = t;
        if (lnk.fix_count == 0) {          // no command runs: the click handling takes it
            lnk.click_pending = 1;
            return 0;
        }
        if (!lnk.sel_state) return 0;
        lnk.sel_state = t - own.sel_time < 400 ? 101 : 100;
        own.sel_time = t;
        lnk.key_char = 0;
        return 1;
    }
    case KEY_RESET:
        taken_over();
    // During an exchange the header fetched stands until the acknowledgement:
    // a notice that crossed the fetch was for that record, or for one that the
    // terminal had already given up when it answered.
    case KEY_FIFO_REQ:
        if (par2 != own.last_cmdseq) {
            own.last_cmdseq = par2;
            if (!cpipe.exchanging) lnk.fifo_block.cmd = static_cast<s16>(par1);
        }
        return 0;
    case KEY_FIFO_BREAK:
        if (!cpipe.exchanging) lnk.fifo_block.cmd = 0;
        lnk.fifo_break_pending = 1;
        return 0;
    default:
        return 0;
    }
}

int link_getkey() {
    resize_apply();
    if (own.lent) {
        lnk.key_shift = own.shift_now;
        lnk.key_code = own.code_now;
        own.lent = false;
    }
    // A full ring takes no more: the datagrams wait in the carrier, so
    // that no typed key is lost however many come at once.
    while (own.ring_n < 8 && link_keys()) {
        if (lnk.sel_state >= 100) return 1;
        own.key_ring[own.ring_w] = {static_cast<u8>(lnk.key_char), static_cast<u8>(lnk.key_code),
                                    static_cast<u8>(lnk.key_shift)};
        own.ring_w = (own.ring_w + 1) & 7;
        ++own.ring_n;
    }
    if (!own.ring_n) return 0;
    const link_private::ring_key& k = own.key_ring[own.ring_r];
    lnk.key_char = k.ch;
    lnk.key_code = k.code;
    lnk.key_shift = k.shift;
    own.lent = true;
    own.ring_r = (own.ring_r + 1) & 7;
    --own.ring_n;
    return 1;
}

void key_unget() {
    own.ring_r = (own.ring_r + 7) & 7;
    if (own.ring_n < 8) ++own.ring_n;
}

static void keys_discard() {
    while (link_getkey()) {
    }
    lnk.sel_state = lnk.sel_state >= 100 ? 0 : lnk.sel_state;
}

int key_esc_check() {
    if (lnk.esc_injected) {
        lnk.esc_injected = 0;
        keys_discard();
        return 1;
    }
    if (!link_getkey()) return 0;
    if (lnk.sel_state >= 100) return 0;
    key_unget();
    for (int i = 0, at = own.ring_r; i < own.ring_n; ++i, at = (at + 1) & 7) {
        if (own.key_ring[at].ch == 27) {
            keys_discard();
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- end

void link_close() {
    const host_ops* h = host_current();
    if (!h) return;
    own.closing = 1;
    key_event ev;
    std::uint64_t start = clock_now_ms(), quiet_from = start;
    for (;;) {
        std::uint64_t now = clock_now_ms();
        if (now - quiet_from >= DRAIN_QUIET_MS || now - start >= DRAIN_MAX_MS) break;
        if (h->getkey(&ev, 0))
            quiet_from = clock_now_ms();
        else
            clock_sleep_ms(1);
    }
    h->end();
    own.closing = 0;
    host_install(nullptr);
}

// The end request on the link; the link is closed afterwards.
void link_end_request() {
    link_request(CRT_END, static_cast<u16>(lnk.end_code & 0xFF), nullptr, 0);
    link_recv(lnk.link_buf, 2);
    own.carrier->close(0);
    own.carrier = nullptr;
}

void term_exit() {
    if (own.carrier) own.carrier->close(0);
    own.carrier = nullptr;
    if (host_current() == link_host_ops()) host_install(nullptr);
    pc_mode_set(3);
    pc_page_set(0);
    pc_cursor_set(0, 0);
    hook_restore();
    ems_release_all(settings.swap_ems);
    settings.swap_ems = 0;
    dos_exit(255);
}

fixed_window::fixed_window() : in_flight_(std::uncaught_exceptions()) { win_fixmode(1); }

fixed_window::~fixed_window() noexcept(false) {
    if (std::uncaught_exceptions() > in_flight_) host_files_abandon();
    win_fixmode(0);
}

void win_fixmode(int mode) {
    // Host files open when no command runs belong to the program, not to a
    // command that may be abandoned.
    if (mode) {
        if (lnk.fix_count++ == 0) host_files_mark();
    } else {
        if (lnk.fix_count) --lnk.fix_count;
        if (!lnk.fix_count) host_files_mark();
    }
    if (!settings.disp_local) {
        const host_ops* h = host_current();
        if (h && h->resize_mode) h->resize_mode(mode);
    }
    resize_apply();
}
