// The port layer in front of the simulated board.
#include "platform/sim/port/port.h"

std::uint8_t in8(std::uint16_t) { return 0xFF; }
void out8(std::uint16_t, std::uint8_t) {}
void out16(std::uint16_t, std::uint16_t) {}
void pccard_int2f(Int2fRegs&) {}
void sim_idle() {}
