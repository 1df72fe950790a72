// Target control that is not in place yet. Each command reports message 34;
// each entry point the rest of the program calls has its off-line form (the
// target is stopped, no stop is pending). The comment above each group
// names the file that replaces it; control/DESIGN.md says what goes there.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"
#include "control/core/messages.h"
#include "control/core/settings.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/go.h"
#include "control/target/runstate.h"

// The 64DD disk drive: dd64.cpp (DDW, DDR, LEOWRITE).
void cmd_dd() { cmd_invalid(); }

// ROM transfer: emurom.cpp (TR; TD stays an invalid command).
void cmd_tr() { cmd_invalid(); }
void cmd_td() { cmd_invalid(); }

// The 64DD drive (its own file, control/target/dd64.cpp, comes with the
// 64DD commands): ipl4rom's checksum and load, and one LEOWRITE line of a
// disk-writing script (its error flag). Until then a script writes nothing
// and says so.
u32 ipl4rom_sum() { return 0; }
int ipl4rom_load() { return 0; }
int dd_write_line(char*) {
    cmd_invalid();
    return 1;
}
