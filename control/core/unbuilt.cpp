// Parts of the core that are not in place yet. Each command reports message
// 34; each entry point the rest of the program calls has the form it takes
// until its module is built. The comment above each group names the file
// that replaces it; control/DESIGN.md says what goes there.
#include "control/core/commands.h"
#include "control/core/cmdloop.h"
#include "control/core/keyboard.h"
#include "control/core/macro.h"
#include "control/core/parse.h"
#include "control/core/screen.h"
#include "control/core/state.h"
#include "control/core/settings.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/target/go.h"
#include "control/target/monrun.h"
#include "control/target/runstate.h"
#include "control/target/target.h"

// The macro statements WHILE{, DO{, REPEAT{, IF{, }ELSE{, }ELSEIF{, FOR{,
// BREAK, WAIT, PRINTF, BEL, HOME, LOCATE and CLS: macro_stmt.cpp. Until
// then each leaves the error flag set.
void stmt_not_ready() { prs.cmd_err = 1; }

// The console ring and scroll-back: conring.cpp. The command window keeps
// what is written to it, but a redraw cannot bring it back yet: it draws
// the window's title only.
void log_init() {}
void log_putc(int) {}
void console_redraw(int) {
    const int top = scr.cur_win == 0 ? scr.win_live.top : scr.win_state[0].top;
    win_title_row(top - 1, 0);
}
int log_line_pos() { return 0; }
void log_line_rewind(int) {}

// The code window: codewin.cpp. It shows its title only and never takes
// the focus; its file and jump history are forgotten with nothing to forget.
void code_redraw() { win_title_row(0, 1); }
const char* code_source_name() { return nullptr; }
void code_focus_toggle() {}
void code_forget_file() {}
void jump_hist_clear() {}

// The right-hand pane: pane.cpp. It stays hidden.
void pane_toggle() {}
void pane_redraw() {}

// The popups' save stack: popup.cpp.
void popup_stack_reset() {}

// The soft cursors: cursor.cpp. No cursor is drawn; what the blinking
// cursor does besides drawing, counting the pacing ticks for the keyboard,
// is kept.
void cursor_blink_off() {}
void cursor_solid_off() {}
// It counts the pacing ticks for the keyboard and polls a running target
// on each; a stop it sees ends the key wait (the command loop then
// finishes the stop).
void cursor_update() {
    if (!blink_due()) return;
    ++kbd.key_ticks;
    if (run_poll()) abort_to_loop();
}

// What a key handler answers whose work belongs to a module not built yet
// (the code window, the pane, the scroll-back, the source search, inspect,
// watch, help, the options popup, breakpoints, run control): nothing is done.
int key_not_built() { return 0; }

// The source files' line cache: srcfile.cpp.
void src_cache_clear() {}

// Memos and the state file: state.cpp (MEM, and the load and save of
// start-up, exit and the symbol store's reset). Nothing is kept yet.
void state_load() {}
void state_save() {}
const char* memo_text(int) { return nullptr; }
void state_defaults() {}
void cmd_mem() { cmd_invalid(); }

// The options command and popup: options.cpp.
void cmd_option() { cmd_invalid(); }

// The help viewer: help.cpp.
void cmd_help() { cmd_invalid(); }

// Whether the code window shows source, which makes T and P step by source
// line. It would: after a load with line tables at a source level (the
// first step then runs to main), and after a stop when the PC lies in code
// that has lines.
int code_shows_source() {
    if (settings.msc == MSC_ASSEMBLER || lines.file_count == 0) return 0;
    return go.pending_sym != 0 || src_addr_file(reg_copy.gpr[REG_PC]) != nullptr;
}

// The source files and the code window, as the load command reaches them: the code window shows source whenever a program has lines.
void src_prefix_set(const char*) {}
int code_wants_source() { return 1; }
void code_show_source_start() {}
void code_show_pc() {}

// The source reader: srcfile.cpp. No file is held open yet.
void src_close() {}
