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

// The profiler and the real-time counter: profiler.cpp (PROF, RTC; the
// tick hook of an asynchronous run, the count shown after a stop).
void cmd_prof() { cmd_invalid(); }
void cmd_rtc() { cmd_invalid(); }
void prof_hook_install() {}
void prof_hook_remove() {}
void rtc_show(int) {}

// The OS thread list: threads.cpp (THREAD, PS).
void cmd_thread() { cmd_invalid(); }

