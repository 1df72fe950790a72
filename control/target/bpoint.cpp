// Software breakpoints: the table, the list display, planting the break
// instruction before a run and taking it out after it, and the pass counts.
//
// Every entry knows whether its break instruction stands in the program
// (`planted`): planting skips entries already planted, and taking out
// restores exactly the planted ones, so a second arm can never save a
// break instruction as the program's word, and no break instruction stays
// behind. An entry whose word cannot be read is not planted, and the
// access error it leaves keeps the run from starting.
#include "control/target/bpoint.h"

#include <cstring>
#include <exception>

#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/target/board.h"
#include "control/target/go.h"
#include "control/target/hwbrk.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"

bp_state bp;

namespace {
struct bpoint_private {
    char cmd_text[LINE_SIZE] = {};     // the command string handed to the command loop
};
bpoint_private own;

// The source-file record and line of an address; file 0xFFFF when none.
void set_source(bp_entry& e) {
    e.file = BP_NO_FILE;
    e.line = 0;
    int line = -1;
    const char* name = src_addr_line(e.address, &line);
    if (!name || line < 0) return;
    char buf[sizeof lines.file_name];
    copy_bounded(buf, name, sizeof buf);
    int point = src_find_file(buf, sizeof buf);
    if (point < 0 || point >= BP_NO_FILE) return;
    e.file = static_cast<u16>(point);
    e.line = static_cast<u16>(line);
}

// The break instruction out of an entry's address again.
void unplant(bp_entry& e) {
    if (e.planted) tgt_write_word(e.address, e.saved);
    e.planted = 0;
    e.word_saved = 0;
}
}  // namespace

// ---------------------------------------------------------------- the table

void bp_remove_at(int n) {
    if (n < 0 || n >= bp.count) return;
    unplant(bp.e[n]);
    if (bp.temp && n == bp.count - 1) bp.temp = 0;
    for (int i = n; i + 1 < bp.count; ++i) bp.e[i] = bp.e[i + 1];
    bp.e[--bp.count] = {};
}

int bp_remove_addr(u32 addr) {
    for (int i = 0; i < bp.count; ++i) {
        if (bp.temp && i == bp.count - 1) break;
        if (bp.e[i].address == addr) {
            bp_remove_at(i);
            return 0;
        }
    }
    return 1;
}

void bp_clear_all() {
    while (bp.count) bp_remove_at(bp.count - 1);
}

int bp_add(u32 addr, u16 pass, int with_cmd) {
    bp_remove_addr(addr);
    if (bp.count - bp.temp >= BP_USER_MAX || bp.count >= BP_MAX) {
        error_msg(MSG_NO_MORE_BREAK_POINTS);
        return pass;
    }
    u32 handle = 0;
    if (with_cmd && *skip_blanks_at(prs.arg_cursor)) {
        handle = mix_put_string(skip_blanks_at(prs.arg_cursor));
        if (handle == 0) error_msg(MSG_DEBUG_INFO_FULL);
    }
    // A user entry goes before a run's temporary entry.
    int at = bp.count;
    if (bp.temp) {
        bp.e[at] = bp.e[at - 1];
        at--;
    }
    bp_entry& e = bp.e[at];
    e = {};
    e.state = BPS_ENABLED;
    e.address = addr;
    set_source(e);
    e.pass = pass;
    e.cmd = handle;
    bp.count++;
    return pass;
}

int bp_temp_add(u32 addr) {
    if (bp.temp) bp_remove_at(bp.count - 1);
    if (bp.count >= BP_MAX) return 1;
    bp_entry& e = bp.e[bp.count++];
    e = {};
    e.state = BPS_ENABLED;
    e.address = addr;
    set_source(e);
    e.pass = 1;
    bp.temp = 1;
    return 0;
}

int bp_temp_remove() {
    if (!bp.temp) return 0;
    int hit = cmdloop.stop_bp_no == bp.count;
    if (hit) cmdloop.stop_bp_no = STOP_NO_NONE;
    bp_remove_at(bp.count - 1);
    return hit;
}

const char* bp_command(int stop_no) {
    u32 handle = 0;
    if (stop_no == STOP_NO_HW)
        handle = hw_break.cmd;
    else if (stop_no >= 1 && stop_no <= bp.count)
        handle = bp.e[stop_no - 1].cmd;
    if (handle == 0) return nullptr;
    if (mix_get_string(handle, own.cmd_text, sizeof own.cmd_text) <= 0) return nullptr;
    return own.cmd_text;
}

// ---------------------------------------------------------------- the list

void bp_print_where(u32 addr) {
    int line = -1;
    const char* name = code_source_name() ? src_addr_line(addr, &line) : nullptr;
    if (name && line >= 0) {
        char place[LINE_SIZE];
        buf_format(place, sizeof place, "%s:%d", name, line);
        put_format("%-13s ", place);
    } else {
        put_format("%08lx      ", addr);
    }
}

void bp_print_sym_cmd(u32 addr, u32 handle) {
    char sym[LINE_SIZE] = "";
    u32 at = addr;
    if (const char* s = sym_addr_text(&at, 0)) {
        copy_bounded(sym, s, sizeof sym);
        if (char* fe = std::strchr(sym, static_cast<char>(ESC_NORMAL))) std::memmove(fe, fe + 1, std::strlen(fe));
    }
    if (handle == BP_SYM_ONLY) {
        put_format("%s", sym);
        return;
    }
    char text[LINE_SIZE] = "";
    if (handle) mix_get_string(handle, text, sizeof text);
    put_format("%-15s : %s", sym, text);
}

void bp_list() {
    put_format("\nNO E/D Address\t      Pass\t\t    Command");
    for (int i = 0; i < bp.count; ++i) {
        const bp_entry& e = bp.e[i];
        put_format("\n%2d  %c  ", i + 1, e.state == BPS_ENABLED ? 'E' : 'D');
        bp_print_where(e.address);
        put_format("%5u ", e.pass);
        bp_print_sym_cmd(e.address, e.cmd);
    }
}

// ---------------------------------------------------------------- around a run

void write_break_insn(u32 addr) { tgt_write_word(addr, INSN_BREAK); }

u32 bp_program_word(u32 addr, u32 word) {
    if (word != INSN_BREAK) return word;
    for (int i = 0; i < bp.count; ++i) {
        const bp_entry& e = bp.e[i];
        if (e.address == addr && e.word_saved) return e.saved;
    }
    return word;
}

void bp_arm() {
    const u32 pc = reg_copy.gpr[REG_PC];
    for (int i = 0; i < bp.count; ++i) {
        bp_entry& e = bp.e[i];
        if (e.state != BPS_ENABLED || e.planted) continue;
        if (e.word_saved && e.address == pc) {
            bp.step_over = SO_BP_AT_PC;
            continue;
        }
        // Another entry at the address already holds the program's word
        // (the break instruction may stand there now).
        const bp_entry* same = nullptr;
        for (int j = 0; j < bp.count && !same; ++j)
            if (j != i && bp.e[j].word_saved && bp.e[j].address == e.address) same = &bp.e[j];
        u32 w = 0;
        if (same) {
            w = same->saved;
        } else {
            // A word that cannot be read is never planted over; the access
            // error stays, so the run does not start and the map error shows.
            if (const int failed = tgt_try_read(e.address, 4, &w)) {
                tgt.access_error = failed;
                continue;
            }
        }
        e.saved = w;
        e.word_saved = 1;
        if (e.address == pc) {
            bp.step_over = SO_BP_AT_PC;
            continue;
        }
        tgt_write_word(e.address, INSN_BREAK);
        e.planted = 1;
    }
    if (bp.step_over == SO_NONE && bp.stop_code == EXC_WATCH) bp.step_over = SO_WATCH;
}

void bp_take_out() {
    for (int i = 0; i < bp.count; ++i) unplant(bp.e[i]);
}

bps_armed::bps_armed() : in_flight_(std::uncaught_exceptions()) { bp_arm(); }

bps_armed::~bps_armed() noexcept(false) {
    if (open_ && tgt.run_state != TGT_RUNNING) guard_undo(in_flight_, bp_take_out);
}

int bps_armed::disarm() {
    open_ = false;
    return bp_disarm();
}

void bps_armed::keep() { open_ = false; }

void bp_plant_at(u32 addr) {
    for (int i = 0; i < bp.count; ++i) {
        bp_entry& e = bp.e[i];
        if (e.state != BPS_ENABLED || e.planted || !e.word_saved || e.address != addr) continue;
        tgt_write_word(addr, INSN_BREAK);
        e.planted = 1;
    }
}

int bp_disarm() {
    if (tgt.access_error) {
        tgt.access_error = ACC_OK;
        show_map_error();
    }
    const u32 pc = reg_copy.gpr[REG_PC];
    bool hit = false, final_stop = false;
    for (int i = bp.count - 1; i >= 0; --i) {
        bp_entry& e = bp.e[i];
        // Entries disabled while planted lose their break instruction too.
        unplant(e);
        if (e.state != BPS_ENABLED || e.address != pc) continue;
        hit = true;
        if (e.pass < 2) {
            cmdloop.stop_bp_no = i + 1;
            final_stop = true;
            continue;
        }
        e.pass--;
        cmdloop.stop_bp_no = STOP_NO_NONE;
        final_stop = esc_pressed() != 0;
    }
    if (brd.started && bp.stop_code != STOP_CODE_BREAK) {
        hit = true;
        if (!hw_break.set || hwbrk_pass(0)) final_stop = true;
    }
    return hit && !final_stop ? 1 : 0;
}

void bp_defaults() {
    bp = bp_state{};
    std::memset(own.cmd_text, 0, sizeof own.cmd_text);
}
