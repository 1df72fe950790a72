// CP0 register access (placeholder definitions).
#include "platform/sim/cpu/cp0.h"

namespace qzsim {

u64 cp0_read(int) { return 0; }
void cp0_write(int, u64) {}

}  // namespace qzsim
