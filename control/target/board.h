// The interface board: its ports, register file, emulation window, monitor
// RAM, control lines, FPGA, emulation RAM size, real-time counter and the
// PC-card driver query. Every access goes through the PC's I/O ports.
#pragma once
#include "control/core/qztypes.h"

// Board kinds (the interface kind word).
enum board_if : u16 {
    BOARD_IF1 = 0,
    BOARD_PCCARD = 1,
    BOARD_IF2 = 2,
};

// Registers of the board's register file.
enum board_reg : u8 {
    BR_WIN_DATA = 0,        // window data, auto-advancing
    BR_WIN_A0 = 1,          // window address bits 0-7, 8-15, 16-23 (1, 2, 3)
    BR_WIN_A3 = 4,          // bits 24-30; bit 7 set: window given back to the target
    BR_MODE = 5,            // board mode
    BR_MRAM_LO = 8,         // monitor-RAM address bits 0-7
    BR_MRAM_HI = 9,         // bits 8-14; bit 7 set: RAM given back to the target
    BR_MRAM_DATA = 10,
    BR_MBX0 = 16,           // mailbox, 16 the most significant byte
    BR_MBX3 = 19,           // completes a word, carries a command or the reply byte
    BR_CTRL = 20,           // write: reset line, break, sample; read: status
    BR_RESET_REQ = 21,
    BR_RTC0 = 24,           // counter bits 0-7 (24) to 24-31 (27)
    BR_RTC_CLEAR = 28,
    BR_EMU_SIZE = 32,       // write: size code; read: installed size, FPGA signature
    BR_TRAP = 33,           // write: trap mode; read: trap cause
    BR_FPGA = 160,          // configuration: bit 0 data, bit 1 PROG / bit 1 ready, bit 2 done
};

// Register 20 read bits.
constexpr u8 CTRL_MBX_FREE = 0x04;
constexpr u8 CTRL_REPLY_READY = 0x08;
constexpr u8 CTRL_POWER = 0x10;

// The board record.
struct board_state {
    u16 kind = BOARD_IF2;   // board_if
    u16 port = 0;           // configured base port (PC card: copy of pccard_port)
    u16 pccard_port = 0;    // 0 until known
    u16 if1_layout = 0xFF;  // 0xFF until the IF1 ports are computed, then 1 or 0
    u16 data_port = 0, index_port = 0, word_port = 0, block_port = 0;   // 0: none
    u8 shadow[64] = {};     // last values written through brd_setbits
    u16 started = 0;        // 2 once the board was started
    u16 hwbrk_logic = 1;    // 1 at program start, cleared by each board start
    u32 counter = 0;        // real-time count last read
    u32 pi_word = 0;        // PI timing word last applied
    bool operator==(const board_state&) const = default;
};
extern board_state brd;
// The emulation RAM size last set, in MB, is tgt.emu_ram_mb (target_state.h).

// Register access.
void brd_put(int reg, u8 v);
u8 brd_get(int reg);
u8 mbx_reg_get(int reg);                // brd_get inside the mailbox routines
void brd_setbits(int reg, u8 v, u8 mask);  // registers 0-63, through the shadow
int brd_put_check(int reg, u8 v);       // 1 when the read-back differs
void brd_settle(int n);                 // n reads of the index port
void win_put_next(u8 b);                // continues a register-0 stream

// Emulation window (offsets into the emulation memory).
void win_setaddr(u32 off);
void win_put8_at(u32 off, u8 v);
void win_put16_at(u32 off, u16 v);
void win_put32_at(u32 off, u32 v);
u32 win_getn_at(u32 off, int n);        // n = 1, 2, 4; big-endian value
void win_read(u32 off, u8* buf, u32 n);
void win_write(u32 off, const u8* buf, u32 n);   // n > 0
void win_mode(int mode);                // 0: release the window to the target

// Monitor RAM (15-bit addresses). Callers give the RAM back with
// brd_setbits(BR_MRAM_HI, 0x80, 0x80) when done.
void mon_ram_addr(u32 a);
int mon_ram_put(u32 a, u8 v);           // 0, or -1 on a read-back mismatch
u8 mon_ram_get(u32 a);
int mon_ram_write_verify(u32 a, const u8* buf, u32 n);   // -1 at the first mismatch

// Control lines.
void cpu_reset(int n);                  // hold the CPU n x 30 ms, then release
constexpr int PULSE_BREAK = 0, PULSE_SAMPLE = 2;   // cpu_break_pulse's kinds
void cpu_break_pulse(int kind);         // PULSE_SAMPLE: sample request, else break request
int power_off();                        // 1 when the target power is off
void board_monitor_mode(int on);        // register 5 bit 2
void rom_trap_rearm(int mode);

// Start, FPGA, emulation RAM, counter, PI timing.
int board_init();                       // 0, or -1: hardware trouble
int fpga_load(int force);               // 0, or 1: FPGA not ready after PROG
int emu_ram_size(int from_board);       // MB
int emu_ram_set(int mb);                // 0, or -1 when refused
void rtc_clear();
u32 rtc_read();
const char* rtc_text();                 // "0,000s000m000u" of the counter copy; one static buffer
void pi_timing_set(u32 word);
int pccard_query();                     // 0, or the start-up message to report (no driver, no card)

// Hooks that have nothing to do on this board.
void brd_mark(int code);
void boot_end_hook();

void board_defaults();
