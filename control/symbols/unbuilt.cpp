// Commands of the symbols subsystem and its neighbours that are not in
// place yet: each reports message 34. The comment above each group names
// the file that replaces it; control/DESIGN.md says what goes there.
#include "control/symbols/symbols.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"

// The code window commands (U, V, UPUSH, UPOP, UEND): control/core/code_cmd.cpp.
void cmd_unasm() { cmd_invalid(); }
void cmd_view() { cmd_invalid(); }
void cmd_upush() { cmd_invalid(); }
void cmd_upop() { cmd_invalid(); }
void cmd_uend() { cmd_invalid(); }

// The watch window (W, Y, INS): control/core/watch.cpp.
void cmd_watch() { cmd_invalid(); }
void cmd_watch_y() { cmd_invalid(); }
void cmd_ins() { cmd_invalid(); }

// The watch window, as the load command reaches it: control/core/watch.cpp.
void watch_clear_all() {}
