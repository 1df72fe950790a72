// Parts of the core that are not in place yet. Each command reports message
// 34; each entry point the rest of the program calls has the form it takes
// until its module is built. The comment above each group names the file
// that replaces it; control/DESIGN.md says what goes there.
#include "control/core/commands.h"
#include "common/text.h"
#include "control/core/console.h"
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

// The console pipe and the local-client service: pipe.cpp.
void cmd_pipe() { cmd_invalid(); }

// The local-client service: pipe.cpp. No record is served yet; the answer
// is the kind of the record served (0 none).
int pipe_serve() { return 0; }
