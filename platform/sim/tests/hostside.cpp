// The host side of the mailbox for the simulation's tests.
#include "platform/sim/tests/hostside.h"

namespace qzsim {

bool host_put_reg(u8, u8) { return false; }
u8 host_get_reg(u8) { return 0xFF; }
bool host_cmd(u8, u32) { return false; }
bool host_put32(u32, u32) { return false; }
bool host_put32le(u32, u32) { return false; }
bool host_reply(u8& reply, u32) { reply = 0xFF; return false; }
bool host_get32(u32& v, u32) { v = 0; return false; }
bool host_get32le(u32& v, u32) { v = 0; return false; }
bool host_setparam(int, u32, u32) { return false; }
bool host_boot(u32) { return false; }

}  // namespace qzsim
