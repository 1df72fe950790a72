// DOS conventional memory: the real-mode address space of the control
// program. Blocks of whole paragraphs (16 bytes) are handed out from a
// budget of paragraphs, each at a segment, and a far pointer (segment in
// the high word, offset in the low word) gives the host address of a byte.
// The EMS page frame lies in the same address space, above conventional
// memory: its far pointers reach the expanded-memory pages mapped there.
// The budget is a setting, so that shortage can be provoked.
#pragma once
#include <cstdint>

constexpr std::uint32_t DOSMEM_DEFAULT_PARAS = 0x6000;   // 384 KB free after loading
constexpr std::uint16_t DOSMEM_FIRST_SEG = 0x1000;       // below: DOS and the program itself
constexpr std::uint16_t DOSMEM_END_SEG = 0xA000;         // end of conventional memory (640 KB)
constexpr std::uint32_t DOSMEM_MAX_PARAS = DOSMEM_END_SEG - DOSMEM_FIRST_SEG;

// The budget, at most DOSMEM_MAX_PARAS: the end of the space handed out.
void dosmem_set_budget(std::uint32_t paras);

// Allocates n paragraphs (zeroed) at the lowest segment where they fit;
// 0 when the budget has no room for them. A block of 0 paragraphs is legal
// in DOS: it gets a segment of its own and takes no room.
std::uint16_t dos_alloc_seg(std::uint32_t paras);
void dos_free_seg(std::uint16_t seg);
std::uint32_t dos_seg_paras(std::uint16_t seg);       // 0 for an unknown block

// The same with host pointers (the block's first byte).
std::uint8_t* dos_alloc(std::uint32_t paras);
void dos_free(std::uint8_t* block);
std::uint32_t dos_block_paras(const std::uint8_t* block);

std::uint32_t dos_largest_free();                     // the largest free run, paragraphs

// The host address of a far pointer: conventional memory, or the byte of
// the EMS page frame through its current mapping; null elsewhere.
std::uint8_t* far_to_host(std::uint32_t segoff);
constexpr std::uint32_t far_ptr(std::uint16_t seg, std::uint16_t off) {
    return static_cast<std::uint32_t>(seg) << 16 | off;
}

void dosmem_reset();                   // frees everything, keeps the budget setting
void dosmem_defaults();                // frees everything, default budget
