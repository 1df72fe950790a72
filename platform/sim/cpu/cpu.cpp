// The interpreter: fetch, decode and execute MIPS I-III integer
// instructions with delay slots, exceptions, interrupts and the run loop.
//
// Fetch goes through a pointer to the current 4 KB page of RDRAM while the
// program stays on it; every other fetch asks the bus. Loads and stores of
// kseg0/kseg1 RDRAM in kernel mode go straight to the byte image, with one
// compare against the watched doubleword. Everything else (the TLB, the
// bus, exceptions) is the slow path. Nothing is decoded ahead of time, so
// stores from anywhere need no notice.
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/cpu/cpu_private.h"
#include "platform/sim/cpu/tlb.h"
#include "platform/sim/fpu/fpu.h"
#include <cstring>

namespace qzsim {

namespace {

// Interprets guest code until the budget, a native entry, a stalled memory or an idle wait ends
// the run. cpu_run alternates between a boundary, where Compare and interrupts are looked at, and
// an inner loop that fetches, moves pc and npc on and executes. Whatever needs attention sets
// x_recheck, which sends the inner loop back to the boundary. A helper that returns false has
// already raised its exception or noted a stall, so its caller just returns. cpu_poll_read spots
// loops that change nothing, and cpu_idle_skip passes their time without executing them.
u8* g_ram = nullptr;        // RDRAM image and size, taken at each cpu_run
u32 g_ram_size = 0;

// The CPU's state at its last read of the board's status (cpu_poll_read).
struct PollProbe {
    bool valid;
    u64 pc;
    bool delay;
    u32 value;
    // Stores and CP0 instructions move effects, exceptions move the other count. Equal values at
    // two reads therefore mean that nothing of the kind happened in between.
    u64 effects, exceptions;
    bool llbit;
    u64 hi, lo;
    u32 fcr31;
    u64 gpr[32], fpr[32];
};
PollProbe probe{};

// Count has reached Compare: IP7 is pending, the next match 2^32 counts on.
inline void compare_match() {
    if (cpu.retired < cpu.x_compare_at) return;
    cpu.cp0[CP0_CAUSE] |= CAUSE_IP7;
    // Count advances once every two instructions, so 2^32 counts are 2^33 instructions. Moving the
    // mark on here also keeps the same match from setting IP7 again after a handler has cleared
    // it.
    cpu.x_compare_at += u64{1} << 33;
}

constexpr u64 KSEG0_BASE = 0xFFFFFFFF80000000ull;

// ---------------------------------------------------------------------------
// Exceptions.

void take_exception(u32 code, bool refill, u32 ce) {
    u64 pc = cpu.pc;
    bool delay = cpu.in_delay;
    // cpu_run moves pc on before it executes, so within an instruction the address to report is
    // the one saved in x_exec_pc. At a boundary nothing is in progress, and cpu.pc is the
    // instruction that has yet to run.
    if (cpu.x_in_insn) {
        pc = cpu.x_exec_pc;
        delay = cpu.x_exec_delay;
    }
    const u32 st = static_cast<u32>(cpu.cp0[CP0_STATUS]);
    const bool exl = (st & ST_EXL) != 0;
    u32 cause = static_cast<u32>(cpu.cp0[CP0_CAUSE]) & ~(CAUSE_EXC_MASK | (3u << CAUSE_CE_SHIFT));
    cause |= code << CAUSE_EXC_SHIFT | ce << CAUSE_CE_SHIFT;
    // With EXL already set, EPC and BD keep describing the first exception. Otherwise a fault in a
    // delay slot reports the branch: a fault at 0x80001004 gives EPC 0x80001000 with BD set, so
    // that ERET runs the branch again and its target is not lost.
    if (!exl) {
        cause &= ~CAUSE_BD;
        if (delay) cause |= CAUSE_BD;
        cpu.cp0[CP0_EPC] = delay ? pc - 4 : pc;
    }
    cpu.cp0[CP0_CAUSE] = cause;
    cpu.cp0[CP0_STATUS] = st | ST_EXL;
    ++cpu.exceptions;
    // A refill has its own entry only when EXL was clear. With BEV clear it goes to 0x80000000;
    // everything else, including a refill within a handler, goes to 0x80000180.
    const u32 base = (st & ST_BEV) ? VEC_BEV_REFILL : VEC_REFILL;
    cpu_set_pc(sext32(base + ((refill && !exl) ? 0 : 0x180)));
    cpu.exc_raised = true;
    // EXL now forces kernel mode and disarms the watches. The call also sets x_recheck, which
    // stops the inner loop after the faulting instruction.
    cpu_derive();
}

void raise_mmu(MmuResult r, u64 va, MmuAccess acc) {
    // Loads and fetches share the load codes; a store alone gets the store variants.
    const bool store = acc == MMU_STORE;
    switch (r) {
    case MMU_ADDRESS: cpu_raise_addr(store ? EXC_ADES : EXC_ADEL, va); break;
    case MMU_REFILL: cpu_raise_tlb(store ? EXC_TLBS : EXC_TLBL, va, true); break;
    case MMU_INVALID: cpu_raise_tlb(store ? EXC_TLBS : EXC_TLBL, va, false); break;
    case MMU_MODIFIED: cpu_raise_tlb(EXC_MOD, va, false); break;
    case MMU_OK: break;
    }
}

bool check_interrupts() {
    const u32 st = static_cast<u32>(cpu.cp0[CP0_STATUS]);
    // EXL and ERL hold off a forced interrupt too; force_int then stays set until a later boundary
    // finds both clear. Once they are, it is taken whatever IE and the mask bits say, and the flag
    // is used up.
    if (st & (ST_EXL | ST_ERL)) return false;
    if (cpu.force_int) {
        cpu.force_int = false;
        take_exception(EXC_INT, false, 0);
        return true;
    }
    if (!(st & ST_IE)) return false;
    // The pending bits and the mask bits both sit in bits 8 to 15, so one AND pairs them. IP7
    // (0x8000) with Status 0x8001 leaves 0x8000 and is taken; with Status 0x0401 nothing is left.
    const u32 pending = (static_cast<u32>(cpu.cp0[CP0_CAUSE]) | cpu.ip_lines) & st & 0xFF00u;
    if (!pending) return false;
    take_exception(EXC_INT, false, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Memory.

[[gnu::noinline]] bool xlate_slow(u64 va, MmuAccess acc, u32& pa) {
    const MmuResult r = mmu_translate(va, acc, false, pa);
    if (r == MMU_OK) return true;
    raise_mmu(r, va, acc);
    return false;
}

inline bool xlate(u64 va, MmuAccess acc, u32& pa) {
    // One unsigned compare covers kseg0 and kseg1, as an address below the base wraps to a huge
    // difference. 0xFFFFFFFFA0001000 differs by 0x20001000, passes, and becomes physical 0x1000.
    if (cpu.x_kernel && va - KSEG0_BASE < 0x40000000ull) [[likely]] {
        pa = static_cast<u32>(va) & 0x1FFFFFFFu;
        return true;
    }
    return xlate_slow(va, acc, pa);
}

bool bus_status(BusStatus s) {
    cpu.x_recheck = true;       // the board may have moved an interrupt line
    if (s == BUS_OK) return true;
    // A stall is no exception: the flag makes cpu_run put pc back, so the same instruction is
    // tried again in a later run.
    if (s == BUS_STALL) cpu.x_stalled = true;
    else cpu_raise(EXC_DBE);
    return false;
}

// v is written even when the bus reports a failure, so a caller must test the result before it
// uses the value.
template <int N> [[gnu::noinline]] bool bus_get(u32 pa, u64& v) {
    BusStatus s;
    if constexpr (N == 1) { u8 x = 0; s = bus_read8(pa, x, WHO_CPU); v = x; }
    else if constexpr (N == 2) { u16 x = 0; s = bus_read16(pa, x, WHO_CPU); v = x; }
    else if constexpr (N == 4) { u32 x = 0; s = bus_read32(pa, x, WHO_CPU); v = x; }
    else { u64 x = 0; s = bus_read64(pa, x, WHO_CPU); v = x; }
    return bus_status(s);
}

template <int N> [[gnu::noinline]] bool bus_put(u32 pa, u64 v) {
    BusStatus s;
    if constexpr (N == 1) s = bus_write8(pa, static_cast<u8>(v), WHO_CPU);
    else if constexpr (N == 2) s = bus_write16(pa, static_cast<u16>(v), WHO_CPU);
    else if constexpr (N == 4) s = bus_write32(pa, static_cast<u32>(v), WHO_CPU);
    else s = bus_write64(pa, v, WHO_CPU);
    return bus_status(s);
}

// Raw accesses of an aligned physical address.
template <int N> inline bool mem_get(u32 pa, u64& v) {
    // Testing the first byte is enough for an aligned address as long as the RDRAM size is a
    // multiple of 8. RDRAM starts at physical 0, so the address is also the offset into the image.
    if (pa < g_ram_size) [[likely]] {
        const u8* p = g_ram + pa;
        if constexpr (N == 1) v = *p;
        else if constexpr (N == 2) v = get_be16(p);
        else if constexpr (N == 4) v = get_be32(p);
        else v = get_be64(p);
        return true;
    }
    return bus_get<N>(pa, v);
}

template <int N> inline bool mem_put(u32 pa, u64 v) {
    // Counted before the outcome is known, so that even a store that fails keeps cpu_poll_read
    // from calling the loop idle.
    ++cpu.x_effects;
    if (pa < g_ram_size) [[likely]] {
        u8* p = g_ram + pa;
        if constexpr (N == 1) *p = static_cast<u8>(v);
        else if constexpr (N == 2) put_be16(p, static_cast<u16>(v));
        else if constexpr (N == 4) put_be32(p, static_cast<u32>(v));
        else put_be64(p, v);
        return true;
    }
    return bus_put<N>(pa, v);
}

// Translation, alignment and watch for a data access of N bytes. With
// part set (LWL and friends) the address need not be aligned and pa comes
// back aligned down.
template <int N, bool part = false> inline bool data_addr(u64 va, MmuAccess acc, u32& pa) {
    // The order of the checks decides which exception wins: a misaligned address raises an address
    // error even where the TLB has no entry. The watch comes last because it compares physical
    // addresses, yet still before memory is touched, so a watched store leaves memory unchanged.
    if (!part && (va & (N - 1))) {
        cpu_raise_addr(acc == MMU_STORE ? EXC_ADES : EXC_ADEL, va);
        return false;
    }
    if (!xlate(va, acc, pa)) return false;
    if (part) pa &= ~static_cast<u32>(N - 1);
    if ((pa & ~7u) == (acc == MMU_STORE ? cpu.x_watch_w : cpu.x_watch_r)) [[unlikely]] {
        cpu_raise(EXC_WATCH);
        return false;
    }
    return true;
}

template <int N> inline bool load(u64 va, u64& v) {
    u32 pa;
    return data_addr<N>(va, MMU_LOAD, pa) && mem_get<N>(pa, v);
}

template <int N> inline bool store(u64 va, u64 v) {
    u32 pa;
    return data_addr<N>(va, MMU_STORE, pa) && mem_put<N>(pa, v);
}

// ---------------------------------------------------------------------------
// Fetch.

enum FetchResult { FETCH_OK, FETCH_EXC, FETCH_HOOK, FETCH_STALL };

[[gnu::noinline]] FetchResult fetch_slow(u64 pc, u32& insn, u32& hook_pa) {
    // Saved before anything here can raise, because take_exception takes its address from these
    // fields and cpu_run fills them in only after a successful fetch.
    cpu.x_exec_pc = pc;
    cpu.x_exec_delay = cpu.in_delay;
    cpu.x_in_insn = true;
    if (pc & 3) {
        cpu_raise_addr(EXC_ADEL, pc);
        return FETCH_EXC;
    }
    u32 pa = 0;
    const MmuResult r = mmu_translate(pc, MMU_FETCH, false, pa);
    if (r != MMU_OK) {
        raise_mmu(r, pc, MMU_FETCH);
        return FETCH_EXC;
    }
    if (pa < g_ram_size) {
        // Remembers the page for the fast path in cpu_run. A fetch at 0x80001234 stores the base
        // 0x80001000 and the host pointer for physical 0x1000; offsets within 4 KB stay valid, as
        // no TLB page is smaller.
        cpu.x_fetch_vbase = pc & ~u64{0xFFF};
        cpu.x_fetch_host = g_ram + (pa & ~0xFFFu);
        insn = get_be32(g_ram + pa);
        return FETCH_OK;
    }
    // Instructions outside RDRAM are not cached and come through here each time. On a hook or a
    // stall pc has not moved and nothing is counted as retired, so the next run starts with the
    // same fetch.
    switch (bus_fetch(pa, insn)) {
    case BUS_OK: return FETCH_OK;
    case BUS_HOOK: hook_pa = pa; return FETCH_HOOK;
    case BUS_STALL: return FETCH_STALL;
    case BUS_ERROR: break;
    }
    cpu_raise(EXC_IBE);
    return FETCH_EXC;
}

// ---------------------------------------------------------------------------
// Execution.

inline void branch(bool taken, u64 target) {
    // pc already points at the delay slot, so only npc is redirected and the slot still runs
    // first. in_delay is set for a branch not taken as well: a fault in the slot must report the
    // branch in either case.
    if (taken) cpu.npc = target;
    cpu.in_delay = true;
}

// Branch likely: a branch not taken skips (nullifies) its delay slot.
inline void branch_likely(bool taken, u64 target) {
    if (taken) {
        cpu.npc = target;
        cpu.in_delay = true;
    } else {
        // For a branch at 0x1000 pc is already 0x1004, the slot. Taking npc instead makes 0x1008
        // the next instruction and 0x100C the one after.
        cpu.pc = cpu.npc;
        cpu.npc = cpu.pc + 4;
    }
}

// 64-bit operations are reserved in user and supervisor mode unless UX/SX.
[[gnu::noinline]] bool op64_slow() {
    const u32 st = static_cast<u32>(cpu.cp0[CP0_STATUS]);
    const u32 ksu = (st & ST_KSU_MASK) >> 3;
    // KSU 1 is supervisor mode and goes by SX, KSU 2 is user mode and goes by UX. The remaining
    // value ends in a reserved instruction exception.
    if ((ksu == 1 && (st & ST_SX)) || (ksu == 2 && (st & ST_UX))) return true;
    cpu_raise(EXC_RI);
    return false;
}
inline bool op64() { return cpu.x_kernel || op64_slow(); }

inline bool cop0_usable() {
    if (cpu.x_kernel || (cpu.cp0[CP0_STATUS] & ST_CU0)) return true;
    cpu_raise_cop(0);
    return false;
}

inline bool cu1() {
    if (cpu.cp0[CP0_STATUS] & ST_CU1) return true;
    cpu_raise_cop(1);
    return false;
}

void exec_cop_other(u32 unit) {
    // A unit that Status enables has no instructions here, hence the reserved instruction
    // exception. A disabled one raises coprocessor unusable with its number in the CE field.
    if (cpu.cp0[CP0_STATUS] & (ST_CU0 << unit)) cpu_raise(EXC_RI);
    else cpu_raise_cop(static_cast<int>(unit));
}

void exec_cop0(u32 i) {
    // Reads count as effects too: a loop that watches Count or Random depends on time passing and
    // must not be taken for an idle wait on the board.
    ++cpu.x_effects;
    if (!cop0_usable()) return;
    u64* const R = cpu.gpr;
    const u32 rt = (i >> 16) & 31, rd = (i >> 11) & 31;
    switch ((i >> 21) & 31) {
    case 0: R[rt] = sext32(static_cast<u32>(cp0_read(static_cast<int>(rd)))); return;
    case 1: R[rt] = cp0_read(static_cast<int>(rd)); return;
    case 4: cp0_write(static_cast<int>(rd), sext32(static_cast<u32>(R[rt]))); return;
    case 5: cp0_write(static_cast<int>(rd), R[rt]); return;
    default: break;
    }
    // Without bit 25 the word is no CP0 operation but a move or branch form that is not handled
    // above.
    if (!(i & (1u << 25))) {
        cpu_raise(EXC_RI);
        return;
    }
    u64* const c = cpu.cp0;
    switch (i & 63) {
    case 1: {   // TLBR
        // TLBR replaces EntryHi, including the ASID, so the remembered fetch page may no longer
        // hold and is dropped afterwards.
        tlb_fetch(static_cast<int>(c[CP0_INDEX] & 31), c[CP0_ENTRYLO0], c[CP0_ENTRYLO1],
                  c[CP0_PAGEMASK], c[CP0_ENTRYHI]);
        cpu_fetch_flush();
        return;
    }
    case 2:     // TLBWI
        tlb_store(static_cast<int>(c[CP0_INDEX] & 31), c[CP0_ENTRYLO0], c[CP0_ENTRYLO1],
                  c[CP0_PAGEMASK], c[CP0_ENTRYHI]);
        return;
    case 6:     // TLBWR
        tlb_store(static_cast<int>(cpu_random_now()), c[CP0_ENTRYLO0], c[CP0_ENTRYLO1],
                  c[CP0_PAGEMASK], c[CP0_ENTRYHI]);
        return;
    case 8: {   // TLBP
        const int m = tlb_match(c[CP0_ENTRYHI], static_cast<u8>(c[CP0_ENTRYHI]));
        // A miss sets bit 31 and keeps the old index bits; a hit stores the bare entry number,
        // which clears bit 31. Guest code tells the two apart by the sign of Index.
        c[CP0_INDEX] = m < 0 ? (0x80000000u | (c[CP0_INDEX] & 0x3F)) : static_cast<u32>(m);
        return;
    }
    case 24: cpu_eret(); return;
    default: cpu_raise(EXC_RI); return;
    }
}

[[gnu::always_inline]] inline void exec_special(u32 i) {
    u64* const R = cpu.gpr;
    const u32 rs = (i >> 21) & 31, rt = (i >> 16) & 31, rd = (i >> 11) & 31, sa = (i >> 6) & 31;
    // Both operands are copied before a result is written, so rd may be the same register as rs or
    // rt: JALR with rd equal to rs still jumps to the old value.
    const u64 a = R[rs], b = R[rt];
    const u32 a32 = static_cast<u32>(a), b32 = static_cast<u32>(b);
    switch (i & 63) {
    // Results of 32-bit operations are kept sign-extended in the 64-bit registers: 1 shifted left
    // by 31 is stored as 0xFFFFFFFF80000000.
    case 0: R[rd] = sext32(b32 << sa); return;                                  // SLL
    case 2: R[rd] = sext32(b32 >> sa); return;                                  // SRL
    case 3: R[rd] = sext32(static_cast<u32>(static_cast<s32>(b32) >> sa)); return;   // SRA
    case 4: R[rd] = sext32(b32 << (a & 31)); return;                            // SLLV
    case 6: R[rd] = sext32(b32 >> (a & 31)); return;                            // SRLV
    case 7: R[rd] = sext32(static_cast<u32>(static_cast<s32>(b32) >> (a & 31))); return;  // SRAV
    case 8: branch(true, a); return;                                            // JR
    // The link skips the delay slot: a JALR at 0x80001000 returns to 0x80001008.
    case 9: R[rd] = cpu.x_exec_pc + 8; branch(true, a); return;                 // JALR
    case 12: cpu_raise(EXC_SYS); return;
    case 13: cpu_raise(EXC_BP); return;
    case 15: return;                                                            // SYNC
    case 16: R[rd] = cpu.hi; return;
    case 17: cpu.hi = a; return;
    case 18: R[rd] = cpu.lo; return;
    case 19: cpu.lo = a; return;
    case 20: if (op64()) R[rd] = b << (a & 63); return;                         // DSLLV
    case 22: if (op64()) R[rd] = b >> (a & 63); return;                         // DSRLV
    case 23: if (op64()) R[rd] = static_cast<u64>(static_cast<s64>(b) >> (a & 63)); return;
    case 24: {                                                                  // MULT
        const s64 p = s64{static_cast<s32>(a32)} * static_cast<s32>(b32);
        cpu.lo = sext32(static_cast<u32>(p));
        cpu.hi = sext32(static_cast<u32>(static_cast<u64>(p) >> 32));
        return;
    }
    case 25: {                                                                  // MULTU
        const u64 p = u64{a32} * b32;
        cpu.lo = sext32(static_cast<u32>(p));
        cpu.hi = sext32(static_cast<u32>(p >> 32));
        return;
    }
    case 26: {                                                                  // DIV
        const s32 x = static_cast<s32>(a32), y = static_cast<s32>(b32);
        // The guest's divide does not trap, while the host's would be undefined for a zero divisor
        // and for INT32_MIN / -1, so both are settled first. 7 / 0 gives LO -1 and HI 7; -7 / 0
        // gives LO 1 and HI -7. INT32_MIN / -1 gives back the dividend with remainder 0.
        if (y == 0) {
            cpu.lo = x < 0 ? 1 : ~u64{0};
            cpu.hi = sext32(a32);
        } else if (x == INT32_MIN && y == -1) {
            cpu.lo = sext32(a32);
            cpu.hi = 0;
        } else {
            cpu.lo = sext32(static_cast<u32>(x / y));
            cpu.hi = sext32(static_cast<u32>(x % y));
        }
        return;
    }
    case 27:                                                                    // DIVU
        if (b32 == 0) {
            cpu.lo = ~u64{0};
            cpu.hi = sext32(a32);
        } else {
            cpu.lo = sext32(a32 / b32);
            cpu.hi = sext32(a32 % b32);
        }
        return;
    case 28: {                                                                  // DMULT
        if (!op64()) return;
        // The operands are widened before the multiplication so that no high bits are lost. The
        // product is made unsigned for the shift that extracts HI.
        const __int128 p = static_cast<__int128>(static_cast<s64>(a)) * static_cast<s64>(b);
        cpu.lo = static_cast<u64>(p);
        cpu.hi = static_cast<u64>(static_cast<unsigned __int128>(p) >> 64);
        return;
    }
    case 29: {                                                                  // DMULTU
        if (!op64()) return;
        const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        cpu.lo = static_cast<u64>(p);
        cpu.hi = static_cast<u64>(p >> 64);
        return;
    }
    case 30: {                                                                  // DDIV
        if (!op64()) return;
        const s64 x = static_cast<s64>(a), y = static_cast<s64>(b);
        // The same two special cases as in DIV, at 64 bits: a zero divisor leaves the dividend in
        // HI, and INT64_MIN / -1 leaves it in LO.
        if (y == 0) {
            cpu.lo = x < 0 ? 1 : ~u64{0};
            cpu.hi = a;
        } else if (x == INT64_MIN && y == -1) {
            cpu.lo = a;
            cpu.hi = 0;
        } else {
            cpu.lo = static_cast<u64>(x / y);
            cpu.hi = static_cast<u64>(x % y);
        }
        return;
    }
    case 31:                                                                    // DDIVU
        if (!op64()) return;
        if (b == 0) {
            cpu.lo = ~u64{0};
            cpu.hi = a;
        } else {
            cpu.lo = a / b;
            cpu.hi = a % b;
        }
        return;
    case 32: {                                                                  // ADD
        s32 r;
        // On overflow rd keeps its old value: 0x7FFFFFFF + 1 raises the exception, where ADDU
        // would store 0xFFFFFFFF80000000.
        if (__builtin_add_overflow(static_cast<s32>(a32), static_cast<s32>(b32), &r)) cpu_raise(EXC_OV);
        else R[rd] = sext32(static_cast<u32>(r));
        return;
    }
    case 33: R[rd] = sext32(a32 + b32); return;                                 // ADDU
    case 34: {                                                                  // SUB
        s32 r;
        if (__builtin_sub_overflow(static_cast<s32>(a32), static_cast<s32>(b32), &r)) cpu_raise(EXC_OV);
        else R[rd] = sext32(static_cast<u32>(r));
        return;
    }
    case 35: R[rd] = sext32(a32 - b32); return;                                 // SUBU
    case 36: R[rd] = a & b; return;
    case 37: R[rd] = a | b; return;
    case 38: R[rd] = a ^ b; return;
    case 39: R[rd] = ~(a | b); return;
    case 42: R[rd] = static_cast<s64>(a) < static_cast<s64>(b); return;         // SLT
    case 43: R[rd] = a < b; return;                                             // SLTU
    case 44: {                                                                  // DADD
        if (!op64()) return;
        s64 r;
        if (__builtin_add_overflow(static_cast<s64>(a), static_cast<s64>(b), &r)) cpu_raise(EXC_OV);
        else R[rd] = static_cast<u64>(r);
        return;
    }
    case 45: if (op64()) R[rd] = a + b; return;                                 // DADDU
    case 46: {                                                                  // DSUB
        if (!op64()) return;
        s64 r;
        if (__builtin_sub_overflow(static_cast<s64>(a), static_cast<s64>(b), &r)) cpu_raise(EXC_OV);
        else R[rd] = static_cast<u64>(r);
        return;
    }
    case 47: if (op64()) R[rd] = a - b; return;                                 // DSUBU
    case 48: if (static_cast<s64>(a) >= static_cast<s64>(b)) cpu_raise(EXC_TR); return;  // TGE
    case 49: if (a >= b) cpu_raise(EXC_TR); return;                             // TGEU
    case 50: if (static_cast<s64>(a) < static_cast<s64>(b)) cpu_raise(EXC_TR); return;   // TLT
    case 51: if (a < b) cpu_raise(EXC_TR); return;                              // TLTU
    case 52: if (a == b) cpu_raise(EXC_TR); return;                             // TEQ
    case 54: if (a != b) cpu_raise(EXC_TR); return;                             // TNE
    case 56: if (op64()) R[rd] = b << sa; return;                               // DSLL
    case 58: if (op64()) R[rd] = b >> sa; return;                               // DSRL
    case 59: if (op64()) R[rd] = static_cast<u64>(static_cast<s64>(b) >> sa); return;
    // The shift field has five bits, so 0 to 31 are the most it can say; these variants add 32 to
    // reach shifts of 32 to 63.
    case 60: if (op64()) R[rd] = b << (sa + 32); return;                        // DSLL32
    case 62: if (op64()) R[rd] = b >> (sa + 32); return;                        // DSRL32
    case 63: if (op64()) R[rd] = static_cast<u64>(static_cast<s64>(b) >> (sa + 32)); return;
    default: cpu_raise(EXC_RI); return;
    }
}

[[gnu::always_inline]] inline void exec_regimm(u32 i) {
    u64* const R = cpu.gpr;
    const s64 a = static_cast<s64>(R[(i >> 21) & 31]);
    const s64 imm = static_cast<s16>(i);
    // Offsets count words from the delay slot, not from the branch. With the branch at 0x80001000,
    // an offset of -1 gives 0x80001000 again, a loop onto itself.
    const u64 target = cpu.x_exec_pc + 4 + static_cast<u64>(imm << 2);
    switch ((i >> 16) & 31) {
    case 0: branch(a < 0, target); return;                  // BLTZ
    case 1: branch(a >= 0, target); return;                 // BGEZ
    case 2: branch_likely(a < 0, target); return;           // BLTZL
    case 3: branch_likely(a >= 0, target); return;          // BGEZL
    case 8: if (a >= imm) cpu_raise(EXC_TR); return;        // TGEI
    case 9: if (static_cast<u64>(a) >= static_cast<u64>(imm)) cpu_raise(EXC_TR); return;
    case 10: if (a < imm) cpu_raise(EXC_TR); return;        // TLTI
    case 11: if (static_cast<u64>(a) < static_cast<u64>(imm)) cpu_raise(EXC_TR); return;
    case 12: if (a == imm) cpu_raise(EXC_TR); return;       // TEQI
    case 14: if (a != imm) cpu_raise(EXC_TR); return;       // TNEI
    // The link is written whether or not the branch is taken. The tested value was read above, so
    // using register 31 as the source still tests its old content.
    case 16: R[31] = cpu.x_exec_pc + 8; branch(a < 0, target); return;          // BLTZAL
    case 17: R[31] = cpu.x_exec_pc + 8; branch(a >= 0, target); return;         // BGEZAL
    case 18: R[31] = cpu.x_exec_pc + 8; branch_likely(a < 0, target); return;   // BLTZALL
    case 19: R[31] = cpu.x_exec_pc + 8; branch_likely(a >= 0, target); return;  // BGEZALL
    default: cpu_raise(EXC_RI); return;
    }
}

// LWL/LWR/LDL/LDR and SWL/SWR/SDL/SDR: big-endian merges of the aligned
// unit with the register. left: the bytes from the address to the end of
// the unit go to the register's high end.
template <int N, bool left> void load_part(u32 i) {
    u64* const R = cpu.gpr;
    const u32 rt = (i >> 16) & 31;
    const u64 va = R[(i >> 21) & 31] + static_cast<u64>(s64{static_cast<s16>(i)});
    u32 pa;
    u64 m;
    if (!data_addr<N, true>(va, MMU_LOAD, pa) || !mem_get<N>(pa, m)) return;
    const u32 b = static_cast<u32>(va) & (N - 1);
    const u64 old = R[rt];
    if constexpr (N == 4) {
        const u32 w = static_cast<u32>(m), o = static_cast<u32>(old);
        u32 r;
        // With register AABBCCDD and memory word 11223344, LWL at byte 1 shifts the word up by 8
        // and keeps the register's last byte: 223344DD. LWR at byte 1 shifts the word down by 16
        // and keeps the upper half: AABB1122. An LWL and LWR pair on the two ends of an unaligned
        // word thus loads it whole.
        if (left) r = (w << (8 * b)) | (o & ((1u << (8 * b)) - 1));
        else r = (o & ~static_cast<u32>(0xFFFFFFFFull >> (8 * (3 - b)))) | (w >> (8 * (3 - b)));
        R[rt] = sext32(r);
    } else {
        // The byte offset is at most 7, so the shifts stop at 56 and never reach the undefined 64.
        // At offset 0 the mask is empty, and the left form replaces the whole register.
        if (left) R[rt] = (m << (8 * b)) | (old & ((u64{1} << (8 * b)) - 1));
        else R[rt] = (old & ~(~u64{0} >> (8 * (7 - b)))) | (m >> (8 * (7 - b)));
    }
}

template <int N, bool left> void store_part(u32 i) {
    u64* const R = cpu.gpr;
    const u64 v = R[(i >> 16) & 31];
    const u64 va = R[(i >> 21) & 31] + static_cast<u64>(s64{static_cast<s16>(i)});
    u32 pa;
    u64 m;
    // The aligned unit is read, merged and written back whole. Translation asks for store access
    // before the read, so a page that may not be written raises its exception before anything
    // changes.
    if (!data_addr<N, true>(va, MMU_STORE, pa) || !mem_get<N>(pa, m)) return;
    const u32 b = static_cast<u32>(va) & (N - 1);
    u64 r;
    if constexpr (N == 4) {
        const u32 w = static_cast<u32>(m), x = static_cast<u32>(v);
        // With register AABBCCDD and memory word 11223344, SWL at byte 1 gives 11AABBCC: the
        // register's high bytes go from the address to the end of the word. SWR at byte 1 gives
        // CCDD3344: its low bytes end at the address.
        if (left) r = (w & ~static_cast<u32>(0xFFFFFFFFull >> (8 * b))) | (x >> (8 * b));
        else r = (x << (8 * (3 - b))) | (w & ((1u << (8 * (3 - b))) - 1));
    } else {
        if (left) r = (m & ~(~u64{0} >> (8 * b))) | (v >> (8 * b));
        else r = (v << (8 * (7 - b))) | (m & ((u64{1} << (8 * (7 - b))) - 1));
    }
    mem_put<N>(pa, r);
}

// cpu.pc has already moved on when this runs, so everything relative to the instruction uses
// x_exec_pc. A load writes its register only after the access has succeeded; the instruction can
// then be run again after an exception or a stall.
[[gnu::always_inline]] inline void exec(u32 i) {
    u64* const R = cpu.gpr;
    const u32 rs = (i >> 21) & 31, rt = (i >> 16) & 31;
    const u64 a = R[rs];
    const u64 imm = static_cast<u64>(s64{static_cast<s16>(i)});
    const u64 addr = a + imm;
    const u64 btarget = cpu.x_exec_pc + 4 + (imm << 2);
    u64 v;
    switch (i >> 26) {
    case 0: exec_special(i); return;
    case 1: exec_regimm(i); return;
    case 2: case 3: {                                               // J, JAL
        if (i & (1u << 26)) R[31] = cpu.x_exec_pc + 8;
        // The 26-bit field, shifted left by 2, replaces the low 28 bits. The upper bits come from
        // the delay slot's address, so a jump in the last word of a 256 MB region lands in the
        // next region.
        branch(true, ((cpu.x_exec_pc + 4) & ~u64{0x0FFFFFFF}) | ((i & 0x03FFFFFFu) << 2));
        return;
    }
    case 4: branch(a == R[rt], btarget); return;                    // BEQ
    case 5: branch(a != R[rt], btarget); return;                    // BNE
    case 6: branch(static_cast<s64>(a) <= 0, btarget); return;      // BLEZ
    case 7: branch(static_cast<s64>(a) > 0, btarget); return;       // BGTZ
    case 8: {                                                       // ADDI
        s32 r;
        if (__builtin_add_overflow(static_cast<s32>(a), static_cast<s32>(imm), &r)) cpu_raise(EXC_OV);
        else R[rt] = sext32(static_cast<u32>(r));
        return;
    }
    case 9: R[rt] = sext32(static_cast<u32>(addr)); return;         // ADDIU
    case 10: R[rt] = static_cast<s64>(a) < static_cast<s64>(imm); return;
    // The immediate is sign-extended first and compared as unsigned after that, so -1 stands for
    // the largest 64-bit value. The logical operations below zero-extend theirs instead.
    case 11: R[rt] = a < imm; return;                               // SLTIU
    case 12: R[rt] = a & (i & 0xFFFF); return;
    case 13: R[rt] = a | (i & 0xFFFF); return;
    case 14: R[rt] = a ^ (i & 0xFFFF); return;
    case 15: R[rt] = sext32(i << 16); return;                       // LUI
    case 16: exec_cop0(i); return;
    case 17:                                                        // COP1
        if (!cu1()) return;
        if (rs == 8) {
            // Bit 16 says which state of the condition takes the branch, and bit 17 selects the
            // likely form, which skips the slot when not taken.
            const bool taken = fpu_condition() == ((i >> 16) & 1);
            if (i & (1u << 17)) branch_likely(taken, btarget);
            else branch(taken, btarget);
        } else {
            fpu_exec(i);
        }
        return;
    case 18: exec_cop_other(2); return;
    case 19: cpu_raise(EXC_RI); return;                             // COP3: reserved on the VR4300
    case 20: branch_likely(a == R[rt], btarget); return;            // BEQL
    case 21: branch_likely(a != R[rt], btarget); return;            // BNEL
    case 22: branch_likely(static_cast<s64>(a) <= 0, btarget); return;
    case 23: branch_likely(static_cast<s64>(a) > 0, btarget); return;
    case 24: {                                                      // DADDI
        if (!op64()) return;
        s64 r;
        if (__builtin_add_overflow(static_cast<s64>(a), static_cast<s64>(imm), &r)) cpu_raise(EXC_OV);
        else R[rt] = static_cast<u64>(r);
        return;
    }
    case 25: if (op64()) R[rt] = addr; return;                      // DADDIU
    case 26: if (op64()) load_part<8, true>(i); return;             // LDL
    case 27: if (op64()) load_part<8, false>(i); return;            // LDR
    case 32: if (load<1>(addr, v)) R[rt] = static_cast<u64>(s64{static_cast<s8>(v)}); return;
    case 33: if (load<2>(addr, v)) R[rt] = static_cast<u64>(s64{static_cast<s16>(v)}); return;
    case 34: load_part<4, true>(i); return;                         // LWL
    case 35: if (load<4>(addr, v)) R[rt] = sext32(static_cast<u32>(v)); return;
    case 36: if (load<1>(addr, v)) R[rt] = v; return;               // LBU
    case 37: if (load<2>(addr, v)) R[rt] = v; return;               // LHU
    case 38: load_part<4, false>(i); return;                        // LWR
    case 39: if (op64() && load<4>(addr, v)) R[rt] = v; return;     // LWU
    // Unlike LW, the word is zero-extended: 0x80000000 stays positive.
    case 40: store<1>(addr, R[rt]); return;
    case 41: store<2>(addr, R[rt]); return;
    case 42: store_part<4, true>(i); return;                        // SWL
    case 43: store<4>(addr, R[rt]); return;
    case 44: if (op64()) store_part<8, true>(i); return;            // SDL
    case 45: if (op64()) store_part<8, false>(i); return;           // SDR
    case 46: store_part<4, false>(i); return;                       // SWR
    // Does nothing beyond the privilege check, as loads and stores here work on memory directly
    // and leave no cached data to write back.
    case 47: cop0_usable(); return;                                 // CACHE
    case 48: {                                                      // LL
        u32 pa;
        // The link is set up only once the read has succeeded. LLAddr gets the physical address
        // without its low four bits.
        if (data_addr<4>(addr, MMU_LOAD, pa) && mem_get<4>(pa, v)) {
            R[rt] = sext32(static_cast<u32>(v));
            cpu.llbit = true;
            cpu.cp0[CP0_LLADDR] = pa >> 4;
        }
        return;
    }
    case 49:                                                        // LWC1
        if (cu1() && load<4>(addr, v)) fpr_write32(static_cast<int>(rt), static_cast<u32>(v));
        return;
    case 52: {                                                      // LLD
        u32 pa;
        if (op64() && data_addr<8>(addr, MMU_LOAD, pa) && mem_get<8>(pa, v)) {
            R[rt] = v;
            cpu.llbit = true;
            cpu.cp0[CP0_LLADDR] = pa >> 4;
        }
        return;
    }
    case 53: if (cu1() && load<8>(addr, v)) fpr_write64(static_cast<int>(rt), v); return;  // LDC1
    case 55: if (op64() && load<8>(addr, v)) R[rt] = v; return;     // LD
    case 56: {                                                      // SC
        u32 pa;
        // Address, TLB and watch exceptions come before the link bit is looked at, so SC can raise
        // them even where it would not have stored. rt becomes 1 only after a completed store;
        // when the bus stalls it still holds the data, which the repeated instruction needs.
        if (!data_addr<4>(addr, MMU_STORE, pa)) return;
        if (!cpu.llbit) R[rt] = 0;
        else if (mem_put<4>(pa, R[rt])) R[rt] = 1;
        return;
    }
    case 57: if (cu1()) store<4>(addr, fpr_read32(static_cast<int>(rt))); return;  // SWC1
    case 60: {                                                      // SCD
        u32 pa;
        if (!op64() || !data_addr<8>(addr, MMU_STORE, pa)) return;
        if (!cpu.llbit) R[rt] = 0;
        else if (mem_put<8>(pa, R[rt])) R[rt] = 1;
        return;
    }
    case 61: if (cu1()) store<8>(addr, fpr_read64(static_cast<int>(rt))); return;  // SDC1
    case 63: if (op64()) store<8>(addr, R[rt]); return;             // SD
    case 50: case 54: case 58: case 62: exec_cop_other(2); return;  // LWC2 LDC2 SWC2 SDC2
    default: cpu_raise(EXC_RI); return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void cpu_raise(u32 exc_code) { take_exception(exc_code, false, 0); }
void cpu_raise_cop(int unit) { take_exception(EXC_CPU, false, static_cast<u32>(unit) & 3); }

void cpu_raise_addr(u32 exc_code, u64 vaddr) {
    // Address errors leave Context, XContext and EntryHi alone, in contrast to the TLB exceptions
    // below.
    cpu.cp0[CP0_BADVADDR] = vaddr;
    take_exception(exc_code, false, 0);
}

void cpu_raise_tlb(u32 exc_code, u64 vaddr, bool refill) {
    u64* const c = cpu.cp0;
    c[CP0_BADVADDR] = vaddr;
    // Puts the number of the page pair where a refill handler can use Context directly as a
    // pointer to a 16-byte table entry. For address 0x6000 the number is 3 and the field becomes
    // 0x30; the table base above it is kept.
    c[CP0_CONTEXT] = (c[CP0_CONTEXT] & ~u64{0x7FFFF0}) | (((vaddr >> 13) & 0x7FFFF) << 4);
    c[CP0_XCONTEXT] = (c[CP0_XCONTEXT] & ~u64{0x1FFFFFFF0}) | (((vaddr >> 13) & 0x7FFFFFF) << 4) |
                      (((vaddr >> 62) & 3) << 31);
    // The ASID in the low byte is kept, so the handler can write the missing entry without setting
    // up EntryHi first.
    c[CP0_ENTRYHI] = (vaddr & 0xC00000FFFFFFE000ull) | (c[CP0_ENTRYHI] & 0xFF);
    take_exception(exc_code, refill, 0);
}

void cpu_eret() {
    u32 st = static_cast<u32>(cpu.cp0[CP0_STATUS]);
    // ERL goes first: with both bits set, the return is through ErrorEPC and EXL stays set, so an
    // interrupted exception handler continues as one.
    if (st & ST_ERL) {
        cpu_set_pc(cpu.cp0[CP0_ERROREPC]);
        st &= ~ST_ERL;
    } else {
        cpu_set_pc(cpu.cp0[CP0_EPC]);
        st &= ~ST_EXL;
    }
    cpu.cp0[CP0_STATUS] = st;
    // An SC after the return fails, so a load-linked sequence that was interrupted has to start
    // again.
    cpu.llbit = false;
    cpu_derive();
}

// The range does not matter, since no instruction is held in decoded form. What counts is that
// something changed: the scheduler compares this counter before it lets a waiting CPU skip more
// time.
void cpu_mem_written(u32, u32) { ++cpu.x_outside_writes; }

void cpu_poll_read(u32 value) {
    PollProbe& p = probe;
    // Reads made outside an executing instruction say nothing about a guest loop and must not
    // disturb the snapshot.
    if (!cpu.x_in_insn) return;
    // The same instruction has read the same value with the same registers and no effects in
    // between, so one round of the loop has changed nothing and further rounds would repeat it. A
    // loop that counts its tries in a register differs here and keeps running.
    const bool same = p.valid && p.pc == cpu.x_exec_pc && p.delay == cpu.x_exec_delay && p.value == value &&
                      p.effects == cpu.x_effects && p.exceptions == cpu.exceptions && p.llbit == cpu.llbit &&
                      p.hi == cpu.hi && p.lo == cpu.lo && p.fcr31 == cpu.fcr31 &&
                      std::memcmp(p.gpr, cpu.gpr, sizeof p.gpr) == 0 && std::memcmp(p.fpr, cpu.fpr, sizeof p.fpr) == 0;
    if (same) {
        cpu.x_idle = true;
        // x_idle is looked at only on the recheck path. The current load still completes and is
        // counted before cpu_run returns.
        cpu.x_recheck = true;
        return;
    }
    p.valid = true;
    p.pc = cpu.x_exec_pc;
    p.delay = cpu.x_exec_delay;
    p.value = value;
    p.effects = cpu.x_effects;
    p.exceptions = cpu.exceptions;
    p.llbit = cpu.llbit;
    p.hi = cpu.hi;
    p.lo = cpu.lo;
    p.fcr31 = cpu.fcr31;
    std::memcpy(p.gpr, cpu.gpr, sizeof p.gpr);
    std::memcpy(p.fpr, cpu.fpr, sizeof p.fpr);
}

u64 cpu_idle_skip(u64 n) {
    // The skip ends at the Compare match, where a timer interrupt may end the wait. Asked for 100
    // with the match 40 instructions away, it passes 40, leaves IP7 pending and returns 40, so
    // callers must go by the returned number.
    const u64 to_compare = cpu.x_compare_at > cpu.retired ? cpu.x_compare_at - cpu.retired : 0;
    if (n > to_compare) n = to_compare;
    // Count and Random are derived from the retired count, so moving it is all that is needed to
    // let time pass for them.
    cpu.retired += n;
    compare_match();
    cpu.cp0[CP0_COUNT] = cpu_count_now();
    cpu.cp0[CP0_RANDOM] = cpu_random_now();
    return n;
}

void cpu_reset(bool soft) {
    // Taken before the record is cleared, because ErrorEPC reports where the CPU was when the
    // reset came.
    const u64 old_pc = cpu.pc;
    if (!soft) {
        // The interrupt lines are driven from outside the CPU and stay as they are through a
        // reset.
        const u32 lines = cpu.ip_lines;
        cpu = CpuState{};
        cpu.ip_lines = lines;
        for (int i = 0; i < TLB_ENTRIES; ++i)   // invalid, and each on its own unmapped page
            cpu.tlb[i].entry_hi = sext32(0x80000000u + (static_cast<u32>(i) << 13));
        cpu.cp0[CP0_STATUS] = ST_BEV | ST_ERL;
        cpu.cp0[CP0_PRID] = CP0_PRID_VALUE;
        cpu.cp0[CP0_CONFIG] = CONFIG_BE | 0x0006E460u;
        fpu_reset();
    } else {
        // A soft reset keeps the general registers and the TLB. SR tells the guest's start-up code
        // that this was not a cold start, and a forced interrupt still waiting is dropped.
        cpu.cp0[CP0_STATUS] = (cpu.cp0[CP0_STATUS] & ~u64{1u << 21}) | ST_BEV | ST_ERL | ST_SR;
        cpu.force_int = false;
        cpu.exc_raised = false;
    }
    cpu.cp0[CP0_WIRED] = 0;
    cpu.cp0[CP0_ERROREPC] = old_pc;
    cpu.x_random_base = cpu.retired;
    cpu.cp0[CP0_RANDOM] = 31;
    cpu_count_set(static_cast<u32>(cpu.cp0[CP0_COUNT]));
    cpu_set_pc(sext32(VEC_RESET));
    cpu_derive();
}

CpuRunResult cpu_run(u64 max_instructions) {
    const FpuRun fpu_run;       // the host keeps the guest's FP mode until the run ends
    CpuRunResult res{CPU_BUDGET, 0, 0};
    g_ram = bus.rdram.data();
    g_ram_size = static_cast<u32>(bus.rdram.size());
    // Others may have written the record between runs: take it as it is.
    if (static_cast<u32>(cpu.cp0[CP0_COUNT]) != cpu_count_now())
        cpu_count_set(static_cast<u32>(cpu.cp0[CP0_COUNT]));
    cpu_compare_schedule();
    cpu_derive();
    cpu.x_stalled = false;
    cpu.exc_raised = false;
    cpu.x_idle = false;
    // Registers and memory may have been changed between runs, so the first status read of each
    // run takes a fresh snapshot and an idle result needs at least two reads in the same run.
    probe.valid = false;
    const u64 start = cpu.retired, end = start + max_instructions;
    while (cpu.retired < end) {
        // Cleared for the boundary, so that an interrupt taken here reports cpu.pc, the next
        // instruction, and not the one that has just finished.
        cpu.x_in_insn = false;
        cpu.x_recheck = false;
        compare_match();
        if (check_interrupts()) cpu.exc_raised = false;
        cpu.x_recheck = false;
        // Stopping at the match spares the inner loop a Compare test per instruction. With the end
        // at 1000 and the match at 600, the inner loop runs to 600, the boundary sets IP7, and the
        // rest follows.
        const u64 limit = end < cpu.x_compare_at ? end : cpu.x_compare_at;
        cpu.x_in_insn = true;           // until the next boundary check
        // Kept in locals: the fetch page changes only through fetch_slow or
        // with x_recheck set, and retired only here.
        u64 n = cpu.retired;
        u64 fbase = cpu.x_fetch_vbase;
        const u8* fhost = cpu.x_fetch_host;
        while (n < limit) {
            const u64 pc = cpu.pc;
            u32 insn;
            // One test for two conditions: the mask ignores just the word offsets within 4 KB, so
            // another page leaves high bits and a misaligned pc leaves bit 0 or 1. Either way
            // fetch_slow sorts it out, raising the address error if needed.
            if (((pc - fbase) & ~u64{0xFFC}) == 0) [[likely]] {
                insn = get_be32(fhost + (pc - fbase));
            } else {
                const FetchResult f = fetch_slow(pc, insn, res.native_pa);
                if (f == FETCH_HOOK) { res.why = CPU_NATIVE; goto out; }
                if (f == FETCH_STALL) { res.why = CPU_STALLED; goto out; }
                if (f == FETCH_EXC) {
                    cpu.exc_raised = false;
                    // A faulting fetch costs one instruction. Without that, a vector that itself
                    // cannot be fetched would keep this loop going forever without using up the
                    // budget.
                    cpu.retired = n + 1;
                    break;
                }
                fbase = cpu.x_fetch_vbase;
                fhost = cpu.x_fetch_host;
            }
            const u64 npc = cpu.npc;
            cpu.x_exec_pc = pc;
            cpu.x_exec_delay = cpu.in_delay;
            // Moved on before execution, so that a branch only has to overwrite npc. At 0x1000 pc
            // becomes 0x1004, the slot, and a taken branch puts its target in npc, to be reached
            // after the slot.
            cpu.pc = npc;
            cpu.npc = npc + 4;
            cpu.in_delay = false;
            exec(insn);
            // The handlers write register 0 like any other; clearing it after each instruction
            // keeps it reading as zero.
            cpu.gpr[0] = 0;
            if (cpu.x_recheck) [[unlikely]] {
                if (cpu.x_stalled) {        // undo the step: the instruction runs again later
                    cpu.x_stalled = false;
                    cpu.pc = pc;
                    cpu.npc = npc;
                    cpu.in_delay = cpu.x_exec_delay;
                    res.why = CPU_STALLED;
                    goto out;
                }
                cpu.exc_raised = false;
                // Counted even if the instruction raised an exception; a stalled one has left
                // above uncounted.
                cpu.retired = n + 1;
                if (cpu.x_idle) {
                    res.why = CPU_IDLE;
                    goto out;
                }
                break;
            }
            cpu.retired = ++n;
        }
    }
out:
    compare_match();            // a run that ends as Count reaches Compare leaves the match pending
    cpu.x_in_insn = false;
    cpu.x_idle = false;
    // The next run compares this copy with the derived Count to find out whether someone wrote it
    // in between, so the two must agree when the run ends.
    cpu.cp0[CP0_COUNT] = cpu_count_now();
    cpu.cp0[CP0_RANDOM] = cpu_random_now();
    res.executed = cpu.retired - start;
    return res;
}

}  // namespace qzsim
