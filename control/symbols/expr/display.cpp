// The paged line end of console listings.
#include "control/symbols/expr/display.h"

#include "control/core/console.h"
#include "control/core/macro.h"
#include "control/core/screen.h"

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
