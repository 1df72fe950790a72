// CP0, TLB, exception and interrupt scenarios that no user-mode oracle can
// check, with expectations worked out by hand from the architecture.
#include "platform/sim/tests/cpu_util.h"

#include <gtest/gtest.h>

using namespace qzsim;
using namespace qzsim::cputest;

namespace {

constexpr u32 T4 = 12;
constexpr u64 LO_G = 1, LO_V = 2, LO_D = 4;
// Builds an EntryLo value: the page frame number starts at bit 6, above the G, V and D flags.
// lo(0x00201000, LO_V) is 0x201 << 6 | 2 = 0x8042.
u64 lo(u32 pa, u64 flags) { return u64{pa >> 12} << 6 | flags; }
constexpr u32 LOOP = 0x1000FFFF;        // b . (with the NOP after it as its slot)
// Vectors are virtual addresses, but a run reports the physical address where it stopped:
// 0xBFC00200 becomes 0x1FC00200.
u32 vec_pa(u32 vec) { return vec & 0x1FFFFFFF; }

// The handler has no page table: T2 and T3 hold the two EntryLo values in advance, and the miss
// itself fills EntryHi. The first load misses at 0x00400010, and the handler counts this in K1.
// The second load, at 0x00401008, falls in the odd page of the pair just written, so K1 stays at
// 1.
TEST(CpuScenario, TlbRefillHandlerWritesTheEntryAndReturns) {
    fresh();
    cp0_write(CP0_STATUS, 0);                       // vectors in RDRAM
    code(VEC_REFILL, {addiu(K1, K1, 1), mtc0(T2, CP0_ENTRYLO0), mtc0(T3, CP0_ENTRYLO1),
                      mtc0(0, CP0_PAGEMASK), NOP, TLBWR, ERET});
    code(VEC_GENERAL, {LOOP, NOP});
    poke32(0x80100010, 0xCAFEBABE);
    poke32(0x80201008, 0x12345678);
    cpu.gpr[T0] = 0x00400000;
    cpu.gpr[T2] = lo(0x00100000, LO_V | LO_D);
    cpu.gpr[T3] = lo(0x00201000, LO_V);
    code(CODE, {lw(T1, T0, 0x10), lw(T4, T0, 0x1008), LOOP, NOP});
    // The budget's parity decides the final pc. The faulting load, seven handler instructions, the
    // retried load and the second load make 10; the other 30 are 15 rounds of branch and slot,
    // which end exactly on the branch at CODE + 8. A handler one instruction longer would end on
    // the slot.
    cpu_run(40);
    EXPECT_EQ(cpu.gpr[T1], sext32(0xCAFEBABE));
    EXPECT_EQ(cpu.gpr[T4], 0x12345678u) << "odd page of the same entry";
    EXPECT_EQ(cpu.gpr[K1], 1u) << "one refill";
    EXPECT_EQ(cp0_read(CP0_BADVADDR), 0x00400010u);
    EXPECT_EQ(cp0_read(CP0_ENTRYHI) & ~u64{0xFF}, 0x00400000u);
    // BadVPN2 sits in Context from bit 4 up and holds the address shifted right by 13: 0x00400010
    // gives 0x200.
    EXPECT_EQ((cp0_read(CP0_CONTEXT) >> 4) & 0x7FFFF, 0x00400000u >> 13);
    EXPECT_EQ(cp0_read(CP0_STATUS) & ST_EXL, 0u);
    EXPECT_EQ(cpu.pc, sext32(CODE + 8)) << "the program went on after the retried load";
    EXPECT_GE(tlb_match(0x00400000, 0), 0);
}

// One access to kuseg 0x00400000 under a prepared entry (or none): which
// exception, through which vector.
struct TlbCase {
    const char* name;
    bool entry;
    u64 lo0;
    u8 entry_asid, cur_asid;
    bool store, exl;
    int code;           // -1: no exception
    u32 vector;
};

// The vector depends on why the access failed. No matching entry takes the refill vector, while a
// match with V clear, or a store with D clear, takes the general one. A miss with EXL already set
// also goes to the general vector, since it happened inside a handler.
const TlbCase kTlb[] = {
    {"load, no entry: refill", false, 0, 0, 0, false, false, EXC_TLBL, VEC_BEV_REFILL},
    {"store, no entry: refill", false, 0, 0, 0, true, false, EXC_TLBS, VEC_BEV_REFILL},
    {"load, V clear: invalid", true, lo(0x100000, LO_D), 0, 0, false, false, EXC_TLBL, VEC_BEV_GENERAL},
    {"store, V clear: invalid", true, lo(0x100000, LO_D), 0, 0, true, false, EXC_TLBS, VEC_BEV_GENERAL},
    {"store, D clear: Mod", true, lo(0x100000, LO_V), 0, 0, true, false, EXC_MOD, VEC_BEV_GENERAL},
    {"load, D clear: fine", true, lo(0x100000, LO_V), 0, 0, false, false, -1, 0},
    {"other ASID: refill", true, lo(0x100000, LO_V | LO_D), 5, 6, false, false, EXC_TLBL, VEC_BEV_REFILL},
    {"global, other ASID: fine", true, lo(0x100000, LO_V | LO_D | LO_G), 5, 6, false, false, -1, 0},
    {"refill with EXL set: general vector", false, 0, 0, 0, false, true, EXC_TLBL, VEC_BEV_GENERAL},
};

TEST(CpuScenario, RefillInvalidAndModified) {
    for (const TlbCase& c : kTlb) {
        fresh();
        if (c.exl) {
            cp0_write(CP0_STATUS, ST_BEV | ST_EXL);
            // A recognisable old value: under EXL the exception must leave EPC at 0x1234 and not
            // replace it with CODE.
            cp0_write(CP0_EPC, 0x1234);
        }
        if (c.entry) {
            // An entry is global only if G is set in both halves, so the otherwise empty odd half
            // gets the same G bit.
            const u64 g = c.lo0 & LO_G;
            tlb_store(3, c.lo0, g, 0, 0x00400000u | c.entry_asid);
        }
        // Sets the current ASID after the entry is stored. An entry with ASID 5 is then looked up
        // with 6, which misses unless the entry is global.
        cp0_write(CP0_ENTRYHI, c.cur_asid);
        cpu.gpr[T0] = 0x00400000;
        code(CODE, {c.store ? sw(T1, T0, 4) : lw(T1, T0, 4), LOOP, NOP});
        const CpuRunResult r = cpu_run(5);
        if (c.code < 0) {
            EXPECT_EQ(r.why, CPU_BUDGET) << c.name;
            continue;
        }
        EXPECT_EQ(r.why, CPU_NATIVE) << c.name;
        EXPECT_EQ(r.native_pa, vec_pa(c.vector)) << c.name;
        EXPECT_EQ(exc_code(), static_cast<u32>(c.code)) << c.name;
        EXPECT_EQ(cp0_read(CP0_BADVADDR), 0x00400004u) << c.name;
        EXPECT_EQ(cp0_read(CP0_EPC), c.exl ? 0x1234u : sext32(CODE)) << c.name << ": EPC kept under EXL";
    }
}

TEST(CpuScenario, EveryPageSizeMapsBothHalves) {
    const u32 masks[] = {0, 0x6000, 0x1E000, 0x7E000, 0x1FE000, 0x7FE000, 0x1FFE000};
    for (u32 m : masks) {
        fresh();
        // PageMask covers the pair, so half of it plus 4 KB is one page: 0x6000 gives 0x3000 +
        // 0x1000 = 16 KB, and 0x1FFE000 gives 16 MB.
        const u32 size = (m >> 1) + 0x1000;             // one page of the pair
        // Six pages up is a multiple of two pages at every size, as the base of a pair must be.
        // With 4 KB pages this is 0x6000.
        const u32 va = 2 * size * 3;                     // a pair-aligned base
        // The even page is writable and the odd one lacks D, so a store shows which half was
        // chosen: the first address of the odd page must give MMU_MODIFIED. The probes just below
        // and just past the pair must miss.
        tlb_store(7, lo(0x01000000, LO_V | LO_D | LO_G), lo(0x02000000, LO_V | LO_G), m, va);
        u64 l0, l1, pm, hi;
        tlb_fetch(7, l0, l1, pm, hi);
        EXPECT_EQ(pm, m);
        EXPECT_EQ(l0 & 1, 1u);
        u32 pa = 0;
        EXPECT_EQ(mmu_translate(va + size / 2 + 4, MMU_LOAD, false, pa), MMU_OK) << m;
        EXPECT_EQ(pa, 0x01000000u + size / 2 + 4) << m;
        EXPECT_EQ(mmu_translate(va + size + size - 4, MMU_LOAD, false, pa), MMU_OK) << m;
        EXPECT_EQ(pa, 0x02000000u + size - 4) << m;
        EXPECT_EQ(mmu_translate(va + size, MMU_STORE, false, pa), MMU_MODIFIED) << m;
        EXPECT_EQ(mmu_translate(va + 2 * size, MMU_LOAD, false, pa), MMU_REFILL) << m;
        EXPECT_EQ(mmu_translate(va - 4, MMU_FETCH, false, pa), MMU_REFILL) << m;
        // ASID 0x55 was never stored, so this match on the pair's last byte depends on the G bits.
        // The result is the entry's index.
        EXPECT_EQ(tlb_match(va + 2 * size - 1, 0x55), 7) << m;
    }
}

TEST(CpuScenario, SegmentsByMode) {
    fresh();
    u32 pa = 0;
    EXPECT_EQ(mmu_translate(sext32(0x80123456), MMU_LOAD, false, pa), MMU_OK);
    EXPECT_EQ(pa, 0x00123456u);
    EXPECT_EQ(mmu_translate(sext32(0xBFC00000), MMU_FETCH, false, pa), MMU_OK);
    EXPECT_EQ(pa, 0x1FC00000u);
    // Not the sign extension of a 32-bit address, so it is an address error and not a TLB miss.
    EXPECT_EQ(mmu_translate(0x0000000100000000ull, MMU_LOAD, false, pa), MMU_ADDRESS);
    // The mode is the field at bits 4:3, 2 for user and 1 for supervisor. It counts only while EXL
    // and ERL are clear, and this write clears both.
    cp0_write(CP0_STATUS, 2u << 3);                     // user mode
    EXPECT_EQ(mmu_translate(sext32(0x80000000), MMU_LOAD, false, pa), MMU_ADDRESS);
    EXPECT_EQ(mmu_translate(sext32(0x80000000), MMU_LOAD, true, pa), MMU_OK) << "the monitor's view";
    cp0_write(CP0_STATUS, 1u << 3);                     // supervisor
    // Supervisor mode may use 0xC0000000, which is mapped and so misses in the empty TLB.
    // 0xE0000000 belongs to the kernel alone and fails before any lookup.
    EXPECT_EQ(mmu_translate(sext32(0xC0000000), MMU_LOAD, false, pa), MMU_REFILL);
    EXPECT_EQ(mmu_translate(sext32(0xE0000000), MMU_LOAD, false, pa), MMU_ADDRESS);
}

// With ERL set the CPU's own fetches, loads and stores in kuseg reach
// physical memory directly, with no TLB entry; kseg2 stays mapped, and the
// monitor's view keeps the program's mapping.
TEST(CpuScenario, ErlMapsTheUserSegmentUnmapped) {
    fresh();
    cp0_write(CP0_STATUS, ST_BEV | ST_ERL);
    poke32(0x80100010, 0xCAFEBABE);
    cpu.gpr[T0] = 0x00100000;
    cpu.gpr[T3] = 0x00002000;
    // Written through kseg0, this code lies at physical 0x2000, the place that kuseg 0x2000
    // reaches directly while ERL is set.
    code(0x80002000, {lw(T1, T0, 0x10), sw(T1, T0, 0x20), LOOP, NOP});
    code(CODE, {rtype(8, T3, 0, 0), NOP});              // JR to kuseg 0x2000
    const CpuRunResult r = cpu_run(8);
    EXPECT_EQ(r.why, CPU_BUDGET) << "no exception: ExcCode " << exc_code();
    EXPECT_EQ(cpu.gpr[T1], sext32(0xCAFEBABE));
    EXPECT_EQ(peek32(0x80100020), 0xCAFEBABEu);
    // The loop can stop on the branch at 0x2008 or its slot at 0x200C; masking bit 2 accepts both.
    EXPECT_EQ(cpu.pc & ~u64{4}, 0x2008u) << "running in kuseg";
    u32 pa = 0;
    EXPECT_EQ(mmu_translate(0x7FFFFFFC, MMU_STORE, false, pa), MMU_OK);
    EXPECT_EQ(pa, 0x7FFFFFFCu);
    EXPECT_EQ(mmu_translate(sext32(0xC0000000), MMU_LOAD, false, pa), MMU_REFILL);
    EXPECT_EQ(mmu_translate(0x00100000, MMU_LOAD, true, pa), MMU_REFILL) << "the monitor's view";
    cp0_write(CP0_STATUS, ST_BEV);
    EXPECT_EQ(mmu_translate(0x00100000, MMU_LOAD, false, pa), MMU_REFILL) << "ERL clear";
}

TEST(CpuScenario, UserModeRestrictions) {
    const struct { const char* name; u32 insn; u32 code; } cases[] = {
        {"MTC0", mtc0(T0, CP0_STATUS), EXC_CPU},
        {"CACHE", itype(47, 0, 0, 0), EXC_CPU},
        {"DADDU with UX clear", rtype(45, T0, T0, T1), EXC_RI},
        {"load from kseg0", lw(T1, T2, 0), EXC_ADEL},
    };
    for (const auto& c : cases) {
        fresh();
        // User address 0x00400000 maps to physical 0x00100000, where the instruction is poked
        // through kseg0. The fetch thus succeeds in user mode, and the exception comes from the
        // instruction itself.
        tlb_store(0, lo(0x00100000, LO_V | LO_G), lo(0x00101000, LO_V | LO_G), 0, 0x00400000);
        poke32(0x80100000, c.insn);
        cpu.gpr[T2] = sext32(0x80000000);
        // Leaves CU0 and UX clear as well as choosing user mode. MTC0 and CACHE then raise
        // coprocessor unusable, and the 64-bit DADDU is a reserved instruction.
        cp0_write(CP0_STATUS, ST_BEV | 2u << 3);
        cpu_set_pc(0x00400000);
        cpu_run(3);
        EXPECT_EQ(exc_code(), c.code) << c.name;
        EXPECT_EQ(cp0_read(CP0_EPC), 0x00400000u) << c.name;
    }
}

// Watch: WatchLo holds a physical doubleword with R (bit 1) and W (bit 0).
struct WatchCase {
    const char* name;
    u32 watchlo;
    u32 insn;       // base T0 = kseg0 0x80003000
    bool hit;
};

// The watched doubleword is 0x80003000 to 0x80003007, so offset 7 hits and offset 8 does not.
// Access size is irrelevant, but the direction must match the R or W bit. Opcodes 32, 63 and 42
// are LB, SD and SWL.
const WatchCase kWatch[] = {
    {"load in the doubleword", 0x3000 | 2, lw(T1, T0, 4), true},
    {"byte load at its last byte", 0x3000 | 2, itype(32, T0, T1, 7), true},
    {"load of the next doubleword", 0x3000 | 2, lw(T1, T0, 8), false},
    {"load with only W set", 0x3000 | 1, lw(T1, T0, 0), false},
    {"store with W set", 0x3000 | 1, sw(T1, T0, 0), true},
    {"doubleword store", 0x3000 | 1, itype(63, T0, T1, 0), true},
    {"store with only R set", 0x3000 | 2, sw(T1, T0, 4), false},
    {"unaligned store into it", 0x3000 | 1, itype(42, T0, T1, 5), true},
};

TEST(CpuScenario, WatchHitsPerDoubleword) {
    for (const WatchCase& c : kWatch) {
        fresh();
        cp0_write(CP0_WATCHLO, c.watchlo);
        cpu.gpr[T0] = sext32(0x80003000);
        cpu.gpr[T1] = 0x77;
        poke32(0x80003000, 0x01020304);
        poke32(0x80003004, 0x05060708);
        code(CODE, {c.insn, LOOP, NOP});
        const CpuRunResult r = cpu_run(4);
        if (!c.hit) {
            EXPECT_EQ(r.why, CPU_BUDGET) << c.name;
            continue;
        }
        EXPECT_EQ(r.why, CPU_NATIVE) << c.name;
        EXPECT_EQ(exc_code(), u32{EXC_WATCH}) << c.name;
        EXPECT_EQ(cp0_read(CP0_EPC), sext32(CODE)) << c.name;
        // The exception comes before the access takes effect: T1 keeps its marker and memory its
        // first word, so a debugger can resume at the same instruction.
        EXPECT_EQ(cpu.gpr[T1], 0x77u) << c.name << ": nothing loaded";
        EXPECT_EQ(peek32(0x80003000), 0x01020304u) << c.name << ": nothing stored";
    }
    fresh();                                            // EXL masks the watch
    cp0_write(CP0_WATCHLO, 0x3000 | 3);
    cp0_write(CP0_STATUS, ST_BEV | ST_EXL);
    cpu.gpr[T0] = sext32(0x80003000);
    code(CODE, {lw(T1, T0, 0), LOOP, NOP});
    EXPECT_EQ(cpu_run(4).why, CPU_BUDGET);
}

TEST(CpuScenario, CompareRaisesIp7AfterCountReachesIt) {
    fresh();
    cp0_write(CP0_COUNT, 0);
    cp0_write(CP0_COMPARE, 10);
    cp0_write(CP0_STATUS, ST_BEV | ST_IE | 1u << (ST_IM_SHIFT + 7));
    code(CODE, {addiu(T0, T0, 1), itype(4, 0, 0, 0xFFFE), NOP});     // count; b back
    const CpuRunResult r = cpu_run(1000);
    EXPECT_EQ(r.why, CPU_NATIVE);
    // Count goes up once per two instructions, so it reaches 10 after 20. Taking the interrupt
    // adds nothing to executed.
    EXPECT_EQ(r.executed, 20u) << "Count moves every other instruction";
    EXPECT_EQ(exc_code(), u32{EXC_INT});
    EXPECT_TRUE(cp0_read(CP0_CAUSE) & CAUSE_IP7);
    EXPECT_EQ(cp0_read(CP0_COUNT), 10u);
    cp0_write(CP0_COMPARE, 100);
    EXPECT_FALSE(cp0_read(CP0_CAUSE) & CAUSE_IP7) << "a Compare write acknowledges";

    fresh();                                            // masked: pending only
    cp0_write(CP0_COMPARE, 3);
    code(CODE, {LOOP, NOP});
    EXPECT_EQ(cpu_run(50).why, CPU_BUDGET);
    EXPECT_TRUE(cp0_read(CP0_CAUSE) & CAUSE_IP7);
}

// A run whose budget ends with the instruction that brings Count to
// Compare: the match stays pending, and the next run takes the interrupt.
TEST(CpuScenario, ARunEndingAsCountReachesCompareKeepsTheMatch) {
    fresh();
    cp0_write(CP0_COUNT, 0);
    cp0_write(CP0_COMPARE, 10);
    cp0_write(CP0_STATUS, ST_BEV | ST_IE | 1u << (ST_IM_SHIFT + 7));
    code(CODE, {addiu(T0, T0, 1), itype(4, 0, 0, 0xFFFE), NOP});
    // Twenty instructions bring Count exactly to Compare as the budget runs out. The match must be
    // recorded in Cause now, because Count will have moved past 10 if it is looked for only later.
    EXPECT_EQ(cpu_run(20).why, CPU_BUDGET);
    EXPECT_EQ(cp0_read(CP0_COUNT), 10u);
    EXPECT_TRUE(cp0_read(CP0_CAUSE) & CAUSE_IP7);
    const CpuRunResult r = cpu_run(1000);
    EXPECT_EQ(r.why, CPU_NATIVE);
    EXPECT_EQ(r.executed, 0u);
    EXPECT_EQ(exc_code(), u32{EXC_INT});
}

TEST(CpuScenario, BoardLineAndForcedInterrupt) {
    fresh();
    cp0_write(CP0_STATUS, ST_BEV | ST_IE | 1u << (ST_IM_SHIFT + 6));
    // The run of one instruction stops between the branch and its delay slot. EPC must then name
    // the branch, CODE, and not the slot at CODE + 4: returning to the slot alone would lose the
    // jump.
    code(CODE, {itype(4, 0, 0, 4), NOP, NOP, NOP, NOP, NOP});
    cpu_run(1);                                         // the branch: the slot is next
    cpu_set_ip(6, true);
    const CpuRunResult r = cpu_run(10);
    EXPECT_EQ(r.why, CPU_NATIVE);
    EXPECT_EQ(r.executed, 0u);
    EXPECT_EQ(exc_code(), u32{EXC_INT});
    EXPECT_TRUE(bd()) << "interrupted in a delay slot";
    EXPECT_EQ(cp0_read(CP0_EPC), sext32(CODE));
    EXPECT_TRUE(cp0_read(CP0_CAUSE) & CAUSE_IP6);
    cpu_set_ip(6, false);

    fresh();                                            // IE clear: only force gets through
    code(CODE, {LOOP, NOP});
    cpu_set_ip(6, true);
    EXPECT_EQ(cpu_run(10).why, CPU_BUDGET);
    // force_int gets past a clear IE bit but not past EXL. While blocked it stays set, and taking
    // the interrupt clears it, so one request gives one interrupt.
    cpu.force_int = true;
    cp0_write(CP0_STATUS, ST_BEV | ST_EXL);
    EXPECT_EQ(cpu_run(10).why, CPU_BUDGET) << "not under EXL";
    EXPECT_TRUE(cpu.force_int);
    cp0_write(CP0_STATUS, ST_BEV);
    EXPECT_EQ(cpu_run(10).why, CPU_NATIVE);
    EXPECT_FALSE(cpu.force_int);
    EXPECT_EQ(exc_code(), u32{EXC_INT});
    cpu_set_ip(6, false);
}

TEST(CpuScenario, NestedExceptionKeepsEpc) {
    fresh();
    // Clearing BEV puts the general vector in RDRAM, so the handler really runs. Its SYSCALL
    // faults with EXL set, which updates the ExcCode but keeps the EPC of the BREAK.
    cp0_write(CP0_STATUS, 0);
    code(VEC_GENERAL, {SYSCALL, NOP});                  // the handler faults again
    code(CODE, {BREAK});
    EXPECT_EQ(cpu_run(2).executed, 2u);                 // BREAK, then SYSCALL in the handler
    EXPECT_EQ(exc_code(), u32{EXC_SYS});
    EXPECT_EQ(cp0_read(CP0_EPC), sext32(CODE)) << "EPC from the first exception";
    EXPECT_EQ(cpu.pc, sext32(VEC_GENERAL)) << "back at the vector";
}

TEST(CpuScenario, EretWithErlThenExlAndTheLlBit) {
    fresh();
    // With both bits set, ERET serves ERL first: it goes to ErrorEPC and clears only ERL. The
    // second ERET, at 0x80004000, then uses EPC and clears EXL.
    cp0_write(CP0_STATUS, ST_BEV | ST_ERL | ST_EXL);
    cp0_write(CP0_ERROREPC, sext32(0x80004000));
    cp0_write(CP0_EPC, sext32(0x80005000));
    cpu.gpr[T0] = sext32(0x80006000);
    cpu.gpr[T1] = 0x99;
    code(CODE, {itype(48, T0, T2, 0), ERET});           // LL, then ERET
    code(0x80004000, {ERET});
    code(0x80005000, {itype(56, T0, T1, 0), LOOP, NOP});  // SC
    cpu_set_pc(sext32(CODE));
    cpu_run(2);
    EXPECT_EQ(cpu.pc, sext32(0x80004000));
    EXPECT_EQ(cp0_read(CP0_STATUS) & (ST_ERL | ST_EXL), u64{ST_EXL});
    // ERET drops the link made by LL, so a store-conditional cannot succeed across a return from
    // an exception. SC then writes 0 to T1 and leaves memory alone.
    EXPECT_FALSE(cpu.llbit);
    cpu_run(2);
    EXPECT_EQ(cp0_read(CP0_STATUS) & ST_EXL, 0u);
    EXPECT_EQ(cpu.gpr[T1], 0u) << "SC fails after ERET";
    EXPECT_EQ(peek32(0x80006000), 0u);

    fresh();                                            // without ERET the pair succeeds
    cpu.gpr[T0] = sext32(0x80006000);
    cpu.gpr[T1] = 0x99;
    code(CODE, {itype(48, T0, T2, 0), itype(56, T0, T1, 0)});
    cpu_run(2);
    EXPECT_EQ(cpu.gpr[T1], 1u);
    EXPECT_EQ(peek32(0x80006000), 0x99u);
    // LLAddr holds the physical address shifted right by 4, here 0x600.
    EXPECT_EQ(cp0_read(CP0_LLADDR), 0x6000u >> 4);
}

TEST(CpuScenario, RandomWiredAndTlbInstructions) {
    fresh();
    code(CODE, {NOP, NOP, NOP, NOP, NOP});
    EXPECT_EQ(cp0_read(CP0_RANDOM), 31u);
    cpu_run(3);
    EXPECT_EQ(cp0_read(CP0_RANDOM), 28u);
    // Writing Wired also puts Random back to 31. Random counts down once per instruction and never
    // goes below Wired, so with 30 it alternates between 31 and 30.
    cp0_write(CP0_WIRED, 30);
    EXPECT_EQ(cp0_read(CP0_RANDOM), 31u);
    cpu_run(1);
    EXPECT_EQ(cp0_read(CP0_RANDOM), 30u);
    cpu_run(1);
    EXPECT_EQ(cp0_read(CP0_RANDOM), 31u) << "wraps at Wired";

    fresh();                                            // TLBWI, TLBP, TLBR
    cp0_write(CP0_INDEX, 9);
    cp0_write(CP0_ENTRYHI, 0x00800000u | 0x42);
    cp0_write(CP0_ENTRYLO0, lo(0x300000, LO_V));
    cp0_write(CP0_ENTRYLO1, lo(0x301000, LO_V | LO_D));
    cp0_write(CP0_PAGEMASK, 0);
    // Index and EntryLo0 are zeroed on the way, so the 9 must come from TLBP and the EntryLo0
    // value from TLBR. The second probe uses another page and ASID 0, matches nothing and sets bit
    // 31 of Index.
    code(CODE, {TLBWI, mtc0(0, CP0_INDEX), TLBP, mfc0(T0, CP0_INDEX), mtc0(0, CP0_ENTRYLO0), TLBR,
                mfc0(T1, CP0_ENTRYLO0), addiu(T2, 0, 0x7000), mtc0(T2, CP0_ENTRYHI), TLBP,
                mfc0(T3, CP0_INDEX)});
    // Exactly the eleven instructions of the sequence; nothing after them is meant to run.
    cpu_run(11);
    EXPECT_EQ(cpu.gpr[T0], 9u);
    EXPECT_EQ(cpu.gpr[T1], lo(0x300000, LO_V));
    EXPECT_EQ(cpu.gpr[T3] & 0x80000000u, 0x80000000u) << "probe miss";
}

TEST(CpuScenario, Cp0WriteMasks) {
    // Each row gives a value written and what must read back. Status drops bits 23, 21 and 19 and
    // is sign-extended, Cause takes only the two software interrupt bits, and Context keeps only
    // the part above BadVPN2. EPC holds all 64 bits, while BadVAddr and PRId ignore writes.
    const struct { int reg; u64 write, read; } cases[] = {
        {CP0_STATUS, 0xFFFFFFFF, sext32(0xFF57FFFF)},
        {CP0_CAUSE, 0xFFFFFFFF, 0x300},
        {CP0_PAGEMASK, 0xFFFFFFFF, 0x01FFE000},
        {CP0_WIRED, 0xFF, 0x3F},
        {CP0_INDEX, 0xFFFFFFFF, 0x3F},
        {CP0_ENTRYHI, ~u64{0}, 0xC00000FFFFFFE0FFull},
        {CP0_ENTRYLO0, ~u64{0}, 0x3FFFFFFF},
        {CP0_WATCHLO, 0xFFFFFFFF, sext32(0xFFFFFFFB)},
        {CP0_WATCHHI, 0xFFFFFFFF, 0xF},
        {CP0_PRID, 0, CP0_PRID_VALUE},
        {CP0_BADVADDR, 0x1234, 0},
        {CP0_EPC, 0x123456789ull, 0x123456789ull},
        {CP0_CONTEXT, ~u64{0}, ~u64{0x7FFFFF}},
        {7, 0x55, 0},
    };
    for (const auto& c : cases) {
        fresh();
        cp0_write(c.reg, c.write);
        EXPECT_EQ(cp0_read(c.reg), c.read) << "register " << c.reg;
    }
    fresh();
    EXPECT_TRUE(cp0_read(CP0_CONFIG) & CONFIG_BE);
    cp0_write(CP0_CONFIG, 0);
    EXPECT_TRUE(cp0_read(CP0_CONFIG) & CONFIG_BE);
}

TEST(CpuScenario, ResetColdAndSoft) {
    fresh();
    cpu.gpr[T0] = 5;
    cpu_set_pc(sext32(CODE));
    // A soft reset keeps the general registers, sets SR and saves the interrupted pc in ErrorEPC.
    // The cold reset further down clears the registers and leaves SR clear, which is how boot code
    // tells the two apart.
    cpu_reset(true);
    EXPECT_EQ(cpu.gpr[T0], 5u);
    EXPECT_EQ(cp0_read(CP0_STATUS) & (ST_BEV | ST_ERL | ST_SR), u64{ST_BEV | ST_ERL | ST_SR});
    EXPECT_EQ(cp0_read(CP0_ERROREPC), sext32(CODE));
    EXPECT_EQ(cpu.pc, sext32(VEC_RESET));
    const CpuRunResult r = cpu_run(1);
    EXPECT_EQ(r.why, CPU_NATIVE) << "the reset vector is the boot stand-in";
    EXPECT_EQ(r.native_pa, 0x1FC00000u);
    cpu_reset(false);
    EXPECT_EQ(cpu.gpr[T0], 0u);
    EXPECT_EQ(cp0_read(CP0_STATUS), u64{ST_BEV | ST_ERL});
    EXPECT_EQ(cp0_read(CP0_RANDOM), 31u);
}

}  // namespace
