// The simulated interface board: port decoding per board kind, the register
// file, emulation memory with its window, monitor RAM, the mailbox latches,
// the reset/break/sample lines, target power, the microsecond counter, the
// emulation RAM size, ROM traps, the PC-card driver's answer and (fpga.h)
// the FPGA configuration model. One process-wide record.
//
// The PC reaches it only through the port layer (platform/sim/port); the
// target reaches it through the bus (cartridge domain, monitor RAM,
// target-side registers) and the native monitor through the same
// target-side calls as the program.
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/board/fpga.h"
#include "platform/sim/board/tside.h"
#include <string>
#include <vector>

namespace qzsim {

struct SimSettings;

enum BoardKind : u8 { BOARD_IF1 = 0, BOARD_PCCARD = 1, BOARD_IF2 = 2 };

// Register numbers (selected through the index port).
enum BoardReg : u8 {
    BR_WIN_DATA = 0, BR_WIN_A0 = 1, BR_WIN_A1 = 2, BR_WIN_A2 = 3, BR_WIN_A3 = 4,
    BR_MODE = 5, BR_MON_A0 = 8, BR_MON_A1 = 9, BR_MON_DATA = 10,
    BR_MBX0 = 16, BR_MBX1 = 17, BR_MBX2 = 18, BR_MBX3 = 19,
    BR_CTRL = 20, BR_TRESET = 21, BR_RTC0 = 24, BR_RTC3 = 27, BR_RTC_CLEAR = 28,
    BR_SIZE = 32, BR_TRAP = 33, BR_FPGA = 160,
};

// Register 4 bit 7 and register 9 bit 7: the memory belongs to the target.
constexpr u8 BR_OWNER_TARGET = 0x80;
// Register 5.
constexpr u8 MODE_EMU_OFF = 0x03;       // bits 0-1 = 3: emulation off, the cassette answers
constexpr u8 MODE_MONITOR = 0x04;       // monitor RAM and target-side registers on the target bus
// Register 20 write.
constexpr u8 CTRL_RUN = 0x01;           // 0 holds the CPU in reset
constexpr u8 CTRL_BREAK = 0x02;         // rising edge: break request
constexpr u8 CTRL_SAMPLE = 0x04;        // rising edge: sample request
// Register 20 read.
constexpr u8 STAT_FREE = 0x04;          // the host-to-target latch is empty
constexpr u8 STAT_READY = 0x08;         // the target-to-host latch is full
constexpr u8 STAT_POWER = 0x10;
// Register 33 read: trap causes.
constexpr u8 TRAP_OUTSIDE = 0x01;       // PI-bus access outside the enabled emulation range
constexpr u8 TRAP_WRITE = 0x02;         // target write into the enabled range
// Register 32 read: configured-FPGA signature in bits 3-7.
constexpr u8 SIZE_SIGNATURE = 0x08;

constexpr u32 MONRAM_SIZE = 0x8000;     // 15-bit addresses

struct BoardState {
    // Decoding. Ports of the configured kind at the configured base; 0 = none.
    BoardKind kind;
    u16 base;
    u16 index_port, data_port, block_port;
    u16 card_port;                  // PC card: base port, where the enabling OUT of 0 goes
    bool card_enabled;              // PC card: the enabling OUT was seen
    bool card_strict;               // PC card: decode nothing before it is enabled
    u8 selected;                    // register selected through the index port

    // Emulation memory and its window.
    std::vector<u8> emu;            // installed size (4-64 MB), big-endian image
    u32 emu_enabled;                // enabled bytes from the register 32 code
    u8 size_code;                   // last code written to register 32
    u8 installed_code;              // register 32 read bits 0-2
    u32 win_addr;                   // window address bits 0-30 (registers 1-4)
    bool win_target;                // register 4 bit 7
    u8 win_latch;                   // prefetch latch of register 0 reads
    bool win_latch_valid;
    std::vector<u8> cassette;       // cartridge image shown while emulation is off; empty: open bus
    std::string cassette_path;      // its file
    bool cassette_writable;         // writes are stored (image and file); else ignored
    bool win_log_open;              // the window-write log's last run goes on with the next write

    u8 mode;                        // register 5

    // Monitor RAM.
    u8 monram[MONRAM_SIZE];
    u16 mon_addr;                   // registers 8 and 9 bits 0-6
    bool mon_target;                // register 9 bit 7

    // Mailbox latches.
    u8 h2t_stage[3];                // registers 16-18 as written
    u32 h2t_word;                   // posted by a write of register 19
    bool h2t_full;
    u8 t2h[4];                      // registers 16-19 as read (19 = the reply byte)
    bool t2h_full;
    bool t2h_seen;                  // the host has looked at the item (ready read, or a result register)
    bool t2h_answer;                // the item is a sample answer the host has not taken yet
    // While a sample request is open, and while its answer waits for the
    // host, what the target posts waits here (one item), behind the answer.
    u8 held[4];
    bool held_word;                 // a word (registers 16-19), else a reply byte (19)
    bool held_full;

    // Control lines and latches.
    u8 ctrl;                        // last value written to register 20 (edge detection)
    u8 treset;                      // last value written to register 21
    bool break_latch, sample_latch, trap_latch;
    bool power;

    // The sample request (the latch is the request the CPU has not answered).
    bool sample_open;               // from the edge until answered, or sample_hold_us passed
    u64 sample_at;                  // target time of the edge
    u64 sample_exc_mark;            // the CPU's exception count at the edge

    // Microsecond counter: runs while the monitor has the program running.
    u32 rtc_count;                  // value at rtc_since (or frozen value when stopped)
    u64 rtc_since;                  // target time of the last fold
    bool rtc_running;

    // ROM traps.
    u8 trap_mode;                   // register 33 bits 0-1
    u8 trap_cause;

    FpgaState fpga;

    // Fault injection: one stuck monitor-RAM bit (offset < 0: none).
    s32 stuck_offset;
    u8 stuck_mask, stuck_value;     // bits of stuck_mask always read as in stuck_value
    // One stuck emulation-memory byte, as the target and the window read it.
    s32 emu_stuck_offset;
    u8 emu_stuck_mask, emu_stuck_value;
};

inline BoardState board{};

// Fresh board from the settings: kind, port, installed size, power, FPGA
// configured or not, cassette image, PC-card strictness, faults. The reset
// line is low (as after a write of 0 to register 20), latches empty.
void board_setup(const SimSettings& s);
// The board's registers, latches and lines as after power-up, monitor RAM
// filled with 0xFF, the CPU held in reset (the FPGA's PROG does this).
// Emulation memory, sizes and settings stay.
void board_unconfigure();

// Port access after the port layer has advanced time. false: this board
// does not decode the port (an IN then gives 0xFF). out16 is done by the
// port layer as two out8 (low byte at port, high byte at port + 1).
bool board_in(u16 port, u8& v);
bool board_out(u16 port, u8 v);

// Register file, after decoding. Until the FPGA is configured every
// register but 160 reads 0xFF and ignores writes; write-only registers read 0xFF.
u8 board_reg_read(u8 reg);
void board_reg_write(u8 reg, u8 v);

// The PC-card driver's answer to INT 2Fh AX = 0xF0FF, BX = 0x5158, CX = 0:
// CX = 0x585A when the settings say a card driver is present, DX = the
// card port from the settings.
struct PcCardAnswer { u16 cx, dx; };
PcCardAnswer board_pccard_answer();

// Emulation RAM size codes (register 32): code to enabled MB, -1 for a
// code that decodes to no size.
int board_size_from_code(u8 code);

// Target side (bus and monitor). BUS_STALL while the PC owns the memory.
// The cartridge domain (physical 0x10000000-0x1FBFFFFF): emulation memory
// in [0x10000000, + enabled), the cassette while emulation is off, open bus
// (the low 16 address bits twice) elsewhere. Reads are whole words; writes
// into the enabled range are stored, writes into the cassette only when
// the settings make it writable. CPU accesses check the ROM traps.
BusStatus board_cart_read32(u32 pa, u32& v, BusWho who);
BusStatus board_cart_write(u32 pa, u32 v, int size, BusWho who);   // size 1, 2, 4 (8 as two words by the bus)
// Monitor RAM by offset (0-0x7FFF); BUS_ERROR while register 5 bit 2 is clear.
BusStatus board_monram_read(u32 off, u8& v, BusWho who);
BusStatus board_monram_write(u32 off, u8 v, BusWho who);
// Target-side registers (tside.h) by offset 0, 4, 8, 12; 32-bit only.
BusStatus board_tside_read(u32 off, u32& v);
BusStatus board_tside_write(u32 off, u32 v);

// The mailbox as the native monitor uses it (the same latches as tside).
u32 mbx_t_status();             // TS_* bits
u32 mbx_t_take();               // the host's message; empties the latch
void mbx_t_post_word(u32 v);
void mbx_t_post_byte(u8 b);

// The sample request. The CPU answers it with the sampled PC (the
// exception path's store at TSIDE_POST_WORD, or the native monitor): the
// answer goes to the host at once unless the latch holds an item (then it
// is dropped). A request the CPU has not taken within sample_withdraw_us
// is withdrawn (latch and line 6 cleared), so that no answer comes after
// the host has stopped waiting (its wait is shorter than sample_hold_us);
// from the edge until the answer, or until sample_hold_us has passed, and
// while an answer waits for the host, what the target posts is held back
// (one item), so that the host never reads it as the answer. An item the
// host has not looked at when the request comes is held back the same way.
void board_sample_answer(u32 pc);
// The scheduler's event for the request (EV_SAMPLE): the withdrawal and
// the end of the hold. The next time it is wanted, or SIM_NEVER.
u64 board_sample_event();

// Lines as the monitor and the control part see them.
bool board_ip6_level();         // break, sample or trap latch set
void board_clear_break();       // monitor entry
void board_rtc_run(bool on);    // the monitor resumes (on) or is entered (off)
u32 board_rtc_value();          // current count at the current target time
bool board_cpu_released();      // power on and register 20 bit 0 set
void board_power(bool on);      // the power switch (settings, scheduled test events)

}  // namespace qzsim
