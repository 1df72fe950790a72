// The boot stand-in.
#include "platform/sim/monitor/boot.h"

namespace qzsim {

void boot_run(bool) {}

}  // namespace qzsim
