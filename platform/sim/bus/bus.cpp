// The console's physical memory map.
#include "platform/sim/bus/bus.h"

namespace qzsim {

void bus_setup(u32, RdramFill, u32) {}
BusStatus bus_read8(u32, u8& v, BusWho) { v = 0; return BUS_ERROR; }
BusStatus bus_read16(u32, u16& v, BusWho) { v = 0; return BUS_ERROR; }
BusStatus bus_read32(u32, u32& v, BusWho) { v = 0; return BUS_ERROR; }
BusStatus bus_read64(u32, u64& v, BusWho) { v = 0; return BUS_ERROR; }
BusStatus bus_write8(u32, u8, BusWho) { return BUS_ERROR; }
BusStatus bus_write16(u32, u16, BusWho) { return BUS_ERROR; }
BusStatus bus_write32(u32, u32, BusWho) { return BUS_ERROR; }
BusStatus bus_write64(u32, u64, BusWho) { return BUS_ERROR; }
BusStatus bus_fetch(u32, u32& insn) { insn = 0; return BUS_ERROR; }

}  // namespace qzsim
