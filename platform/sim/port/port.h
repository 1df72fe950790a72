// The PC's I/O ports as the control program's board code sees them. This
// is the only way from the control program to the interface board: the
// board code (control/target) calls in8, out8, out16 and pccard_int2f, and
// nothing in the system performs real port I/O.
//
// Behind these calls sits the simulated target. Every call first brings the
// simulation up to date (sim_sync, control/sim.h: the costs of the accesses
// before, and the clock's time), then performs the access on the board, then
// charges the access cost (sim_charge_access: a sleep of the virtual clock;
// with wall time it is owed to target time). The first
// call sets the simulation up from its settings file when nobody did
// before (sim_setup_from_env).
//
// These names are global so that the control program calls them as it
// would call port instructions; everything else of the simulation lives in
// namespace qzsim, clear of the control program's own names.
#pragma once
#include <cstdint>

std::uint8_t in8(std::uint16_t port);
void out8(std::uint16_t port, std::uint8_t v);
// As out8(port, low byte) then out8(port + 1, high byte): on the word port
// the register number then the value, on the block port two data bytes in
// buffer order.
void out16(std::uint16_t port, std::uint16_t v);

// INT 2Fh as the PC-card driver answers it. With AX = 0xF0FF and
// BX = 0x5158 a present driver sets CX = 0x585A and DX = the card's base
// port; an absent one leaves CX and DX as they were. Other functions are
// left unanswered.
struct Int2fRegs { std::uint16_t ax, bx, cx, dx; };
void pccard_int2f(Int2fRegs& r);

// For the control program's idle waits that block without touching the
// board: lets the simulation catch up with wall time (also during the
// control program's turn, see control/sim.h). True when the simulation
// has work left that it could do at once: the wait then need not sleep.
bool sim_idle();
