// The FPGA configuration model.
#include "platform/sim/board/fpga.h"

namespace qzsim {

u8 fpga_read() { return 0; }
void fpga_write(u8) {}
bool fpga_configured() { return false; }

}  // namespace qzsim
