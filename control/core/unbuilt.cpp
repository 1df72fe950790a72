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


// What a key handler answers whose work belongs to a module not built yet
// (the code window's commands and source search, inspect, watch, run
// control): nothing is done.
int key_not_built() { return 0; }

// The source files' line cache: srcfile.cpp.
void src_cache_clear() {}

// The source files: srcfile.cpp (the lines, the source path, tabs, EUC,
// the line cache; the buffered reader is in place). Until then every file
// reads as one that cannot be opened: each line its line table can refer to (up to the tens above its
// highest line) is an empty numbered line, and nothing is cached.
void src_prefix_set(const char*) {}
int src_show_line(const char* name, int line) {
    if (line <= 0) line = 1;
    char q[128];
    copy_bounded(q, name ? name : "", sizeof q);
    const int point = src_find_file(q, sizeof q);
    int known = 9;
    if (point >= 0) {
        const lno_block h = lno_decode(lno1_getp(static_cast<u32>(point)));
        if (h.seek_count != SEEK_OPEN) known += 10 * h.seek_count;
    }
    if (line > known) {
        src.last_line = static_cast<u16>(known);
        return 0;
    }
    if (src.show_mode == SRC_TEXT) return 0;
    if (src.show_mode == SRC_TEXT_ALWAYS) {
        con.cmd_buf[0] = 0;
        return 1;
    }
    char num[8];
    std::snprintf(num, sizeof num, "%04d", line % 10000);
    const bool row = src.show_mode == SRC_CODE_ROW && code_source_name();
    if (!row) {
        if (scr.cur_win > 2) con_putc('\n');
        con_putc(0xFF);
        con_puts(q);
        con_putc(':');
    }
    const int attr = scr.cur_attr;
    scr.cur_attr = ATTR_BLUE;
    con_puts(num);
    if (row) con_putc('|');
    scr.cur_attr = attr;
    if (!row) {
        con_putc(':');
        con_putc(0xFE);
    }
    return 1;
}
const char* src_cache_get(int) { return nullptr; }

// The inspect popup: inspect.cpp. A double click on a source word beeps.
void code_inspect_word() { beep(); }

