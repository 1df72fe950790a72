// The back trace. From the stopped state the walk takes one call frame at
// a time: the function that holds the frame's PC, its prologue read from
// target memory (the stack adjustment and the slot of the return
// address), the caller's return address, and the frame's arguments. K
// prints the walk; the evaluator finds the frame of an outer function for
// its locals (frame_find) and the words of the innermost frame; go and
// step take the caller's address from one quiet step (bt_probe).
//
// Notes on behaviour chosen here:
// - An instruction at or after the PC has not run yet: a stack adjustment
//   or a return-address store that the PC has not passed does not count,
//   so a stop inside a prologue takes the return address from RA.
// - Optimised code schedules other instructions into the prologue: when
//   the first word that is not a load, a store or a nop is not the stack
//   adjustment, the adjustment (addiu sp,sp,-n) is looked for further on,
//   and the return address's store is looked for among the words after
//   the adjustment, both up to the PC and the first jump or branch.
// - After each step RA holds the return address the step found, as it
//   does in the caller once the call has returned; so a caller without a
//   frame of its own (a start-up routine that called main) takes its own
//   PC as return address and ends the walk.
// - A static function is also found through the scope of its body, whose
//   record follows the function's own: the module's statics are reached
//   only up to the first function's scope.
// - The function of an address outside the program's code range is none:
//   a stop in the monitor or in ROM shows no frame rather than a function
//   far below it.
// - A parameter is read where it is at the frame's PC: while the PC has
//   not passed the prologue's store of an argument register (a0-a3, or
//   f12-f15) into the parameter's place, from that register, and from its
//   place once the store has run; so K, "?" with its name and the listing
//   of the locals agree at every instruction of the prologue. A parameter
//   that no prologue store fills takes, at the function's first
//   instruction, the argument register of its position (the first four
//   small parameters); anywhere else its recorded place.
// - A return address equal to the frame's PC ends the walk only when the
//   frame has no size: a recursion's frames return to one call site.
// - The frame search goes on while the walk moves, its PC or its frame
//   base: the frames of a recursion share their return address.
// - K refuses with message 125 while the target runs (the register copy
//   is not the program's then) and keeps at most one frame per screen
//   line, the innermost ones.
#include "control/target/backtrace.h"
#include "control/target/bpoint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/text.h"
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/target/disasm/disasm.h"
#include "control/target/memaccess.h"
#include "control/target/target_state.h"

unwind_state unwind;

namespace {

struct backtrace_private {
    char lines[BT_MAX_LINES][BT_LINE_SIZE] = {};
};
backtrace_private own;

bool is_frame_insn(u32 w) { return (w >> 16) == HI_ADDIU_SP_SP; }

// A jump or a branch: where a prologue has certainly ended.
bool is_transfer(u32 w) { return next_pc_kind(w) != NPC_OTHER; }

// One word of the program; ok is false when the read failed (the
// access-error state is left as it was found). Under a breakpoint's break
// instruction it is the program's own word, so that a stop among the
// prologue's breakpoints reads the prologue as it is.
u32 read_word(u32 a, bool* ok) {
    u32 w = 0;
    const int error = tgt_try_read(a, 4, &w);
    if (ok) *ok = error == ACC_OK;
    return bp_program_word(a, w);
}

struct prologue {
    bool found = false;                // a frame instruction, addiu sp,sp,imm
    u32 addr = 0;                      // its address
    s32 imm = 0;
};

// The frame instruction of the function at start: the first word that is
// not sw, lw or nop, read up to the PC; when that is no stack adjustment,
// a later addiu sp,sp,-n before the first jump or branch.
prologue scan_prologue(u32 start, u32 pc) {
    prologue p;
    u32 a = start;
    int i = 0;
    for (; i < PROLOGUE_WORDS && a <= pc; ++i, a += 4) {
        bool ok = false;
        const u32 w = read_word(a, &ok);
        if (!ok) return p;
        const u32 op = insn_opcode(w);
        if (op == OP_SW || op == OP_LW || w == 0) continue;
        if (is_frame_insn(w)) {
            p = {true, a, insn_imm16(w)};
            return p;
        }
        break;
    }
    for (; i < PROLOGUE_WORDS && a < pc; ++i, a += 4) {
        bool ok = false;
        const u32 w = read_word(a, &ok);
        if (!ok || is_transfer(w)) return p;
        if (is_frame_insn(w) && insn_imm16(w) < 0) {
            p = {true, a, insn_imm16(w)};
            return p;
        }
    }
    return p;
}

// The store of the return address after the frame instruction: its
// offset from the SP, or false when the PC or a jump comes first.
bool find_ra_store(u32 after, u32 pc, s32* off) {
    u32 a = after + 4;
    for (int i = 0; i < PROLOGUE_WORDS && a < pc; ++i, a += 4) {
        bool ok = false;
        const u32 w = read_word(a, &ok);
        if (!ok || is_transfer(w)) return false;
        if ((w >> 16) == HI_SW_RA_SP) {
            *off = insn_imm16(w);
            return true;
        }
    }
    return false;
}

// The name's text without its leading '_' is main or idle (any case), or
// begins with THREAD_ROOT: the outermost frame of a program or thread.
bool outermost_name(u32 name) {
    char text[ADDR_TEXT_SIZE];
    mix_get_string(name, text, sizeof text);
    const char* n = text[0] == '_' ? text + 1 : text;
    auto begins = [n](const char* word) {
        const size_t len = std::strlen(word);
        for (size_t i = 0; i < len; ++i)
            if (to_upper(static_cast<u8>(n[i])) != static_cast<u8>(word[i])) return false;
        return true;
    };
    if ((begins("MAIN") || begins("IDLE")) && n[4] == 0) return true;
    return begins("THREAD_ROOT");
}

// The parameters of the frame's function as its scope lists them, in the
// argument-list form: "name=value" joined by ','.
void scope_args_show(int scope) {
    const u32 sr = static_cast<u32>(scope - 1);
    const u32 saved_frame = unwind.eval_frame;
    unwind.eval_frame = unwind.arg_frame;
    int shown = 0;
    for (int i = 0; i < unwind.param_count; ++i) {
        const u32 r = sr + 1 + static_cast<u32>(i);
        if (r >= locals.local_count) break;
        l_symbol p = local_record(r);
        if (p.kind < LK_STATIC || p.kind > LK_LISTED) break;
        if (chain_size(p.type) == 0) continue;
        char name[ADDR_TEXT_SIZE];
        mix_get_string(p.name, name, sizeof name);
        param_place(sr, r, &p, unwind.at_entry);
        eval_value v;
        v.cls = p.kind;
        v.location = p.value;
        v.type = p.type;
        if (shown++) con_putc(',');
        con_puts(name);
        con_putc('=');
        value_print(&v, 1);
    }
    unwind.eval_frame = saved_frame;
}

// Up to ten argument words from the frame base while the line has room.
void word_args_show(int used) {
    const int count = std::min(unwind.param_count, BT_ARG_WORDS);
    for (int i = 0; i < count; ++i) {
        const int need = 8 + (i ? 1 : 0) + 1;   // the word, its comma, the closing parenthesis
        if (used + need > scr.cols - 1) break;
        char text[12];
        std::snprintf(text, sizeof text, "%s%08lx", i ? "," : "",
                      static_cast<unsigned long>(read_word(unwind.frame_base + 4 * static_cast<u32>(i), nullptr)));
        con_puts(text);
        used += need - 1;
    }
}

// Printed width of a label (its highlight bytes take no cell).
int label_width(const char* s) {
    int n = 0;
    for (; *s; ++s)
        if (static_cast<u8>(*s) != 0xFF && static_cast<u8>(*s) != 0xFE) ++n;
    return n;
}

}  // namespace

void unwind_start() {
    const u32 keep_eval = unwind.eval_frame;
    unwind = {};
    unwind.eval_frame = keep_eval;
    std::copy(reg_copy.gpr, reg_copy.gpr + GPR_SLOTS, unwind.regs);
    unwind.pc = reg_copy.gpr[REG_PC];
    unwind.sp = unwind.frame_base = reg_copy.gpr[REG_SP];
}

u32 func_of_addr(u32 addr) {
    unwind.func_start = 0;
    unwind.func_type = 0;
    unwind.func_name = 0;
    if (store.dsegadr != 0 && (addr < store.csegadr || addr > store.dsegadr)) return 0;
    bool found = false;
    u32 start = 0, type = 0, name = 0;
    if (int pos = sym_search_addr(addr)) {
        const g_symbol g = sym_record(sym_index(static_cast<u32>(pos - 1)));
        if (g.value != NO_VALUE && g.value <= addr && g.name) {
            found = true;
            start = g.value;
            type = g.type;
            name = g.name;
        }
    }
    if (int r = label_find_addr(addr, addr)) {
        const l_symbol s = local_record(static_cast<u32>(r - 1));
        if (s.value <= addr && s.name && (!found || s.value > start)) {
            found = true;
            start = s.value;
            type = s.type;
            name = s.name;
        }
    }
    if (!found) return 0;
    unwind.func_start = start;
    unwind.func_type = locals.loc_tables_full || type == CHAIN_UNTYPED ? 0 : type;
    unwind.func_name = name;
    return name;
}

int func_type_info(u32 type, u32* ret_type) {
    if (ret_type) *ret_type = 0;
    if (type == 0) return 0;
    u8 d[FUNC_DESC_SIZE] = {};
    const int len = chain_desc(chain_mcc(type), d, sizeof d);
    if (len < 8 || d[0] != DT_FUNCTION) return 0;
    if (ret_type && d[2] == DT_ALIAS) *ret_type = get_le32(d + 3);
    return len >= static_cast<int>(FUNC_DESC_SIZE) && d[7] == DE_FUNC_PARAMS ? d[FUNC_PARAM_COUNT] : 0;
}

int frame_step(int mode_flags) {
    const int with_line = (mode_flags & FRAME_FILE_LINE) ? 1 : 0;
    const int mode = mode_flags & 0xFF;
    const u32 pc = unwind.pc;
    unwind.step_pc = pc;
    unwind.sp = unwind.frame_base;
    unwind.param_count = 0;
    const u32 name = func_of_addr(pc);
    if (!name) return 0;
    const u32 start = unwind.func_start;
    char label[ADDR_TEXT_SIZE];
    copy_bounded(label, sym_format_addr(name, s64{pc} - s64{start}, with_line, pc), sizeof label);
    unwind.param_count = func_type_info(unwind.func_type, nullptr);

    const prologue pro = scan_prologue(start, pc);
    const int msc = settings.msc;
    const bool dwarf_frame = msc == MSC_XG && locals.dwarf_flag;
    u32 ret = unwind.regs[REG_RA];
    unwind.arg_frame = unwind.frame_base;
    if (pc == start) {
        unwind.at_entry = 1;
        if (dwarf_frame && pro.found) unwind.arg_frame = unwind.frame_base + static_cast<u32>(pro.imm);
    } else {
        unwind.at_entry = 0;
        if (mode == FRAME_ENTRY_LINE) return 0;
        if (pro.found && pro.addr < pc) {
            const u32 size = static_cast<u32>(-pro.imm);
            if (msc == MSC_XG || msc == MSC_XS) {
                s32 off = 0;
                if (find_ra_store(pro.addr, pc, &off)) ret = read_word(unwind.frame_base + static_cast<u32>(off), nullptr);
                unwind.frame_base += size;
            } else {
                unwind.frame_base += size;
                ret = read_word(unwind.frame_base - 4, nullptr);
            }
        }
        if (dwarf_frame) unwind.arg_frame = unwind.sp;
    }
    if (!dwarf_frame) {
        unwind.arg_frame = unwind.frame_base;
        if (msc == MSC_XC) unwind.arg_frame += static_cast<u32>(settings.frame_arg_offset);
    }

    // The outermost frame: main, an idle loop or a thread's root, or a
    // function that would return to where it is without a frame of its
    // own (the frames of a recursion return to one place, each from its
    // own frame).
    if (outermost_name(name) || (ret == pc && unwind.frame_base == unwind.sp)) unwind.last_frame = 1;

    // A return address outside the code: the stack words above the frame
    // are tried in its place.
    for (int tried = 0; !unwind.last_frame && (ret < store.csegadr || ret > store.dsegadr);) {
        if (tried == RA_SEARCH_WORDS) {
            unwind.last_frame = 1;
            break;
        }
        if (unwind.frame_base & 3) {
            ret = 0xFFFFFFFC;
        } else {
            bool ok = false;
            ret = read_word(unwind.frame_base, &ok);
            if (!ok) {
                unwind.last_frame = 1;
                break;
            }
        }
        unwind.frame_base += 4;
        ++tried;
    }
    unwind.pc = ret;
    unwind.regs[REG_RA] = ret;

    if (mode == FRAME_PRINT || mode == FRAME_ENTRY_LINE || mode == FRAME_NO_ADDR) {
        int used = 0;
        if (mode == FRAME_PRINT) {
            char text[12];
            std::snprintf(text, sizeof text, "%08lx ", static_cast<unsigned long>(pc));
            con_puts(text);
            used += 9;
        }
        if (mode == FRAME_ENTRY_LINE) con_putc('\n');
        con_puts(label);
        con_putc('(');
        used += label_width(label) + 1;
        const int scope = unwind.func_type ? scope_of_addr(start) : 0;
        if (scope)
            scope_args_show(scope);
        else if (unwind.param_count)
            word_args_show(used);
        con_putc(')');
    }
    return mode == FRAME_QUIET_ARGS ? 1 + unwind.param_count : 1;
}

void frame_regs_saved(u32 pc) {
    const u32 start = unwind.func_start;
    bool ok = false;
    const u32 first = read_word(start, &ok);
    if (!ok || !is_frame_insn(first) || start >= pc) return;
    const u32 sp = unwind.frame_base + static_cast<u32>(insn_imm16(first));
    u32 a = start + 4;
    for (int i = 0; i < PROLOGUE_WORDS && a < pc; ++i, a += 4) {
        const u32 w = read_word(a, &ok);
        if (!ok || (w & SW_SP_MASK) != INSN_SW_SP) return;
        const int rt = static_cast<int>(w >> 16 & 0x1F);
        const u32 slot = sp + static_cast<u32>(insn_imm16(w));
        unwind.saved_at[rt] = slot;
        unwind.regs[rt] = read_word(slot, nullptr);
    }
}

u32 unwind_pc() { return unwind.pc; }

int bt_probe() {
    char saved[ADDR_TEXT_SIZE];
    std::memcpy(saved, store.addr_text, sizeof saved);
    unwind_start();
    const int r = frame_step(FRAME_QUIET_ARGS);
    std::memcpy(store.addr_text, saved, sizeof saved);
    return r;
}

u32 frame_word(int n) { return tgt_read_word(unwind.frame_base + 4 * static_cast<u32>(n)); }

int frame_find(u32 addr) {
    if (tgt.run_state == TGT_RUNNING || settings.msc == MSC_ASSEMBLER || settings.offline_mode) return 0;
    char saved[ADDR_TEXT_SIZE];
    std::memcpy(saved, store.addr_text, sizeof saved);
    int result = 0;
    if (func_of_addr(addr)) {
        const u32 target = unwind.func_start;
        unwind_start();
        for (int i = 0; i < FRAME_FIND_STEPS; ++i) {
            const u32 before = unwind.pc, base_before = unwind.frame_base;
            if (!frame_step(FRAME_QUIET)) break;
            if (unwind.func_start == target) {
                result = scope_of_addr(unwind.step_pc);
                unwind.eval_frame = unwind.arg_frame;
                break;
            }
            if (unwind.last_frame) break;
            frame_regs_saved(unwind.step_pc);
            if (unwind.pc == before && unwind.frame_base == base_before) break;
        }
    }
    std::memcpy(store.addr_text, saved, sizeof saved);
    return result;
}

namespace {
constexpr int FPR_BASE = 32;           // the FPRs among the register numbers of locals

// One word of the prologue as the parameter search reads it.
struct prologue_step {
    int width = 0;                     // a store: its width (1, 2, 4, 8), else 0
    int base = -1, reg = -1;           // the store's base and source register
    s32 imm = 0;
    bool frame = false;                // addiu sp,sp,imm
    bool fp_from_sp = false;           // fp = sp + imm (move fp,sp: imm 0)
    int move_to = -1, move_from = -1;  // move rd,rs between other registers
    bool other = false;                // anything else: the prologue has ended
};

prologue_step decode_prologue_word(u32 w) {
    prologue_step d;
    const u32 op = insn_opcode(w);
    const int rs = insn_rs(w), rt = insn_rt(w), rd = insn_rd(w);
    d.imm = insn_imm16(w);
    if (w == 0) return d;
    if (is_frame_insn(w)) {
        d.frame = true;
        return d;
    }
    if (op == OP_ADDIU && rs == REG_SP && rt == REG_FP) {
        d.fp_from_sp = true;
        return d;
    }
    const u32 fn = insn_funct(w);
    if (op == OP_SPECIAL && rt == 0 && (fn == FN_ADDU || fn == FN_OR || fn == FN_DADDU) && insn_shamt(w) == 0) {
        if (rd == REG_FP && rs == REG_SP) {
            d.fp_from_sp = true;
            d.imm = 0;
        } else {
            d.move_to = rd;
            d.move_from = rs;
        }
        return d;
    }
    switch (op) {
    case OP_SW: d.width = 4; d.reg = rt; break;
    case OP_SH: d.width = 2; d.reg = rt; break;
    case OP_SB: d.width = 1; d.reg = rt; break;
    case OP_SWC1: d.width = 4; d.reg = FPR_BASE + rt; break;
    case OP_SDC1: d.width = 8; d.reg = FPR_BASE + rt; break;
    default: d.other = true; return d;
    }
    d.base = rs;
    if (rs != REG_SP && rs != REG_FP) d.other = true;
    return d;
}

bool argument_register(int r) {
    return (r >= REG_A0 && r <= REG_A3) || (r >= FPR_BASE + FPR_ARG_FIRST && r <= FPR_BASE + FPR_ARG_LAST);
}
}  // namespace

int unwind_param_reg(u32 off, u32 size) {
    const u32 start = unwind.func_start, pc = unwind.step_pc;
    if (!start || pc < start || size == 0) return -1;
    // The prologue's words, up to the first that is none of its kind.
    prologue_step steps[PROLOGUE_WORDS];
    int n = 0;
    for (u32 a = start; n < PROLOGUE_WORDS; ++n, a += 4) {
        bool ok = false;
        const u32 w = read_word(a, &ok);
        if (!ok) return -1;
        steps[n] = decode_prologue_word(w);
        if (steps[n].other) break;
    }
    // The frame pointer of the frame (its SP before the prologue) from the
    // SP at the PC and the stack adjustment that has run.
    s32 below = 0;                     // frame pointer - SP, as the words run
    for (int i = 0; i < n && start + 4 * static_cast<u32>(i) < pc; ++i)
        if (steps[i].frame) below -= steps[i].imm;
    const u32 vfp = unwind.sp + static_cast<u32>(below);
    const u32 want = unwind.arg_frame + off;
    // The store that fills the parameter's place: from which register,
    // following moves that have not run yet back to the register they copy;
    // that register must hold an argument as it came (an argument register,
    // or the copy of one that a move of the prologue has made).
    int src[64];
    bool holds_arg[64];
    for (int r = 0; r < 64; ++r) {
        src[r] = r;
        holds_arg[r] = argument_register(r);
    }
    s32 sp_below = 0, fp_below = 0;
    bool fp_set = false;
    for (int i = 0; i < n; ++i) {
        const prologue_step& d = steps[i];
        const bool done = start + 4 * static_cast<u32>(i) < pc;
        if (d.frame) {
            sp_below -= d.imm;
        } else if (d.fp_from_sp) {
            fp_below = sp_below - d.imm;
            fp_set = true;
        } else if (d.move_to >= 0) {
            if (done) {
                holds_arg[d.move_to] = holds_arg[d.move_from];
                src[d.move_to] = d.move_to;
            } else {
                src[d.move_to] = src[d.move_from];
            }
        } else if (d.width && (d.base == REG_SP || fp_set)) {
            const u32 at = vfp - static_cast<u32>(d.base == REG_SP ? sp_below : fp_below) + static_cast<u32>(d.imm);
            if (at <= want && want + size <= at + static_cast<u32>(d.width)) {
                if (done) return -1;
                const int r = src[d.reg];
                if (holds_arg[r]) return r;
            }
        }
    }
    return -1;
}

int unwind_at_entry() { return unwind.at_entry; }
int unwind_param_count() { return unwind.param_count; }
u32 eval_frame_base() { return unwind.eval_frame; }

u32 unwind_save_addr(int reg) {
    return reg >= 0 && reg < UNWIND_REGS ? unwind.saved_at[reg] : 0;
}

// K: the call chain, outermost first, one frame per line with its source
// file and line and its arguments.
namespace {
// The frames of a fresh walk, captured as K prints them (flags: the mode's
// extras), innermost first; at most room of them, the innermost kept.
int frames_capture(int room, int flags) {
    unwind_start();
    room = std::clamp(room, 0, BT_MAX_LINES);
    int kept = 0;
    while (kept < room) {
        int r = 0;
        {
            capture_scope cap(own.lines[kept], BT_LINE_SIZE);
            r = frame_step(FRAME_NO_ADDR | flags);
        }
        if (!r) break;
        ++kept;
        if (unwind.last_frame) break;
        frame_regs_saved(unwind.step_pc);
    }
    return kept;
}

// A pane row from the column right of the pane border: a blank, the text,
// blanks to the row's end.
void pane_row_put(int row, const char* text) {
    scr.cur_attr = ATTR_NORMAL;
    scr_locate(scr.pane_col + 1, row);
    scr_putc(' ');
    scr_puts(text);
    scr.cur_attr = ATTR_NORMAL;
    scr_clear_eol(scr.win_live.col, row);
}
}  // namespace

void cmd_backtrace() {
    if (tgt.run_state == TGT_RUNNING) {
        error_msg(MSG_TARGET_RUNNING);
        return;
    }
    if (settings.msc == MSC_ASSEMBLER || store.sym_count == 0) return;
    con_putc('\n');
    const int kept = frames_capture(std::clamp(scr.lines, 1, BT_MAX_LINES), FRAME_FILE_LINE);
    for (int i = kept - 1; i >= 0; --i) {
        if (chk_abort()) break;
        con_puts(own.lines[i]);
        con_putc('\n');
    }
}

void bt_window() {
    const int rows = scr.lines - 1;
    int kept = 0;
    if (!(tgt.run_state & TGT_RUNNING) && settings.msc != MSC_ASSEMBLER && store.sym_count != 0)
        kept = frames_capture(rows, 0);
    for (int row = 1; row <= rows; ++row) {
        const int i = kept - row;
        if (i >= 0)
            pane_row_put(row, own.lines[i]);
        else
            scr_pad_eol(scr.pane_col + 1, row);
    }
}

void stack_window() {
    const u32 sp = reg_copy.gpr[REG_SP];
    const bool running = tgt.run_state & TGT_RUNNING;
    for (int row = 1; row < scr.lines; ++row) {
        const u32 off = static_cast<u32>(row - 1) * 4;
        char text[32];
        const int n = off == 0 ? std::snprintf(text, sizeof text, "SP   ") : std::snprintf(text, sizeof text, " +%-3x", off);
        u32 w = 0;
        // A running target is not read; an unreadable word shows as such.
        if (running || tgt_try_read(sp + off, 4, &w) != ACC_OK)
            std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " : ???? ????");
        else
            std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " : %04X %04X", w >> 16, w & 0xFFFF);
        pane_row_put(row, text);
    }
}

void scr_pad_eol(int column, int row) {
    scr.cur_attr = ATTR_NORMAL;
    scr_locate(column, row);
    scr_clear_eol(column, row);
}

void backtrace_defaults() {
    unwind = {};
    own = {};
}
