// The key handlers that the key maps name, numbered 0-69. Editor handlers
// leave an editor letter and answer ESC; the others answer 0 unless noted.
// "Busy" actions are refused with a beep while the target runs.
//
// The actions live in the modules that own them: the code window
// (codewin.cpp), its commands, the run keys, the search and the word
// pick-up (code_cmd.cpp), inspect and watch, the console's scroll-back
// (conring.cpp).
//
// Notes on behaviour chosen here:
// - Ctrl+Q ^F asks for the search text, the last one given as its preset
//   (Enter searches forward for it again); ^L searches forward again, ^B
//   and Ctrl+f4 backward, f4 forward again (asking when there is no text).
// - The pick-up key takes the expression under a source row's cursor with
//   its bracket groups (cur_word_get mode 1).
#include "common/scope_exit.h"
#include "control/core/ui/code_cmd.h"
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/help.h"
#include "control/core/ui/inspect.h"
#include "control/core/ui/options.h"
#include "control/core/ui/pane.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/watch.h"
#include "control/target/target.h"
#include "platform/signals/hooks.h"

namespace {

int edit(int letter) {
    kbd.edit_letter = letter;
    return 27;
}

int focus_source() { return view.code_focus && view.code_mode == CODE_SOURCE; }
int focus_disasm() { return view.code_focus && view.code_mode == CODE_DISASM; }
int prefixed() { return kbd.key_prefix == 3; }
int char_key() { return lnk.key_char != 0; }

int refuse() {
    beep();
    return 0;
}

int busy() {
    if (tgt.run_state != TGT_RUNNING) return 0;
    beep();
    return 1;
}

int k_none() { return 0; }

// Handlers that only start an action of the code window or the pane.
template <void (*F)()>
int act() {
    F();
    return 0;
}
template <void (*F)(int), int A>
int act_with() {
    F(A);
    return 0;
}

int k_insert() { return edit('i'); }
int k_delete() { return edit('d'); }
int k_older() { return edit('u'); }
int k_newer() { return edit('n'); }
int k_end() { return edit('f'); }
int k_right() { return edit('r'); }
int k_left() { return edit('l'); }
int k_start() { return edit('a'); }
int k_copy_rest() { return edit('c'); }
int k_copy_one() { return edit('1'); }
int k_hist_popup() { return edit('h'); }
int k_clear() { return edit('C'); }
int k_clear_all() { return edit('A'); }
int k_sym_popup() { return edit('H'); }

// 10: word left in source, beep in disassembly, line start otherwise.
int k_word_left() {
    if (!view.code_focus) return edit('a');
    if (!focus_source()) return refuse();
    cur_word_move(0);
    return 0;
}

// 11: inspect the word under the code cursor.
int k_inspect() {
    if (!focus_source()) return refuse();
    return busy() ? 0 : inspect_word(INSPECT_POPUP);
}

// 12: with the prefix (and fewer than 15 watches) the window layout is
// reset; the whole screen is drawn again.
int k_redraw() {
    if (busy()) return 0;
    if (prefixed() && watches.count < 15)
        divider_reset();
    else
        screen_redraw_all();
    return 0;
}

int k_prefix() {
    kbd.key_prefix = 2;
    return 0;
}

// 19: the source search with the prefix; line end in the command line;
// the next cursor column in disassembly, word right in source.
int k_search_or_end() {
    if (prefixed()) {
        src_search(SEARCH_ASK);
        return 0;
    }
    if (!view.code_focus) return edit('f');
    if (focus_disasm())
        code_asm_col_next();
    else
        cur_word_move(1);
    return 0;
}

// The text a key picked, typed into the command line.
char picked[LINE_SIZE];

// 22: the word (source) or the operand (disassembly) under the code cursor
// becomes pending text; in the command line a character key deletes, a
// function key beeps.
int k_pick_or_delete() {
    if (!view.code_focus) return char_key() ? edit('d') : refuse();
    const int got = focus_source() ? cur_word_get(picked, WORD_GROUP) : cur_operand_get(picked);
    if (!got || !picked[0]) return focus_source() ? refuse() : 0;
    key_pending_set(picked);
    return 0;
}

int k_code_left() {
    if (!focus_source()) return edit('l');
    cur_row_start(prefixed());
    return 0;
}
int k_code_right() {
    if (!focus_source()) return edit('r');
    cur_row_end(prefixed());
    return 0;
}

// 26: the value line of the word under the code cursor (View); in the
// command line a character key toggles insert, a function key beeps.
int k_scope_or_insert() {
    if (focus_source()) return busy() ? 0 : inspect_word(INSPECT_PRINT);
    if (view.code_focus) return 0;
    if (!char_key()) return refuse();
    return busy() ? 0 : edit('i');
}

// 27: add the word under the code cursor as a watch; the divider all the
// way up with the prefix; else history older for a character key, beep for
// a function key.
int k_watch_or_older() {
    if (focus_source() && !prefixed()) {
        if (!busy()) watch_add_cursor();
        return 0;
    }
    if (!char_key()) return refuse();
    if (!prefixed()) return edit('u');
    divider_up(1);
    return 0;
}

// 28: the divider all the way down with the prefix, else history newer.
int k_divider_or_newer() {
    if (!prefixed()) return edit('n');
    divider_down(1);
    return 0;
}

// 33: select an expression in the source: what Get takes becomes pending
// text; else beep.
int k_select() {
    if (!focus_source()) return refuse();
    if (cur_word_get(picked, WORD_SELECT) && picked[0]) key_pending_set(picked);
    return 255;
}

// 34: help for the current command code; the line is drawn again after
// it. A help file that cannot be opened beeps.
int k_help() {
    if (busy()) return 0;
    if (help_run(cmdloop.cmd_code)) return refuse();
    return 255;
}

// 47: the options popup, with the keys unmapped while it is open.
int k_options() {
    scope_exit back([mode = kbd.key_mode] { kbd.key_mode = mode; });
    kbd.key_mode = 0;
    options_popup();
    return 0;
}

// 42-44, 46, 60: the run keys; the line is drawn again after the run.
template <run_key_kind K>
int k_run() {
    if (busy()) return 0;
    run_key(K);
    return 255;
}

// 20, 21, 32, 41: the source search.
template <int D>
int k_search() {
    src_search(D);
    return 0;
}

// 45: a breakpoint at the cursor line, or none there any more.
int k_bp_toggle() {
    if (busy()) return 0;
    bp_toggle_cursor();
    return 0;
}

int k_stop() {
    stop_request = 1;
    return 0;
}

// 16-18, 25: page and line movement of the code window or the console
// scroll-back; the line moves end with the horizontal fit.
int k_page_up() {
    code_page_up(prefixed());
    return 0;
}
int k_page_down() {
    code_page_down(prefixed());
    return 0;
}
int k_line_up() {
    code_line_up();
    code_fit_hscroll();
    return 0;
}
int k_line_down() {
    code_line_down();
    code_fit_hscroll();
    return 0;
}

int k_down_or_newer() { return view.code_focus ? k_line_down() : edit('n'); }
int k_up_or_older() { return view.code_focus ? k_line_up() : edit('u'); }

}  // namespace

const key_handler key_handlers[KEY_HANDLERS] = {
    k_none,              // 0
    k_insert,            // 1 editor 'i'
    k_delete,            // 2 editor 'd'
    k_older,             // 3 editor 'u'
    k_newer,             // 4 editor 'n'
    k_end,               // 5 editor 'f'
    k_right,             // 6 editor 'r'
    k_left,              // 7 editor 'l'
    k_start,             // 8 editor 'a'
    k_copy_rest,         // 9 editor 'c'
    k_word_left,         // 10
    k_inspect,           // 11
    k_redraw,            // 12
    act<pane_mode_next>, // 13 next right-pane mode
    k_none,              // 14
    k_prefix,            // 15 Ctrl+Q
    k_page_up,           // 16 page up
    k_page_down,         // 17 page down
    k_line_up,           // 18
    k_search_or_end,     // 19
    k_search<SEARCH_NEXT>, // 20 source search forward again
    k_search<SEARCH_BACK>, // 21 source search backward
    k_pick_or_delete,    // 22
    k_code_left,         // 23
    k_code_right,        // 24
    k_line_down,         // 25
    k_scope_or_insert,   // 26
    k_watch_or_older,    // 27
    k_divider_or_newer,  // 28
    act<code_focus_toggle>, // 29 focus between the command and the code window
    act<code_next_file>, // 30 next source file
    act_with<code_toggle_mode, 1>, // 31 source/disassembly at the cursor line
    k_search<SEARCH_BACK>, // 32 source search backward
    k_select,            // 33
    k_help,              // 34
    act_with<divider_up, 0>, // 35 divider up one row
    act<pane_widen>,     // 36 widen the pane
    act<pane_narrow>,    // 37 narrow the pane
    act<src_file_list>,  // 38 source file list
    act<pane_toggle>,    // 39 show or hide the pane
    act_with<code_toggle_mode, 0>, // 40 source/disassembly at the PC
    k_search<SEARCH_AGAIN>, // 41 source search forward again, else ask
    k_run<RUN_GO>,       // 42 go
    k_run<RUN_TO_CURSOR>, // 43 go to the cursor line
    k_run<RUN_STEP>,     // 44 step
    k_bp_toggle,         // 45 breakpoint at the cursor line
    k_run<RUN_STEP_OVER>, // 46 step over
    k_options,           // 47 options popup
    k_none,              // 48
    k_none,              // 49
    k_stop,              // 50 stop request
    k_none,              // 51
    k_none,              // 52
    k_none,              // 53
    k_none,              // 54
    k_none,              // 55
    k_none,              // 56
    k_none,              // 57
    act_with<divider_down, 0>, // 58 divider down one row
    k_none,              // 59
    k_run<RUN_TO_CALLER>, // 60 go until return
    k_down_or_newer,     // 61
    k_up_or_older,       // 62
    k_copy_one,          // 63 editor '1'
    k_hist_popup,        // 64 editor 'h'
    k_clear,             // 65 editor 'C'
    k_clear_all,         // 66 editor 'A'
    k_sym_popup,         // 67 editor 'H'
    act_with<jump_hist_step, 1>, // 68 jump history, newer view
    act_with<jump_hist_step, 0>, // 69 jump history, older view
};
