// The paged line end of console listings and the name patterns.
#include "control/symbols/expr/display.h"

#include "control/core/console.h"
#include "control/core/macro.h"
#include "control/core/screen.h"
#include "control/symbols/store.h"
#include "common/text.h"

int page_newline() {
    if (mac.redirect_fd != 0) {
        // Into a file: no page stops, only the abort check.
        if (chk_abort()) return 1;
        con_putc('\n');
        return 0;
    }
    const int h = scr.win_state[0].bottom - scr.win_state[0].top - 1;
    if (expr.page_count == 0 || h <= 0 || expr.page_count % h != 0) {
        con_putc('\n');
    } else if (pause_prompt()) {
        // The counter stays at the stop, so the listing's next line stops too.
        con.last_con_char = '\n';
        return 1;
    }
    expr.page_count++;
    return 0;
}

int wild_match(const char* pattern, const char* name) {
    int through = 0;
    for (;; ++pattern, ++name) {
        const u8 p = static_cast<u8>(*pattern), n = static_cast<u8>(*name);
        if (p == '*') return 2;
        if (p == '?') {
            if (!n) return 0;
            through = 1;
            continue;
        }
        const bool same = sym_options.exact_case ? p == n : to_upper(p) == to_upper(n);
        if (!same) return 0;
        if (!p) return through ? 2 : 1;
    }
}
