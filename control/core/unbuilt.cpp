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

// The code window: codewin.cpp. It shows its title only and never takes
// the focus; its file and jump history are forgotten with nothing to forget.
void code_redraw() { win_title_row(0, 1); }
const char* code_source_name() { return nullptr; }
void code_focus_toggle() {}
void code_forget_file() {}
void jump_hist_clear() {}
void code_cursor_cell(int* column, int* row) {
    *column = 0;
    *row = view.code_cursor_row;
}

// The right-hand pane: pane.cpp. It stays hidden.
void pane_toggle() {}
void pane_redraw() {}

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

// The console pipe and the local-client service: pipe.cpp.
void cmd_pipe() { cmd_invalid(); }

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

// The local-client service: pipe.cpp. No record is served yet; the answer
// is the kind of the record served (0 none).
int pipe_serve() { return 0; }

// The source reader: srcfile.cpp. No file is held open yet.
void src_close() {}
