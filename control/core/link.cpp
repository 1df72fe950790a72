// The link to the workstation as the rest of the program sees it: opening
// and hello, the window mode, the end request and the fatal link exit.
#include "control/core/link.h"
#include "control/core/hostio.h"
#include "control/core/screen.h"
#include "control/core/startup.h"
#include "control/symbols/blkmem.h"
#include "platform/dos/dos.h"
#include "platform/pcdisplay/pcdisplay.h"
#include "platform/signals/hooks.h"
#include <cstring>

// Nesting depth of win_fixmode: a nonzero mode raises it, zero lowers it, and it stops at 0.
int fix_count = 0;
char prog_dir[256];

void link_defaults() {
    fix_count = 0;
    prog_dir[0] = 0;
}

void link_open() {
    // Checked first because link_hello uses the host pointer without testing it.
    if (!host_current()) {
        int21_puts("\nlink: no carrier to the workstation is available\n");
        dos_exit(255);
    }
    link_hello();
}

void link_hello() {
    const host_ops* h = host_current();
    int lines = scr_lines, columns = scr_cols;
    char dir[256] = {};
    if (h->hello(&lines, &columns, dir, sizeof dir) != 0) {
        int21_puts("\nlink: no hello reply from the workstation\n");
        dos_exit(255);
    }
    // Both ranges are inclusive, so 22 by 80 and 79 by 150 pass. The check runs on local copies,
    // before the shared screen size is changed.
    if (lines < 22 || lines > 79 || columns < 80 || columns > 150) {
        int21_puts("\nlink: the workstation reports an impossible screen size\n");
        dos_exit(255);
    }
    scr_lines = lines;
    scr_cols = columns;
    std::memcpy(prog_dir, dir, sizeof prog_dir);
    // Ends the path even if the reply filled all 256 bytes without a NUL.
    prog_dir[sizeof prog_dir - 1] = 0;
    screen_layout();
}

void link_close() {
    const host_ops* h = host_current();
    if (!h) return;
    // Drain the key datagrams: 1000 quiet polls, each datagram starting over.
    key_event ev;
    for (int countdown = 1000; countdown > 0;) {
        // A key read when the countdown has reached 1 sets it back to 1000.
        if (h->getkey(&ev, 0))
            countdown = 1000;
        else
            --countdown;
    }
    h->end();
    host_install(nullptr);
}

// Fatal exit: the display returns to text mode 3 and the hooks are restored before memory is
// released. DOS does not reclaim expanded memory when a program ends, so the handles are freed
// here; the swap handle's release does not depend on ems_flags.
void term_exit() {
    pc_mode_set(3);
    pc_page_set(0);
    pc_cursor_set(0, 0);
    hook_restore();
    if (ems_flags & 1) ems_free_own();
    if (ems_flags & 0x80) ems_free_new_handles();
    ems_free_handle(swap_ems);
    dos_exit(255);
}

void win_fixmode(int mode) {
    if (mode)
        ++fix_count;
    else if (fix_count)
        --fix_count;
    // With a local display only the count changes; otherwise the mode is passed on at each call,
    // whatever the depth.
    if (disp_local) return;
    const host_ops* h = host_current();
    if (h && h->resize_mode) h->resize_mode(mode);
}
