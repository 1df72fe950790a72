// COP1 execution, the FR register views and FCR31.
#include "platform/sim/fpu/fpu.h"

namespace qzsim {

void fpu_exec(u32 insn) {}

u32 fpr_read32(int n) { return 0; }
void fpr_write32(int n, u32 v) {}
u64 fpr_read64(int n) { return 0; }
void fpr_write64(int n, u64 v) {}

void fpu_reset() {}

}  // namespace qzsim
