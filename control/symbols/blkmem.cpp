// DOS memory and EMS housekeeping of the control program: paragraph
// allocation with the fatal "no memory" exit, EMS detection, the page-map
// save slots and the handle snapshot that lets exit free every handle that
// appeared while the program ran.
#include "control/symbols/blkmem.h"
#include "control/core/cmdloop.h"
#include "control/core/hostio.h"
#include "control/core/messages.h"
#include "control/core/startup.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include <cstring>
#include <vector>

blkmem_state blkmem;

namespace {
// Page-map save slots: one DOS allocation of five arrays.
struct blkmem_private {
    u8* map_slots = nullptr;
    int map_size = 0;
};
blkmem_private own;

bool ems_present() { return (settings.ems_flags & 0x80) != 0; }

// Reads the driver's handle list into a 256-bit map; false when refused.
bool snap_into(u8 map[32]) {
    std::vector<std::pair<int, int>> list;
    if (ems_handle_list(&list) != 0) return false;
    std::memset(map, 0, 32);
    for (const auto& entry : list) {
        int n = entry.first;
        if (n >= 0 && n < 256) map[n / 8] |= static_cast<u8>(1u << (n % 8));
    }
    return true;
}

bool map_bit(const u8 map[32], int n) { return (map[n / 8] >> (n % 8)) & 1; }
}

u8* alloc_para(u32 paras) {
    u8* p = dos_alloc(paras);
    if (!p) {
        h_message(msg_get(MSG_NO_MEMORY));
        prog_exit(255);
    }
    return p;
}

u8* alloc_bytes(u32 bytes) {
    return alloc_para(static_cast<u32>((static_cast<std::uint64_t>(bytes) + 15) / 16));
}

u32 largest_free() { return dos_largest_free(); }

u16 ems_detect() {
    if (ems_status() != 0) return 0;
    u8* frame = ems_page_frame();
    if (!frame) return 0;
    int free_pages = 0, total = 0;
    if (ems_unallocated_pages(&free_pages, &total) != 0) return 0;
    blkmem.ems_frame = frame;
    return static_cast<u16>(settings.ems_flags | 0x80);
}

void ems_frame_init() {
    if (!ems_present()) return;
    int size = 0;
    if (ems_map_array_size(&size) != 0 || size <= 0) {
        internal_error();
        return;
    }
    own.map_slots = alloc_para(static_cast<u32>((size * EMS_MAP_SLOTS + 15) / 16));
    own.map_size = size;
    ems_get_map(0);
    ems_get_map(3);
    ems_get_map(4);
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
    int h = blkmem.ems_own_handle;
    blkmem.ems_own_handle = 0;
    blkmem.ems_own_pages = 0;
    ems_free_handle(h);
}

void ems_get_map(int slot) {
    if (!own.map_slots || slot < 0 || slot >= EMS_MAP_SLOTS) return;
    std::vector<u8> map;
    if (ems_save_map(&map) != 0 || map.size() != static_cast<size_t>(own.map_size)) {
        internal_error();
        return;
    }
    std::memcpy(own.map_slots + slot * own.map_size, map.data(), map.size());
}

void ems_set_map(int slot) {
    if (!own.map_slots || slot < 0 || slot >= EMS_MAP_SLOTS) return;
    std::vector<u8> map(own.map_slots + slot * own.map_size, own.map_slots + (slot + 1) * own.map_size);
    if (ems_restore_map(map) != 0) internal_error();
}

void ems_handles_snap() {
    if (!snap_into(blkmem.ems_handle_map)) internal_error();
}

void ems_free_new_handles() {
    if (!ems_present()) return;
    if (map_bit(blkmem.ems_handle_map, 0)) {
        u8 now[32];
        if (!snap_into(now)) {
            internal_error();
            return;
        }
        for (int n = 1; n < 256; ++n)
            if (map_bit(now, n) && !map_bit(blkmem.ems_handle_map, n) && n != blkmem.ems_own_handle)
                ems_free_handle(n);
    }
    ems_handles_snap();
    ems_get_map(0);
}

void blkmem_defaults() {
    blkmem = {};
    own = {};
}
