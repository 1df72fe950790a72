// The network settings command's pieces, for the command and its tests.
#pragma once
#include "control/core/qztypes.h"

constexpr int NET_RECORD = 15;         // CMOS registers 0x71 to 0x7F

u32 prefix_mask(int n);                // the n most significant bits set
int net_sum(const u8* rec);            // the checksum: bytes 0-13 summed, mod 8
// A dotted line's four fields (missing ones 0); 0 when it is invalid data.
int net_fields(const char* line, s64 out[4]);
// The mask's prefix length from its four fields, -1 when they are no
// contiguous mask of 0 to 31 one bits.
int net_mask_prefix(const s64 f[4]);
int net_getline(char* buf);            // at most 16 characters; their number
void cmos_read_net(u8* rec);
void cmos_write_net(const u8* rec);
