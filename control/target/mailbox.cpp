// The monitor mailbox: every wait polls the board and tests the break keys
// every 100 polls; a break abandons the command.
#include "control/target/mailbox.h"
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/pipe.h"
#include "control/core/settings.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/target.h"

namespace {
struct mailbox_private {
    u16 mbx_polls = 0;                 // the poll counter shared by every wait
};
mailbox_private own;
}

void mailbox_defaults() { own = {}; }

void mbx_tick() {
    if (++own.mbx_polls < 100) return;
    own.mbx_polls = 0;
    if (break_key()) mbx_abandon();
}

void mbx_abandon() {
    pipe_exchange_end();               // a record exchange has the link until it is finished
    if (tgt.mon_side_running) target_reinit();
    tgt.run_state = TGT_STOPPED;
    tgt.initialised = 0;
    abort_to_loop();
}

static void wait_status(u8 bit) {
    while (!(mbx_reg_get(BR_CTRL) & bit)) mbx_tick();
}

void mbx_cmd(int code) {
    wait_status(CTRL_MBX_FREE);
    own.mbx_polls = 0;
    brd_put(BR_MBX3, static_cast<u8>(code));
}

void mbx_put32(u32 v) {
    wait_status(CTRL_MBX_FREE);
    own.mbx_polls = 0;
    brd_put(BR_MBX0, static_cast<u8>(v >> 24));
    brd_put(BR_MBX0 + 1, static_cast<u8>(v >> 16));
    brd_put(BR_MBX0 + 2, static_cast<u8>(v >> 8));
    brd_put(BR_MBX3, static_cast<u8>(v));
}

// The same register order, the bytes taken from the low end.
void mbx_put32le(u32 v) { mbx_put32(__builtin_bswap32(v)); }

int mbx_reply() {
    own.mbx_polls = 0;
    wait_status(CTRL_REPLY_READY);
    return mbx_reg_get(BR_MBX3);
}

// Register 19 is read last: it acknowledges the result.
u32 mbx_get32() {
    own.mbx_polls = 0;
    wait_status(CTRL_REPLY_READY);
    u32 b0 = mbx_reg_get(BR_MBX0);
    u32 b1 = mbx_reg_get(BR_MBX0 + 1);
    u32 b2 = mbx_reg_get(BR_MBX0 + 2);
    u32 b3 = mbx_reg_get(BR_MBX3);
    return b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

u32 mbx_get32le() { return __builtin_bswap32(mbx_get32()); }

u32 mbx_get16() {
    wait_status(CTRL_REPLY_READY);
    u32 hi = mbx_reg_get(BR_MBX0 + 2);
    u32 lo = mbx_reg_get(BR_MBX3);
    return hi << 8 | lo;
}

int mbx_reply_ready() { return (mbx_reg_get(BR_CTRL) & CTRL_REPLY_READY) ? 1 : 0; }

int mbx_setparam(int n, u32 v) {
    mbx_cmd(MC_SETPARAM + n);
    mbx_put32(v);
    return mbx_reply();
}

int mbx_cmd_status() {
    mbx_cmd(MC_GET8);
    return mbx_reply();
}

u32 mbx_cmd_get16() {
    mbx_cmd(MC_GET16);
    return mbx_get16();
}

u32 mbx_cmd_get32() {
    mbx_cmd(MC_GET32);
    return mbx_get32();
}

void mbx_cmd_get64(int n, u32* first, u32* second) {
    mbx_cmd(MC_GETPAIR + n);
    *first = mbx_get32();
    *second = mbx_get32();
}

// Stale replies: at most 1000 are dropped; 100 quiet polls in a row end it.
void mbx_drain() {
    if (settings.offline_mode || tgt.run_state == TGT_RUNNING) return;
    own.mbx_polls = 0;
    int dropped = 0;
    int quiet = 0;
    while (quiet < 100) {
        if (mbx_reply_ready()) {
            mbx_reply();
            quiet = 0;
            if (++dropped >= 1000) break;
        } else {
            ++quiet;
        }
        mbx_tick();
    }
}
