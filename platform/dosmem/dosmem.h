// DOS conventional memory: a budget of paragraphs (16 bytes) from which
// blocks are allocated. The budget is a setting so that shortage can be tested.
#pragma once
#include <cstdint>

constexpr std::uint32_t DOSMEM_DEFAULT_PARAS = 0x6000;   // 384 KB free after loading

void dosmem_set_budget(std::uint32_t paras);
// Allocates n paragraphs (zeroed); nullptr when the budget has no room.
std::uint8_t* dos_alloc(std::uint32_t paras);
void dos_free(std::uint8_t* block);
std::uint32_t dos_largest_free();
std::uint32_t dos_block_paras(const std::uint8_t* block);   // 0 for an unknown block
void dosmem_reset();                   // frees everything, keeps the budget setting
void dosmem_defaults();                // frees everything, default budget
