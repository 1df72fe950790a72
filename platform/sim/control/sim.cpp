// Set-up, target time and the scheduler.
#include "platform/sim/control/sim.h"

namespace qzsim {

void sim_setup(const SimSettings&) {}
void sim_setup_from_env() {}
void sim_shutdown() {}
void sim_sync() {}
void sim_advance_to(u64) {}
void sim_schedule(SimEvent, u64) {}
void sim_cancel(SimEvent) {}
void sim_reset_line(bool) {}
void sim_soft_reset() {}
void sim_break_latched() {}

}  // namespace qzsim
