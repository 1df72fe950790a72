// DOS conventional memory on the heap: every block is zeroed storage of
// whole paragraphs, counted against a paragraph budget.
#include "platform/dosmem/dosmem.h"
#include <map>
#include <memory>

namespace {
struct dos_block {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t paras;
};

std::uint32_t budget = DOSMEM_DEFAULT_PARAS;
std::uint32_t used = 0;
std::map<const std::uint8_t*, dos_block> blocks;
}

void dosmem_set_budget(std::uint32_t paras) { budget = paras; }

std::uint8_t* dos_alloc(std::uint32_t paras) {
    if (paras > dos_largest_free()) return nullptr;
    // A block of 0 paragraphs is legal in DOS; it still gets its own address.
    std::size_t bytes = static_cast<std::size_t>(paras ? paras : 1) * 16;
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes]());
    std::uint8_t* p = data.get();
    blocks[p] = dos_block{std::move(data), paras};
    used += paras;
    return p;
}

void dos_free(std::uint8_t* block) {
    auto it = blocks.find(block);
    if (it == blocks.end()) return;
    used -= it->second.paras;
    blocks.erase(it);
}

std::uint32_t dos_largest_free() { return used < budget ? budget - used : 0; }

std::uint32_t dos_block_paras(const std::uint8_t* block) {
    auto it = blocks.find(block);
    return it == blocks.end() ? 0 : it->second.paras;
}

void dosmem_reset() {
    blocks.clear();
    used = 0;
}

void dosmem_defaults() {
    dosmem_reset();
    budget = DOSMEM_DEFAULT_PARAS;
}
