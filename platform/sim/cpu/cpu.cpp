// The simulated CPU's run loop and exceptions (placeholder definitions).
#include "platform/sim/cpu/cpu.h"

namespace qzsim {

void cpu_reset(bool) {}
CpuRunResult cpu_run(u64) { return CpuRunResult{CPU_BUDGET, 0, 0}; }
void cpu_raise(u32) { cpu.exc_raised = true; }
void cpu_raise_cop(int) { cpu.exc_raised = true; }
void cpu_raise_addr(u32, u64) { cpu.exc_raised = true; }
void cpu_raise_tlb(u32, u64, bool) { cpu.exc_raised = true; }
void cpu_eret() {}
void cpu_mem_written(u32, u32) {}

}  // namespace qzsim
