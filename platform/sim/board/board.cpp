// The simulated interface board: ports, register file, window, monitor
// RAM, mailbox latches, lines, counter, size codes and ROM traps.
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/settings.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/cpu/cpu.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qzsim {

namespace {

// Installed emulation memory: register 32 read bits 0-2.
u8 installed_code_of(u32 mb) {
    switch (mb) {
    case 4: return 0x00;
    case 8: return 0x03;
    case 16: return 0x02;
    case 32: return 0x01;
    // Every size not listed above gets this code, not 64 alone.
    default: return 0x04;       // 64 MB: the large-RAM flag
    }
}

void update_ip6() { cpu_set_ip(6, board_ip6_level()); }

bool emu_off() { return (board.mode & MODE_EMU_OFF) == MODE_EMU_OFF; }

// The emulation range the cartridge domain shows (bytes from PA_CART).
u32 emu_range() { return emu_off() ? 0 : board.emu_enabled; }

// An emulation-memory byte as it reads, stuck bits included.
u8 emu_get(u32 off) {
    u8 v = board.emu[off];
    // A negative offset means no stuck bits. Otherwise the masked bits come from the stuck value
    // and the rest from memory: 0x5A with mask 0x0F and value 0x03 reads 0x53. The stored byte is
    // not changed.
    if (board.emu_stuck_offset >= 0 && static_cast<u32>(board.emu_stuck_offset) == off)
        v = static_cast<u8>((v & ~board.emu_stuck_mask) | (board.emu_stuck_value & board.emu_stuck_mask));
    return v;
}

// The window-write log: a write continues the last run unless the
// address was set since.
void win_log_write(u32 off) {
    if (!sim_mon_log_on) return;
    // Writes at 0x100, 0x101 and 0x102 become one run {0x100, 3}. Setting an address register
    // closes the run, so even an adjoining address then starts a new entry.
    if (board.win_log_open && !sim_win_log.empty() &&
        sim_win_log.back().offset + sim_win_log.back().length == off) {
        ++sim_win_log.back().length;
        return;
    }
    sim_win_log.push_back({off, 1});
    board.win_log_open = true;
}

// A write into the cassette, kept in its file too.
void cassette_store(u32 off, const u8* p, u32 n) {
    // The caller has checked that off + n lies inside the cassette. Memory is updated first, so
    // when the file cannot be opened the change still holds for this run of the simulator. Mode
    // r+b neither creates nor truncates the file.
    std::memcpy(board.cassette.data() + off, p, n);
    std::FILE* f = std::fopen(board.cassette_path.c_str(), "r+b");
    if (!f) return;
    if (std::fseek(f, static_cast<long>(off), SEEK_SET) == 0) std::fwrite(p, 1, n, f);
    std::fclose(f);
}

u8 monram_get(u32 off) {
    // Masking wraps the offset into the RAM, which needs MONRAM_SIZE to be a power of two.
    u8 v = board.monram[off & (MONRAM_SIZE - 1)];
    if (board.stuck_offset >= 0 && static_cast<u32>(board.stuck_offset) == (off & (MONRAM_SIZE - 1)))
        v = static_cast<u8>((v & ~board.stuck_mask) | (board.stuck_value & board.stuck_mask));
    return v;
}

// Whether what the target posts is held back for a sample answer.
bool post_held_back() { return board.sample_open || board.t2h_answer; }

// The held item to the host, once the latch is free and nothing holds it.
void release_held() {
    // Called when the host empties the latch and when a sample's hold ends. Either call may come
    // while the other condition still blocks, so all of them are tested here.
    if (!board.held_full || board.t2h_full || post_held_back()) return;
    // A byte item replaces the last byte only: over 80 01 02 03, the byte 55 leaves 80 01 02 55.
    if (board.held_word) std::memcpy(board.t2h, board.held, 4);
    else board.t2h[3] = board.held[3];
    board.held_full = false;
    board.t2h_full = true;
    board.t2h_seen = false;
}

// Opens a sample request. sample_latch is what the target sees and must answer; sample_open holds
// its ordinary posts back, and can outlast the latch when the request is withdrawn. The exception
// count is kept so that board_sample_event can tell whether the CPU has reacted.
void sample_edge() {
    ++sim_counters.sample_edges;
    board.sample_latch = true;
    board.sample_open = true;
    board.sample_at = sim_now();
    board.sample_exc_mark = cpu.exceptions;
    // An item the host has not looked at yet goes behind the answer.
    if (board.t2h_full && !board.t2h_seen && !board.held_full) {
        std::memcpy(board.held, board.t2h, 4);
        // All four latch bytes were copied, so the item goes back as a word even if it was posted
        // as a byte. An item the host has already seen stays in the latch, since the host may be
        // part way through reading it; an answer arriving before it is read is then dropped.
        board.held_word = true;
        board.held_full = true;
        board.t2h_full = false;
    }
    sim_schedule(EV_SAMPLE, board.sample_at + sim_cfg.sample_withdraw_us);
}

// Break and sample act on a 0 to 1 change of their bits, so the host must write the bit as 0
// before it can ask again. The released state is read before ctrl changes, because the reset line
// is driven only when that state differs afterwards.
void set_ctrl(u8 v) {
    const u8 old = board.ctrl;
    const bool was_released = board_cpu_released();
    board.ctrl = v;
    if ((v & CTRL_BREAK) && !(old & CTRL_BREAK)) {
        ++sim_counters.break_edges;
        // A break still pending is counted as an edge but not announced a second time.
        if (!board.break_latch) {
            board.break_latch = true;
            sim_break_latched();
        }
    }
    if ((v & CTRL_SAMPLE) && !(old & CTRL_SAMPLE)) sample_edge();
    update_ip6();
    if (board_cpu_released() != was_released) sim_reset_line(board_cpu_released());
}

// Puts an item in the latch, or in the one-item held slot while a sample is open or its answer is
// unread. In both places a newer item overwrites an unread one and is counted as an overrun, so
// the target should see TS_TX_EMPTY before it posts.
void post_to_host(const u8 b[4], bool word) {
    if (post_held_back()) {
        if (board.held_full) ++sim_counters.mbx_overrun;
        std::memcpy(board.held, b, 4);
        board.held_word = word;
        board.held_full = true;
        return;
    }
    if (board.t2h_full) ++sim_counters.mbx_overrun;
    if (word) std::memcpy(board.t2h, b, 4);
    else board.t2h[3] = b[3];
    board.t2h_full = true;
    board.t2h_seen = false;
}

// Window address: bits 0-15 count, bits 16-30 stay.
u32 win_next(u32 a) { return (a & 0x7FFF0000u) | ((a + 1) & 0xFFFFu); }

void trap(u8 cause) {
    // Causes add up until the host writes BR_TRAP, so one interrupt may stand for both kinds of
    // trap.
    board.trap_cause |= cause;
    board.trap_latch = true;
    ++sim_counters.rom_traps;
    update_ip6();
}

}  // namespace

// Puts the registers, mailbox, latches and monitor RAM back to their unconfigured state. Emulation
// memory, its enabled range, the cassette and the power state are kept.
void board_unconfigure() {
    board.selected = 0;
    board.win_addr = 0;
    board.win_target = true;
    board.win_latch = 0xFF;
    board.win_latch_valid = false;
    board.mode = 0;
    std::memset(board.monram, 0xFF, sizeof board.monram);
    board.mon_addr = 0;
    board.mon_target = true;
    std::memset(board.h2t_stage, 0, sizeof board.h2t_stage);
    board.h2t_word = 0;
    board.h2t_full = false;
    std::memset(board.t2h, 0, sizeof board.t2h);
    board.t2h_full = false;
    board.t2h_seen = board.t2h_answer = false;
    std::memset(board.held, 0, sizeof board.held);
    board.held_word = board.held_full = false;
    board.treset = 0;
    board.break_latch = board.sample_latch = board.trap_latch = false;
    board.sample_open = false;
    board.sample_at = 0;
    board.sample_exc_mark = 0;
    board.trap_mode = 0;
    board.trap_cause = 0;
    board.rtc_count = 0;
    board.rtc_since = sim_now();
    board.rtc_running = false;
    // Must be read before ctrl is cleared, since clearing it puts the CPU in reset; the reset line
    // is told only if the CPU was running.
    const bool was_released = board_cpu_released();
    board.ctrl = 0;
    update_ip6();
    if (was_released) sim_reset_line(false);
}

void board_setup(const SimSettings& s) {
    board.kind = static_cast<BoardKind>(s.board_kind);
    board.base = board.kind == BOARD_PCCARD ? s.pccard_port : s.port;
    // Zero marks a port this kind of board lacks. board_in and board_out refuse port 0 first, so
    // an unused entry matches nothing.
    board.index_port = board.data_port = board.block_port = 0;
    board.card_port = 0;
    switch (board.kind) {
    case BOARD_IF1:
        // The index port is the data port with one higher address bit set: base 0x98 gives data
        // 0x98 and index 0x198, while base 0x1A0 gives data 0x1A0 and index 0x5A0.
        board.data_port = board.base < 0x100 ? (board.base & 0xFF) : (board.base & 0x3FF);
        board.index_port = board.data_port | (board.base < 0x100 ? 0x100 : 0x400);
        break;
    case BOARD_PCCARD:
        board.card_port = board.base;
        board.index_port = board.base + 2;
        board.data_port = board.base + 3;
        break;
    case BOARD_IF2:
        board.index_port = board.base + 2;
        board.data_port = board.base + 3;
        board.block_port = board.base + 4;
        break;
    }
    board.card_enabled = false;
    board.card_strict = s.pccard_strict;

    const u32 mb = s.emu_mb;
    board.emu.assign(std::size_t{mb} << 20, 0);
    board.installed_code = installed_code_of(mb);
    board.emu_enabled = static_cast<u32>(board.emu.size());
    board.size_code = 0;
    board.cassette.clear();
    board.cassette_path = s.cassette;
    board.cassette_writable = s.cassette_writable;
    board.win_log_open = false;
    if (!s.cassette.empty()) {
        std::ifstream f(s.cassette, std::ios::binary);
        board.cassette.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    board.stuck_offset = s.fault_monram_offset;
    board.stuck_mask = s.fault_monram_mask;
    board.stuck_value = s.fault_monram_value;
    board.emu_stuck_offset = s.fault_emu_offset;
    board.emu_stuck_mask = s.fault_emu_mask;
    board.emu_stuck_value = s.fault_emu_value;
    board.power = s.power;
    // Cleared before board_unconfigure so that it finds the CPU not released and does not signal
    // the reset line during set-up.
    board.ctrl = 0;
    board_unconfigure();

    board.fpga = FpgaState{};
    board.fpga.fault = s.fault_fpga;
    board.fpga.phase = s.fpga_preconfigured ? FPGA_CONFIGURED : FPGA_UNCONF;
}

// Returns whether the board claims the port; v is 0xFF when it does not. A strict PC card claims
// only its card port until that port has been written.
bool board_in(u16 port, u8& v) {
    v = 0xFF;
    if (port == 0) return false;
    if (board.kind == BOARD_PCCARD) {
        // Reading the card port gives 0xFF and does not enable the card; a write of any value
        // does.
        if (port == board.card_port) return true;
        if (board.card_strict && !board.card_enabled) return false;
    }
    if (port == board.index_port) {
        v = board.selected;
        return true;
    }
    // Both block ports act as further copies of the data port and reach the selected register.
    if (port == board.data_port || (board.block_port && (port == board.block_port || port == board.block_port + 1))) {
        v = board_reg_read(board.selected);
        return true;
    }
    return false;
}

bool board_out(u16 port, u8 v) {
    if (port == 0) return false;
    if (board.kind == BOARD_PCCARD) {
        if (port == board.card_port) {
            board.card_enabled = true;
            return true;
        }
        if (board.card_strict && !board.card_enabled) return false;
    }
    if (port == board.index_port) {
        board.selected = v;
        return true;
    }
    if (port == board.data_port || (board.block_port && (port == board.block_port || port == board.block_port + 1))) {
        board_reg_write(board.selected, v);
        return true;
    }
    return false;
}

// Reads can have side effects: window data advances the address, and mailbox and control reads
// change the latch state. Before the FPGA is configured only BR_FPGA answers and the rest read
// 0xFF.
u8 board_reg_read(u8 reg) {
    if (reg == BR_FPGA) return fpga_read();
    if (!fpga_configured()) return 0xFF;
    switch (reg) {
    case BR_WIN_DATA: {
        // Reads run one byte behind. After the address is set to 0x100, successive reads give
        // 0xFF, then the byte at 0x100, then the one at 0x101, so the host must discard the first.
        const u8 v = board.win_latch_valid ? board.win_latch : 0xFF;
        board.win_latch = board.win_addr < board.emu.size() ? emu_get(board.win_addr) : 0xFF;
        board.win_latch_valid = true;
        board.win_addr = win_next(board.win_addr);
        return v;
    }
    case BR_MON_DATA:
        return monram_get(board.mon_addr);
    case BR_MBX0: case BR_MBX1: case BR_MBX2:
        board.t2h_seen |= board.t2h_full;
        return board.t2h[reg - BR_MBX0];
    // Reading the last byte frees the latch, so the host reads it after the other three. The value
    // is copied first because release_held may refill the latch at once.
    case BR_MBX3: {
        const u8 v = board.t2h[3];
        board.t2h_full = false;
        board.t2h_answer = false;
        release_held();
        return v;
    }
    case BR_CTRL:
        // A status read that shows STAT_READY counts as the host having looked, so a later sample
        // edge will not move the item away.
        board.t2h_seen |= board.t2h_full;
        return static_cast<u8>((board.h2t_full ? 0 : STAT_FREE) | (board.t2h_full ? STAT_READY : 0) |
                               (board.power ? STAT_POWER : 0));
    case 24: case 25: case 26: case 27:
        return static_cast<u8>(board_rtc_value() >> (8 * (reg - BR_RTC0)));
    case BR_SIZE:
        return static_cast<u8>(board.installed_code | SIZE_SIGNATURE);
    case BR_TRAP:
        return board.trap_cause;
    default:
        return 0xFF;
    }
}

void board_reg_write(u8 reg, u8 v) {
    if (reg == BR_FPGA) {
        fpga_write(v);
        return;
    }
    if (!fpga_configured()) return;
    switch (reg) {
    case BR_WIN_DATA:
        // Logged before the address advances. A write past the end of memory is logged and still
        // advances the address, but stores nothing.
        win_log_write(board.win_addr);
        if (board.win_addr < board.emu.size()) {
            board.emu[board.win_addr] = v;
            cpu_mem_written(PA_CART + board.win_addr, 1);
        }
        // The address wraps inside its 64 KB block: 0x0001FFFF is followed by 0x00010000, so a
        // longer transfer has to set the upper address bytes again.
        board.win_addr = win_next(board.win_addr);
        board.win_latch_valid = false;
        return;
    case BR_WIN_A0: case BR_WIN_A1: case BR_WIN_A2: {
        // Each register replaces one address byte; BR_WIN_A1 gives a shift of 8 and changes bits
        // 8-15. The byte fetched ahead belongs to the old address and is dropped.
        const int sh = 8 * (reg - BR_WIN_A0);
        board.win_addr = (board.win_addr & ~(0xFFu << sh)) | u32{v} << sh;
        board.win_latch_valid = false;
        board.win_log_open = false;
        return;
    }
    case BR_WIN_A3:
        board.win_addr = (board.win_addr & 0x00FFFFFFu) | u32{v & 0x7Fu} << 24;
        // The same write hands the window over: while win_target is false, the target's accesses
        // to emulation memory stall.
        board.win_target = (v & BR_OWNER_TARGET) != 0;
        board.win_latch_valid = false;
        board.win_log_open = false;
        return;
    case BR_MODE:
        board.mode = v;
        return;
    case BR_MON_A0:
        board.mon_addr = static_cast<u16>((board.mon_addr & 0x7F00) | v);
        return;
    case BR_MON_A1:
        board.mon_addr = static_cast<u16>((board.mon_addr & 0xFF) | (v & 0x7F) << 8);
        board.mon_target = (v & BR_OWNER_TARGET) != 0;
        return;
    case BR_MON_DATA:
        // The address does not advance here, so the host sets it for each byte. Stuck bits show on
        // reads and leave this stored value alone.
        board.monram[board.mon_addr] = v;
        return;
    case BR_MBX0: case BR_MBX1: case BR_MBX2:
        board.h2t_stage[reg - BR_MBX0] = v;
        return;
    case BR_MBX3:
        // The word is built and becomes visible to the target only with this fourth byte. Staged
        // bytes persist, so writing BR_MBX3 alone repeats the upper three. A full latch is
        // overwritten, so the host waits for STAT_FREE.
        board.h2t_word = u32{board.h2t_stage[0]} << 24 | u32{board.h2t_stage[1]} << 16 |
                         u32{board.h2t_stage[2]} << 8 | v;
        board.h2t_full = true;
        return;
    case BR_CTRL:
        set_ctrl(v);
        return;
    case BR_TRESET:
        if ((v & 1) && !(board.treset & 1)) sim_soft_reset();
        board.treset = v;
        return;
    case BR_RTC_CLEAR:
        board.rtc_count = 0;
        board.rtc_since = sim_now();
        return;
    case BR_SIZE: {
        board.size_code = v;
        const int mb = board_size_from_code(v);
        // An unknown code is counted and leaves the enabled range as it was.
        if (mb < 0) {
            ++sim_counters.size_code_unknown;
            return;
        }
        const u32 bytes = static_cast<u32>(mb) << 20;
        board.emu_enabled = bytes < board.emu.size() ? bytes : static_cast<u32>(board.emu.size());
        return;
    }
    case BR_TRAP:
        // One write sets the mode and acknowledges the trap; the interrupt stays up if a break or
        // sample is still latched.
        board.trap_mode = v & 3;
        board.trap_cause = 0;
        board.trap_latch = false;
        update_ip6();
        return;
    default:
        return;
    }
}

PcCardAnswer board_pccard_answer() {
    if (!sim_cfg.pccard_driver) return {0, 0};
    return {0x585A, sim_cfg.pccard_port};
}

// The low five bits choose a base size and the top three take off 4 MB steps: 0x27 is 32 - 4 = 28
// MB. A result of zero, as for 0x20 (4 - 4), is refused with -1.
int board_size_from_code(u8 code) {
    int base;
    switch (code & 0x1F) {
    case 0x00: base = 4; break;
    case 0x01: base = 8; break;
    case 0x03: base = 16; break;
    case 0x07: base = 32; break;
    case 0x0F: base = 64; break;
    default: return -1;
    }
    const int mb = base - (code >> 5) * 4;
    return mb > 0 ? mb : -1;
}

BusStatus board_cart_read32(u32 pa, u32& v, BusWho who) {
    v = 0;
    const u32 off = pa - PA_CART;
    // Only the first byte is checked. That is enough for a word-aligned address, because the range
    // is a whole number of megabytes.
    if (off < emu_range()) {
        if (!board.win_target) {
            ++sim_counters.stall_emu;
            return BUS_STALL;
        }
        if (board.emu_stuck_offset < 0)
            v = get_be32(board.emu.data() + off);
        else
            v = u32{emu_get(off)} << 24 | u32{emu_get(off + 1)} << 16 | u32{emu_get(off + 2)} << 8 | emu_get(off + 3);
        return BUS_OK;
    }
    // The trap is only recorded; the read still completes, from the cassette or with the value
    // below.
    if (who == WHO_CPU && (board.trap_mode & TRAP_OUTSIDE)) trap(TRAP_OUTSIDE);
    if (emu_off() && off + 4 <= board.cassette.size()) {
        v = get_be32(board.cassette.data() + off);
        return BUS_OK;
    }
    // With nothing to answer, the low half of the address appears twice: an address ending in 1234
    // reads 0x12341234.
    v = (pa & 0xFFFF) << 16 | (pa & 0xFFFF);
    return BUS_OK;
}

BusStatus board_cart_write(u32 pa, u32 v, int size, BusWho who) {
    const u32 off = pa - PA_CART;
    const u32 n = static_cast<u32>(size);
    // An access that crosses the end of the range counts as outside as a whole.
    if (off < emu_range() && off + n <= emu_range()) {
        if (!board.win_target) {
            ++sim_counters.stall_emu;
            return BUS_STALL;
        }
        u8* p = board.emu.data() + off;
        // Bytes are stored high first: 0x1234 with size 2 becomes 12 34.
        for (u32 k = 0; k < n; ++k) p[k] = static_cast<u8>(v >> (8 * (n - 1 - k)));
        if (who == WHO_CPU) {
            if (board.trap_mode & TRAP_WRITE) trap(TRAP_WRITE);
        } else {
            // The CPU model is told of writes that are not its own.
            cpu_mem_written(pa, n);
        }
        return BUS_OK;
    }
    if (who == WHO_CPU && (board.trap_mode & TRAP_OUTSIDE)) trap(TRAP_OUTSIDE);
    if (emu_off() && board.cassette_writable && off + n <= board.cassette.size()) {
        u8 b[4];
        for (u32 k = 0; k < n; ++k) b[k] = static_cast<u8>(v >> (8 * (n - 1 - k)));
        cassette_store(off, b, n);
    }
    return BUS_OK;
}

BusStatus board_monram_read(u32 off, u8& v, BusWho) {
    v = 0;
    if (!(board.mode & MODE_MONITOR) || off >= MONRAM_SIZE) return BUS_ERROR;
    if (!board.mon_target) {
        ++sim_counters.stall_monram;
        return BUS_STALL;
    }
    v = monram_get(off);
    return BUS_OK;
}

BusStatus board_monram_write(u32 off, u8 v, BusWho) {
    if (!(board.mode & MODE_MONITOR) || off >= MONRAM_SIZE) return BUS_ERROR;
    if (!board.mon_target) {
        ++sim_counters.stall_monram;
        return BUS_STALL;
    }
    board.monram[off] = v;
    return BUS_OK;
}

BusStatus board_tside_read(u32 off, u32& v) {
    v = 0;
    if (!(board.mode & MODE_MONITOR)) return BUS_ERROR;
    if (off == TSIDE_STATUS) {
        v = mbx_t_status();
        cpu_poll_read(v);           // a CPU that waits here may let its time pass
    } else if (off == TSIDE_TAKE) {
        v = mbx_t_take();
    }
    return BUS_OK;
}

BusStatus board_tside_write(u32 off, u32 v) {
    if (!(board.mode & MODE_MONITOR)) return BUS_ERROR;
    if (off == TSIDE_POST_WORD) {
        // While a sample is latched, a posted word is taken as its answer, not as ordinary mail.
        // Posted bytes keep to the ordinary path.
        if (board.sample_latch) board_sample_answer(v);
        else mbx_t_post_word(v);
    } else if (off == TSIDE_POST_BYTE) {
        mbx_t_post_byte(static_cast<u8>(v));
    }
    return BUS_OK;
}

u32 mbx_t_status() {
    // The target may post only when both the latch and the held slot are free, so an item waiting
    // behind a sample also shows as not empty.
    return (board.h2t_full ? TS_RX_FULL : 0) | (board.t2h_full || board.held_full ? 0 : TS_TX_EMPTY) |
           (board.break_latch ? TS_BREAK : 0) | (board.sample_latch ? TS_SAMPLE : 0) |
           (board.trap_latch ? TS_TRAP : 0);
}

u32 mbx_t_take() {
    // The word itself stays, so taking again without a new one returns the same value.
    board.h2t_full = false;
    return board.h2t_word;
}

void mbx_t_post_word(u32 v) {
    u8 b[4];
    put_be32(b, v);
    post_to_host(b, true);
}

void mbx_t_post_byte(u8 v) {
    const u8 b[4] = {0, 0, 0, v};
    post_to_host(b, false);
}

void board_sample_answer(u32 pc) {
    if (!board.sample_latch) return;
    board.sample_latch = false;
    board.sample_open = false;
    update_ip6();
    // The host has not read the earlier item, so that item wins and the answer is counted as
    // dropped. The request is already closed by then.
    if (board.t2h_full) {
        ++sim_counters.sample_dropped;
        return;
    }
    put_be32(board.t2h, pc);
    board.t2h_full = true;
    board.t2h_seen = false;
    // Keeps later posts in the held slot until the host has read the answer's last byte.
    board.t2h_answer = true;
    ++sim_counters.sample_answers;
    if (sim_mon_log_on) sim_sample_log.push_back({sim_now(), pc});
}

// Does the work that is due and returns when to call again, or SIM_NEVER. With a withdraw time of
// 200 and a hold of 1000, an edge at 5000 is looked at from 5200 on, and the hold ends at 6000.
u64 board_sample_event() {
    if (!board.sample_open) return SIM_NEVER;
    const u64 now = sim_now();
    const u64 withdraw_at = board.sample_at + sim_cfg.sample_withdraw_us;
    const u64 hold_end = board.sample_at + sim_cfg.sample_hold_us;
    if (board.sample_latch && now >= withdraw_at) {
        // Not taken: the CPU took no exception since the edge, or it is
        // back from every one it took (the sample path answers before it
        // returns). One taken and still under way is waited for, up to the
        // end of the hold.
        const u32 st = static_cast<u32>(cpu.cp0[CP0_STATUS]);
        const bool in_handler = (st & (ST_EXL | ST_ERL)) != 0;
        if (cpu.exceptions == board.sample_exc_mark || !in_handler || now >= hold_end) {
            board.sample_latch = false;
            update_ip6();
            ++sim_counters.sample_withdrawn;
        }
    }
    if (now >= hold_end) {
        // Once the hold is over, posts go through again, and an item set aside reaches the host if
        // the latch is free.
        board.sample_open = false;
        release_held();
        return SIM_NEVER;
    }
    // The handler is still running, so look again shortly.
    if (board.sample_latch && now >= withdraw_at) return now + 100;
    return now < withdraw_at ? withdraw_at : hold_end;
}

bool board_ip6_level() { return board.break_latch || board.sample_latch || board.trap_latch; }

void board_clear_break() {
    board.break_latch = false;
    update_ip6();
}

void board_rtc_run(bool on) {
    const u64 now = sim_now();
    // Time run so far is added before the state changes, so calling with the same state loses
    // nothing. Started at 1000 and stopped at 1500, the count grows by 500.
    if (board.rtc_running) board.rtc_count += static_cast<u32>(now - board.rtc_since);
    board.rtc_since = now;
    board.rtc_running = on;
}

u32 board_rtc_value() {
    if (!board.rtc_running) return board.rtc_count;
    return board.rtc_count + static_cast<u32>(sim_now() - board.rtc_since);
}

bool board_cpu_released() { return board.power && (board.ctrl & CTRL_RUN); }

void board_power(bool on) {
    if (on == board.power) return;
    const bool was_released = board_cpu_released();
    board.power = on;
    // Power loss empties the mailbox. ctrl is kept, so if CTRL_RUN is still set the CPU is
    // released again when power returns.
    if (!on) {
        board.h2t_full = false;
        board.t2h_full = false;
        board.t2h_answer = false;
        board.held_full = false;
    }
    if (board_cpu_released() != was_released) sim_reset_line(board_cpu_released());
}

}  // namespace qzsim
