// The native target monitor.
#include "platform/sim/monitor/monitor.h"

namespace qzsim {

void monitor_setup(const SimSettings&) { mon = MonitorState{}; }
void monitor_down() { mon.phase = MON_DOWN; }
void monitor_native_fetch(u32) {}
u64 monitor_run(u64) { return SIM_NEVER; }
void monitor_booted(u32) {}

}  // namespace qzsim
