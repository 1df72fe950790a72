// Commands whose subsystem is not in place yet: each reports message 34.
#include "control/symbols/symbols.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"

void cmd_assemble() { cmd_invalid(); }
void cmd_unasm() { cmd_invalid(); }
void cmd_val() { cmd_invalid(); }
void cmd_ins() { cmd_invalid(); }
void cmd_fs() { cmd_invalid(); }
void cmd_upush() { cmd_invalid(); }
void cmd_upop() { cmd_invalid(); }
void cmd_uend() { cmd_invalid(); }
void cmd_def() { cmd_invalid(); }
void cmd_view() { cmd_invalid(); }
void cmd_watch() { cmd_invalid(); }
void cmd_watch_y() { cmd_invalid(); }

void code_window_start() {}

// The watch window, as the load command reaches it.
void watch_clear_all() {}
