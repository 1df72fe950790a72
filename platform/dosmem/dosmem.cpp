// DOS conventional memory as one arena of paragraphs. Free space is
// poisoned for AddressSanitizer, so that a pointer that runs past its block
// is caught as it would be with separate heap blocks.
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include <cstring>
#include <map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QZ_POISON(p, n) ((void)(p), (void)(n))
#define QZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
constexpr std::uint32_t PARA = 16;
constexpr std::uint32_t ARENA_BYTES = static_cast<std::uint32_t>(DOSMEM_END_SEG) * PARA;
constexpr std::uint32_t FRAME_START = static_cast<std::uint32_t>(EMS_FRAME_SEG) * PARA;
constexpr std::uint32_t FRAME_BYTES = static_cast<std::uint32_t>(EMS_PHYS_PAGES) * EMS_PAGE;

struct dosmem_state {
    std::uint32_t budget = DOSMEM_DEFAULT_PARAS;
    // Exclusive, and derived from budget: whatever changes budget must set this again.
    std::uint32_t limit = DOSMEM_FIRST_SEG + DOSMEM_DEFAULT_PARAS;   // end segment of this run
    std::map<std::uint16_t, std::uint32_t> blocks;   // segment -> paragraphs (nonzero)
    // Kept apart so that find_room never counts them as occupied; two of them can get the same
    // segment, hence the multimap.
    std::multimap<std::uint16_t, int> empty_blocks;  // blocks of 0 paragraphs
    bool poisoned = false;
};
dosmem_state dm;

alignas(16) std::uint8_t arena[ARENA_BYTES];

void poison_all() {
    QZ_POISON(arena, sizeof arena);
    dm.poisoned = true;
}

// The lowest segment from which n paragraphs are free, or 0.
std::uint16_t find_room(std::uint32_t n) {
    // First fit, relying on the map's ascending order. With blocks of 0x10 paragraphs at 0x1000
    // and 0x1020, a request for 0x10 moves past the first block to 0x1010, finds a gap of exactly
    // 0x10 and returns 0x1010.
    std::uint32_t at = DOSMEM_FIRST_SEG;
    for (const auto& [seg, paras] : dm.blocks) {
        if (seg >= at && seg - at >= n) break;
        if (seg + paras > at) at = seg + paras;
    }
    return at + n <= dm.limit ? static_cast<std::uint16_t>(at) : 0;
}
}  // namespace

void dosmem_set_budget(std::uint32_t paras) {
    dm.budget = paras < DOSMEM_MAX_PARAS ? paras : DOSMEM_MAX_PARAS;
    // Takes effect at once for new requests; blocks already handed out stay, even beyond a lowered
    // limit.
    dm.limit = DOSMEM_FIRST_SEG + dm.budget;
}

std::uint16_t dos_alloc_seg(std::uint32_t paras) {
    if (!dm.poisoned) poison_all();
    if (paras == 0) {
        std::uint16_t seg = find_room(0);
        // find_room(0) fails only when blocks reach past a lowered limit; the limit itself then
        // serves as the segment, so an empty block is never refused.
        if (!seg) seg = static_cast<std::uint16_t>(dm.limit);
        dm.empty_blocks.emplace(seg, 0);
        return seg;
    }
    // Must come before find_room, whose at + n could wrap in 32 bits: 0xFFFFF000 paragraphs from
    // 0x1000 would add up to 0 and seem to fit.
    if (paras > DOSMEM_MAX_PARAS) return 0;
    std::uint16_t seg = find_room(paras);
    if (!seg) return 0;
    dm.blocks[seg] = paras;
    std::uint8_t* p = arena + static_cast<std::uint32_t>(seg) * PARA;
    // Unpoisoned before the memset, which AddressSanitizer would otherwise report.
    QZ_UNPOISON(p, paras * PARA);
    std::memset(p, 0, paras * PARA);
    return seg;
}

void dos_free_seg(std::uint16_t seg) {
    auto it = dm.blocks.find(seg);
    if (it != dm.blocks.end()) {
        QZ_POISON(arena + static_cast<std::uint32_t>(seg) * PARA, it->second * PARA);
        dm.blocks.erase(it);
        return;
    }
    auto e = dm.empty_blocks.find(seg);
    if (e != dm.empty_blocks.end()) dm.empty_blocks.erase(e);
}

std::uint32_t dos_seg_paras(std::uint16_t seg) {
    auto it = dm.blocks.find(seg);
    return it == dm.blocks.end() ? 0 : it->second;
}

namespace {
std::uint16_t seg_of(const std::uint8_t* p) {
    // 0 can mean "not in the arena" because blocks start no lower than DOSMEM_FIRST_SEG.
    if (p < arena || p >= arena + sizeof arena) return 0;
    return static_cast<std::uint16_t>((p - arena) / PARA);
}
}  // namespace

std::uint8_t* dos_alloc(std::uint32_t paras) {
    std::uint16_t seg = dos_alloc_seg(paras);
    return seg ? arena + static_cast<std::uint32_t>(seg) * PARA : nullptr;
}

void dos_free(std::uint8_t* block) {
    if (std::uint16_t seg = seg_of(block)) dos_free_seg(seg);
}

std::uint32_t dos_block_paras(const std::uint8_t* block) { return dos_seg_paras(seg_of(block)); }

std::uint32_t dos_largest_free() {
    std::uint32_t at = DOSMEM_FIRST_SEG, best = 0;
    for (const auto& [seg, paras] : dm.blocks) {
        if (seg > at && seg - at > best) best = seg - at;
        if (seg + paras > at) at = seg + paras;
    }
    // The comparison guards the unsigned subtraction: with blocks beyond a lowered limit it would
    // wrap to a huge run.
    if (dm.limit > at && dm.limit - at > best) best = dm.limit - at;
    return best;
}

std::uint8_t* far_to_host(std::uint32_t segoff) {
    // Real-mode arithmetic: 0x1234:0x0010 gives 0x12340 + 0x10 = 0x12350. Different far pointers
    // can therefore reach the same byte, and no check is made that a block covers it.
    std::uint32_t linear = (segoff >> 16) * PARA + (segoff & 0xFFFF);
    if (linear < ARENA_BYTES) return arena + linear;
    if (linear >= FRAME_START && linear < FRAME_START + FRAME_BYTES) return ems_frame_host(linear - FRAME_START);
    return nullptr;
}

void dosmem_reset() {
    dm.blocks.clear();
    dm.empty_blocks.clear();
    dm.limit = DOSMEM_FIRST_SEG + dm.budget;
    poison_all();
}

void dosmem_defaults() {
    // The default budget has to be in place first, as dosmem_reset derives the limit from it.
    dm = dosmem_state{};
    dosmem_reset();
}
