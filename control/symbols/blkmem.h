// DOS memory and EMS as the control program uses them.
#pragma once
#include "control/core/qztypes.h"

// DOS memory. alloc_para ends the program (message 36 as a message
// request, exit code 255) when the allocation fails.
u8* alloc_para(u32 paras);
u8* alloc_bytes(u32 bytes);            // rounded up to paragraphs
u32 largest_free();                    // paragraphs

// EMS. A refused driver call while freeing a handle, reading the handle
// list or saving, restoring or sizing the page map is an internal error
// (message 114, the command abandoned).
constexpr int EMS_MAP_SLOTS = 5;       // 0 after clean-ups, 3 start-up map for EXIT, 4 four-page mode
u16 ems_detect();                      // settings.ems_flags with 0x80 set when a driver works, else 0
void ems_frame_init();                 // with EMS present: save slots, map into 0, 3 and 4
int ems_alloc_pages(int n);            // handle or 0
void ems_free_handle(int h);           // 0 ignored
void ems_free_own();
void ems_get_map(int slot);
void ems_set_map(int slot);
void ems_handles_snap();               // into the kept snapshot
void ems_free_new_handles();
struct blkmem_state {
    int ems_own_handle = 0;            // the symbol store's handle
    int ems_own_pages = 0;
    u8* ems_frame = nullptr;           // the page frame, null until detected
    u8 ems_handle_map[32] = {};        // the kept snapshot: bit n for handle n, bit 0 taken
    bool operator==(const blkmem_state&) const = default;
};
extern blkmem_state blkmem;

void blkmem_defaults();
