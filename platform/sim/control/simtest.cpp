// The simulation's test interface.
#include "platform/sim/control/simtest.h"

namespace qzsim {

SimSettings sim_test_settings() { return SimSettings{}; }
void sim_test_begin(const SimSettings&) {}
void sim_test_end() {}
void sim_run_us(u64) {}
u32 sim_peek(SimMem, u32, u8*, u32) { return 0; }
u32 sim_poke(SimMem, u32, const u8*, u32) { return 0; }
bool sim_load_emu(const std::string&, u32) { return false; }
void sim_power_at(u64, bool) {}
void sim_set_power(bool) {}
void sim_monram_stuck(s32, u8, u8) {}
void sim_set_mon_fault(MonFault) {}

}  // namespace qzsim
