// Parts of the core that are not in place yet. Each command reports message
// 34; each entry point the rest of the program calls has the form it takes
// until its module is built. The comment above each group names the file
// that replaces it; control/DESIGN.md says what goes there.
#include "control/core/commands.h"
#include "common/text.h"
#include "control/core/console.h"
#include "control/core/inspect.h"
#include "control/core/watch.h"
#include "control/core/pane.h"
#include "control/core/srcfile.h"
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
#include <cstdio>

// What a key handler answers whose work belongs to a module not built yet
// (the code window's commands and source search, inspect, watch, run
// control): nothing is done.
int key_not_built() { return 0; }

// The console pipe and the local-client service: pipe.cpp.
void cmd_pipe() { cmd_invalid(); }

// The inspect popup: inspect.cpp. Nothing is inspected: a beep.
void code_inspect_word() { beep(); }
int inspect_word(int) {
    beep();
    return 0;
}
int print_variable(int, u32) {
    beep();
    return 0;
}
void help_popup(int) { beep(); }

// The watch window: watch.cpp. Nothing is added.
int watch_add(int, const char*) { return 1; }
void watch_add_cursor() { beep(); }
void watch_redraw() {}

// The local-client service: pipe.cpp. No record is served yet; the answer
// is the kind of the record served (0 none).
int pipe_serve() { return 0; }
