// The host side of the mailbox for the simulation's tests: register
// accesses through the index and data ports of the configured board.
#include "platform/sim/tests/hostside.h"
#include "platform/sim/board/board.h"
#include "platform/sim/port/port.h"

namespace qzsim {

namespace {

// The waiting methods below all rest on this poll. The limit counts register reads, not time, and
// a limit of 0 answers false without touching the ports.
bool wait_bit(u8 bit, u32 max_polls) {
    for (u32 i = 0; i < max_polls; ++i)
        if (host_get_reg(BR_CTRL) & bit) return true;
    return false;
}

}  // namespace

void if2_put(u8 reg, u8 v) {
    out8(IF2_INDEX, reg);
    out8(IF2_DATA, v);
}

u8 if2_get(u8 reg) {
    out8(IF2_INDEX, reg);
    return in8(IF2_DATA);
}

// A port of 0 counts as absent: nothing is written then, and the caller gets false.
bool host_put_reg(u8 reg, u8 v) {
    if (!board.index_port || !board.data_port) return false;
    out8(board.index_port, reg);
    out8(board.data_port, v);
    return true;
}

u8 host_get_reg(u8 reg) {
    out8(board.index_port, reg);
    return in8(board.data_port);
}

// The command goes into the same register as the last byte of a word, so STAT_FREE must be seen
// first.
bool host_cmd(u8 cmd, u32 max_polls) {
    if (!wait_bit(STAT_FREE, max_polls)) return false;
    return host_put_reg(BR_MBX3, cmd);
}

bool host_put32(u32 v, u32 max_polls) {
    if (!wait_bit(STAT_FREE, max_polls)) return false;
    // Most significant byte first: 0x11223344 puts 0x11 into BR_MBX0 and 0x44 into BR_MBX3. These
    // results can be dropped because the last write checks the same two ports.
    host_put_reg(BR_MBX0, static_cast<u8>(v >> 24));
    host_put_reg(BR_MBX1, static_cast<u8>(v >> 16));
    host_put_reg(BR_MBX2, static_cast<u8>(v >> 8));
    return host_put_reg(BR_MBX3, static_cast<u8>(v));
}

// The same register order, the bytes taken from the low end.
bool host_put32le(u32 v, u32 max_polls) { return host_put32(__builtin_bswap32(v), max_polls); }

bool host_reply(u8& reply, u32 max_polls) {
    // A timeout leaves 0xFF, which a real reply can also be, so callers must go by the return
    // value.
    reply = 0xFF;
    if (!wait_bit(STAT_READY, max_polls)) return false;
    reply = host_get_reg(BR_MBX3);
    return true;
}

bool host_get32(u32& v, u32 max_polls) {
    v = 0;
    if (!wait_bit(STAT_READY, max_polls)) return false;
    const u32 b0 = host_get_reg(BR_MBX0);
    const u32 b1 = host_get_reg(BR_MBX1);
    const u32 b2 = host_get_reg(BR_MBX2);
    const u32 b3 = host_get_reg(BR_MBX3);   // last: it acknowledges
    v = b0 << 24 | b1 << 16 | b2 << 8 | b3;
    return true;
}

bool host_get32le(u32& v, u32 max_polls) {
    const bool ok = host_get32(v, max_polls);
    // After a timeout v is 0, which the swap leaves as it is.
    v = __builtin_bswap32(v);
    return ok;
}

bool host_setparam(int n, u32 v, u32 max_polls) {
    u8 r = 0xFF;
    // The chain stops at the first step that fails, so no word is sent after a refused command.
    // P[3], for example, is command 11.
    return host_cmd(static_cast<u8>(8 + n), max_polls) && host_put32(v, max_polls) &&
           host_reply(r, max_polls) && r == 0;
}

bool host_boot(u32 max_polls) {
    // Clearing the register first makes the start a fresh release even when CTRL_RUN was already
    // set.
    host_put_reg(BR_CTRL, 0);
    host_put_reg(BR_CTRL, CTRL_RUN);
    u8 r = 0;
    return host_reply(r, max_polls) && r == SB_ANNOUNCE;
}

}  // namespace qzsim
