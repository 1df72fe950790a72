// Commands whose subsystem is not in place yet: each reports message 34.
#include "control/core/commands.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"

void cmd_option() { cmd_invalid(); }
void cmd_help() { cmd_invalid(); }
void cmd_pipe() { cmd_invalid(); }
void cmd_mem() { cmd_invalid(); }

// The code window and the source files, as the symbol store reaches them.
void code_forget_file() {}
void jump_hist_clear() {}
void src_cache_clear() {}
