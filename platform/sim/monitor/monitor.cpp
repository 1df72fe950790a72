// The native target monitor: entries, the mailbox command service and the
// resume. Memory goes through the program's address translation and the
// bus as WHO_MONITOR; results queue in mon.out and are posted one at a
// time when the host has taken the previous item.
#include "platform/sim/monitor/monitor.h"
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/settings.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/cpu/tlb.h"
#include "platform/sim/fpu/fpu.h"
#include "platform/sim/monitor/boot.h"
#include "platform/sim/monitor/monimage.h"
#include <vector>

namespace qzsim {

namespace {

// Reply codes.
constexpr int RC_OK = 0;
constexpr int RC_UNMAPPED = 1;
// Besides a bus error, this code answers an address in the configured fail range and a byte
// mismatch in cmd_lcg_compare.
constexpr int RC_NODEV = 2;
constexpr int RC_MISALIGNED = 3;
constexpr int RC_BADPARAM = 4;
constexpr int RC_UNKNOWN = 0x7F;
// Internal outcomes of a command besides a reply code.
constexpr int RC_NONE = -1;     // no reply byte (word-only commands, 104)
constexpr int RC_STALL = -2;    // a board memory belongs to the PC: serve again later

// The same value as RC_OK, so to the host a flood byte looks like a good reply.
constexpr u8 STALE_REPLY = 0x00;
constexpr u32 BLOCK_MAX_WORDS = 0x400000;   // 16 MB: larger ranges are refused (reply 4)

// The latencies and faults of the settings in force.
struct MonConfig {
    u32 cmd_us = 5, word_us = 1;
    MonFault fault = MON_FAULT_NONE;
    u32 announce_us = 0, flood = 0;
    // First above last makes the range empty, so by default translate refuses nothing on its
    // account.
    u32 fail_first = 1, fail_last = 0;
};
MonConfig mcfg;

// Items of the command being served; moved to mon.out when it completes.
std::vector<MonOut> pending;

// The false marks a word item rather than a reply byte. Items wait in pending so that run_command
// can drop them when the command stalls.
void put_word(u32 v) { pending.push_back({v, false}); }

// The host sends 32 bits for a 64-bit register. If they equal the low half last reported, the full
// value stays; otherwise the new word is sign-extended. With 0x0000000180000000 reported,
// 0x80000000 leaves it unchanged, while 0x80000001 gives 0xFFFFFFFF80000001.
u64 merge32(u32 up, u64 reported) {
    return static_cast<u32>(reported) == up ? reported : sext32(up);
}

// ---- memory through the program's translation ----

int translate(u32 va, MmuAccess acc, u32& pa) {
    // The fail range is inclusive and tested on the virtual address, before translation. It looks
    // at the first byte of the access alone.
    if (mcfg.fail_first <= mcfg.fail_last && va >= mcfg.fail_first && va <= mcfg.fail_last)
        return RC_NODEV;
    return mmu_translate(sext32(va), acc, true, pa) == MMU_OK ? RC_OK : RC_UNMAPPED;
}

int bus_rc(BusStatus st) {
    if (st == BUS_OK) return RC_OK;
    if (st == BUS_STALL) return RC_STALL;
    return RC_NODEV;
}

// Alignment is checked before translation, so a misaligned unmapped address answers 3, not 1.
// Sizes other than 1, 2 and 4 take the 64-bit path, and v is 0 after every failure.
int mem_read(u32 va, int size, u64& v) {
    v = 0;
    if (va % static_cast<u32>(size)) return RC_MISALIGNED;
    u32 pa = 0;
    if (int rc = translate(va, MMU_LOAD, pa)) return rc;
    BusStatus st;
    switch (size) {
        case 1: { u8 x = 0; st = bus_read8(pa, x, WHO_MONITOR); v = x; break; }
        case 2: { u16 x = 0; st = bus_read16(pa, x, WHO_MONITOR); v = x; break; }
        case 4: { u32 x = 0; st = bus_read32(pa, x, WHO_MONITOR); v = x; break; }
        default: { u64 x = 0; st = bus_read64(pa, x, WHO_MONITOR); v = x; break; }
    }
    if (st != BUS_OK) v = 0;
    return bus_rc(st);
}

// Values wider than the access are cut to its low bytes; callers pass whole parameter words and
// rely on this.
int mem_write(u32 va, int size, u64 v) {
    if (va % static_cast<u32>(size)) return RC_MISALIGNED;
    u32 pa = 0;
    if (int rc = translate(va, MMU_STORE, pa)) return rc;
    BusStatus st;
    switch (size) {
        case 1: st = bus_write8(pa, static_cast<u8>(v), WHO_MONITOR); break;
        case 2: st = bus_write16(pa, static_cast<u16>(v), WHO_MONITOR); break;
        case 4: st = bus_write32(pa, static_cast<u32>(v), WHO_MONITOR); break;
        default: st = bus_write64(pa, v, WHO_MONITOR); break;
    }
    return bus_rc(st);
}

// A byte of memory order through an aligned 32-bit read, so that the
// cartridge bus (32-bit reads only) gives the right lane.
int mem_byte_by_word(u32 va, u8& b) {
    u64 w = 0;
    int rc = mem_read(va & ~3u, 4, w);
    // Memory order is big-endian: for va & 3 = 1 the shift is 16, so the word 0x11223344 gives
    // 0x22. A failed read left w at 0, and b is then 0.
    b = static_cast<u8>(w >> (8 * (3 - (va & 3))));
    return rc;
}

// ---- the monitor's own image in monitor RAM ----

u32 image_word(u32 off) { return get_be32(board.monram + off); }

// The same mask as in monitor_boot, so the entry check in monitor_native_fetch compares with the
// offset that the boot put into the default handler.
u32 entry_offset() { return image_word(MI_ENTRY) & (MONRAM_SIZE - 1); }

// ---- logging ----

MbxTxn* open_txn() {
    // The command's record is the last one in the log. Null means that logging was off when the
    // command came or that the log was emptied since.
    if (!mon.txn_open || sim_txn_log.empty()) return nullptr;
    return &sim_txn_log.back();
}

void log_data(u32 w) {
    if (MbxTxn* t = open_txn()) t->data_in.push_back(w);
}

MonSnapshot snapshot(int kind) {
    MonSnapshot s{};
    s.t_us = sim_now();
    s.entry_kind = kind;
    for (int i = 0; i < 32; ++i) s.gpr[i] = cpu.gpr[i];
    s.hi = cpu.hi;
    s.lo = cpu.lo;
    s.status = cp0_read(CP0_STATUS);
    s.cause = cp0_read(CP0_CAUSE);
    s.epc = cp0_read(CP0_EPC);
    s.error_epc = cp0_read(CP0_ERROREPC);
    // A stop reports EPC, where the program will go on. A resume passes kind -1 and takes the
    // CPU's own PC.
    s.pc = kind >= 0 ? s.epc : cpu.pc;
    return s;
}

// Moves the items of the finished command to the queue (and the log).
void commit(int reply) {
    MbxTxn* t = open_txn();
    for (const MonOut& o : pending) {
        mon.out.push_back(o);
        if (t) t->words_out.push_back(o.value);
    }
    pending.clear();
    // The reply byte is queued behind the words, so the host reads a command's data first and its
    // code last. RC_NONE is negative and adds no byte.
    if (reply >= 0) {
        mon.out.push_back({static_cast<u32>(reply), true});
        if (t) t->reply = reply;
    }
}

// ---- the stop state ----

void take_report() {
    // These full 64-bit copies are what merge32 later compares the host's words with, so they must
    // be taken before a command changes a register.
    for (int i = 0; i < 32; ++i) {
        mon.rep_gpr[i] = cpu.gpr[i];
        mon.rep_cp0[i] = cp0_read(i);
    }
    mon.rep_hi = cpu.hi;
    mon.rep_lo = cpu.lo;
}

// Resets the command state and empties the output queue, so callers queue their announcement after
// this call. The parameters P0-P7, the scalar and the half selection are left as they were.
void enter_stopped(MonEntryKind kind) {
    mon.phase = MON_STOPPED;
    mon.entry = kind;
    mon.want = WANT_COMMAND;
    mon.cmd = 0;
    mon.retry = false;
    mon.txn_open = false;
    mon.block.clear();
    mon.block_left = 0;
    mon.bank_mask = 0;
    mon.status_sent = false;
    for (auto& pair : mon.r) pair[0] = pair[1] = 0;
    // sp_entry keeps the raw value because saved_k0 reads the frame relative to it. On a
    // trampoline entry with SP 0x801FFFA0, mon.sp becomes 0x80200000.
    mon.sp_entry = cpu.gpr[29];
    // The trampoline lowered SP by 0x60 before the entry: that is what the
    // host gets, and it adds 0x60 itself. Elsewhere SP is untouched and is
    // reported 0x60 low for the same addition.
    mon.sp = (kind == MON_ENTRY_TRAMPOLINE || kind == MON_ENTRY_BAD) ? mon.sp_entry + 0x60 : mon.sp_entry;
    take_report();
    mon.out.clear();
    pending.clear();
    board_clear_break();
    // The counterpart is the call with true at the end of resume.
    board_rtc_run(false);
}

// ---- commands ----

bool has_data_word(u8 cmd) { return cmd == 2 || cmd == 87 || cmd == 89; }

// Spreads eight registers over the pairs that commands 19-22 fetch, two words each. The upper
// halves are dropped here; callers keep the full values in the rep_ arrays.
void set_pairs(const u64 v[8]) {
    for (int j = 0; j < 4; ++j) {
        mon.r[j][0] = static_cast<u32>(v[2 * j]);
        mon.r[j][1] = static_cast<u32>(v[2 * j + 1]);
    }
}

int cmd_tlb_read() {
    // The index is checked here because it selects one of the 32 TLB entries; a larger one gets
    // reply 4 and leaves the result pairs alone.
    if (mon.p[0] > 31) return RC_BADPARAM;
    u64 lo0 = 0, lo1 = 0, pm = 0, hi = 0;
    tlb_fetch(static_cast<int>(mon.p[0]), lo0, lo1, pm, hi);
    mon.r[0][0] = static_cast<u32>(lo0);
    mon.r[0][1] = static_cast<u32>(lo1);
    mon.r[1][0] = static_cast<u32>(pm);
    mon.r[1][1] = static_cast<u32>(hi);
    return RC_OK;
}

int cmd_tlb_write() {
    if (mon.p[4] > 31) return RC_BADPARAM;
    // P0-P3 come in the order in which cmd_tlb_read returns its words, with the index in P4. The
    // last of the four is sign-extended, being the 64-bit EntryHi side.
    tlb_store(static_cast<int>(mon.p[4]), mon.p[0], mon.p[1], mon.p[2], sext32(mon.p[3]));
    return RC_OK;
}

// 56/57 store, 58/59 load eight FPRs at SP - 0x60, FCR31 at SP - 0x20.
int cmd_fpu(u8 cmd) {
    const u32 base = static_cast<u32>(mon.sp) - 0x60;
    const int odd = (cmd == 57 || cmd == 59) ? 1 : 0;
    const bool store = cmd <= 57;
    // A failing slot does not end the transfer: the other registers still move and the first error
    // is the reply. A stall does end it, and the retry starts again from the first register.
    int first_fail = RC_OK;
    for (int k = 0; k < 8; ++k) {
        // Each command moves the even or the odd registers of one half: command 57 with half 1 and
        // k = 3 gives register 16 + 6 + 1 = 23.
        const int n = static_cast<int>(16 * (mon.half & 1)) + 2 * k + odd;
        int rc;
        if (store) {
            rc = mem_write(base + 8 * static_cast<u32>(k), 8, fpr_read64(n));
        } else {
            u64 v = 0;
            rc = mem_read(base + 8 * static_cast<u32>(k), 8, v);
            if (rc == RC_OK) fpr_write64(n, v);
        }
        if (rc == RC_STALL) return rc;
        if (rc && !first_fail) first_fail = rc;
    }
    int rc;
    if (store) {
        rc = mem_write(base + 0x40, 4, cpu.fcr31);
    } else {
        u64 v = 0;
        rc = mem_read(base + 0x40, 4, v);
        if (rc == RC_OK) cpu.fcr31 = static_cast<u32>(v);
    }
    if (rc == RC_STALL) return rc;
    return first_fail ? first_fail : rc;
}

int cmd_read(int size) {
    u64 v = 0;
    int rc = mem_read(mon.p[0], size, v);
    // The value waits in scalar for commands 16-18. After a failed read the earlier scalar stays.
    if (rc == RC_OK) mon.scalar = static_cast<u32>(v);
    return rc;
}

int cmd_block_read() {
    const u32 start = mon.p[0], end = mon.p[1];
    if (end < start || (end - start) / 4 > BLOCK_MAX_WORDS) return RC_BADPARAM;
    const u32 n = (end - start) / 4;
    // An accepted range yields its full number of words, so the host can count them whatever
    // happens. For 16 bytes with a failure at the third word, it gets two real words, two zeros
    // and then the error code. A length that is not a multiple of 4 sends zeros alone and reply 4.
    int rc = (end - start) % 4 ? RC_BADPARAM : RC_OK;
    for (u32 i = 0; i < n; ++i) {
        u64 v = 0;
        if (rc == RC_OK) {
            rc = mem_read(start + 4 * i, 4, v);
            // run_command drops the words gathered so far, and the retry reads the block again
            // from its start.
            if (rc == RC_STALL) return rc;
        }
        put_word(rc == RC_OK ? static_cast<u32>(v) : 0);
    }
    return rc;
}

int cmd_block_write() {
    const u32 start = mon.p[0], end = mon.p[1];
    if (end < start || (end - start) / 4 > BLOCK_MAX_WORDS) return RC_BADPARAM;
    // take_command has already collected the whole words of such a range: for 10 bytes the host
    // sends two words and then gets reply 4.
    if ((end - start) % 4) return RC_BADPARAM;
    for (u32 i = 0; i < mon.block.size(); ++i) {
        int rc = mem_write(start + 4 * i, 4, mon.block[i]);
        if (rc) return rc;
    }
    return RC_OK;
}

int cmd_fill(int size) {
    const u32 start = mon.p[0], end = mon.p[1];
    if (end < start) return RC_BADPARAM;
    // The end is exclusive. As the length is a multiple of the size, a lands exactly on end, and
    // the loop stops without wrapping even near 0xFFFFFFFF.
    if (start % static_cast<u32>(size) || (end - start) % static_cast<u32>(size)) return RC_MISALIGNED;
    for (u32 a = start; a < end; a += static_cast<u32>(size)) {
        int rc = mem_write(a, size, mon.p[2]);
        if (rc) return rc;
    }
    return RC_OK;
}

int copy_byte(u32 src, u32 dst) {
    u8 b = 0;
    int rc = mem_byte_by_word(src, b);
    if (rc) return rc;
    return mem_write(dst, 1, b);
}

int cmd_copy_up() {
    // P0 is the first source byte, P2 the exclusive source end and P1 the destination. Going
    // upwards, a pass reads each source byte before overwriting it when the destination lies below
    // the source.
    if (mon.p[2] < mon.p[0]) return RC_BADPARAM;
    const u32 count = mon.p[2] - mon.p[0];
    for (u32 i = 0; i < count; ++i)
        if (int rc = copy_byte(mon.p[0] + i, mon.p[1] + i)) return rc;
    return RC_OK;
}

int cmd_copy_down() {
    // Here P0 and P1 are the highest bytes, inclusive, and P2 is the address below the last one
    // copied. P0 = 0x80000103 with P2 = 0x800000FF copies four bytes, 0x103 down to 0x100.
    if (mon.p[2] > mon.p[0]) return RC_BADPARAM;
    u32 src = mon.p[0], dst = mon.p[1];
    while (src > mon.p[2]) {
        if (int rc = copy_byte(src, dst)) return rc;
        --src;
        --dst;
    }
    return RC_OK;
}

int cmd_cp0_read(u8 cmd) {
    // Command 90 covers registers 0-15 and 91 covers 16-31, eight at a time: command 91 with half
    // 1 starts at 8 * (2 + 1) = 24.
    const int base = 8 * (2 * (cmd - 90) + static_cast<int>(mon.half & 1));
    u64 v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = cp0_read(base + i);
        mon.rep_cp0[base + i] = v[i];
    }
    set_pairs(v);
    return RC_OK;
}

int cmd_cp0_write(u8 cmd) {
    const int base = 8 * (2 * (cmd - 92) + static_cast<int>(mon.half & 1));
    for (int i = 0; i < 8; ++i) {
        const int reg = base + i;
        if (reg == CP0_RANDOM || reg == CP0_PRID || reg == CP0_BADVADDR) continue;
        // A word the host merely sends back is not written, which avoids the side effects of a
        // write; on this CPU a write to Compare clears the timer interrupt, for instance.
        if (mon.p[i] == static_cast<u32>(mon.rep_cp0[reg])) continue;
        cp0_write(reg, merge32(mon.p[i], mon.rep_cp0[reg]));
        // Read back, since a register may not keep every bit written; the next comparison must use
        // what it really holds.
        mon.rep_cp0[reg] = cp0_read(reg);
    }
    return RC_OK;
}

// Register banks in transfer order: 0 R1-R7 + PC, 1 R16-R23, 2 R24-R31, 3 R8-R15.
int bank_reg(int bank, int i) {
    // Slot 7 of bank 0 computes to R8, which belongs to bank 3. That slot carries the PC, so
    // cmd_readback and resume treat it apart.
    static const int first[4] = {1, 16, 24, 8};
    return first[bank] + i;
}

int cmd_readback(int bank) {
    u64 v[8];
    for (int i = 0; i < 8; ++i) {
        const int reg = bank_reg(bank, i);
        v[i] = cpu.gpr[reg];
        mon.rep_gpr[reg] = v[i];
    }
    if (bank == 0) {
        v[7] = cp0_read(CP0_EPC);       // the PC slot
        mon.rep_cp0[CP0_EPC] = v[7];
    }
    // Slot 5 is R29. It comes from mon.sp, which command 87 may have changed, not from the CPU
    // register: 0x80200000 is reported as 0x801FFFA0.
    if (bank == 2) v[29 - 24] = mon.sp - 0x60;
    set_pairs(v);
    return RC_OK;
}

u32 saved_k0() {
    // The default handler written at boot jumps through R26, so on these entries the register no
    // longer holds the program's value; the saved word in the frame is used instead. If it cannot
    // be read, a stall included, the current R26 is returned.
    if (mon.entry == MON_ENTRY_TRAMPOLINE || mon.entry == MON_ENTRY_BAD) {
        u64 v = 0;
        if (mem_read(static_cast<u32>(mon.sp_entry) + 0x50, 4, v) == RC_OK) return static_cast<u32>(v);
    }
    return static_cast<u32>(cpu.gpr[26]);
}

u32 area_checksum() {
    // Command 125 has no reply code, so 0xFFFFFFFF stands for a reversed range or a read that
    // failed or stalled. P2 is the exclusive end.
    if (mon.p[2] < mon.p[0]) return 0xFFFFFFFF;
    std::vector<u8> bytes;
    bytes.reserve(mon.p[2] - mon.p[0]);
    // Byte for byte, each aligned word read once (the cartridge bus reads words).
    u64 w = 0;
    for (u32 a = mon.p[0]; a < mon.p[2]; ++a) {
        // The first address needs its own read when it is unaligned: from 0x80000002 the word at
        // 0x80000000 is read, its last two bytes are used, and the next read is at 0x80000004.
        if (a == mon.p[0] || (a & 3) == 0)
            if (mem_read(a & ~3u, 4, w)) return 0xFFFFFFFF;
        bytes.push_back(static_cast<u8>(w >> (8 * (3 - (a & 3)))));
    }
    u32 w1 = 0, w2 = 0;
    sim_checksum(bytes.data(), static_cast<u32>(bytes.size()), w1, w2);
    return w2;
}

int cmd_cart_checksum() {
    const u32 from = CART_PROGRAM, n = CART_COPY_SIZE;
    std::vector<u8> bytes(n, 0xFF);
    // Reads the emulation memory directly, not over the bus, so this command cannot stall. Bytes
    // past its end count as 0xFF. The range is the one boot_run checksums.
    for (u32 i = 0; i < n && from + i < board.emu.size(); ++i) bytes[i] = board.emu[from + i];
    sim_checksum(bytes.data(), n, mon.r[0][0], mon.r[0][1]);
    return RC_OK;
}

// 127: compare memory from P0 for P1 bytes with the LCG sequence whose
// state is in P2; the state continues in P2, a mismatch leaves its address
// for command 18.
int cmd_lcg_compare() {
    // The state is worked on in a local, so a stall leaves P2 as it was and the retry compares
    // from the same starting point.
    u32 state = mon.p[2];
    for (u32 i = 0; i < mon.p[1]; ++i) {
        state = state * 214013u + 2531011u;
        u8 b = 0;
        int rc = mem_byte_by_word(mon.p[0] + i, b);
        if (rc == RC_STALL) return rc;
        if (rc || b != static_cast<u8>(state >> 24)) {
            mon.scalar = mon.p[0] + i;
            // The saved state already includes the step for the failing byte.
            mon.p[2] = state;
            return rc ? rc : RC_NODEV;
        }
    }
    mon.p[2] = state;
    mon.scalar = 0;
    return RC_OK;
}

void resume() {
    for (int bank = 0; bank < 4; ++bank) {
        // A bank not sent since the stop or since command 96 leaves its registers as the CPU has
        // them, and is counted.
        if (!(mon.bank_mask & (1u << bank))) {
            ++sim_counters.mon_missing_banks;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            const int reg = bank_reg(bank, i);
            const u32 up = static_cast<u32>(mon.bank[bank][i]);
            if (bank == 0 && i == 7) {
                cp0_write(CP0_EPC, merge32(up, mon.rep_cp0[CP0_EPC]));
            } else if (reg == 29) {
                // In the upload the R29 slot carries ErrorEPC. The stack pointer itself comes from
                // mon.sp below.
                cp0_write(CP0_ERROREPC, merge32(up, mon.rep_cp0[CP0_ERROREPC]));
            } else {
                cpu.gpr[reg] = merge32(up, mon.rep_gpr[reg]);
            }
        }
    }
    cpu.gpr[0] = 0;
    cpu.gpr[29] = mon.sp;
    if (sim_mon_log_on) sim_resume_log.push_back(snapshot(-1));
    // EPC, ErrorEPC and the registers must be in place by now: ERET jumps to ErrorEPC while ERL is
    // set and to EPC otherwise. The snapshot is taken before it, so it shows Status as the
    // program's return finds it, and its PC is filled in afterwards.
    cpu_eret();
    if (sim_mon_log_on) sim_resume_log.back().pc = cpu.pc;
    ++sim_counters.mon_resumes;
    mon.phase = MON_PASSIVE;
    mon.out.clear();
    board_rtc_run(true);
}

// Serves mon.cmd (its data word in mon.data, its block words in
// mon.block). Returns the reply code, RC_NONE or RC_STALL.
int serve() {
    const u8 cmd = mon.cmd;
    switch (cmd) {
        case 0:
            return mcfg.fault == MON_FAULT_IGNORE_CMD0 ? RC_NONE : RC_OK;
        case 2:
            if (mon.data > 1) return RC_BADPARAM;
            // Selects which eight of sixteen registers commands 56-59 and 90-93 work on.
            mon.half = mon.data;
            return RC_OK;
        case 3: case 4:
            return RC_OK;
        case 6: return cmd_tlb_read();
        case 7: return cmd_tlb_write();
        case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
            mon.p[cmd - 8] = mon.data;
            return RC_OK;
        case 16:
            // The reply byte is the data here: the low byte of the last scalar, with no separate
            // code.
            return static_cast<int>(mon.scalar & 0xFF);
        case 17:
            put_word(mon.scalar & 0xFFFF);
            return RC_NONE;
        case 18:
            put_word(mon.scalar);
            return RC_NONE;
        case 19: case 20: case 21: case 22:
            put_word(mon.r[cmd - 19][0]);
            put_word(mon.r[cmd - 19][1]);
            return RC_NONE;
        case 56: case 57: case 58: case 59:
            return cmd_fpu(cmd);
        case 64: return cmd_read(1);
        case 65: return cmd_read(2);
        case 66: return cmd_read(4);
        case 67: return mem_write(mon.p[0], 1, mon.p[1]);
        case 68: return mem_write(mon.p[0], 2, mon.p[1]);
        case 69: return mem_write(mon.p[0], 4, mon.p[1]);
        case 70:
            if (mon.p[1] < mon.p[0]) return RC_BADPARAM;
            // Checks the range and touches no memory; both ends must lie on 16-byte boundaries.
            return (mon.p[0] % 16 || mon.p[1] % 16) ? RC_MISALIGNED : RC_OK;
        case 71: {
            const int idx = tlb_match(sext32(mon.p[0]), static_cast<u8>(cp0_read(CP0_ENTRYHI)));
            // A miss sets bit 31, as the Index register shows a failed TLB probe. Command 18
            // fetches the result.
            mon.scalar = idx < 0 ? 0x80000000u : static_cast<u32>(idx);
            return RC_OK;
        }
        case 72:
            put_word(mon.saved_area);
            return RC_NONE;
        case 80: return cmd_block_read();
        case 81: return cmd_block_write();
        case 82: return cmd_fill(1);
        case 83: return cmd_fill(2);
        case 85: return cmd_copy_up();
        case 86: return cmd_copy_down();
        case 87:
            // Changes the monitor's copy alone; the CPU register gets it in resume.
            mon.sp = merge32(mon.data, mon.sp);
            return RC_OK;
        case 88:
            put_word(static_cast<u32>(cp0_read(CP0_STATUS)));
            return RC_NONE;
        case 89:
            mon.status_sent = true;
            mon.status_new = mon.data;
            cp0_write(CP0_STATUS, mon.data);
            // Without this a later command 92 would compare its Status word with the old report,
            // and could skip a wanted write or repeat an unwanted one.
            mon.rep_cp0[CP0_STATUS] = cp0_read(CP0_STATUS);
            return RC_OK;
        case 90: case 91: return cmd_cp0_read(cmd);
        case 92: case 93: return cmd_cp0_write(cmd);
        case 94:
            mon.r[0][0] = static_cast<u32>(cpu.hi);
            mon.r[0][1] = static_cast<u32>(cpu.lo);
            mon.rep_hi = cpu.hi;
            mon.rep_lo = cpu.lo;
            return RC_OK;
        case 95:
            cpu.hi = merge32(mon.p[0], mon.rep_hi);
            cpu.lo = merge32(mon.p[1], mon.rep_lo);
            mon.rep_hi = cpu.hi;
            mon.rep_lo = cpu.lo;
            return RC_OK;
        case 96:
            mon.bank_mask = 0;
            return RC_OK;
        case 97: case 98: case 99: case 100:
            // The values are merely stored, and nothing reaches the CPU before command 104. The
            // mask bit tells resume that the bank is valid.
            for (int i = 0; i < 8; ++i) mon.bank[cmd - 97][i] = mon.p[i];
            mon.bank_mask |= 1u << (cmd - 97);
            return RC_OK;
        case 104:
            resume();
            return RC_NONE;
        case 112: return cmd_readback(3);
        case 113: return cmd_readback(2);
        case 114: return cmd_readback(1);
        case 115: return cmd_readback(0);
        case 116:
            mon.r[0][0] = static_cast<u32>(cp0_read(CP0_ERROREPC));
            mon.r[0][1] = static_cast<u32>(cp0_read(CP0_STATUS));
            mon.r[1][0] = static_cast<u32>(cp0_read(CP0_CAUSE));
            mon.r[1][1] = static_cast<u32>(cp0_read(CP0_CONFIG));
            return RC_OK;
        case 117:
            put_word(saved_k0());
            return RC_NONE;
        case 118:
            return RC_OK;
        case 120:
            put_word(MONITOR_ENTRY_BASE + entry_offset());
            return RC_NONE;
        case 125:
            put_word(area_checksum());
            return RC_NONE;
        case 126: return cmd_cart_checksum();
        case 127: return cmd_lcg_compare();
        default:
            ++sim_counters.mon_unknown_cmds;
            return RC_UNKNOWN;
    }
}

// Serves the command in mon.cmd now; false when it stalled (it is kept
// for another try, nothing of it was queued).
bool run_command() {
    // A retry runs serve again from the beginning, so a command must keep its parameters intact
    // until it finishes. Memory written before the stall stays written.
    pending.clear();
    const int rc = serve();
    if (rc == RC_STALL) {
        pending.clear();
        mon.retry = true;
        return false;
    }
    mon.retry = false;
    mon.want = WANT_COMMAND;
    mon.block.clear();
    commit(rc);
    return true;
}

// A command byte from the host.
void take_command(u8 cmd) {
    mon.cmd = cmd;
    mon.txn_open = sim_mon_log_on;
    if (mon.txn_open) {
        MbxTxn t{};
        t.t_us = sim_now();
        t.cmd = cmd;
        // The parameters as they stand before the command, so for commands 8-15 the record shows
        // the old value of the one being set.
        for (int i = 0; i < 8; ++i) t.params[i] = mon.p[i];
        t.reply = -1;
        sim_txn_log.push_back(t);
    }
    // The command may be served at once, but monitor_run posts nothing before this time; that is
    // how the latency reaches the host.
    mon.busy_until = sim_now() + mcfg.cmd_us;

    if (has_data_word(cmd) || (cmd >= 8 && cmd <= 15)) {
        mon.want = WANT_DATA;
        return;
    }
    if (cmd == 81) {
        mon.block.clear();
        const u32 start = mon.p[0], end = mon.p[1];
        const u32 n = end >= start ? (end - start) / 4 : 0;
        // A range that is reversed, too long or shorter than one word collects no data: the
        // command runs at once and cmd_block_write gives the reply.
        if (n > 0 && n <= BLOCK_MAX_WORDS) {
            mon.block_left = n;
            mon.want = WANT_DATA;
            return;
        }
    }
    run_command();
}

// A data word from the host.
void take_data(u32 w) {
    log_data(w);
    mon.busy_until = sim_now() + mcfg.word_us;
    if (mon.cmd == 81) {
        mon.block.push_back(w);
        // The block command runs when its last word is in; until then each word just extends the
        // block.
        if (--mon.block_left) return;
    } else {
        mon.data = w;
    }
    run_command();
}

}  // namespace

void monitor_setup(const SimSettings& s) {
    // Unlike monitor_down, this also forgets the saved-area address and takes new settings.
    mon = MonitorState{};
    pending.clear();
    mcfg = MonConfig{};
    mcfg.cmd_us = s.mon_cmd_us;
    mcfg.word_us = s.mon_word_us;
    mcfg.fault = s.fault_mon;
    mcfg.announce_us = s.fault_mon_announce_us;
    mcfg.flood = s.fault_mon_flood;
    mcfg.fail_first = s.fault_mon_fail_first;
    mcfg.fail_last = s.fault_mon_fail_last;
}

void monitor_down() {
    const MonitorState keep = mon;
    mon = MonitorState{};
    // Command 72 reports this address, so it outlives the reset. The phase goes back to its
    // default, which is why boot_run sets MON_PASSIVE after calling here.
    mon.saved_area = keep.saved_area;
    pending.clear();
}

void monitor_booted(u32 saved_area) {
    enter_stopped(MON_ENTRY_BOOT);
    mon.saved_area = saved_area;
    if (sim_mon_log_on) sim_stop_log.push_back(snapshot(MON_ENTRY_BOOT));
    mon.announce_at = sim_now() + mcfg.announce_us;
    // Holds back the announcement and whatever is queued behind it until the configured delay has
    // passed.
    mon.busy_until = mon.announce_at;
    // The CPU is still stopped, but nothing is queued, and monitor_run does not serve the mailbox
    // under this fault.
    if (mcfg.fault == MON_FAULT_SILENT) return;
    mon.out.push_back({SB_ANNOUNCE, true});
    if (mcfg.fault == MON_FAULT_FLOOD) {
        mon.flood_left = mcfg.flood;
        for (u32 i = 0; i < mcfg.flood; ++i) mon.out.push_back({STALE_REPLY, true});
    }
}

void monitor_native_fetch(u32 pa) {
    // Tested before the phase, since a reset must boot whatever state the monitor is in.
    if (pa == (VEC_RESET & 0x1FFFFFFF)) {
        boot_run((cp0_read(CP0_STATUS) & ST_SR) != 0);
        return;
    }
    if (mon.phase != MON_PASSIVE) return;     // nobody serves it: the CPU stays

    MonEntryKind kind;
    if (pa >= PA_BOOTROM && pa < PA_BOOTROM_END) {
        const u32 off = pa - PA_BOOTROM;
        const bool vector = off == 0x200 || off == 0x280 || off == 0x300 || off == 0x380;
        // Other boot-ROM addresses are not served, and neither are the vectors with BEV clear.
        // BOOT_SPIN, at offset 0x400, depends on this to hold the CPU.
        if (!vector || !(cp0_read(CP0_STATUS) & ST_BEV)) return;
        const u64 cause = cp0_read(CP0_CAUSE);
        // Exception code 0 means an interrupt. With a break or trap pending as well, the stop goes
        // first, and monitor_run answers the sample from there.
        if ((cause & CAUSE_EXC_MASK) == 0 && (cause & CAUSE_IP6) && board.sample_latch &&
            !board.break_latch && !board.trap_latch) {
            // The sample path of the exception trampoline, done natively.
            board_sample_answer(static_cast<u32>(cp0_read(CP0_EPC)));
            cpu_eret();
            ++sim_counters.mon_native_samples;
            return;
        }
        kind = MON_ENTRY_NATIVE_VECTOR;
    } else if (pa >= PA_MONRAM && pa < PA_MONRAM_END) {
        kind = (pa - PA_MONRAM) == entry_offset() ? MON_ENTRY_TRAMPOLINE : MON_ENTRY_BAD;
        if (kind == MON_ENTRY_BAD) ++sim_counters.mon_bad_entries;
    } else {
        return;
    }
    ++sim_counters.mon_entries;
    // Must precede the push of SB_STOPPED below, as it empties the output queue.
    enter_stopped(kind);
    if (sim_mon_log_on) sim_stop_log.push_back(snapshot(kind));
    mon.busy_until = sim_now() + mcfg.cmd_us;
    if (mcfg.fault != MON_FAULT_SILENT) mon.out.push_back({SB_STOPPED, true});
}

// Returns the time at which it wants to run again, or SIM_NEVER when time alone will not move it
// on.
u64 monitor_run(u64 now_us) {
    if (mon.phase != MON_STOPPED || mcfg.fault == MON_FAULT_SILENT) return SIM_NEVER;
    // A sample request that reached the stopped CPU is answered before
    // anything else, with the PC where the program stopped, as the
    // exception path answers one that comes with a break.
    if (board.sample_latch) board_sample_answer(static_cast<u32>(cp0_read(CP0_EPC)));
    // Queued output goes first, then a stalled command, then new mailbox input, so no command is
    // taken while an earlier one has items to post or is unfinished.
    for (;;) {
        if (now_us < mon.busy_until) return mon.busy_until;
        if (!mon.out.empty()) {
            if (!(mbx_t_status() & TS_TX_EMPTY)) return SIM_NEVER;   // the host takes it first
            const MonOut o = mon.out.front();
            mon.out.pop_front();
            if (o.is_byte) mbx_t_post_byte(static_cast<u8>(o.value));
            else mbx_t_post_word(o.value);
            if (mon.flood_left && o.is_byte && o.value == STALE_REPLY) --mon.flood_left;
            mon.busy_until = now_us + mcfg.word_us;
            continue;
        }
        // Command 104 may have resumed the program in the previous turn of the loop; the mailbox
        // must then not be read for another command.
        if (mon.phase != MON_STOPPED) return SIM_NEVER;
        if (mon.retry) {
            // The memory may still belong to the PC, so the next try comes one microsecond later.
            if (!run_command()) return now_us + 1;
            continue;
        }
        if (!(mbx_t_status() & TS_RX_FULL)) return SIM_NEVER;
        const u32 m = mbx_t_take();
        // want decides what the item means: a data word is used whole, a command is its low byte.
        if (mon.want == WANT_DATA) take_data(m);
        else take_command(static_cast<u8>(m));
    }
}

}  // namespace qzsim
