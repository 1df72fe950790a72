// Key datagrams: the encoder, sending with acknowledgements, and the
// keyboard step of the main loop.
#include "platform/clock/clock.h"
#include "workstation/qzcnsx11.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qzterm {

// Holds the current key codes, the pair last handled by chk_key, and the sequence number that the
// next datagram will carry.
key_state keys;

namespace {
// Filled by key_push and emptied from the front by chk_key, one event per call, so keys keep their
// order.
std::deque<key_event> key_queue;

// Address and port are kept in host order and converted here. Sending is repeated only when a
// signal interrupted it.
int send_dgram(int fd, const std::uint8_t* dg, int len) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(net.key_port));
    to.sin_addr.s_addr = htonl(net.server_ip);
    ssize_t r;
    do r = sendto(fd, dg, static_cast<std::size_t>(len), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        std::fprintf(stderr, "\n sendto error %d", errno);
        return -1;
    }
    return 0;
}

// One waiting acknowledgement: its sequence number, -2 for a datagram that
// is not an acknowledgement, -1 when none waits.
int ack_take() {
    // Larger than an acknowledgement on purpose: a longer datagram then shows a length other than
    // 2 instead of being cut to look valid.
    std::uint8_t b[4];
    ssize_t r = recv(net.ack_fd, b, sizeof b, MSG_DONTWAIT);
    if (r < 0) return -1;
    if (r != 2) return -2;
    if (opt.dbg_flg) std::fprintf(stderr, "\n select rc = %d", 1);
    return get_be16(b);
}
}  // namespace

// The short form is simply the leading words of the long one. The caller's buffer must have room
// for KEY_SEND_LONG bytes; the result is the length in bytes.
int key_encode(const key_send& ks, std::uint8_t* out) {
    const std::uint16_t w[9] = {ks.seq_no, ks.type, ks.asc_code, ks.shift_stat, ks.scan_code,
                                ks.par1, ks.par2, ks.time_hi, ks.time_lo};
    bool short_form = ks.type == KEY_RESET || ks.type == KEY_FIFO_BREAK;
    int words = short_form ? KEY_SEND_SHORT / 2 : KEY_SEND_LONG / 2;
    for (int i = 0; i < words; ++i) put_be16(out + 2 * i, w[i]);
    return words * 2;
}

// Sends one datagram and, with acknowledgements on, holds the caller until its number comes back.
// Repeats have no limit: only the acknowledgement or the end of the run leaves the loop. Without
// acknowledgements the sequence number does not advance.
int ksend_to(const std::uint8_t* dg, int len) {
    if (net.key_fd < 0 || net.run_state != RUN_GOING) return -1;
    send_dgram(net.key_fd, dg, len);
    if (!opt.net_ack_ctl) return 0;
    const std::uint16_t want = get_be16(dg);
    std::uint64_t round_start = clock_get().now_us();
    for (;;) {
        // Tested on each pass, because serving a request or running the interrupt hook can end the
        // run.
        if (net.run_state != RUN_GOING) return -1;
        if (sys.sigint_flag && sys.interrupt_hook) sys.interrupt_hook();
        int ack = ack_take();
        if (ack == want) break;
        if (ack != -1) continue;  // a stale or foreign acknowledgement: dropped
        // The control program may itself wait for a reply: serve it.
        if (fd_readable(net.crt_fd)) {
            chk_data();
            continue;
        }
        std::uint64_t now = clock_get().now_us();
        // The same bytes are sent again, number included, so an acknowledgement of either copy
        // ends the wait.
        if (now - round_start >= KEY_ACK_WAIT_US) {
            if (opt.dbg_flg) std::fprintf(stderr, "\n Key retry seq No. %d", want);
            if (hooks.key_retry_hook) hooks.key_retry_hook();
            if (chk_data()) return -1;
            send_dgram(net.key_fd, dg, len);
            round_start = clock_get().now_us();
            continue;
        }
        const int fds[2] = {net.ack_fd, net.crt_fd};
        // Waits for just the rest of the current round, and on both descriptors, so that a request
        // wakes the loop as well as an acknowledgement does.
        fd_wait(fds, 2, KEY_ACK_WAIT_US - (now - round_start));
    }
    // Late repeats of the acknowledgement are dropped.
    while (fd_wait(&net.ack_fd, 1, KEY_ACK_DRAIN_US) >= 0) {
        if (ack_take() == -1) break;
    }
    keys.seq_no = static_cast<std::uint16_t>(keys.seq_no + 1);
    // SEQ_NO_ACK is skipped because send_key_reset uses it as its mark; ordinary numbering goes on
    // from 0.
    if (keys.seq_no == SEQ_NO_ACK) keys.seq_no = 0;
    return 0;
}

// Fields that do not belong to the type stay zero. The time is split into two words: 0x00012345
// goes as 0x0001 and 0x2345.
int key_send_type(std::uint16_t type, std::uint16_t par1, std::uint16_t par2, std::uint32_t time) {
    key_send ks{};
    ks.seq_no = keys.seq_no;
    ks.type = type;
    if (type == KEY_SHIFT || type == KEY_CHAR) ks.asc_code = keys.asc_code;
    if (type != KEY_FIFO_BREAK && type != KEY_RESET) {
        ks.shift_stat = keys.shift_stat;
        ks.scan_code = keys.scan_code;
    }
    ks.par1 = par1;
    ks.par2 = par2;
    ks.time_hi = static_cast<std::uint16_t>(time >> 16);
    ks.time_lo = static_cast<std::uint16_t>(time);
    std::uint8_t b[KEY_SEND_LONG];
    int len = key_encode(ks, b);
    return ksend_to(b, len);
}

// Goes around ksend_to, so it neither needs a running session nor waits for an acknowledgement.
// This lets down_connect use it before any connection exists.
void send_key_reset(int fd) {
    key_send ks{};
    ks.seq_no = SEQ_NO_ACK;
    ks.type = KEY_RESET;
    std::uint8_t b[KEY_SEND_LONG];
    int len = key_encode(ks, b);
    send_dgram(fd, b, len);
}

void rewinall() { key_send_type(KEY_RESIZE, static_cast<std::uint16_t>(opt.CRTLIN), static_cast<std::uint16_t>(opt.CRTWID)); }

void Button1Push(int column, int row, std::uint32_t time) {
    key_send_type(KEY_CLICK, static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row), time);
}

void CmdReq(std::uint32_t cmd, std::uint16_t cmdseq) {
    key_send_type(KEY_FIFO_REQ, static_cast<std::uint16_t>(cmd), cmdseq);
}

void key_push(const key_event& ev) { key_queue.push_back(ev); }
bool key_pending() { return !key_queue.empty(); }
void key_queue_clear() { key_queue.clear(); }

// Returns 1 when a KEY_CHAR is due. With 0, the changed codes left in keys make chk_key send
// KEY_SHIFT instead.
int cons_sys(const key_event& ev) {
    key_map_result r = map_key(ev.press, ev.keysym, ev.lookup, keys.mod_state);
    if (!ev.press || key_is_modifier(ev.keysym)) {
        keys.shift_stat = keys.mod_state;  // the changed state goes out as KEY_SHIFT
        return 0;
    }
    keys.asc_code = r.send ? r.asc : 0;
    keys.scan_code = r.code;
    keys.shift_stat = r.shift;
    return r.send ? 1 : 0;
}

void chk_key() {
    key_event ev{};
    bool have = !key_queue.empty();
    if (have) {
        ev = key_queue.front();
        key_queue.pop_front();
    }
    // cons_sys updates keys before the comparison in the next branch, so that branch already sees
    // the new state.
    if (have && cons_sys(ev)) {
        key_send_type(KEY_CHAR);
    } else if (keys.scan_code == keys.last_code && keys.shift_stat == keys.last_shift) {
        // The pipe gets its turn only when the keyboard has nothing to report, one byte per call.
        if (svc.pipe_enable && svc.pipe_in_fd >= 0) {
            std::uint8_t c;
            if (read(svc.pipe_in_fd, &c, 1) == 1) {
                keys.asc_code = c == '\n' ? '\r' : c;
                key_send_type(KEY_CHAR);
            }
        }
    } else {
        key_send_type(KEY_SHIFT);
    }
    // These copies must precede the reset of shift_stat. If a key went out with shift 1 while
    // mod_state is 0, last_shift becomes 1 and shift_stat 0, and the next call without an event
    // sends KEY_SHIFT with 0.
    keys.last_shift = keys.shift_stat;
    keys.last_code = keys.scan_code;
    keys.shift_stat = keys.mod_state;  // a shifted function key's state went with its datagram only
}

}  // namespace qzterm
