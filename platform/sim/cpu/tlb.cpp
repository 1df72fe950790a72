// Address translation and the TLB (placeholder definitions).
#include "platform/sim/cpu/tlb.h"

namespace qzsim {

MmuResult mmu_translate(u64, MmuAccess, bool, u32& paddr) { paddr = 0; return MMU_ADDRESS; }
void tlb_store(int, u64, u64, u64, u64) {}
void tlb_fetch(int, u64& lo0, u64& lo1, u64& page_mask, u64& entry_hi) { lo0 = lo1 = page_mask = entry_hi = 0; }
int tlb_match(u64, u8) { return -1; }

}  // namespace qzsim
