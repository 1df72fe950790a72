// Address translation and the TLB of the simulated CPU. The interpreter,
// the monitor (commands 6, 7, 64-86, 71) and the tests share these.
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/cpu/cpu.h"

namespace qzsim {

enum MmuAccess : u8 { MMU_LOAD = 0, MMU_STORE = 1, MMU_FETCH = 2 };

enum MmuResult : u8 {
    MMU_OK = 0,
    MMU_ADDRESS = 1,    // address error: segment not allowed in this mode, or not canonical
    MMU_REFILL = 2,     // no matching entry (TLBL/TLBS through the refill vector)
    MMU_INVALID = 3,    // matching entry with V clear
    MMU_MODIFIED = 4,   // store to a matching valid entry with D clear
};

// Virtual to physical. kernel: translate as kernel mode whatever KSU says
// (the monitor's view); otherwise as the CPU's current mode. kseg0/kseg1
// are direct; kuseg, ksseg, kseg3 go through the TLB with the ASID of
// EntryHi, except that with Status.ERL set the CPU (not the monitor's
// view) sees kuseg unmapped, physical address = virtual address. Only
// 32-bit addresses: one that is not a sign-extended 32-bit value gives
// MMU_ADDRESS in every mode, KX/SX/UX notwithstanding. No side effects
// (no CP0 change, no exception).
MmuResult mmu_translate(u64 vaddr, MmuAccess access, bool kernel, u32& paddr);

// TLB entries with the R4000 masks, without touching CP0 (the monitor's
// commands 6 and 7). index is taken modulo 32.
void tlb_store(int index, u64 lo0, u64 lo1, u64 page_mask, u64 entry_hi);
void tlb_fetch(int index, u64& lo0, u64& lo1, u64& page_mask, u64& entry_hi);

// Index of the entry that maps vaddr for the given ASID (a G entry matches
// any), or -1. TLBP and command 71 use it.
int tlb_match(u64 vaddr, u8 asid);

}  // namespace qzsim
