// The watch window: W, Y, INS; the watch rows between the title row and
// the code window, which gives up one row at its top for each watch and
// takes it back when the watch goes.
//
// Notes on behaviour chosen here:
// - A duplicate is looked for before an expression's text is stored, so a
//   refused duplicate leaves nothing in the name pool.
// - An expression that names no variable of limited life (its evaluation
//   left no live range) is live everywhere.
// - The watch rows are drawn only on screen rows above the command window;
//   a screen made so small that the code window cannot hold them shows the
//   rows that fit.
// - INS, like W and Y, is refused while the target runs (message 125).
// - A named local is read as "?" reads it (local_in_frame): in the frame
//   that the frame search finds for the PC, placed for the PC by the
//   prologue rule, not from the stack pointer and a stored stack
//   adjustment; so at a function's first instruction a parameter shows
//   what its argument register holds. Its live range is the range of the
//   scope that declares it (a parameter stays live in the function's inner
//   blocks and after them).
#include "control/core/ui/watch.h"
#include "common/mips_regs.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/codewin.h"
#include "control/core/console.h"
#include "control/core/ui/inspect.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/expr/eval.h"
#include "control/target/backtrace.h"
#include "control/target/bpoint.h"
#include "control/target/memaccess.h"
#include "control/target/memcmd.h"
#include "control/target/target_state.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

watch_state watches;

namespace {

constexpr u32 LIVE_ALL = 0xFFFFFFFF;
constexpr int TEXT_SIZE = LINE_SIZE;

struct watch_private {
    int drawing = 0;                   // watch_redraw runs
};
watch_private own;

bool running() { return tgt.run_state == TGT_RUNNING; }

// A report for the W command, a quiet failure for the other kinds.
int refuse(int kind, msg_no n) {
    if (kind == WA_COMMAND) error_msg(n);
    return 1;
}

// The code window's first row, in its record or live.
void code_top_set(int t) {
    if (scr.cur_win == 1)
        scr.win_live.top = t;
    else
        scr.win_state[1].top = t;
}

// Window 2 spans the watch rows: rows 1 to count, nothing without watches.
void watch_window_set() {
    scr.win_state[2] = watches.count ? win_rec{0, 1, 1, watches.count + 1} : win_rec{};
}

bool is_plain_name(const char* t) {
    if (!*t || (*t >= '0' && *t <= '9')) return false;
    for (; *t; ++t)
        if (!is_ident_char(static_cast<u8>(*t))) return false;
    return true;
}

// A named variable: a local of the PC's frame, a static of its function, a
// global with a leading '_' whose type has a size. 1 when found.
bool named_watch(const char* name, watch_entry* w) {
    const u32 pc = reg_copy.gpr[REG_PC];
    l_symbol ls;
    w->kind = WK_NAMED;
    w->start = 0;
    w->end = LIVE_ALL;
    if (int r = local_find_name(name, pc, &ls)) {
        w->data = static_cast<u32>(r);
        w->sub = WN_LOCAL;
        if (locals.scope_hi > locals.scope_lo) {
            w->start = locals.scope_lo;
            w->end = locals.scope_hi - 1;
        }
    } else if (int s = static_find_name(name, pc)) {
        w->data = static_cast<u32>(s);
        w->sub = WN_LOCAL;
    } else if (int g = ser_global(name, SER_UNDERSCORE); g && chain_size(sym_record(static_cast<u32>(g - 1)).type)) {
        w->data = static_cast<u32>(g);
        w->sub = WN_GLOBAL;
    } else {
        return false;
    }
    return true;
}

std::string pooled_text(const watch_entry& w) {
    char t[TEXT_SIZE];
    mix_get_string(static_cast<u32>(w.sub2) << 16 | w.sub, t, sizeof t);
    return t;
}

bool duplicate(const watch_entry& n, const char* text) {
    for (int i = 0; i < watches.count; ++i) {
        const watch_entry& w = watches.e[i];
        if (n.kind != WK_EXPR) {
            if (w == n) return true;
        } else if (w.kind == WK_EXPR && w.start == n.start && w.end == n.end && w.data == n.data &&
                   pooled_text(w) == text) {
            return true;
        }
    }
    return false;
}

// The window's layout after the number of watches changed, and everything
// in it drawn again.
void relayout_and_draw() {
    watch_window_set();
    code_top_set(watches.count + 1);
    if (view.code_cursor_row < code_top()) view.code_cursor_row = code_top();
    if (scr.win_state[1].row < code_top()) scr.win_state[1].row = code_top();
    if (view.hl_row && view.hl_row < code_top()) view.hl_row = 0;
    code_redraw();
    title_redraw();
    watch_redraw();
}

// ---------------------------------------------------------------- drawing

void draw_memory(const watch_entry& w) {
    const char saved = con.size_letter;
    scope_exit back([saved] { con.size_letter = saved; });
    con.size_letter = static_cast<char>(w.sub);
    tgt.access_error = ACC_OK;
    dump_line(w.start, static_cast<char>(w.sub), w.kind, static_cast<int>(w.data));
}

bool live_at(const watch_entry& w, u32 pc) { return pc >= w.start && pc <= w.end; }

void draw_named(const watch_entry& w) {
    const u32 pc = reg_copy.gpr[REG_PC];
    eval_value v;
    char name[TEXT_SIZE] = "";
    bool owned = true;
    if (w.sub == WN_GLOBAL) {
        const g_symbol g = sym_record(w.data - 1);
        v.cls = SK_MEMORY;
        v.location = g.value;
        v.type = g.type;
        mix_get_string(g.name, name, sizeof name);
        // The store keeps a C global with its leading '_'.
        if (name[0] == '_') std::memmove(name, name + 1, std::strlen(name));
    } else {
        // A local is read by the rule of every reader of a variable: in the
        // frame of the PC's function, placed for the PC (a parameter the
        // prologue has not stored yet is in its argument register); a
        // local no scope at the PC owns is not live.
        l_symbol s = local_record(w.data - 1);
        mix_get_string(s.name, name, sizeof name);
        if (s.kind != LK_STATIC && live_at(w, pc)) owned = local_in_frame(w.data - 1, pc, &s) != 0;
        v.cls = s.kind;
        v.location = s.value;
        v.type = s.type;
    }
    const bool live = live_at(w, pc) && owned && v.type != 0;
    bool readable = live;
    if (live) {
        access_probe g;
        eval_value probe = v;
        value_fetch(&probe);
        readable = !g.failed();
    }
    var_line_show(&v, name, 1, readable ? 1 : 0);
}

void draw_expr(const watch_entry& w) {
    const u32 pc = reg_copy.gpr[REG_PC];
    const std::string text = pooled_text(w);
    eval_value v;
    bool readable = false;
    if (live_at(w, pc)) {
        readable = eval_c_apart(&v, pc, text.c_str(), 0) == 0;
        if (readable) {
            access_probe g;
            eval_value probe = v;
            value_fetch(&probe);
            readable = !g.failed();
        }
    }
    if (!readable) {
        v = {};
        v.type = w.data;
    }
    var_line_show(&v, text.c_str(), 1, readable ? 1 : 0);
}

}  // namespace

void watch_defaults() {
    watches = {};
    own = {};
}

// ---------------------------------------------------------------- adding

int watch_add(int kind, const char* text) {
    if (running()) return refuse(kind, MSG_TARGET_RUNNING);
    if (watches.count >= WATCH_MAX) return refuse(kind, MSG_UNABLE_TO_SET_WATCH);
    watch_entry w;
    char expr_text[TEXT_SIZE] = "";
    const char* t = text ? skip_blanks_at(text) : "";
    if (kind == WA_COMMAND && *t != '?') {
        dump_request r;
        dump_parse(1, &r);
        w.start = r.start;
        w.end = 0;
        w.kind = static_cast<u16>(r.count);
        w.data = static_cast<u32>(r.radix);
        w.sub = static_cast<u16>(r.kind);
        w.sub2 = static_cast<u16>(dump_format(r.radix, r.kind));
    } else {
        if (kind == WA_CURSOR) {
            if (!cur_word_get(expr_text, 0)) return 1;
        } else {
            copy_bounded(expr_text, kind == WA_COMMAND ? t + 1 : t, sizeof expr_text);
        }
        trim_end(expr_text);
        const char* e = skip_blanks_at(static_cast<const char*>(expr_text));
        if (!*e) return refuse(kind, MSG_ILLEGAL_DATA);
        const unwind_state saved = unwind;
        scope_exit back([&saved] { unwind = saved; });
        if (!(is_plain_name(e) && named_watch(e, &w))) {
            expr.live_start = expr.live_end = 0;
            eval_value v;
            if (eval_c_apart(&v, reg_copy.gpr[REG_PC], e, 0) || (v.cls & VC_KIND) == SK_NONE)
                return refuse(kind, MSG_ILLEGAL_DATA);
            w.kind = WK_EXPR;
            w.start = expr.live_start;
            w.end = expr.live_end ? expr.live_end : LIVE_ALL;
            w.data = v.type;
            if (duplicate(w, e)) return refuse(kind, MSG_WATCH_MULTIPLY_DEFINED);
            const u32 h = mix_put_string(e);
            if (!h) return refuse(kind, MSG_DEBUG_INFO_FULL);
            w.sub = static_cast<u16>(h & 0xFFFF);
            w.sub2 = static_cast<u16>(h >> 16);
        }
    }
    if (w.kind != WK_EXPR && duplicate(w, nullptr)) return refuse(kind, MSG_WATCH_MULTIPLY_DEFINED);
    if (code_height() <= 2) return refuse(kind, MSG_UNABLE_TO_SET_WATCH);
    watches.e[watches.count++] = w;
    relayout_and_draw();
    return 0;
}

void watch_add_cursor() {
    if (watch_add(WA_CURSOR, nullptr)) beep();
}

// ---------------------------------------------------------------- deleting

namespace {
void remove_at(int i) {
    for (int k = i; k + 1 < watches.count; ++k) watches.e[k] = watches.e[k + 1];
    watches.e[--watches.count] = {};
    // The code window takes its top row back: in source mode it shows the
    // line before the old first row, in disassembly the old first row's
    // address again.
    const int top = code_top();
    if (top <= 1) return;
    view.row_value[top - 1] = view.code_mode == CODE_SOURCE ? std::max<u32>(1, view.row_value[top] - 1)
                                                           : view.row_value[top];
    view.row_kind[top - 1] = view.row_kind[top];
    code_top_set(top - 1);
}
}  // namespace

void watch_delete() {
    if (running()) cmd_error(MSG_TARGET_RUNNING);
    int list[WATCH_MAX];
    const int n = parse_bp_numbers(list, WATCH_MAX, watches.count);
    if (n < 0) cmd_error(MSG_NOT_FOUND);
    if (n == 0) {
        while (watches.count) remove_at(watches.count - 1);
    } else {
        bool gone[WATCH_MAX] = {};
        for (int i = 0; i < n; ++i) gone[list[i]] = true;
        for (int i = watches.count - 1; i >= 0; --i)
            if (gone[i]) remove_at(i);
    }
    relayout_and_draw();
}

void watch_clear_all() {
    if (watches.count == 0) return;
    while (watches.count) remove_at(watches.count - 1);
    relayout_and_draw();
}

// ---------------------------------------------------------------- drawing

void watch_redraw() {
    if (watches.count == 0 || own.drawing || popup_depth() > 0) return;
    own.drawing = 1;
    const unwind_state saved_unwind = unwind;
    const int saved_err = tgt.access_error;
    scope_exit back([&saved_unwind, saved_err] {
        unwind = saved_unwind;
        tgt.access_error = saved_err;
        own.drawing = 0;
    });
    watch_window_set();
    window_scope w(2);
    const int cmd_title = scr.win_state[0].top - 1;
    for (int i = 0; i < watches.count && i + 1 < cmd_title; ++i) {
        const watch_entry& e = watches.e[i];
        const int row = i + 1;
        scr.cur_attr = ATTR_NORMAL;
        scr_locate(0, row);
        char head[16];
        std::snprintf(head, sizeof head, "%2d| ", i + 1);
        scr_puts(head);
        if (e.kind == WK_NAMED)
            draw_named(e);
        else if (e.kind == WK_EXPR)
            draw_expr(e);
        else
            draw_memory(e);
        scr.cur_attr = ATTR_NORMAL;
        scr_clear_eol(scr.win_live.col, row);   // the image up to the pane's frame, the shadow to the row's end
    }
}

// ---------------------------------------------------------------- commands

void cmd_watch() { watch_add(WA_COMMAND, prs.arg_cursor); }

void cmd_watch_y() { watch_delete(); }

void cmd_ins() {
    if (running()) cmd_error(MSG_TARGET_RUNNING);
    char text[LINE_SIZE];
    int ok = 1;
    const u32 scope = expr_and_scope(text, &ok);
    if (!ok) cmd_error(MSG_ILLEGAL_DATA);
    copy_bounded(insp.expr, text, sizeof insp.expr);
    eval_value v;
    if (eval_c_apart(&v, scope, insp.expr, 0) || (v.cls & VC_KIND) == SK_NONE) cmd_error(MSG_ILLEGAL_DATA);
    insp.at_col = scr.win_live.col;
    insp.at_row = scr.win_live.row;
    insp.from_editor = 0;
    print_variable(INSPECT_POPUP, scope);
}
