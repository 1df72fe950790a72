// Checksums of the simulated target.
#include "platform/sim/common/checks.h"

namespace qzsim {

u32 sim_crc32(u32, const u8*, std::size_t) { return 0; }
void sim_checksum(const u8*, u32, u32& w1, u32& w2) { w1 = 0; w2 = 0; }

}  // namespace qzsim
