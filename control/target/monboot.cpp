// The monitor start: download, reset attempts and the alive test, the
// initial register context, the exception-vector patch; INIT and RESET;
// the cartridge-header rewrite and the image save of monitor-assemble mode.
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/pane.h"
#include "control/core/console.h"
#include "control/core/ui/fnbar.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/startup.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/load/loadcmd.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/dd64.h"
#include "control/target/disasm/asm.h"
#include "control/target/mailbox.h"
#include "control/target/runstate.h"
#include "control/target/target.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr int VEC_UNSET = 0xFFFF;

struct monboot_private {
    u8 boot_header[4096] = {};         // kept copy of target 0xB0000000-0xB0000FFF
    int boot_header_valid = 0;
    u32 disasm_addr = 0;               // disassembly address
    int last_vector_mode = VEC_UNSET;  // the mode vectors_set last wrote
    int stub_init = 0;
    u32 stub[5] = {};
    u32 save_slot[5][5] = {};
};
monboot_private own;

constexpr u32 MONFILE_RAM_IMAGE = 0x2000;
constexpr u32 MONFILE_ROM_AREA = 0x4000;
constexpr u32 MON_IMAGE_SIZE = 0x2000;
constexpr int ROM_AREA_BLOCKS = 2305;

bool monitor_present() { return !settings.offline_mode; }

// Window offset of a target address in the ROM-emulation or the second
// area, or -1.
s32 window_offset(u32 addr) {
    u32 m = addr & tcfg.phys_mask;
    if (m >= tcfg.rom_start && m <= tcfg.rom_end && tcfg.rom_end >= tcfg.rom_start) return static_cast<s32>(m - tcfg.rom_start);
    if (tcfg.area2_start != 0xFFFFFFFF && m >= tcfg.area2_start && m <= tcfg.area2_end)
        return static_cast<s32>(m - tcfg.area2_start);
    return -1;
}

// Word access for the start-up's own needs: the window for the areas, the
// monitor's word commands elsewhere; off-line outside the areas a read
// fails and a write does nothing.
u32 boot_word_get(u32 addr) {
    s32 off = window_offset(addr);
    if (off >= 0) {
        u32 v = win_getn_at(static_cast<u32>(off), 4);
        win_mode(0);
        return v;
    }
    if (!monitor_present() || (addr & 3)) {
        tgt.access_error = ACC_FAILED;
        return 0;
    }
    mbx_setparam(0, addr);
    mbx_cmd(MC_READ32);
    if (mbx_reply() != 0) {
        tgt.access_error = ACC_FAILED;
        return 0;
    }
    return mbx_cmd_get32();
}

void boot_word_put(u32 addr, u32 v) {
    s32 off = window_offset(addr);
    if (off >= 0) {
        win_put32_at(static_cast<u32>(off), v);
        win_mode(0);
        return;
    }
    if (!monitor_present()) return;
    mbx_setparam(0, addr);
    mbx_setparam(1, v);
    mbx_cmd(MC_WRITE32);
    if (mbx_reply() != 0) tgt.access_error = ACC_FAILED;
}

[[noreturn]] void monitor_file_missing(int where) {
    start_msg_print(START_MSG_NO_MONITOR, where);
    prog_exit(1);
}

void monitor_download(host_fd h) {
    static u8 block[512];
    if (tcfg.mon_area_ram) h_lseek(h, static_cast<s32>(MONFILE_RAM_IMAGE), 0);
    for (u32 off = 0; off < MON_IMAGE_SIZE; off += 512) {
        int got = h_read(h, block, 512);
        if (got <= 0) break;
        if (off == 0) {
            if (got >= 0x14) put_be(block + 0x10, tcfg.debug_param, 4);
            if (settings.offline_mode) block[0] = 0;
        }
        if (mon_ram_write_verify(off, block, static_cast<u32>(got)) != 0) hw_trouble_exit();
        if (got < 512) break;
    }
    if (tgt.initialised) return;
    h_lseek(h, static_cast<s32>(MONFILE_ROM_AREA), 0);
    bool more = true;
    for (int i = 0; i < ROM_AREA_BLOCKS; ++i) {
        int got = 0;
        if (more) {
            got = h_read(h, block, 512);
            if (got <= 0) {
                got = 0;
                more = false;
            }
        }
        std::memset(block + got, 0xFF, static_cast<size_t>(512 - got));
        win_write(static_cast<u32>(i) * 512, block, 512);
        if (i < 8) std::memcpy(own.boot_header + i * 512, block, 512);
    }
    win_mode(0);
    own.boot_header_valid = 1;
}

// One reset attempt's wait: 0 the monitor answered, 2 the alive test
// failed, 1 no answer in 800 polls. With stop_on_break (waiting on at
// program start) a held break key ends the program with its message; the
// wait then tests the keys itself instead of through mbx_tick, whose
// abandon would pre-empt the message.
int attempt_wait(bool stop_on_break) {
    for (int i = 0; i < 800; ++i) {
        if (stop_on_break && break_key()) {
            start_msg_print(START_MSG_ABORT, 0);
            prog_exit(1);
        }
        delay(10);
        if (!stop_on_break) mbx_tick();
        int r = alive_test();
        if (r == 0 || settings.offline_mode) return 0;
        if (r >= 2) return 2;
    }
    return 1;
}
}  // namespace

// 1: not yet; 0: the monitor answered command 0; 2: it did not.
int alive_test() {
    if (settings.offline_mode) return 1;
    u8 st = brd_get(BR_CTRL);
    if (!(st & CTRL_REPLY_READY) || !(st & CTRL_MBX_FREE)) return 1;
    mbx_reply();                       // the announcement
    brd_mark(0x7D);
    mbx_cmd(MC_ALIVE);
    for (int i = 0; i < 800; ++i) {
        if (i % 32 == 0 && break_key()) return 2;
        delay(10);
        st = brd_get(BR_CTRL);
        if ((st & CTRL_REPLY_READY) && (st & CTRL_MBX_FREE)) {
            mbx_reply();
            return 0;
        }
    }
    return 2;
}

void monitor_boot() { monitor_boot_at(0); }

void monitor_boot_at(int where) {
    if (settings.asm_mode) return;
    // No run, and nothing on the monitor side; the profiler's tick hook
    // comes out.
    prof_hook_remove();
    tgt.mon_side_running = 0;
    tgt.run_state = TGT_STOPPED;
    // The monitor file.
    host_fd h = sysfile_open("mon_n64.kqz");
    if (h == HOST_FD_FAIL) monitor_file_missing(where);
    // The board, in monitor mode.
    if (board_init() != 0) {
        h_close(h);
        hw_trouble_exit();
    }
    board_monitor_mode(1);
    // The monitor into monitor RAM (and, at the first start, the ROM area).
    int sdm = settings.sys_debug_mode;
    settings.sys_debug_mode = 1;
    int was_initialised = tgt.initialised;
    monitor_download(h);
    h_close(h);
    // The reset vector jumps to the monitor entry, when it is known.
    u8 saved_vector[8];
    s32 vec_off = tcfg.monitor_area == (0xBFC00000u & tcfg.phys_mask) ? -1 : window_offset(0xBFC00000);
    bool patched = vec_off >= 0 && tcfg.mon_entry != 0;
    if (patched) {
        u8 jump[8] = {};
        win_read(static_cast<u32>(vec_off), saved_vector, 8);
        put_be(jump, insn_j(tcfg.mon_entry), 4);
        win_write(static_cast<u32>(vec_off), jump, 8);
        win_mode(0);
    }
    brd_setbits(BR_MRAM_HI, 0x80, 0x80);
    settings.sys_debug_mode = sdm;
    // Reset attempts until the monitor answers.
    start_msg_no pending = START_MSG_WAIT_MONITOR;
    bool shown = false;
    for (int attempt = 1;; ++attempt) {
        if (attempt <= 2) {
            mbx_drain();
            tgt.access_error = ACC_OK;
            brd_mark(0x7E);
            cpu_reset(5);
            pending = START_MSG_WAIT_MONITOR;
        }
        int r = attempt_wait(attempt > 2 && where == 0);
        if (r == 0) break;
        if (r == 2) pending = START_MSG_MONITOR_RAM_NG;
        if (attempt >= 2 && !shown) {
            if (settings.fpga_request != -1) settings.fpga_request = 1;
            tgt.initialised = 0;
            start_msg_print(pending, where);
            shown = true;
        }
    }
    // The reset vector as it was.
    if (patched) {
        settings.sys_debug_mode = 1;
        win_write(static_cast<u32>(vec_off), saved_vector, 8);
        win_mode(0);
        settings.sys_debug_mode = sdm;
    }
    // The initial register context.
    reg_copy.gpr[REG_SP] = tcfg.init_sp;
    os_context_init(tcfg.init_sp);
    // The ROM's PI timing.
    brd.pi_word = tcfg.rom_speed;
    // The monitor entry.
    if (monitor_present()) {
        mbx_cmd(MC_ENTRY);
        tcfg.mon_entry = mbx_get32();
    }
    // The debug parameter word, cleared at the first start.
    if (!was_initialised && tcfg.debug_param != 0) boot_word_put(tcfg.debug_param, 0);
    // Started: the exception vectors.
    tgt.initialised = 1;
    own.disasm_addr = 0x80000000;
    tgt.boot_flags = 1;
    vectors_set(VEC_STOPPED);
    boot_end_hook();
}

// ---------------------------------------------------------------- vectors

namespace {
// The exception trampoline written over the general exception vector
// (0x80000180): a break, a watch exception or the board's interrupt line
// goes to the monitor entry (or, while the board samples the PC, the EPC
// goes to the sample register and the program goes on); every other
// exception goes on to the vector's own code, moved to 0x8000022C.
constexpr u32 TRAMPOLINE_AT = 0x80000180;
constexpr u32 TRAMPOLINE_OLD_CODE = 0x8000022C;   // the vector's own ten words
constexpr int TRAMPOLINE_WORDS = 43;
constexpr int TRAMPOLINE_ENTRY_HI = 31;           // lui k0,%hi(monitor entry)
constexpr int TRAMPOLINE_ENTRY_LO = 32;           // ori k0,k0,%lo(monitor entry)
const u32 trampoline[TRAMPOLINE_WORDS] = {
    0xAFBAFFF0,  // 80000180  sw    k0,-16(sp)
    0x401A6800,  // 80000184  mfc0  k0,$13          Cause
    0x08000065,  // 80000188  j     0x80000194
    0x00000000,  // 8000018C  nop
    0x00000000,  // 80000190  nop
    0x335A007C,  // 80000194  andi  k0,k0,0x7c      the exception code
    0x275AFFDC,  // 80000198  addiu k0,k0,-36       9: break
    0x1340000C,  // 8000019C  beqz  k0,0x800001d0
    0x00000000,  // 800001A0  nop
    0x401A6800,  // 800001A4  mfc0  k0,$13
    0x00000000,  // 800001A8  nop
    0x335A007C,  // 800001AC  andi  k0,k0,0x7c
    0x275AFFA4,  // 800001B0  addiu k0,k0,-92       23: watch
    0x13400006,  // 800001B4  beqz  k0,0x800001d0
    0x00000000,  // 800001B8  nop
    0x401A6800,  // 800001BC  mfc0  k0,$13
    0x00000000,  // 800001C0  nop
    0x335A4000,  // 800001C4  andi  k0,k0,0x4000    interrupt line 6
    0x13400018,  // 800001C8  beqz  k0,0x8000022c   none of them: the vector's own code
    0x00000000,  // 800001CC  nop
    0x3C1AA460,  // 800001D0  lui   k0,0xa460       wait until the PI is idle
    0x8F5A0010,  // 800001D4  lw    k0,16(k0)
    0x00000000,  // 800001D8  nop
    0x335A0003,  // 800001DC  andi  k0,k0,0x3
    0x1740FFFB,  // 800001E0  bnez  k0,0x800001d0
    0x00000000,  // 800001E4  nop
    0x3C1ABFF1,  // 800001E8  lui   k0,0xbff1       the board's sample flag
    0x8F5A8004,  // 800001EC  lw    k0,-32764(k0)
    0x00000000,  // 800001F0  nop
    0x335A0008,  // 800001F4  andi  k0,k0,0x8
    0x17400004,  // 800001F8  bnez  k0,0x8000020c
    0x3C1ABFF0,  // 800001FC  lui   k0,0xbff0       (the monitor entry's upper half)
    0x375A0E9C,  // 80000200  ori   k0,k0,0xe9c     (its lower half)
    0x03400008,  // 80000204  jr    k0              to the monitor
    0x27BDFFA0,  // 80000208  addiu sp,sp,-96
    0x401A7000,  // 8000020C  mfc0  k0,$14          a sample: the EPC
    0xAFBBFFF8,  // 80000210  sw    k1,-8(sp)
    0x3C1BBFF1,  // 80000214  lui   k1,0xbff1
    0xAF7A8000,  // 80000218  sw    k0,-32768(k1)   to the sample register
    0x8FBBFFF8,  // 8000021C  lw    k1,-8(sp)
    0x8FBAFFF0,  // 80000220  lw    k0,-16(sp)
    0x42000018,  // 80000224  eret
    0x00000000,  // 80000228  nop
};
const u32 vector_addr[4] = {0x80000000, 0x80000080, 0xA0000100, 0x80000180};

// The vector's second word once it branches past the patch area: the
// trampoline (or another debugger's) is in place.
constexpr u32 VECTOR_PATCHED = 0x10000003;        // b     .+16
// The OS's exception handler, found through the vector's lui/addiu pair
// and known by two words (the read of Cause at +0x30, the guard word in
// one of two layouts): the read is branched past, and the guard word and
// the word after it become the mask of Cause without interrupt line 6
// and a nop.
constexpr u32 OS_CAUSE_READ_AT = 0x30;
constexpr u32 OS_CAUSE_READ = 0x40086800;         // mfc0  t0,$13
constexpr u32 OS_GUARD = 0x240A0000;              // li    t2,0
constexpr u32 OS_CAUSE_MASK = 0x3108BF00;         // andi  t0,t0,0xbf00
struct os_handler_layout {
    u32 guard_at;                      // the offset of the guard word
    u32 branch;                        // the branch written at +0x30
};
constexpr os_handler_layout os_layouts[2] = {
    {0x24C, 0x10000013},               // b     .+80
    {0x270, 0x10000015},               // b     .+88
};

// The user-0 stub of vector mode 4 and the first word of the general
// vector's saved slot until the vectors are first saved.
constexpr u32 STUB_FIRST = INSN_JR_K1;            // jr    k1
constexpr u32 SLOT3_FIRST = 0xAFBAFFF8;           // sw    k0,-8(sp)

void os_handler_patch() {
    if (boot_word_get(TRAMPOLINE_AT + 4) == VECTOR_PATCHED) return;
    u32 t[TRAMPOLINE_WORDS];
    std::memcpy(t, trampoline, sizeof t);
    t[TRAMPOLINE_ENTRY_HI] = (t[TRAMPOLINE_ENTRY_HI] & 0xFFFF0000u) | (tcfg.mon_entry >> 16);
    t[TRAMPOLINE_ENTRY_LO] = (t[TRAMPOLINE_ENTRY_LO] & 0xFFFF0000u) | (tcfg.mon_entry & 0xFFFF);
    u32 old[10];
    for (int i = 0; i < 10; ++i) old[i] = boot_word_get(TRAMPOLINE_AT + 4 * static_cast<u32>(i));
    for (int i = 0; i < TRAMPOLINE_WORDS; ++i) boot_word_put(TRAMPOLINE_AT + 4 * static_cast<u32>(i), t[i]);
    for (int i = 0; i < 10; ++i) boot_word_put(TRAMPOLINE_OLD_CODE + 4 * static_cast<u32>(i), old[i]);
    // lui k0,hi; addiu k0,k0,lo: the handler's address.
    u32 handler = (old[0] & 0xFFFF) * 0x10000u + static_cast<u32>(insn_imm16(old[1]));
    for (const os_handler_layout& l : os_layouts) {
        if (boot_word_get(handler + OS_CAUSE_READ_AT) == OS_CAUSE_READ && boot_word_get(handler + l.guard_at) == OS_GUARD) {
            boot_word_put(handler + OS_CAUSE_READ_AT, l.branch);
            boot_word_put(handler + l.guard_at, OS_CAUSE_MASK);
            boot_word_put(handler + l.guard_at + 4, INSN_NOP);
        }
    }
}
}  // namespace

void vectors_set(vectors_mode mode) {
    if (tgt.boot_flags == 1) {
        // The probe of the OS handler leaves no access error behind.
        if (monitor_present()) {
            access_probe probe;
            os_handler_patch();
        }
        tgt.boot_flags |= 2;
        if (own.stub_init != 0) own.stub_init = 1;
        own.last_vector_mode = VEC_UNSET;
    }
    if (tcfg.vector_mode != BV_USER0 || mode == own.last_vector_mode) return;
    own.last_vector_mode = mode;
    access_probe probe;                // the vectors' accesses leave no access error behind
    if (own.stub_init == 0) {
        own.stub[0] = STUB_FIRST;
        for (int i = 1; i < 5; ++i) own.stub[i] = INSN_NOP;
        for (auto& s : own.save_slot) std::memcpy(s, own.stub, sizeof own.stub);
        own.save_slot[3][0] = SLOT3_FIRST;
        own.stub_init = 1;
    }
    if (mode == VEC_STOPPED) {
        if (own.stub_init == 1) {
            own.stub_init = 2;
            for (int v = 0; v < 4; ++v)
                for (int i = 0; i < 5; ++i) own.save_slot[v][i] = boot_word_get(vector_addr[v] + 4 * static_cast<u32>(i));
        }
        for (u32 a : vector_addr)
            for (int i = 0; i < 5; ++i) boot_word_put(a + 4 * static_cast<u32>(i), own.stub[i]);
    } else if (mode == VEC_RUN) {
        for (int v = 0; v < 4; ++v) {
            bool holds = true;
            for (int i = 0; i < 5 && holds; ++i) holds = boot_word_get(vector_addr[v] + 4 * static_cast<u32>(i)) == own.stub[i];
            if (holds)
                for (int i = 0; i < 5; ++i) boot_word_put(vector_addr[v] + 4 * static_cast<u32>(i), own.save_slot[v][i]);
        }
    }
}

// ---------------------------------------------------------------- commands

void target_reinit() {
    load_init_forget();
    tgt.initialised = 0;
    settings.input_radix = 16;
    expr.eval_mode = 0;
    code_focus_off();
    monitor_boot_at(1);
    // Only a start that came through gives the drive program's place back
    // to the monitor: an abandoned one leaves the restore due.
    dd_init_forget();
    win_to_console();
    pane_redraw();
    title_redraw();
    fkey_bar();
    vectors_set(VEC_STOPPED);
}

void cmd_init() {
    skip_blanks();
    if (to_upper(static_cast<u8>(*prs.arg_cursor)) == 'C') {
        if (!monitor_present()) return;
        mbx_cmd(MC_CACHE_SETUP1);
        mbx_reply();
        if (tcfg.cpu_class == CPU_R4000) {
            mbx_cmd(MC_CACHE_SETUP2);
            mbx_reply();
        }
        return;
    }
    target_reinit();
}

void cmd_reset() {
    if (tgt.run_state == TGT_RUNNING) {
        brd_setbits(BR_RESET_REQ, 1, 1);
        delay(100);
        brd_setbits(BR_RESET_REQ, 0, 1);
        return;
    }
    skip_blanks();
    if (match_keyword("DD") == 0) {
        ipl4rom_load();
        return;
    }
    boot_header_set(nullptr);
    target_reinit();
}

// The kept copy of the cartridge header goes back, then the checksum words.
void boot_header_set(u32* cache) {
    s32 off = window_offset(0xB0000000);
    if (off < 0 || window_offset(0xB0000FFF) < 0) return;
    if (own.boot_header_valid) {
        win_write(static_cast<u32>(off) + 0x18, own.boot_header + 0x18, 0x800 - 0x18);
        win_mode(0);
        win_write(static_cast<u32>(off) + 0x800, own.boot_header + 0x800, 0x800);
        win_mode(0);
    }
    boot_checksum_set(cache);
}

void boot_checksum_set(u32* cache) {
    if (window_offset(0xB0000000) < 0 || window_offset(0xB0000FFF) < 0) return;
    u32 w1 = 0, w2 = 0;
    if (cache && (cache[0] || cache[1])) {
        w1 = cache[0];
        w2 = cache[1];
    } else {
        if (!monitor_present() || !tgt.initialised) return;
        mbx_cmd(MC_HEADER_SUM);
        mbx_reply();
        mbx_cmd_get64(0, &w1, &w2);
        if (cache) {
            cache[0] = w1;
            cache[1] = w2;
        }
    }
    boot_word_put(0xB0000010, w1);
    boot_word_put(0xB0000014, w2);
}

// Ends monitor-assemble mode: the image from 0 to its end (the
// assembler's location counter) goes to a file.
void asm_image_save(const char* name) {
    const u32 end = assembler.asm_addr;
    if (end == 0) {
        host_fd h = h_create(name);
        if (h != HOST_FD_FAIL) h_close(h);
        return;
    }
    char text[LINE_SIZE];
    std::snprintf(text, sizeof text, "%s,0,0x%04x", name, static_cast<unsigned>((end - 1) & 0xFFFF));
    std::snprintf(con.cmd_buf, sizeof con.cmd_buf, "%s", text);
    prs.arg_cursor = con.cmd_buf;
    cmd_wr();
}

void monboot_defaults() { own = {}; }
