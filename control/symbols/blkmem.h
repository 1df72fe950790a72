// DOS memory and EMS as the control program uses them.
#pragma once
#include "control/core/qztypes.h"

// DOS memory. alloc_para ends the program (message 36 as a message
// request, exit code 255) when the allocation fails.
u8* alloc_para(u32 paras);
u8* alloc_bytes(u32 bytes);            // rounded up to paragraphs
u32 largest_free();                    // paragraphs

// EMS.
u16 ems_detect();                      // EMS flags word, 0x80 present
void ems_frame_init();
int ems_alloc_pages(int n);            // handle or 0
void ems_free_handle(int h);           // 0 ignored
void ems_free_own();
void ems_get_map(int slot);
void ems_set_map(int slot);
void ems_handles_snap();
void ems_free_new_handles();
extern int ems_own_handle;             // the symbol store's handle

void blkmem_defaults();
