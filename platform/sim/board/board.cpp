// The simulated interface board.
#include "platform/sim/board/board.h"

namespace qzsim {

void board_setup(const SimSettings&) {}
bool board_in(u16, u8& v) { v = 0xFF; return false; }
bool board_out(u16, u8) { return false; }
u8 board_reg_read(u8) { return 0xFF; }
void board_reg_write(u8, u8) {}
PcCardAnswer board_pccard_answer() { return {0, 0}; }
int board_size_from_code(u8) { return -1; }
BusStatus board_cart_read32(u32, u32& v, BusWho) { v = 0; return BUS_ERROR; }
BusStatus board_cart_write(u32, u32, int, BusWho) { return BUS_ERROR; }
BusStatus board_monram_read(u32, u8& v, BusWho) { v = 0; return BUS_ERROR; }
BusStatus board_monram_write(u32, u8, BusWho) { return BUS_ERROR; }
BusStatus board_tside_read(u32, u32& v) { v = 0; return BUS_ERROR; }
BusStatus board_tside_write(u32, u32) { return BUS_ERROR; }
u32 mbx_t_status() { return 0; }
u32 mbx_t_take() { return 0; }
void mbx_t_post_word(u32) {}
void mbx_t_post_byte(u8) {}
bool board_ip6_level() { return false; }
void board_clear_break() {}
void board_rtc_run(bool) {}
u32 board_rtc_value() { return 0; }
bool board_cpu_released() { return false; }
void board_power(bool) {}

}  // namespace qzsim
