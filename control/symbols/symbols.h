// The symbols subsystem as the core sees it: the symbol store, block
// memory and the command handlers.
#pragma once
#include "control/core/qztypes.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/store.h"

// Command handlers of the symbol subsystem.
void cmd_assemble();
void cmd_xsym();
void cmd_unasm();
void cmd_val();
void cmd_ins();
void cmd_fs();
void cmd_upush();
void cmd_upop();
void cmd_uend();
void cmd_def();
void cmd_view();
void cmd_watch();
void cmd_watch_y();

// Every record of the store (the store, line tables, locals, chains and
// the store's settings) back to its load-time value.
void symbols_defaults();
