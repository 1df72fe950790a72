// Block memory, DOS memory and EMS housekeeping of the control program.
//
// Notes on behaviour chosen here:
// - Start-up takes the handle snapshot when it sets up the page-map slots,
//   so that exit frees every handle that appeared while the program ran
//   (not only those that appeared after an earlier clean-up).
// - Exit frees the store's own handle whenever there is one (blocks are in
//   EMS whenever a driver is present, with or without -BEMS), frees the
//   display switch's pages and the -SEMS area before it frees the new
//   handles (so no handle is freed twice), and restores the start-up map
//   from slot 3.
// - ems_map_page0 changes what physical page 0 shows, so the one-page
//   mapper forgets its page there; syminit's reset forgets both mappers'
//   pages with the handle they belonged to.
// - The handle list is read without the shared file buffer, so the source
//   file stays open across a snapshot.
#include "control/symbols/blkmem.h"
#include "common/bytes.h"
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "control/core/messages.h"
#include "control/core/startup.h"
#include "control/symbols/store.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Hands out the 16 KB blocks of the symbol store from plain heap areas, pages of one EMS handle,
// or a fixed run of DOS paragraphs. alloc_blk picks the source and returns an address, blk_map
// turns it into a pointer (mapping an EMS page when needed), and blk_free keeps it for reuse.
// mem_areas_init must run before DOS blocks or the free stack are used, and ems_frame_init before
// the page-map slots. The mappers, allocators and exit clean-up share the blkmem record, so code
// that changes the page frame must also drop the remembered pages.
blkmem_state blkmem;

namespace {
constexpr u32 PARA = 16;

bool ems_present() { return (settings.ems_flags & EMS_PRESENT) != 0; }

// Reads the driver's handle list into a 256-bit map; false when refused.
bool snap_into(std::array<u8, 32>& map) {
    std::vector<std::pair<int, int>> list;
    if (ems_handle_list(&list) != 0) return false;
    // Cleared only after the driver has answered, so a refused call leaves the caller's map as it
    // was.
    map.fill(0);
    for (const auto& entry : list) {
        int n = entry.first;
        // Handle 10 lands in byte 1 as bit 2, value 0x04; map_bit reads it back the same way.
        if (n >= 0 && n < 256) map[n / 8] |= static_cast<u8>(1u << (n % 8));
    }
    return true;
}

// The plain blocks' areas (kept across store resets and reused), and the
// numbers given back since the last reset.
struct blkmem_private {
    std::vector<std::unique_ptr<u8[]>> plain_areas;
    std::vector<u32> plain_free;
};
blkmem_private own;
constexpr int PLAIN_MAX = 0xFFFE;

u32 plain_take() {
    u32 n;
    // Numbers given back are reused first; otherwise the next number is taken, and a new area is
    // allocated only when none is left over from before a store reset.
    if (!own.plain_free.empty()) {
        n = own.plain_free.back();
        own.plain_free.pop_back();
    } else {
        if (blkmem.plain_used >= PLAIN_MAX) return 0;
        n = static_cast<u32>(blkmem.plain_used);
        if (n >= own.plain_areas.size()) {
            try {
                own.plain_areas.push_back(std::make_unique<u8[]>(BLK_SIZE));
            } catch (const std::bad_alloc&) {
                return 0;
            }
        }
        ++blkmem.plain_used;
    }
    // Reused areas still hold old contents, so clearing happens on each take. Number 0 becomes
    // address 0x00010000, which keeps 0 free to mean "none".
    std::memset(own.plain_areas[n].get(), 0, BLK_SIZE);
    return (n + 1) << 16;
}

u8* plain_block(u32 addr) {
    const u32 n = (addr >> 16) - 1;
    // An address of 0 wraps n to 0xFFFFFFFF and fails the range test, as does a number beyond
    // those handed out since the last reset.
    if ((addr & 0xFFFF) != 0 || n >= static_cast<u32>(blkmem.plain_used)) internal_error();
    return own.plain_areas[n].get();
}

bool map_bit(const std::array<u8, 32>& map, int n) { return (map[n / 8] >> (n % 8)) & 1; }

void forget_mappings() {
    // Only the one-page mapper's memory is dropped here; the four-page list needs mru_reset as
    // well. The next access then maps again instead of relying on a stale page.
    blkmem.page0 = NO_PAGE;
    blkmem.page0_handle = NO_HANDLE;
}

void mru_reset() {
    // Entries get frame offsets 0, 0x400, 0x800 and 0xC00 paragraphs, one per physical page. Later
    // reordering moves whole entries, so each physical page stays in the list exactly once.
    for (int i = 0; i < MULTI_PAGES; ++i) blkmem.mru[i] = {NO_PAGE, static_cast<u16>(i * BLK_PARAS)};
}

u8* free_slot(int i) {
    return far_to_host(far_ptr(blkmem.areas.free_stack, static_cast<u16>(i * 4)));
}

u16 seg_of(u32 addr) { return static_cast<u16>(addr >> 16); }

u8* ems_block(u32 addr) {
    // Undoes the + 1 in the address: 0x00030000 is logical page 2.
    u16 logical = static_cast<u16>((addr >> 16) - 1);
    u16 off = static_cast<u16>(addr);
    if (!blkmem.multi) {
        if (logical != blkmem.page0) {
            if (ems_map(blkmem.own_handle, logical, 0) != 0) internal_error();
            blkmem.page0 = logical;
            // Physical page 0 now shows a store page, so ems_map_page0 must not believe that its
            // last handle is still mapped there.
            blkmem.page0_handle = NO_HANDLE;
        }
        return far_to_host(far_ptr(blkmem.ems_frame, off));
    }
    auto& list = blkmem.mru;
    int hit = 0;
    while (hit < MULTI_PAGES && list[hit].logical != logical) ++hit;
    if (hit == MULTI_PAGES) {
        // A miss reuses the physical page of the least recently used entry.
        blkmem_state::mru_entry e{logical, list[MULTI_PAGES - 1].paras};
        for (int i = MULTI_PAGES - 1; i > 0; --i) list[i] = list[i - 1];
        list[0] = e;
        // Dividing the offset by BLK_PARAS gives the physical page: straight after mru_reset the
        // first miss takes the last entry, 0xC00 / 0x400 = page 3.
        if (ems_map(blkmem.own_handle, logical, e.paras / BLK_PARAS) != 0) internal_error();
    } else if (hit > 0) {
        // A hit needs no driver call; the entry only moves to the front, so the block untouched
        // for longest is the next to be replaced.
        blkmem_state::mru_entry e = list[hit];
        for (int i = hit; i > 0; --i) list[i] = list[i - 1];
        list[0] = e;
    }
    return far_to_host(far_ptr(static_cast<u16>(blkmem.ems_frame + list[0].paras), off));
}
}  // namespace

bool blocks_in_ems() { return (settings.ems_flags & EMS_BLOCKS) != 0; }

// ---------------------------------------------------------------- DOS memory

u16 alloc_para(u32 paras) {
    u16 seg = dos_alloc_seg(paras);
    if (!seg) memory_full();
    u32 end = seg + paras;
    // Keeps the highest end seen, held at 0xFFFF because seg + paras can exceed 16 bits.
    if (end > blkmem.dos_high) blkmem.dos_high = static_cast<u16>(end > 0xFFFF ? 0xFFFF : end);
    return seg;
}

// The sum is made in 64 bits so that a size near 4 GB cannot wrap before the division; 17 bytes
// give (17 + 15) / 16 = 2 paragraphs.
u16 alloc_bytes(u32 bytes) { return alloc_para(static_cast<u32>((u64{bytes} + PARA - 1) / PARA)); }

u32 largest_free() { return dos_largest_free(); }

u16 alloc_shadow_image() { return alloc_para(SHADOW_IMAGE_PARAS); }

// ---------------------------------------------------------------- start-up

void mem_areas_init() {
    work_areas& a = blkmem.areas;
    if (!blocks_in_ems() && !blkmem.plain) {
        // Only whole blocks are taken: a setting of 2500 paragraphs gives 2 blocks, or 2048
        // paragraphs. dos_end is the address just past the last block, which alloc_blk compares
        // with dos_next.
        u32 blocks = settings.sym_dos_paras / BLK_PARAS;
        a.block_area = alloc_para(blocks * BLK_PARAS);
        blkmem.dos_start = far_ptr(a.block_area, 0);
        blkmem.dos_next = blkmem.dos_start;
        blkmem.dos_end = far_ptr(static_cast<u16>(a.block_area + blocks * BLK_PARAS), 0);
    }
    if (blocks_in_ems()) a.display_switch_handle = ems_alloc_pages(DISPLAY_SWITCH_PAGES);
    // The DOS area is the fallback when blocks are not in EMS or the two pages could not be had,
    // so one of the two places is always set.
    if (!a.display_switch_handle) a.display_switch = alloc_bytes(DISPLAY_SWITCH_BYTES);
    if (msgs.lang) a.sjis_map = alloc_bytes(SJIS_MAP_BYTES);
    a.jump_history = alloc_para(JUMP_HISTORY_PARAS);
    a.backtrace_lines = alloc_bytes(BACKTRACE_LINES_BYTES);
    a.preload_table = alloc_bytes(PRELOAD_TABLE_BYTES);
    a.free_stack = alloc_bytes(FREE_STACK_BYTES);
    a.chain_slots = alloc_bytes(CHAIN_SLOT_TABLE_BYTES);
    a.boot_copy = alloc_bytes(BOOT_COPY_BYTES);
    a.diff_load = alloc_bytes(DIFF_LOAD_BYTES);
    a.segment_table = alloc_bytes(SEGMENT_TABLE_BYTES);
    a.lba_table = alloc_bytes(LBA_TABLE_BYTES);
}

void mem_boot_copy() {
    for (u32 done = 0; done < BOOT_COPY_BYTES; done += BOOT_COPY_PIECE)
        tgt_read_block(far_to_host(far_ptr(blkmem.areas.boot_copy, static_cast<u16>(done))),
                       BOOT_COPY_ADDR + done, BOOT_COPY_PIECE);
    // Clears any error the reads left behind, so that it is not taken for the result of a later
    // target access.
    tgt.access_error = ACC_OK;
}

void mem_init() {
    // The areas come first because the boot copy is written into one of them.
    mem_areas_init();
    mem_boot_copy();
    syminit();
}

// ---------------------------------------------------------------- blocks

u32 alloc_blk() {
    if (blkmem.plain) return plain_take();
    // The free stack lies in DOS memory, so popping it does not disturb the EMS mapping. A
    // recycled block keeps its old contents; alloc_blk_clr is for callers that need zeros.
    if (blkmem.free_count > 0) return get_le32(free_slot(--blkmem.free_count));
    if (blocks_in_ems()) {
        if (!blkmem.own_handle) {
            int h = 0;
            if (ems_allocate(1, &h) != 0) return 0;
            blkmem.own_handle = h;
            blkmem.own_pages = 1;
            return EMS_FIRST_BLOCK;
        }
        if (blkmem.own_pages >= 0xFFFE) return 0;
        if (ems_reallocate(blkmem.own_handle, blkmem.own_pages + 1) != 0) return 0;
        ++blkmem.own_pages;
        // The page count after growing equals the new logical page plus one: the third page has
        // index 2 and address 0x00030000. The limit above keeps logical pages below NO_PAGE.
        return static_cast<u32>(blkmem.own_pages) << 16;
    }
    if (blkmem.dos_next == blkmem.dos_end) return 0;
    u32 b = blkmem.dos_next;
    blkmem.dos_next = far_ptr(static_cast<u16>(seg_of(b) + BLK_PARAS), 0);
    return b;
}

u32 alloc_blk_clr() {
    u32 b = alloc_blk();
    if (b) std::memset(blk_map(b), 0, BLK_SIZE);
    return b;
}

void blk_free(u32 addr) {
    if (blkmem.plain) {
        if (addr && own.plain_free.size() < static_cast<size_t>(blkmem.plain_used)) own.plain_free.push_back((addr >> 16) - 1);
        return;
    }
    // A block that does not fit on the stack is not reused until the store is reset.
    if (!addr || !blkmem.areas.free_stack || blkmem.free_count >= FREE_STACK_SIZE) return;
    put_le32(free_slot(blkmem.free_count++), addr);
}

u32 blk_take_run(int n) {
    if (blocks_in_ems() || blkmem.plain || n <= 0) return 0;
    // The free stack is bypassed because its blocks need not be adjacent; advancing dos_next alone
    // makes the run consecutive.
    u32 first = blkmem.dos_next;
    for (int i = 0; i < n; ++i) {
        if (blkmem.dos_next == blkmem.dos_end) return 0;   // what was taken stays taken
        blkmem.dos_next = far_ptr(static_cast<u16>(seg_of(blkmem.dos_next) + BLK_PARAS), 0);
    }
    return first;
}

void blk_give_run(u32 first, int n) {
    if (!first || n <= 0 || blkmem.plain) return;
    u32 back = static_cast<u32>(n) * BLK_PARAS;
    // A run that was taken last is undone by moving dos_next back, which keeps it whole. With
    // dos_next at segment 0x5C00 and n = 3, 0x5C00 - 0xC00 = 0x5000 must equal the run's start.
    // Other runs go to the free stack block by block.
    if (seg_of(blkmem.dos_next) >= back && far_ptr(static_cast<u16>(seg_of(blkmem.dos_next) - back), 0) == first) {
        blkmem.dos_next = first;
        return;
    }
    for (int i = 0; i < n; ++i) blk_free(far_ptr(static_cast<u16>(seg_of(first) + i * BLK_PARAS), 0));
}

u8* blk_map(u32 addr) {
    if (!addr) internal_error();
    if (blkmem.plain) return plain_block(addr);
    if (!blocks_in_ems()) return far_to_host(addr);
    return ems_block(addr);
}

void blk_multi_on() {
    if (!ems_present() || blkmem.multi) return;
    // The current map is saved before the four-page mapper touches the frame, so blk_multi_off can
    // put back what was showing.
    ems_get_map(MAP_SLOT_MULTI);
    mru_reset();
    forget_mappings();
    blkmem.multi = 1;
}

void blk_multi_off() {
    if (!blkmem.multi) return;
    // The mode is cleared before the driver call, so a refused restore still leaves one-page
    // mapping in force.
    blkmem.multi = 0;
    forget_mappings();
    ems_set_map(MAP_SLOT_MULTI);
}

four_page_scope::four_page_scope() : was_on_(blkmem.multi != 0) { blk_multi_on(); }

four_page_scope::~four_page_scope() {
    // Only the outermost scope switches the mode off, so a nested one does not take away its
    // caller's four pages.
    if (was_on_) return;
    // ems_set_map can raise the command abort, and an exception leaving a destructor would end the
    // program.
    try {
        blk_multi_off();
    } catch (const CommandAbort&) {
        // Reported already; the scope is left all the same.
    }
}

void blk_store_reset() {
    // Plain areas stay allocated for reuse; only the numbering restarts.
    blkmem.plain_used = 0;
    own.plain_free.clear();
    blkmem.free_count = 0;
    blkmem.dos_next = blkmem.dos_start;
    forget_mappings();
    mru_reset();
    // Comes last because it may abandon the command: by then the stack, the DOS position and both
    // mappers no longer refer to the old blocks.
    ems_free_own();
}

// ---------------------------------------------------------------- EMS

u16 ems_detect() {
    if (ems_status() != 0) return 0;
    u16 frame = 0;
    if (ems_page_frame(&frame) != 0) {
        // A driver without a page frame is still accepted if it has mappable pages; the segment of
        // the first one listed then serves as the frame.
        std::vector<std::pair<u16, u16>> pages;
        if (ems_mappable_pages(&pages) != 0 || pages.empty()) return 0;
        frame = pages.front().first;
    }
    int free_pages = 0, total = 0;
    if (ems_unallocated_pages(&free_pages, &total) != 0) return 0;
    blkmem.ems_frame = frame;
    // The flags are returned, not stored, so the caller has to put them in settings.ems_flags
    // before ems_present can see the driver.
    return static_cast<u16>(settings.ems_flags | EMS_PRESENT);
}

void ems_frame_init() {
    if (!ems_present()) return;
    int size = 0;
    if (ems_map_array_size(&size) != 0 || size <= 0) internal_error();
    // One area holds all the slots, rounded up to paragraphs. It must exist before ems_get_map,
    // which does nothing while map_slots is 0.
    blkmem.map_slots = alloc_para(static_cast<u32>((size * EMS_MAP_SLOTS + 15) / 16));
    blkmem.map_size = size;
    ems_get_map(MAP_SLOT_STARTUP);
    ems_get_map(MAP_SLOT_EXIT);
    ems_get_map(MAP_SLOT_MULTI);
    ems_handles_snap();
}

int ems_alloc_pages(int n) {
    if (n <= 0) return 0;
    int free_pages = 0, total = 0;
    if (ems_unallocated_pages(&free_pages, &total) != 0 || free_pages < n) return 0;
    int handle = 0;
    if (ems_allocate(n, &handle) != 0) return 0;
    return handle;
}

void ems_free_handle(int h) {
    if (h == 0) return;
    if (ems_deallocate(h) != 0) internal_error();
}

void ems_free_own() {
    // The record is cleared before the driver call, so a refused free is not tried again on the
    // same handle.
    int h = blkmem.own_handle;
    blkmem.own_handle = 0;
    blkmem.own_pages = 0;
    ems_free_handle(h);
}

void ems_get_map(int slot) {
    if (!blkmem.map_slots || slot < 0 || slot >= EMS_MAP_SLOTS) return;
    forget_mappings();
    std::vector<u8> map;
    // A map of another size would overrun its slot or leave part of it stale, so it is treated as
    // an internal error.
    if (ems_save_map(&map) != 0 || map.size() != static_cast<size_t>(blkmem.map_size)) internal_error();
    std::memcpy(far_to_host(far_ptr(blkmem.map_slots, static_cast<u16>(slot * blkmem.map_size))), map.data(),
                map.size());
}

void ems_set_map(int slot) {
    if (!blkmem.map_slots || slot < 0 || slot >= EMS_MAP_SLOTS) return;
    // Restoring can change what every physical page shows, so the one-page mapper's memory is
    // dropped before the call.
    forget_mappings();
    const u8* p = far_to_host(far_ptr(blkmem.map_slots, static_cast<u16>(slot * blkmem.map_size)));
    std::vector<u8> map(p, p + blkmem.map_size);
    if (ems_restore_map(map) != 0) internal_error();
}

void ems_map_page0(int h) {
    if (h == 0 || h == blkmem.page0_handle) return;
    if (ems_map(h, 0, 0) != 0) internal_error();
    blkmem.page0 = NO_PAGE;
    blkmem.page0_handle = h;
    // The entry keeps its physical page but loses its block, so the four-page mapper maps that
    // block again on its next use.
    for (auto& e : blkmem.mru)
        if (e.paras == 0) e.logical = NO_PAGE;
}

void ems_handles_snap() {
    if (!snap_into(blkmem.handle_map)) internal_error();
}

void ems_free_new_handles() {
    if (!ems_present()) return;
    // Bit 0 serves as the mark that a snapshot was taken; without one, every open handle would
    // look new, including those of other programs.
    if (map_bit(blkmem.handle_map, 0)) {
        std::array<u8, 32> now{};
        if (!snap_into(now)) internal_error();
        for (int n = 1; n < 256; ++n)
            if (map_bit(now, n) && !map_bit(blkmem.handle_map, n) && n != blkmem.own_handle) ems_free_handle(n);
    }
    // The new snapshot and startup map become the baseline for the next clean-up; slot 3 is left
    // alone for exit.
    ems_handles_snap();
    ems_get_map(MAP_SLOT_STARTUP);
}

void ems_release_all(int swap_handle) {
    // Each step catches its own abort, so one refused call does not keep the later handles from
    // being freed or the map from being restored.
    auto step = [](void (*f)(int), int arg) {
        try {
            f(arg);
        } catch (const CommandAbort&) {
            // Reported; the program ends all the same.
        }
    };
    step([](int) { ems_free_own(); }, 0);
    step(ems_free_handle, swap_handle);
    int dsw = blkmem.areas.display_switch_handle;
    blkmem.areas.display_switch_handle = 0;
    step(ems_free_handle, dsw);
    if (ems_present()) {
        step([](int) { ems_free_new_handles(); }, 0);
        step([](int) { ems_set_map(MAP_SLOT_EXIT); }, 0);
    }
}

void blk_use_plain(bool on) {
    blkmem.plain = on ? 1 : 0;
    // Turning the mode on or off destroys the plain areas, so addresses and pointers from before
    // the call no longer work.
    blkmem.plain_used = 0;
    own.plain_free.clear();
    own.plain_areas.clear();
    own.plain_areas.shrink_to_fit();
}

void blkmem_defaults() {
    // This only resets the record; EMS handles and DOS segments named in it are not released here.
    blkmem = {};
    own.plain_free.clear();
    own.plain_areas.clear();
    own.plain_areas.shrink_to_fit();
}
