// The emulation ROM command Z: the enabled size of the board's emulation
// memory, the two ROM-area break switches and the memory test (MTST); the
// ROM transfer TR between a file, the emulation ROM and the cassette; TD,
// an invalid command in this build.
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
// - TR: the MB size is decimal unless prefixed; a file name of more than
//   99 characters is " Illegal syntax", never a cut name; a range must
//   start at 0xB0000000 or above when an endpoint is ROM or CAS and lie in
//   the enabled area when one is ROM (else " Illegal address": window
//   offsets outside it would wrap onto other memory); a file on both ends
//   is " Illegal syntax" (the destination would be truncated before its
//   source is read when they are one file). A cassette read or write that
//   fails ends the transfer with " Illegal address". A transfer that the
//   abort check of its 32 KB marks stops says " Abort!" too, as one that
//   the ESC test before each piece stops (which of the two sees a key is a
//   matter of timing); after " Abort!" the closing address line starts a
//   line of its own instead of overwriting it. A cassette transfer
//   leaves MONITOR SPEED equal to ROM SPEED, as every switch to size 0
//   does.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/memaccess.h"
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

// ---------------------------------------------------------------- TR

constexpr u32 TR_PIECE = 4096;          // pieces end at 4 KB boundaries
constexpr u32 TR_MARK = 0x8000;         // progress and abort check every 32 KB
constexpr size_t TR_NAME_MAX = 99;

enum tr_end { TR_CAS = 0, TR_ROM = 1, TR_FILE = 3 };
const char* const tr_end_names[4] = {"CASSETTE", "E-ROM", "", "File"};

struct tr_endpoint {
    tr_end kind = TR_FILE;
    std::string name;
};

// CAS, ROM or a file name at the cursor.
tr_endpoint tr_endpoint_arg() {
    skip_blanks();
    tr_endpoint e;
    for (const auto& [kw, kind] : {std::pair{"CAS", TR_CAS}, std::pair{"ROM", TR_ROM}}) {
        const char* after = keyword_prefix(kw, prs.arg_cursor);
        if (after && (*after == ',' || *after == ';' || *after == 0 || *after == ' ' || *after == '\t')) {
            prs.arg_cursor += after - prs.arg_cursor;
            e.kind = kind;
            return e;
        }
    }
    while (*prs.arg_cursor != ',' && static_cast<u8>(*prs.arg_cursor) > 0x20) e.name += *prs.arg_cursor++;
    if (e.name.empty() || e.name.size() > TR_NAME_MAX) cmd_error(MSG_ILLEGAL_SYNTAX);
    return e;
}

// A comma at the cursor (blanks around it skipped): taken.
bool take_comma() {
    skip_blanks();
    if (*prs.arg_cursor != ',') return false;
    ++prs.arg_cursor;
    skip_blanks();
    return true;
}

u32 rom_offset(u32 addr) { return (addr & tcfg.phys_mask) - tcfg.rom_start; }

// The cassette through the monitor with the emulation ROM switched off.
// false when the access failed.
bool cassette_access(u8* buf, u32 addr, u32 n, bool write) {
    const int enabled = tgt.emu_ram_mb;
    scope_exit back([enabled] { emu_ram_set(enabled); });
    emu_ram_set(0);
    tgt.access_error = ACC_OK;
    if (write) tgt_write_block(buf, addr, n);
    else tgt_read_block(buf, addr, n);
    return tgt.access_error == ACC_OK;
}

}  // namespace

void cmd_tr() {
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    const tr_endpoint src = tr_endpoint_arg();
    if (!take_comma()) cmd_error(MSG_ILLEGAL_SYNTAX);
    const tr_endpoint dst = tr_endpoint_arg();
    if (src.kind == TR_FILE && dst.kind == TR_FILE) cmd_error(MSG_ILLEGAL_SYNTAX);

    const u32 enabled = static_cast<u32>(tgt.emu_ram_mb) * MB;
    u64 start = EMU_ROM_BASE;
    u64 end = u64{EMU_ROM_BASE} + enabled - 1;
    bool have_size = false, have_end = false;
    u32 size_mb = 0;
    if (take_comma()) {
        if (*prs.arg_cursor != '/') {
            size_mb = parse_number();
            if (prs.cmd_err) cmd_error(MSG_ILLEGAL_SYNTAX);
            have_size = true;
            if (take_comma() && *prs.arg_cursor != '/') cmd_error(MSG_ILLEGAL_SYNTAX);
        }
        if (*prs.arg_cursor == '/') {
            ++prs.arg_cursor;
            start = parse_addr();
            if (prs.cmd_err) cmd_error(MSG_ILLEGAL_SYNTAX);
            if (take_comma()) {
                end = parse_addr();
                if (prs.cmd_err) cmd_error(MSG_ILLEGAL_SYNTAX);
                have_end = true;
            }
        }
    }
    if (!at_end()) cmd_error(MSG_ILLEGAL_SYNTAX);
    if (have_size && !have_end) end = start + u64{size_mb} * MB - 1;
    if (end < start || end > 0xFFFFFFFF) cmd_error(MSG_ILLEGAL_ADDRESS);
    const bool rom = src.kind == TR_ROM || dst.kind == TR_ROM;
    const bool cas = src.kind == TR_CAS || dst.kind == TR_CAS;
    if ((rom || cas) && start < EMU_ROM_BASE) cmd_error(MSG_ILLEGAL_ADDRESS);
    if (rom) {
        const u32 first = static_cast<u32>(start) & tcfg.phys_mask, last = static_cast<u32>(end) & tcfg.phys_mask;
        if (tcfg.rom_end < tcfg.rom_start || first < tcfg.rom_start || last > tcfg.rom_end || last < first)
            cmd_error(MSG_ILLEGAL_ADDRESS);
    }

    host_file in{HOST_FD_FAIL}, out{HOST_FD_FAIL};
    if (src.kind == TR_FILE) {
        in.fd = h_open(src.name.c_str(), 0);
        if (!in.ok()) cmd_error(h_open_failed(src.name.c_str()));
    }
    if (dst.kind == TR_FILE) {
        out.fd = h_create(dst.name.c_str());
        if (!out.ok()) cmd_error(MSG_UNABLE_TO_CREATE_FILE);
    }
    put_format("\n Transfer from %s to %s \n", tr_end_names[src.kind], tr_end_names[dst.kind]);
    if (cas) pi_timing_set(tcfg.rom_speed);

    u8 buf[TR_PIECE];
    u64 addr = start;
    bool failed = false, aborted = false;
    while (addr <= end) {
        if (esc_pressed()) {
            con_puts("\n Abort!");
            aborted = true;
            break;
        }
        const u32 a = static_cast<u32>(addr);
        const u32 want = static_cast<u32>(std::min<u64>(TR_PIECE - (a & (TR_PIECE - 1)), end - addr + 1));
        u32 got = want;
        switch (src.kind) {
        case TR_FILE: {
            const int n = h_read(in.fd, buf, static_cast<int>(want));
            got = n > 0 ? static_cast<u32>(n) : 0;
            break;
        }
        case TR_ROM:
            win_read(rom_offset(a), buf, want);
            win_mode(0);
            break;
        case TR_CAS:
            if (!cassette_access(buf, a, want, false)) cmd_error(MSG_ILLEGAL_ADDRESS);
            break;
        }
        if (got == 0) break;
        if (a % TR_MARK == 0 && progress("\rROM Addr. = %06lx", a)) {
            con_puts("\n Abort!");
            aborted = true;
            break;
        }
        switch (dst.kind) {
        case TR_FILE:
            if (h_write(out.fd, buf, static_cast<int>(got)) != static_cast<int>(got)) failed = true;
            break;
        case TR_ROM:
            win_write(rom_offset(a), buf, got);
            win_mode(0);
            break;
        case TR_CAS:
            if (!cassette_access(buf, a, got, true)) cmd_error(MSG_ILLEGAL_ADDRESS);
            break;
        }
        if (failed) break;
        addr += got;
    }
    // After " Abort!" the last address goes on a line of its own, which
    // would otherwise overwrite it.
    if (aborted) con_putc('\n');
    put_format("\rROM Addr. = %06lx\n", static_cast<u32>(addr > start ? addr - 1 : start));
    if (failed) error_msg(MSG_DISK_FULL);
}

void cmd_td() { cmd_invalid(); }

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
