// Address translation and the 32-entry TLB. Addressing is the 32-bit kind
// only: virtual addresses are sign-extended 32-bit values whatever KX, SX
// and UX say (any other address is an address error), and the VPN2 compare
// covers bits 31-13 outside the page mask.
#include "platform/sim/cpu/tlb.h"
#include "platform/sim/cpu/cpu_private.h"

namespace qzsim {

namespace {

constexpr u64 ENTRYHI_MASK = 0xC00000FFFFFFE0FFull;
constexpr u64 ENTRYLO_MASK = 0x3FFFFFFFull;
constexpr u32 PAGEMASK_MASK = 0x01FFE000;

bool entry_matches(const TlbEntry& e, u32 v32, u8 asid) {
    const u32 vpn_mask = ~e.page_mask & 0xFFFFE000u;
    if (((v32 ^ static_cast<u32>(e.entry_hi)) & vpn_mask) != 0) return false;
    return e.global || static_cast<u8>(e.entry_hi) == asid;
}

}  // namespace

int tlb_match(u64 vaddr, u8 asid) {
    const u32 v32 = static_cast<u32>(vaddr);
    for (int i = 0; i < TLB_ENTRIES; ++i)
        if (entry_matches(cpu.tlb[i], v32, asid)) return i;
    return -1;
}

MmuResult mmu_translate(u64 vaddr, MmuAccess access, bool kernel, u32& paddr) {
    paddr = 0;
    if (vaddr != sext32(static_cast<u32>(vaddr))) return MMU_ADDRESS;
    const u32 v32 = static_cast<u32>(vaddr);
    const u32 st = static_cast<u32>(cpu.cp0[CP0_STATUS]);
    u32 ksu = (st & (ST_EXL | ST_ERL)) ? 0 : (st & ST_KSU_MASK) >> 3;
    if (kernel) ksu = 0;
    if (ksu == 0) {
        if (v32 >= 0x80000000u && v32 < 0xC0000000u) {
            paddr = v32 & 0x1FFFFFFFu;
            return MMU_OK;
        }
        // With ERL set the CPU sees kuseg unmapped, as physical memory
        // from 0. The monitor's view is the program's, which ERET gives
        // back its TLB mapping.
        if (!kernel && (st & ST_ERL) && v32 < 0x80000000u) {
            paddr = v32;
            return MMU_OK;
        }
    } else if (ksu == 1) {
        if (v32 >= 0x80000000u && !(v32 >= 0xC0000000u && v32 < 0xE0000000u)) return MMU_ADDRESS;
    } else {
        if (v32 >= 0x80000000u) return MMU_ADDRESS;
    }
    const int i = tlb_match(vaddr, static_cast<u8>(cpu.cp0[CP0_ENTRYHI]));
    if (i < 0) return MMU_REFILL;
    const TlbEntry& e = cpu.tlb[i];
    const u32 size = ((e.page_mask | 0x1FFFu) + 1) >> 1;    // one page of the pair
    const u64 lo = (v32 & size) ? e.entry_lo1 : e.entry_lo0;
    if (!(lo & 2)) return MMU_INVALID;
    if (access == MMU_STORE && !(lo & 4)) return MMU_MODIFIED;
    const u32 pfn = static_cast<u32>(lo >> 6) & 0xFFFFFu;
    paddr = ((pfn << 12) & ~(size - 1)) | (v32 & (size - 1));
    return MMU_OK;
}

void tlb_store(int index, u64 lo0, u64 lo1, u64 page_mask, u64 entry_hi) {
    TlbEntry& e = cpu.tlb[index & (TLB_ENTRIES - 1)];
    e.page_mask = static_cast<u32>(page_mask) & PAGEMASK_MASK;
    e.entry_hi = entry_hi & ENTRYHI_MASK & ~u64{e.page_mask};
    e.global = (lo0 & lo1 & 1) != 0;
    e.entry_lo0 = lo0 & ENTRYLO_MASK & ~u64{1};
    e.entry_lo1 = lo1 & ENTRYLO_MASK & ~u64{1};
    cpu_fetch_flush();
}

void tlb_fetch(int index, u64& lo0, u64& lo1, u64& page_mask, u64& entry_hi) {
    const TlbEntry& e = cpu.tlb[index & (TLB_ENTRIES - 1)];
    lo0 = e.entry_lo0 | (e.global ? 1 : 0);
    lo1 = e.entry_lo1 | (e.global ? 1 : 0);
    page_mask = e.page_mask;
    entry_hi = e.entry_hi;
}

}  // namespace qzsim
