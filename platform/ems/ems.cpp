// The expanded-memory driver stand-in. Logical pages live in per-handle
// storage. In the normal (aliasing) frame a byte of the page frame is the
// byte of the logical page mapped there, so that mapping costs nothing;
// the strict frame keeps a copy per physical page instead (see ems.h).
#include "platform/ems/ems.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QZ_POISON(p, n) ((void)(p), (void)(n))
#define QZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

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

struct ems_sim_state {
    bool present = false;
    int pool_pages = 0;
    bool strict = false;
    ems_handle handles[EMS_MAX_HANDLES];
    phys_map frame_map[EMS_PHYS_PAGES];
    // Strict frame: the copy shown at each physical page, and the copy it
    // replaced (poisoned, kept until the page is remapped again).
    std::unique_ptr<page> shown[EMS_PHYS_PAGES];
    std::unique_ptr<page> retired[EMS_PHYS_PAGES];
    std::set<int> fail_next;
    std::map<int, unsigned long> calls;
    // Pages given back, kept for the next allocations (never more than the
    // pool): a program that frees and takes its pages again, as the symbol
    // store does at every load, reuses the host memory instead of asking
    // the host for fresh memory each time.
    std::vector<std::unique_ptr<page>> spare;
};
ems_sim_state ems;
page unmapped_page;                    // what an unmapped physical page shows

int allocated_pages() {
    int n = 0;
    for (const auto& h : ems.handles) n += static_cast<int>(h.pages.size());
    return n;
}

bool handle_ok(int h) { return h > 0 && h < EMS_MAX_HANDLES && ems.handles[h].used; }

// A new logical page: zeroed, as a fresh one.
std::unique_ptr<page> new_page() {
    if (ems.spare.empty()) return std::make_unique<page>();
    std::unique_ptr<page> p = std::move(ems.spare.back());
    ems.spare.pop_back();
    p->fill(0);
    return p;
}

// The pages of a handle from logical page first on go to the spares.
void give_back(std::vector<std::unique_ptr<page>>& pages, size_t first) {
    for (size_t i = first; i < pages.size(); ++i)
        if (pages[i]) ems.spare.push_back(std::move(pages[i]));
    pages.resize(std::min(first, pages.size()));
}

// Counts the call; the status that a refused call answers, else 0.
int enter(int function) {
    ++ems.calls[function];
    if (!ems.present) return EMS_ERR_DRIVER;
    if (ems.fail_next.erase(function)) return EMS_ERR_FUNCTION;
    return 0;
}

page& logical_page(const phys_map& m) { return *ems.handles[m.handle].pages[m.logical]; }

// Strict frame: the copy at a physical page goes back to its logical page
// and is poisoned; the previous poisoned copy is released.
void retire(int physical) {
    phys_map& m = ems.frame_map[physical];
    if (!ems.shown[physical]) return;
    if (m.handle >= 0) logical_page(m) = *ems.shown[physical];
    if (ems.retired[physical]) QZ_UNPOISON(ems.retired[physical]->data(), EMS_PAGE);
    ems.shown[physical]->fill(EMS_POISON);
    QZ_POISON(ems.shown[physical]->data(), EMS_PAGE);
    ems.retired[physical] = std::move(ems.shown[physical]);
}

// Writes a strict copy back without retiring it.
void write_back(int physical) {
    const phys_map& m = ems.frame_map[physical];
    if (ems.strict && ems.shown[physical] && m.handle >= 0) logical_page(m) = *ems.shown[physical];
}

void map_one(int physical, int handle, int logical) {
    if (ems.strict) retire(physical);
    ems.frame_map[physical] = phys_map{};
    if (handle < 0) return;
    // A page also shown at another physical page: take its latest contents.
    for (int p = 0; p < EMS_PHYS_PAGES; ++p)
        if (ems.frame_map[p].handle == handle && ems.frame_map[p].logical == logical) write_back(p);
    ems.frame_map[physical] = phys_map{handle, logical};
    if (ems.strict) ems.shown[physical] = std::make_unique<page>(logical_page(ems.frame_map[physical]));
}

// Forgets the physical pages that show pages of h at or beyond first_logical.
void unmap_from(int h, int first_logical) {
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        phys_map& m = ems.frame_map[p];
        if (m.handle != h || m.logical < first_logical) continue;
        m = phys_map{};                // nothing to write back: the page goes
        if (ems.strict) retire(p);
    }
}

void put16(std::uint8_t* p, int v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

int get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

void release_frame() {
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        if (ems.retired[p]) QZ_UNPOISON(ems.retired[p]->data(), EMS_PAGE);
        ems.retired[p].reset();
        ems.shown[p].reset();
        ems.frame_map[p] = phys_map{};
    }
}
}  // namespace

void ems_sim_configure(bool on, int total_pages) {
    ems_sim_reset();
    ems.present = on;
    ems.pool_pages = total_pages > 0 ? total_pages : 0;
}

bool ems_sim_from_env() {
    const char* v = std::getenv(EMS_PAGES_ENV);
    long pages = EMS_DEFAULT_PAGES;
    if (v) {
        char* end = nullptr;
        pages = std::strtol(v, &end, 10);
        if (!*v || *end || pages < 0 || pages > EMS_DEFAULT_PAGES) return false;
    }
    ems_sim_configure(pages > 0, static_cast<int>(pages));
    return true;
}

void ems_sim_start() {
    if (ems_sim_from_env()) return;
    std::fprintf(stderr, "%s=%.16s is not a page count (0-%d)\n", EMS_PAGES_ENV, std::getenv(EMS_PAGES_ENV),
                 EMS_DEFAULT_PAGES);
    std::exit(255);
}

void ems_sim_reset() {
    release_frame();
    for (auto& h : ems.handles) h = ems_handle{};
    ems.spare.clear();
    ems.fail_next.clear();
    ems.calls.clear();
    unmapped_page.fill(0xFF);
}

void ems_sim_defaults() {
    ems_sim_configure(false, 0);
    ems.strict = false;
}

void ems_sim_strict(bool on) {
    if (on == ems.strict) return;
    // Every mapping's data goes back to the logical pages first; the frame
    // then shows the same mapping in the new way.
    phys_map keep[EMS_PHYS_PAGES];
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        write_back(p);
        keep[p] = ems.frame_map[p];
    }
    release_frame();
    ems.strict = on;
    for (int p = 0; p < EMS_PHYS_PAGES; ++p)
        if (keep[p].handle >= 0) map_one(p, keep[p].handle, keep[p].logical);
}

void ems_sim_fail_next(int function) { ems.fail_next.insert(function); }

unsigned long ems_sim_calls(int function) {
    auto it = ems.calls.find(function);
    return it == ems.calls.end() ? 0 : it->second;
}

void ems_sim_clear_counts() { ems.calls.clear(); }

int ems_sim_foreign_handle(int pages) {
    if (!ems.present || pages <= 0 || pages > ems.pool_pages - allocated_pages()) return 0;
    for (int h = 1; h < EMS_MAX_HANDLES; ++h) {
        if (ems.handles[h].used) continue;
        ems.handles[h].used = true;
        for (int i = 0; i < pages; ++i) ems.handles[h].pages.push_back(new_page());
        return h;
    }
    return 0;
}

int ems_status() { return enter(EMS_FN_STATUS); }

int ems_page_frame(std::uint16_t* segment) {
    if (int e = enter(EMS_FN_FRAME)) return e;
    if (segment) *segment = EMS_FRAME_SEG;
    return 0;
}

int ems_mappable_pages(std::vector<std::pair<std::uint16_t, std::uint16_t>>* list) {
    if (int e = enter(EMS_FN_MAPPABLE)) return e;
    if (!list) return 0;
    list->clear();
    for (int p = 0; p < EMS_PHYS_PAGES; ++p)
        list->emplace_back(static_cast<std::uint16_t>(EMS_FRAME_SEG + p * EMS_PAGE_PARAS),
                           static_cast<std::uint16_t>(p));
    return 0;
}

int ems_unallocated_pages(int* free_pages, int* total) {
    if (int e = enter(EMS_FN_COUNTS)) return e;
    if (free_pages) *free_pages = ems.pool_pages - allocated_pages();
    if (total) *total = ems.pool_pages;
    return 0;
}

int ems_allocate(int pages, int* handle) {
    if (int e = enter(EMS_FN_ALLOCATE)) return e;
    if (pages <= 0) return EMS_ERR_ZERO;
    if (pages > ems.pool_pages) return EMS_ERR_TOTAL;
    if (pages > ems.pool_pages - allocated_pages()) return EMS_ERR_UNALLOCATED;
    for (int h = 1; h < EMS_MAX_HANDLES; ++h) {
        if (ems.handles[h].used) continue;
        ems.handles[h].used = true;
        for (int i = 0; i < pages; ++i) ems.handles[h].pages.push_back(new_page());
        if (handle) *handle = h;
        return 0;
    }
    return EMS_ERR_NO_HANDLES;
}

int ems_map(int handle, int logical, int physical) {
    if (int e = enter(EMS_FN_MAP)) return e;
    if (!handle_ok(handle)) return EMS_ERR_HANDLE;
    if (physical < 0 || physical >= EMS_PHYS_PAGES) return EMS_ERR_PHYSICAL;
    if (logical == 0xFFFF) {
        map_one(physical, -1, 0);
        return 0;
    }
    if (logical < 0 || logical >= static_cast<int>(ems.handles[handle].pages.size())) return EMS_ERR_LOGICAL;
    map_one(physical, handle, logical);
    return 0;
}

int ems_deallocate(int handle) {
    if (int e = enter(EMS_FN_DEALLOCATE)) return e;
    if (!handle_ok(handle)) return EMS_ERR_HANDLE;
    unmap_from(handle, 0);
    give_back(ems.handles[handle].pages, 0);
    ems.handles[handle] = ems_handle{};
    return 0;
}

int ems_handle_list(std::vector<std::pair<int, int>>* list) {
    if (int e = enter(EMS_FN_HANDLES)) return e;
    if (!list) return 0;
    list->clear();
    list->emplace_back(0, 0);          // the operating system's handle is always there
    for (int h = 1; h < EMS_MAX_HANDLES; ++h)
        if (ems.handles[h].used) list->emplace_back(h, static_cast<int>(ems.handles[h].pages.size()));
    return 0;
}

int ems_save_map(std::vector<std::uint8_t>* map) {
    if (int e = enter(EMS_FN_SAVE)) return e;
    if (!map) return EMS_ERR_MAP_ARRAY;
    map->assign(EMS_PHYS_PAGES * MAP_ENTRY_BYTES, 0);
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        std::uint8_t* e = map->data() + p * MAP_ENTRY_BYTES;
        bool mapped = ems.frame_map[p].handle >= 0;
        put16(e, mapped ? ems.frame_map[p].handle : 0xFFFF);
        put16(e + 2, mapped ? ems.frame_map[p].logical : 0xFFFF);
    }
    return 0;
}

int ems_restore_map(const std::vector<std::uint8_t>& map) {
    if (int e = enter(EMS_FN_RESTORE)) return e;
    if (map.size() != static_cast<size_t>(EMS_PHYS_PAGES * MAP_ENTRY_BYTES)) return EMS_ERR_MAP_ARRAY;
    // Check every entry first, so that a bad array changes nothing.
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        const std::uint8_t* e = map.data() + p * MAP_ENTRY_BYTES;
        int h = get16(e), l = get16(e + 2);
        if (h == 0xFFFF) continue;
        if (!handle_ok(h) || l >= static_cast<int>(ems.handles[h].pages.size())) return EMS_ERR_MAP_ARRAY;
    }
    for (int p = 0; p < EMS_PHYS_PAGES; ++p) {
        const std::uint8_t* e = map.data() + p * MAP_ENTRY_BYTES;
        int h = get16(e), l = get16(e + 2);
        if (h == 0xFFFF)
            map_one(p, -1, 0);
        else if (ems.frame_map[p].handle != h || ems.frame_map[p].logical != l)
            map_one(p, h, l);
    }
    return 0;
}

int ems_map_array_size(int* bytes) {
    if (int e = enter(EMS_FN_ARRAY_SIZE)) return e;
    if (bytes) *bytes = EMS_PHYS_PAGES * MAP_ENTRY_BYTES;
    return 0;
}

int ems_reallocate(int handle, int pages) {
    if (int e = enter(EMS_FN_REALLOCATE)) return e;
    if (!handle_ok(handle)) return EMS_ERR_HANDLE;
    if (pages < 0) return EMS_ERR_TOTAL;
    auto& hp = ems.handles[handle].pages;
    int have = static_cast<int>(hp.size());
    if (pages > have) {
        if (pages - have > ems.pool_pages - allocated_pages())
            return pages > ems.pool_pages ? EMS_ERR_TOTAL : EMS_ERR_UNALLOCATED;
        while (static_cast<int>(hp.size()) < pages) hp.push_back(new_page());
    } else if (pages < have) {
        unmap_from(handle, pages);
        give_back(hp, static_cast<size_t>(pages));
    }
    return 0;
}

std::uint8_t* ems_frame_host(std::uint32_t offset) {
    if (offset >= static_cast<std::uint32_t>(EMS_PHYS_PAGES * EMS_PAGE)) return nullptr;
    int p = static_cast<int>(offset / EMS_PAGE);
    std::uint32_t in = offset % EMS_PAGE;
    const phys_map& m = ems.frame_map[p];
    if (m.handle < 0) return unmapped_page.data() + in;
    if (ems.strict) return ems.shown[p]->data() + in;
    return logical_page(m).data() + in;
}
