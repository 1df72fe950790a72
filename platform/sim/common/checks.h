// Checksums of the simulated target, shared with the tools that write its
// files (the sequence file, the monitor file, ROM images).
#pragma once
#include "platform/sim/common/simtypes.h"

namespace qzsim {

// CRC-32 with the common reflected polynomial 0xEDB88320 (initial and final
// inversion inside), continued from crc; start with 0.
u32 sim_crc32(u32 crc, const u8* p, std::size_t n);

// Checksum of a cartridge program: the two words the boot compares with
// the cartridge header's check words and that the monitor's checksum
// commands report. w1 = the sum of the big-endian words mod 2^32 (a short
// tail padded with zeros), w2 = sim_crc32 of the bytes.
void sim_checksum(const u8* p, u32 n, u32& w1, u32& w2);

}  // namespace qzsim
