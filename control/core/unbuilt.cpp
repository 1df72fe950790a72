// Commands whose subsystem is not in place yet: each reports message 34.
#include "control/core/commands.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"

void cmd_option() { cmd_invalid(); }
void cmd_help() { cmd_invalid(); }
void cmd_net() { cmd_invalid(); }
void cmd_pipe() { cmd_invalid(); }
void cmd_mem() { cmd_invalid(); }

// The code window and the source files, as the symbol store reaches them.
void code_forget_file() {}
void jump_hist_clear() {}
void src_cache_clear() {}

// The source files and the code window, as the load command reaches them: the code window shows source whenever a program has lines.
void src_prefix_set(const char*) {}
int code_wants_source() { return 1; }
void code_show_source_start() {}
void code_show_pc() {}
