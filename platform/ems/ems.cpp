// The expanded-memory driver stand-in. Logical pages live in per-handle
// storage; the page frame is one 64 KB buffer whose physical pages are
// copied out to their logical page when the mapping changes and copied in
// from the newly mapped page, so the frame always shows the mapping.
#include "platform/ems/ems.h"
#include <array>
#include <cstring>
#include <memory>

namespace {
using page = std::array<std::uint8_t, EMS_PAGE>;

struct ems_handle {
    bool used = false;                 // handle 0 (the system's) is never used here
    std::vector<std::unique_ptr<page>> pages;
};

struct phys_map {
    int handle = -1;                   // -1: nothing mapped
    int logical = 0;
};

constexpr int MAP_ENTRY_BYTES = 4;     // handle (u16) and logical page (u16), little-endian

bool present = false;
int pool_pages = 0;
ems_handle handles[EMS_MAX_HANDLES];
phys_map frame_map[EMS_PHYS_PAGES];
alignas(16) std::uint8_t frame[EMS_PHYS_PAGES * EMS_PAGE];

int allocated_pages() {
    int n = 0;
    for (const auto& h : handles) n += static_cast<int>(h.pages.size());
    return n;
}

bool handle_ok(int h) { return h > 0 && h < EMS_MAX_HANDLES && handles[h].used; }

std::uint8_t* frame_page(int physical) { return frame + physical * EMS_PAGE; }

// Copies a physical page back into the logical page mapped there.
void flush(int physical) {
    const phys_map& m = frame_map[physical];
    if (m.handle < 0) return;
    std::memcpy(handles[m.handle].pages[m.logical]->data(), frame_page(physical), EMS_PAGE);
}

void map_one(int physical, int handle, int logical) {
    flush(physical);
    frame_map[physical] = phys_map{};
    if (handle < 0) return;
    // A page already shown at another physical page: take its latest contents.
    for (int p = 0; p < EMS_PHYS_PAGES; ++p)
        if (frame_map[p].handle == handle && frame_map[p].logical == logical) flush(p);
    std::memcpy(frame_page(physical), handles[handle].pages[logical]->data(), EMS_PAGE);
    frame_map[physical] = phys_map{handle, logical};
}

// Forgets the physical pages that show pages of h at or beyond first_logical.
void unmap_from(int h, int first_logical) {
    for (auto& m : frame_map)
        if (m.handle == h && m.logical >= first_logical) m = phys_map{};
}

void put16(std::uint8_t* p, int v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

int get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
}

void ems_sim_configure(bool on, int total_pages) {
    ems_sim_reset();
    present = on;
    pool_pages = total_pages > 0 ? total_pages : 0;
}

void ems_sim_reset() {
    for (auto& h : handles) h = ems_handle{};
    for (auto& m : frame_map) m = phys_map{};
    std::memset(frame, 0, sizeof frame);
}

void ems_sim_defaults() { ems_sim_configure(false, 0); }

int ems_status() { return present ? 0 : EMS_ERR_DRIVER; }

std::uint8_t* ems_page_frame() { return present ? frame : nullptr; }

int ems_unallocated_pages(int* free_pages, int* total) {
    if (!present) return EMS_ERR_DRIVER;
    if (free_pages) *free_pages = pool_pages - allocated_pages();
    if (total) *total = pool_pages;
    return 0;
}

int ems_allocate(int pages, int* handle) {
    if (!present) return EMS_ERR_DRIVER;
    if (pages <= 0) return EMS_ERR_ZERO;
    if (pages > pool_pages) return EMS_ERR_TOTAL;
    if (pages > pool_pages - allocated_pages()) return EMS_ERR_UNALLOCATED;
    for (int h = 1; h < EMS_MAX_HANDLES; ++h) {
        if (handles[h].used) continue;
        handles[h].used = true;
        for (int i = 0; i < pages; ++i) handles[h].pages.push_back(std::make_unique<page>());
        if (handle) *handle = h;
        return 0;
    }
    return EMS_ERR_NO_HANDLES;
}

int ems_map(int handle, int logical, int physical) {
    if (!present) return EMS_ERR_DRIVER;
    if (!handle_ok(handle)) return EMS_ERR_HANDLE;
    if (physical < 0 || physical >= EMS_PHYS_PAGES) return EMS_ERR_PHYSICAL;
    if (logical == 0xFFFF) {
        map_one(physical, -1, 0);
        return 0;
    }
    if (logical < 0 || logical >= static_cast<int>(handles[handle].pages.size()))
        return EMS_ERR_LOGICAL;
    map_one(physical, handle, logical);
    return 0;
}

int ems_deallocate(int handle) {
    if (!present) return EMS_ERR_DRIVER;
    if (!handle_ok(handle)) return EMS_ERR_HANDLE;
    unmap_from(handle, 0);
    handles[handle] = ems_handle{};
    return 0;
}

int ems_handle_list(std::vector<std::pair<int, int>>* list) {
    if (!present) return EMS_ERR_DRIVER;
    if (!list) return 0;
    list->clear();
    list->emplace_back(0, 0);          // the operating system's handle is always there
    for (int h = 1; h < EMS_MAX_HANDLES; ++h)
        if (handles[h].used) list->emplace_back(h, static_cast<int>(handles[h].pages.size()));
    return 0;
}

int ems_save_map(std::vector<std::uint8_t>* map) {
    if (!present) return EMS_ERR_DRIVER;
    if (!map) return EMS_ERR_MAP_ARRAY;
    map->assign(EMS_PHYS_PAGES * MAP_ENTRY_BYTES, 0);
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        std::uint8_t* e = map->data() + p * MAP_ENTRY_BYTES;
        bool mapped = frame_map[p].handle >= 0;
        put16(e, mapped ? frame_map[p].handle : 0xFFFF);
        put16(e + 2, mapped ? frame_map[p].logical : 0xFFFF);
    }
    return 0;
}

int ems_restore_map(const std::vector<std::uint8_t>& map) {
    if (!present) return EMS_ERR_DRIVER;
    if (map.size() != static_cast<size_t>(EMS_PHYS_PAGES * MAP_ENTRY_BYTES)) return EMS_ERR_MAP_ARRAY;
    // Check every entry first, so that a bad array changes nothing.
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        const std::uint8_t* e = map.data() + p * MAP_ENTRY_BYTES;
        int h = get16(e), l = get16(e + 2);
        if (h == 0xFFFF) continue;
        if (!handle_ok(h) || l >= static_cast<int>(handles[h].pages.size())) return EMS_ERR_MAP_ARRAY;
    }
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        const std::uint8_t* e = map.data() + p * MAP_ENTRY_BYTES;
        int h = get16(e), l = get16(e + 2);
        if (h == 0xFFFF)
            map_one(p, -1, 0);
        else if (frame_map[p].handle != h || frame_map[p].logical != l)
            map_one(p, h, l);
    }
    return 0;
}

int ems_map_array_size(int* bytes) {
    if (!present) return EMS_ERR_DRIVER;
    if (bytes) *bytes = EMS_PHYS_PAGES * MAP_ENTRY_BYTES;
    return 0;
}

int ems_reallocate(int handle, int pages) {
    if (!present) return EMS_ERR_DRIVER;
    if (!handle_ok(handle)) return EMS_ERR_HANDLE;
    if (pages < 0) return EMS_ERR_TOTAL;
    auto& hp = handles[handle].pages;
    int have = static_cast<int>(hp.size());
    if (pages > have) {
        if (pages - have > pool_pages - allocated_pages())
            return pages > pool_pages ? EMS_ERR_TOTAL : EMS_ERR_UNALLOCATED;
        while (static_cast<int>(hp.size()) < pages) hp.push_back(std::make_unique<page>());
    } else if (pages < have) {
        unmap_from(handle, pages);
        hp.resize(pages);
    }
    return 0;
}
