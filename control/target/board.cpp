// The interface board through the PC's I/O ports.
#include "control/target/board.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/startup.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/target.h"
#include "platform/clock/clock.h"
#include "platform/sim/port/port.h"
#include <cstring>

// Reaches the board's registers through an index port and a data port, and builds the emulation
// window, monitor RAM, control lines, FPGA loading and counter on that pair. board_init works out
// the ports from the board kind, so it comes before other register traffic; for a PC card,
// pccard_query must already have stored the base port. The register last selected through the
// index port is shared hidden state: streamed writes and read-back checks rely on it. The record
// brd keeps the ports, the shadow of written bits and the last counter value.
board_state brd;

void board_defaults() { brd = {}; }

// ---------------------------------------------------------------- registers

void brd_put(int reg, u8 v) {
    // One 16-bit write selects the register and delivers the value: register 5 with 0x84 goes out
    // as 0x8405, low byte to the index port, high byte to the data port above it.
    if (brd.word_port) {
        out16(brd.word_port, static_cast<u16>((reg & 0xFF) | v << 8));
    } else {
        out8(brd.index_port, static_cast<u8>(reg));
        out8(brd.data_port, v);
    }
}

u8 brd_get(int reg) {
    out8(brd.index_port, static_cast<u8>(reg));
    return in8(brd.data_port);
}

u8 mbx_reg_get(int reg) { return brd_get(reg); }

void brd_setbits(int reg, u8 v, u8 mask) {
    if (reg < 0 || reg >= 64) return;
    // Merges into the last value written here, because a register may read back something else:
    // BR_CTRL returns status, not the lines. With shadow 4, v 3 and mask 3 the board gets 7.
    // Writes made directly with brd_put do not update the shadow.
    brd.shadow[reg] = static_cast<u8>((brd.shadow[reg] & ~mask) | (v & mask));
    brd_put(reg, brd.shadow[reg]);
}

int brd_put_check(int reg, u8 v) {
    brd_put(reg, v);
    // Reads the data port without selecting again, since brd_put has left the index on reg.
    return in8(brd.data_port) != v ? 1 : 0;
}

void brd_settle(int n) {
    for (int i = 0; i < n; ++i) in8(brd.index_port);
}

void win_put_next(u8 b) { out8(brd.data_port, b); }

// ---------------------------------------------------------------- window

void win_setaddr(u32 off) {
    brd_put(BR_WIN_A0, static_cast<u8>(off));
    brd_put(BR_WIN_A0 + 1, static_cast<u8>(off >> 8));
    brd_put(BR_WIN_A0 + 2, static_cast<u8>(off >> 16));
    // Masking bit 7 off also takes the window back from the target, so each address set claims it
    // until win_mode(0).
    brd_put(BR_WIN_A3, static_cast<u8>((off >> 24) & 0x7F));
}

static void win_put_be(u32 off, u32 v, int n) {
    win_setaddr(off);
    for (int i = 0; i < n; ++i) {
        u8 b = static_cast<u8>(v >> (8 * (n - 1 - i)));
        // Only the first byte selects register 0; the rest go straight to the data port while the
        // window address advances by itself.
        if (i == 0)
            brd_put(BR_WIN_DATA, b);
        else
            win_put_next(b);
    }
}

void win_put8_at(u32 off, u8 v) { win_put_be(off, v, 1); }
void win_put16_at(u32 off, u16 v) { win_put_be(off, v, 2); }
void win_put32_at(u32 off, u32 v) { win_put_be(off, v, 4); }

u32 win_getn_at(u32 off, int n) {
    win_setaddr(off);
    brd_get(BR_WIN_DATA);              // priming read
    u32 v = 0;
    for (int i = 0; i < n; ++i) {
        brd_settle(1);
        // The first byte read ends up most significant: 0x12 then 0x34 gives 0x1234.
        v = v << 8 | brd_get(BR_WIN_DATA);
    }
    return v;
}

void win_read(u32 off, u8* buf, u32 n) {
    win_setaddr(off);
    brd_get(BR_WIN_DATA);
    for (u32 i = 0; i < n; ++i) {
        u32 o = off + i;
        // The address is loaded afresh at each 64 KB boundary instead of relying on the advance to
        // carry across. From 0x1FFFE, that happens at i = 2, offset 0x20000.
        if (i > 0 && (o & 0xFFFF) == 0) {
            win_setaddr(o);
            brd_get(BR_WIN_DATA);
        }
        brd_settle(1);
        buf[i] = brd_get(BR_WIN_DATA);
    }
}

void win_write(u32 off, const u8* buf, u32 n) {
    win_setaddr(off);
    while (n > 0) {
        // Pieces end at 32 KB boundaries: 0x30 bytes from 0x7FF0 go as 0x10 and then 0x20. The
        // address is sent again only where a piece ends on a 64 KB boundary.
        u32 room = 0x8000 - (off & 0x7FFF);
        u32 piece = n < room ? n : room;
        out8(brd.index_port, BR_WIN_DATA);
        u32 i = 0;
        if (brd.block_port) {
            for (; i + 1 < piece; i += 2) out16(brd.block_port, static_cast<u16>(buf[i] | buf[i + 1] << 8));
            // An odd last byte cannot go as a word. On the IF2 board the port below block_port is
            // the data port, where register 0 is still selected.
            if (i < piece) out8(static_cast<u16>(brd.block_port - 1), buf[i]);
        } else {
            for (; i < piece; ++i) out8(brd.data_port, buf[i]);
        }
        u32 next = off + piece;
        buf += piece;
        n -= piece;
        if (n > 0 && (next >> 16) != (off >> 16)) {
            brd_settle(5);
            win_setaddr(next);
        }
        off = next;
    }
}

void win_mode(int mode) {
    if (mode != 0) return;
    brd_settle(5);
    // The address bits written here come from the shadow, not from the last win_setaddr, so the
    // next access must set its address again.
    brd_setbits(BR_WIN_A3, 0x80, 0x80);
}

// ---------------------------------------------------------------- monitor RAM

void mon_ram_addr(u32 a) {
    brd_put(BR_MRAM_LO, static_cast<u8>(a));
    // Bit 7 goes out as 0, which takes the RAM from the target; it stays taken until the caller
    // sets that bit.
    brd_put(BR_MRAM_HI, static_cast<u8>((a >> 8) & 0x7F));
}

int mon_ram_put(u32 a, u8 v) {
    mon_ram_addr(a);
    return brd_put_check(BR_MRAM_DATA, v) ? -1 : 0;
}

u8 mon_ram_get(u32 a) {
    mon_ram_addr(a);
    return brd_get(BR_MRAM_DATA);
}

int mon_ram_write_verify(u32 a, const u8* buf, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (mon_ram_put(a + i, buf[i]) != 0) return -1;
    return 0;
}

// ---------------------------------------------------------------- lines

void cpu_reset(int n) {
    // Bit 0 low holds the CPU in reset and high releases it; the other control bits keep their
    // shadow values.
    brd_setbits(BR_CTRL, 0, 1);
    delay(static_cast<u32>(n) * 30);
    brd_setbits(BR_CTRL, 1, 1);
}

void cpu_break_pulse(int kind) {
    // Mask 6 covers both request bits, so raising one drops the other, and the second write ends
    // the pulse.
    brd_setbits(BR_CTRL, kind == PULSE_SAMPLE ? 4 : 2, 6);
    brd_setbits(BR_CTRL, 0, 6);
}

int power_off() { return (brd_get(BR_CTRL) & CTRL_POWER) ? 0 : 1; }

void board_monitor_mode(int on) { brd_setbits(BR_MODE, on ? 4 : 0, 4); }

void rom_trap_rearm(int mode) {
    // The mode bits pass through 0 first, so setting the same mode again still produces a change
    // on the register.
    brd_setbits(BR_TRAP, 0, 3);
    brd_setbits(BR_TRAP, static_cast<u8>(mode), 3);
}

// ---------------------------------------------------------------- start

static void board_ports() {
    switch (brd.kind) {
    case BOARD_PCCARD:
        brd.port = brd.pccard_port;
        brd.index_port = static_cast<u16>(brd.port + 2);
        brd.data_port = static_cast<u16>(brd.port + 3);
        brd.word_port = static_cast<u16>(brd.port + 2);
        brd.block_port = 0;
        break;
    case BOARD_IF2:
        brd.block_port = static_cast<u16>(brd.port + 4);
        brd.index_port = static_cast<u16>(brd.port + 2);
        brd.data_port = static_cast<u16>(brd.port + 3);
        brd.word_port = static_cast<u16>(brd.port + 2);
        break;
    default:
        // Computed once, while the layout is still 0xFF. Base 0x40 gives data 0x40 and index
        // 0x140; base 0x300 gives data 0x300 and index 0x700.
        if (brd.if1_layout == 0xFF) {
            if (brd.port < 0x100) {
                brd.data_port = brd.port & 0xFF;
                brd.index_port = brd.data_port | 0x100;
                brd.if1_layout = 1;
            } else {
                brd.data_port = brd.port & 0x3FF;
                brd.index_port = brd.data_port | 0x400;
                brd.if1_layout = 0;
            }
            brd.word_port = 0;
            brd.block_port = 0;
        }
        break;
    }
}

int board_init() {
    brd.started = 2;
    board_ports();
    if (settings.fpga_request != -1) {
        if (fpga_load(settings.fpga_request) != 0) return -1;
        // A request is used up once loaded; at 0, a later start reloads only if fpga_load finds
        // the board not ready.
        settings.fpga_request = 0;
    }
    brd_setbits(BR_CTRL, 0, 1);
    delay(5);
    brd_setbits(BR_CTRL, 0, 3);
    brd_setbits(BR_MODE, 4, 0xFF);
    // Both patterns are written before either is read again, so a write to address 4 that also
    // lands on address 0 is noticed.
    if (mon_ram_put(0, 0x55) != 0 || mon_ram_put(4, 0xAA) != 0) return -1;
    if (mon_ram_get(0) != 0x55 || mon_ram_get(4) != 0xAA) return -1;
    brd_setbits(BR_MRAM_HI, 0x80, 0x80);
    emu_ram_set(emu_ram_size(1));
    brd.hwbrk_logic = 0;
    return 0;
}

// The FPGA's own times pass in every mode (the shared delay returns at
// once in monitor-assemble mode).
static void fpga_wait(u32 ms) { clock_sleep_ms(ms); }

static void fpga_prog_pulse() {
    brd_put(BR_FPGA, 2);
    fpga_wait(5);
    brd_put(BR_FPGA, 0);
}

[[noreturn]] static void fpga_fail(start_msg_no msg) {
    start_msg_print(msg, 0);
    fpga_prog_pulse();
    prog_exit(1);
}

int fpga_load(int force) {
    if (force == 0) {
        u8 st = brd_get(BR_FPGA);
        // Skips loading when the FPGA reports ready and done, the signature bits match and the
        // target has power.
        if ((st & 6) == 6 && (brd_get(BR_EMU_SIZE) & 0xF8) == 0x08 && !power_off()) return 0;
    }
    fpga_prog_pulse();
    host_fd h = sysfile_open("symcvt1.seq");
    fpga_wait(10);
    if ((brd_get(BR_FPGA) & 6) != 2) {
        if (h != HOST_FD_FAIL) h_close(h);
        return 1;
    }
    if (h == HOST_FD_FAIL) fpga_fail(START_MSG_NO_SEQ_FILE);
    static u8 block[4096];
    for (;;) {
        int got = h_read(h, block, sizeof block);
        if (got <= 0) break;
        // Bits go out lowest first, one register write each: 0x05 is sent as 1, 0, 1 and five
        // zeros.
        for (int i = 0; i < got; ++i)
            for (int bit = 0; bit < 8; ++bit) brd_put(BR_FPGA, static_cast<u8>((block[i] >> bit) & 1));
    }
    h_close(h);
    for (int clocks = 0; clocks < 1000; ++clocks) {
        u8 st = brd_get(BR_FPGA);
        if (!(st & 2)) fpga_fail(START_MSG_FPGA_ERROR);
        if (st & 4) {
            // Ten more clocks follow once done is reported.
            for (int i = 0; i < 10; ++i) brd_put(BR_FPGA, 0);
            break;
        }
        brd_put(BR_FPGA, 0);
    }
    if (power_off()) {
        start_msg_print(START_MSG_TURN_ON_POWER, 0);
        // The user switches the console on; a held break combination gives up.
        while (power_off()) {
            if (break_key()) {
                start_msg_print(START_MSG_ABORT, 0);
                prog_exit(1);
            }
            fpga_wait(10);
        }
    }
    fpga_wait(10);
    return 0;
}

// ---------------------------------------------------------------- emulation RAM

int emu_ram_size(int from_board) {
    if (!from_board) return tgt.emu_ram_mb;
    u8 v = brd_get(BR_EMU_SIZE);
    switch (v & 3) {
    case 1: return 32;
    case 2: return 16;
    case 3: return 8;
    // Low bits 0 stand for two sizes, told apart by bit 2.
    default: return (v & 4) ? 64 : 4;
    }
}

namespace {
// Size code by MB / 4.
const u8 size_codes[17] = {0x00, 0x00, 0x01, 0x23, 0x03, 0x67, 0x47, 0x27, 0x07,
                           0xEF, 0xCF, 0xAF, 0x8F, 0x6F, 0x4F, 0x2F, 0x0F};
}

int emu_ram_set(int mb) {
    if (mb < 0 || mb > 64 || (mb & 3) || mb > emu_ram_size(1)) return -1;
    tgt.emu_ram_mb = mb;
    brd_put(BR_EMU_SIZE, size_codes[mb / 4]);
    brd_setbits(BR_MODE, mb == 0 ? 3 : 0, 3);
    // The end is inclusive: 8 MB ends at rom_start + 0x7FFFFF, and 0 MB leaves it just below the
    // start, an empty range.
    tcfg.rom_end = tcfg.rom_start + static_cast<u32>(mb) * 0x100000u - 1;
    if (mb == 0) {
        tcfg.mon_speed = tcfg.rom_speed;
        pi_timing_set(tcfg.mon_speed);
    }
    return 0;
}

// ---------------------------------------------------------------- counter

void rtc_clear() { brd_put(BR_RTC_CLEAR, 0); }

u32 rtc_read() {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<u32>(brd_get(BR_RTC0 + i)) << (8 * i);
    // rtc_text formats this copy, so it shows the count of the last rtc_read.
    brd.counter = v;
    return v;
}

const char* rtc_text() {
    static char text[] = "0,000s000m000u";
    static const int pos[10] = {0, 2, 3, 4, 6, 7, 8, 10, 11, 12};
    u32 v = brd.counter;
    // Fills digits from the right, stepping over the punctuation: 1234567890 becomes
    // "1,234s567m890u". Ten digits hold any 32-bit count; the next call overwrites the buffer.
    for (int i = 9; i >= 0; --i) {
        text[pos[i]] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return text;
}

// ---------------------------------------------------------------- PI timing

static void pi_word_put(u32 addr, u32 v) {
    if (settings.offline_mode) return;
    mbx_setparam(0, addr);
    mbx_setparam(1, v);
    mbx_cmd(MC_WRITE32);
    // A failed write is only recorded here; the caller gets no result.
    if (mbx_reply() != 0) tgt.access_error = ACC_FAILED;
}

void pi_timing_set(u32 word) {
    if (!settings.offline_mode && tgt.initialised) {
        // The word is split from the low end: 0x00371240 gives 0x40, 0x12, 7 and 3.
        pi_word_put(0xA4600014, word & 0xFF);
        pi_word_put(0xA4600018, (word >> 8) & 0xFF);
        pi_word_put(0xA460001C, (word >> 16) & 0x0F);
        pi_word_put(0xA4600020, (word >> 20) & 0x0F);
    }
    // Remembered even when nothing was sent to the target.
    brd.pi_word = word;
}

// ---------------------------------------------------------------- PC card

int pccard_query() {
    Int2fRegs r{0xF0FF, 0x5158, 0, 0};
    pccard_int2f(r);
    brd.pccard_port = r.dx;
    if (r.cx != 0x585A) return START_MSG_NO_PC_CARD_DRIVER;
    // A usable base port is a multiple of 8.
    if (r.dx & 7) return START_MSG_NO_PC_CARD;
    out8(brd.pccard_port, 0);
    return 0;
}

// ---------------------------------------------------------------- hooks

void brd_mark(int) {}
void boot_end_hook() {}
