// The simulated console CPU: a VR4300-class MIPS III interpreter, big-endian,
// with CP0, the 32-entry TLB and (through platform/sim/fpu) the FPU.
// One process-wide state record; the run loop executes instructions until a
// budget is spent or a fetch reaches a native entry point (boot stand-in,
// monitor), which the caller then serves.
//
// The decoder here is the simulation's own: it shares no code with the
// control program's disassembler or next-PC logic.
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/cpu/cp0.h"

namespace qzsim {

constexpr int TLB_ENTRIES = 32;

// One TLB entry as TLBWI stores it (write masks already applied).
struct TlbEntry {
    u64 entry_hi;       // VPN2, ASID (bits 0-7); R bits as written
    u64 entry_lo0;      // even page: PFN, C, D, V (G kept separately)
    u64 entry_lo1;      // odd page
    u32 page_mask;      // bits 13-24
    bool global;        // G: the AND of both EntryLo G bits at the write
};

struct CpuState {
    u64 gpr[32];        // gpr[0] is kept 0
    u64 hi, lo;
    // Delay-slot model: pc is the instruction executed next, npc the one
    // after it. A taken branch sets npc to its target while pc moves into
    // the delay slot; in_delay says the instruction at pc is a delay slot
    // (an exception there reports BD and EPC = pc - 4).
    u64 pc;
    u64 npc;
    bool in_delay;
    u64 cp0[32];        // by register number; Random and Cause through cp0_read
    bool llbit;
    TlbEntry tlb[TLB_ENTRIES];
    // FPU storage: 32 registers of 64 bits; the FR = 0 and FR = 1 views
    // are the FPU part's accessors (fpu.h).
    u64 fpr[32];
    u32 fcr31;
    // External interrupt inputs, Cause bits 8-15 as driven from outside:
    // bit 14 (IP6) from the board. The CPU ORs them into Cause and keeps
    // IP7 (Compare) and the software bits IP0/IP1 itself.
    u32 ip_lines;
    // Set by the control part when a break must be delivered although the
    // program has interrupts disabled: at the next instruction boundary
    // with EXL = ERL = 0 the CPU takes an interrupt exception (ExcCode 0,
    // IP6 pending) regardless of IE and IM, and clears the flag.
    bool force_int;
    // Set by cpu_raise while an instruction executes: the instruction ends
    // at once, with no register or memory effect after the raise.
    bool exc_raised;
    u64 retired;        // instructions retired since the last reset
    u64 exceptions;     // exceptions taken (the board tells a sample request taken from one still masked)
    // The CPU part may add private fields below this line (decode caches,
    // Count phase, watch match precomputation); nobody else reads them.
    u64 x_exec_pc;      // the instruction being executed (for EPC)
    bool x_exec_delay;  // ... and whether it sits in a delay slot
    bool x_in_insn;     // inside an instruction (else raises are at a boundary)
    bool x_stalled;     // the current access answered BUS_STALL
    bool x_recheck;     // interrupt inputs or derived state may have changed
    bool x_kernel;      // kernel mode (KSU = 0, or EXL, or ERL)
    u64 x_count_off;    // Count = (retired + x_count_off) >> 1
    u64 x_compare_at;   // retired value at which Count next equals Compare
    u64 x_random_base;  // retired value when Random was last 31
    u32 x_watch_r;      // physical doubleword watched for loads (~0: none)
    u32 x_watch_w;      // ... for stores
    u64 x_effects;      // stores, COP0 instructions: what a waiting loop never does (cpu_poll_read)
    bool x_idle;        // the current instruction found the CPU waiting (cpu_poll_read)
    u64 x_outside_writes;   // writes reported through cpu_mem_written
    u64 x_fetch_vbase;  // virtual 4 KB page the fetch pointer serves (1: none)
    const u8* x_fetch_host;
};

inline CpuState cpu{};

// Drives an external interrupt line (2..6). Cheap; the board calls it
// whenever its interrupt output changes.
inline void cpu_set_ip(int line, bool on) {
    const u32 bit = 1u << (CAUSE_IP_SHIFT + line);
    cpu.ip_lines = on ? (cpu.ip_lines | bit) : (cpu.ip_lines & ~bit);
}

// Sets the next instruction (not a delay slot). Used by the boot stand-in
// and the monitor; never inside an executing instruction.
inline void cpu_set_pc(u64 pc) {
    cpu.pc = pc;
    cpu.npc = pc + 4;
    cpu.in_delay = false;
}

// Reset. Cold: everything architecturally undefined is set to fixed values
// (GPRs 0, TLB invalid, FPRs 0), Status = BEV | ERL, Random = 31, Wired = 0,
// PRId and Config fixed, ErrorEPC = the old PC, PC = the reset vector.
// Soft (the console's reset button): GPRs and TLB kept, Status gets
// BEV | ERL | SR, ErrorEPC = the old PC, PC = the reset vector.
void cpu_reset(bool soft);

enum CpuStop : u8 {
    CPU_BUDGET = 0,     // the instruction budget is spent
    CPU_NATIVE = 1,     // the fetch at pc is a native entry point; nothing executed there
    CPU_STALLED = 2,    // an access found the PC owning a board memory; the instruction was not retired
    CPU_IDLE = 3,       // the CPU waits in a loop that only the board or time ends (cpu_poll_read)
};

struct CpuRunResult {
    CpuStop why;
    u64 executed;       // instructions retired by this call
    u32 native_pa;      // the physical fetch address when why = CPU_NATIVE
};

// Runs up to max_instructions. Interrupts are checked at every instruction
// boundary (IP lines, Compare, force_int). Count advances every other
// retired instruction; Random once per retired instruction.
CpuRunResult cpu_run(u64 max_instructions);

// A waiting CPU. The board calls this when the CPU reads its target-side
// status, a register only the host (or the board's own events) changes,
// with the value read. When two such reads come from the same instruction
// with the same value and the CPU in the same state (its registers and
// the FPU's, the LL bit), and nothing in between stored to memory, ran a
// COP0 instruction (which includes reading Count or Random) or took an
// exception, the loop between them is a fixed point: every further turn
// is the same until the board or time changes something. cpu_run then
// stops after the instruction with CPU_IDLE, and its caller may let the
// loop's time pass with cpu_idle_skip instead of running it. Each cpu_run
// starts looking afresh.
void cpu_poll_read(u32 value);
// Lets up to n instructions of a waiting CPU pass without running them:
// they count as retired (Count and Random move on), but never past the
// next Compare match, where the CPU must run again. Returns how many.
u64 cpu_idle_skip(u64 n);

// Raises an exception from inside the executing instruction (or, for
// interrupts, at a boundary): Cause.ExcCode/BD/CE, EPC (unless EXL was
// set), EXL, then the vector for the current BEV. Refill exceptions go
// through cpu_raise_tlb. Sets cpu.exc_raised; the caller returns at once.
void cpu_raise(u32 exc_code);
void cpu_raise_cop(int unit);                 // CpU with Cause.CE = unit
void cpu_raise_addr(u32 exc_code, u64 vaddr); // AdEL, AdES: BadVAddr set
// TLBL, TLBS, Mod: BadVAddr, Context, XContext and EntryHi.VPN2 set;
// refill selects the refill vector (only when EXL was clear).
void cpu_raise_tlb(u32 exc_code, u64 vaddr, bool refill);

// ERET as the instruction performs it: ERL set → PC = ErrorEPC, ERL clear;
// else PC = EPC, EXL clear; the LL bit cleared. The monitor's resume uses it.
void cpu_eret();

// Every write to RDRAM or emulation memory that does not come from the
// CPU's own stores (monitor, PC window, boot copy, tests) is reported here
// so that decode caches stay right, and counted (x_outside_writes: a
// waiting CPU that reads memory may see something new).
void cpu_mem_written(u32 pa, u32 n);

}  // namespace qzsim
