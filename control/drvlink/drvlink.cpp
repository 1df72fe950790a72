// The driver carrier: every channel of the link through the resident link
// driver's one call. The byte sequences on the stream and in the datagrams
// are those of the socket carrier; only short screen requests travel
// differently (held, and pushed within ten key polls).
#include "control/drvlink/drvlink.h"
#include "common/bytes.h"
#include "common/wire.h"
#include "control/core/link/link.h"
#include "platform/dos/dos.h"
#include "platform/lddrv/ldcall.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

drv_state drv;

namespace {
// A result above the bytes asked for cannot be taken: the stream is out of
// step (the link's fatal exit follows).
int checked(int r, int n) { return r > n ? -EIO : r; }
}  // namespace

int drv_select(int* err) {
    if (err) *err = 0;
    for (int i = 0; i < DRV_IDLE_CALLS; ++i) ld_call(LD_IDLE, nullptr, 0);
    if (++drv.polls >= DRV_POLLS_PUSH) net_flush();
    int mask = ld_call(LD_POLL, nullptr, 0);
    if (mask <= 0) return 0;
    return (mask & LD_POLL_KEY ? LINK_KEY : 0) | (mask & LD_POLL_GONE ? LINK_GONE : 0) |
           (mask & LD_POLL_DATA ? LINK_DATA : 0);
}

// The driver names no sender: the datagram is the terminal's (the driver
// delivers other senders' only for a take-over). The words a short one
// lacks read 0.
int drv_recvfrom(u8* buf, int size, u32* sender) {
    u8 d[DRV_KEY_MAX] = {};
    int r = ld_call(LD_RECV_KEY, d, DRV_KEY_MAX);
    *sender = 0;
    std::memset(buf, 0, static_cast<size_t>(size));
    if (r < 0) return -1;
    if (r > DRV_KEY_MAX) r = DRV_KEY_MAX;
    if (r > size) r = size;
    std::memcpy(buf, d, static_cast<size_t>(r));
    return r;
}

// The port goes to the driver as its two bytes lie in memory, in network
// order: it is never converted on the way.
void drv_sendto(u32, u16 port, const u8* two) {
    u8 raw[2];
    put_be16(raw, port);
    u16 cx;
    std::memcpy(&cx, raw, sizeof cx);
    ld_call(LD_SET_PORT, nullptr, cx);
    u8 ack[2] = {two[0], two[1]};
    ld_call(LD_SEND_ACK, ack, 2);
}

int drv_read(u8* data, int n) { return checked(ld_call(LD_READ, data, n), n); }

int drv_write(const u8* data, int n) {
    drv.held = 0;
    drv.polls = 0;
    return checked(ld_call(LD_WRITE, const_cast<u8*>(data), n), n);
}

int drv_write_held(const u8* data, int n) {
    return checked(ld_call(LD_WRITE_HELD, const_cast<u8*>(data), n), n);
}

int net_flush() {
    drv.polls = 0;
    if (drv.held) {
        ld_call(LD_PUSH, nullptr, 0);
        drv.held = 0;
    }
    return 0;
}

void drv_scr_send(int offset, const u8* cells, int ncells) {
    int bytes = ncells * 2;
    if (bytes <= DRV_SHORT_SCREEN) {
        // Header and cells in one write, held unless the cursor asks for a push.
        u8 block[NET_HEAD_SIZE + DRV_SHORT_SCREEN];
        net_head_put(block, net_head{CRT_VRAM, static_cast<u16>(bytes), static_cast<u16>(offset)});
        std::memcpy(block + NET_HEAD_SIZE, cells, static_cast<size_t>(bytes));
        screen_convert_piece(block + NET_HEAD_SIZE, bytes);
        link_long_drain();
        if (lnk.push_now)
            link_send(block, NET_HEAD_SIZE + bytes);
        else
            link_send_held(block, NET_HEAD_SIZE + bytes);
        lnk.push_now = 0;
        return;
    }
    screen_send_pieces(offset, cells, bytes);
}

namespace {
int drv_hold(const u8* data, int n) {
    int r = drv_write_held(data, n);
    drv.held = 1;
    return r;
}

u32 drv_peer() { return 0; }

// Nothing to close: the driver keeps the connection.
void drv_close(int) {}

const link_carrier driver_carrier = {
    drv_write, drv_hold, net_flush, drv_read, drv_select,
    drv_recvfrom, drv_sendto, drv_peer, drv_close, drv_scr_send, nullptr,
};
}  // namespace

const link_carrier* carrier_driver_open(u16, u16) {
    drv = {};
    if (!ld_resident()) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "link driver not present: %s names no connected stream and bound datagram socket; %s",
                      LD_FDS_ENV, STARTED_BY_HAND);
        int21_puts(line);
        term_exit();
    }
    return &driver_carrier;
}
