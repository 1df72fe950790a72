// The host side of the mailbox for the simulation's own tests, without the
// control program's board code: register accesses and the waits, byte-exact
// as the board code makes them (register 19 written last and read last),
// through in8/out8 on the configured ports, so time advances as with any
// access. Each wait polls at most max_polls times and then answers false.
#pragma once
#include "platform/sim/common/simtypes.h"

namespace qzsim {

// The IF2 board of the test settings at 0x300, addressed at its fixed
// ports whatever the board has decoded: index, data and block port.
constexpr u16 IF2_INDEX = 0x302, IF2_DATA = 0x303, IF2_BLOCK = 0x304;
void if2_put(u8 reg, u8 v);
u8 if2_get(u8 reg);

bool host_put_reg(u8 reg, u8 v);
u8 host_get_reg(u8 reg);
bool host_cmd(u8 cmd, u32 max_polls);
bool host_put32(u32 v, u32 max_polls);
bool host_put32le(u32 v, u32 max_polls);
bool host_reply(u8& reply, u32 max_polls);
bool host_get32(u32& v, u32 max_polls);
bool host_get32le(u32& v, u32 max_polls);
// P[n] := v through command 8 + n; false when it times out or the reply is not 0.
bool host_setparam(int n, u32 v, u32 max_polls);
// Releases the CPU's reset line (register 20 bit 0) and waits for the
// monitor's announcement byte.
bool host_boot(u32 max_polls);

}  // namespace qzsim
