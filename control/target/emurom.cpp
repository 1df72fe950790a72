// The emulation ROM command Z: the enabled size of the board's emulation
// memory, the two ROM-area break switches and the memory test (MTST).
//
// Notes on behaviour chosen here:
// - Keywords (ROM, MTST, OFF, DISABLE, ON) count only when a comma, a
//   blank or the end follows them; sizes are decimal MB unless prefixed.
// - Omitted break switches keep their settings.
// - An MTST size of 0, or one above the board's size, is " Illegal data"
//   and tests nothing.
// - Esc or the break keys end the memory test where it is: no verdict is
//   printed, the enabled size is restored and the error flag is set, so a
//   test that did not finish is never reported as passed.
#include <cstring>

#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/keyboard.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/screen.h"
#include "control/target/board.h"
#include "control/target/mailbox.h"
#include "control/target/target.h"
#include "control/target/target_state.h"

namespace {

constexpr u32 EMU_ROM_BASE = 0xB0000000;
constexpr u32 MB = 0x100000;
constexpr u32 WRITE_PIECE = 4096;
constexpr u32 WRITE_MARK = 0x10000;     // progress and abort check every 64 KB
constexpr u32 VERIFY_PIECE = 0x8000;    // one compare command per 32 KB
constexpr u32 LCG_SEED = 7;

// The keyword at the cursor, when a comma, a blank or the end follows it.
bool take_keyword(const char* kw) {
    const char* after = keyword_prefix(kw, prs.arg_cursor);
    if (after == nullptr) return false;
    if (*after != 0 && *after != ',' && (static_cast<u8>(*after) > 0x20)) return false;
    prs.arg_cursor += after - prs.arg_cursor;
    return true;
}

bool at_end() { return *skip_blanks_at(prs.arg_cursor) == 0; }

// ON or OFF at the cursor: 1, 0, or -1 for anything else.
int on_off() {
    skip_blanks();
    if (take_keyword("ON")) return 1;
    if (take_keyword("OFF")) return 0;
    return -1;
}

void show() {
    const int mode = brd.shadow[BR_TRAP] & 3;
    put_format("\nEmulation ROM = %d MByte (MAX=%dMByte)", tgt.emu_ram_mb, emu_ram_size(1));
    put_format("\nOut of ROM Area break = O%s", (mode & 1) ? "N" : "FF");
    put_format("\nROM Area write  break = O%s", (mode & 2) ? "N" : "FF");
}

// Z ROM size[,ON|OFF[,ON|OFF]].
void set_rom() {
    skip_blanks();
    int size = -1;                      // -1: keep the enabled size
    if (*prs.arg_cursor != ',') {
        if (take_keyword("OFF") || take_keyword("DISABLE")) {
            size = 0;
        } else {
            u32 v = parse_number();
            if (prs.cmd_err) cmd_error(MSG_ILLEGAL_SYNTAX);
            size = v > 0x7FFF ? 0x7FFF : static_cast<int>(v);
        }
    }
    int mode = brd.shadow[BR_TRAP] & 3;
    for (int bit = 1; bit <= 2; bit <<= 1) {
        skip_blanks();
        if (*prs.arg_cursor != ',') break;
        prs.arg_cursor++;
        int on = on_off();
        if (on < 0) cmd_error(MSG_ILLEGAL_SYNTAX);
        mode = on ? (mode | bit) : (mode & ~bit);
    }
    if (!at_end()) cmd_error(MSG_ILLEGAL_SYNTAX);
    rom_trap_rearm(mode);
    if (size < 0) return;
    if (size > emu_ram_size(1) || emu_ram_set(size) != 0) cmd_error(MSG_ILLEGAL_DATA);
}

u8 lcg_next(u32& state) {
    state = state * 214013u + 2531011u;
    return static_cast<u8>(state >> 24);
}

// Shows the address reached; 1 when Esc or the break keys end the test.
int progress(const char* fmt, u32 addr) {
    put_format(fmt, addr);
    dirty_flush();
    return chk_abort() || break_key();
}

// Fills the test range through the window; false when aborted.
bool mtst_write(u32 bytes) {
    u8 piece[WRITE_PIECE];
    u32 state = LCG_SEED;
    u32 off = 0;
    bool aborted = false;
    for (; off < bytes; off += WRITE_PIECE) {
        if (off % WRITE_MARK == 0) {
            if (progress("\rWrite ROM Addr. = %06lx", EMU_ROM_BASE + off)) {
                aborted = true;
                break;
            }
        }
        for (u8& b : piece) b = lcg_next(state);
        win_write(off, piece, WRITE_PIECE);
    }
    win_mode(0);
    put_format("\rWrite ROM Addr. = %06lx\n", EMU_ROM_BASE + (off ? off - 1 : 0));
    return !aborted;
}

// Compares the range with the generator on the target. 0: all equal; 1: a
// mismatch at *bad; -1: aborted.
int mtst_verify(u32 bytes, u32* bad) {
    mbx_setparam(2, LCG_SEED);
    u32 off = 0;
    int result = 0;
    for (; off < bytes; off += VERIFY_PIECE) {
        if (progress("\rVerify ROM Addr. = %06lx", EMU_ROM_BASE + off)) {
            result = -1;
            break;
        }
        u32 n = bytes - off < VERIFY_PIECE ? bytes - off : VERIFY_PIECE;
        mbx_setparam(0, EMU_ROM_BASE + off);
        mbx_setparam(1, n);
        mbx_cmd(MC_COMPARE);
        if (mbx_reply() != 0) {
            *bad = mbx_cmd_get32();
            result = 1;
            break;
        }
    }
    u32 last = result == 1 ? *bad : EMU_ROM_BASE + (off ? off - 1 : 0);
    put_format("\rVerify ROM Addr. = %06lx\n", last);
    return result;
}

// Z MTST [size].
void mtst() {
    int max = emu_ram_size(1);
    u32 size = static_cast<u32>(max);
    if (!at_end()) {
        size = parse_number();
        if (prs.cmd_err || !at_end()) cmd_error(MSG_ILLEGAL_SYNTAX);
        if (size == 0 || size > static_cast<u32>(max)) cmd_error(MSG_ILLEGAL_DATA);
    }
    const int enabled = tgt.emu_ram_mb;
    scope_exit restore([enabled] { emu_ram_set(enabled); });
    emu_ram_set(max);
    put_format("\nMemory test start.\n");
    const u32 bytes = size * MB;
    u32 bad = 0;
    int verdict = -1;
    if (mtst_write(bytes)) verdict = mtst_verify(bytes, &bad);
    if (verdict < 0) {
        prs.cmd_err = 1;
        return;
    }
    put_format("\n Emuration memory test  ");
    if (verdict == 0) {
        put_format("(%dMB) OK.", static_cast<int>(size));
    } else {
        put_format("Error at %08lxH", bad);
        prs.cmd_err = 1;
    }
}

}  // namespace

void cmd_z() {
    skip_blanks();
    if (*prs.arg_cursor == 0) {
        show();
        return;
    }
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    if (take_keyword("ROM")) {
        if (at_end())
            show();
        else
            set_rom();
        return;
    }
    if (take_keyword("MTST")) {
        mtst();
        return;
    }
    cmd_error(MSG_ILLEGAL_SYNTAX);
}
