// Keyboard input from the workstation and the command-line reader.
#include "control/core/keyboard.h"
#include "control/core/console.h"
#include "control/core/hostio.h"
#include "control/core/screen.h"
#include "platform/clock/clock.h"
#include <cstring>

namespace {
// One key event without waiting.
bool key_read_raw(key_event* ev, int wait) {
    dirty_flush();
    const host_ops* h = host_current();
    // With no host installed, or one without getkey, this reports no event, so key_event_wait
    // keeps polling until a host delivers one.
    return h && h->getkey && h->getkey(ev, wait);
}

// Waits for a key event; the clock paces the polls.
key_event key_event_wait() {
    key_event ev;
    while (!key_read_raw(&ev, 1)) clock_sleep_ms(1);
    return ev;
}
}  // namespace

void keyboard_defaults() {}

int key_poll() {
    key_event ev;
    if (!key_read_raw(&ev, 0)) return 0;
    // An event with a nonzero key_code is used up and answered as 0, so 0 does not prove that no
    // input was pending.
    return ev.key_code ? 0 : ev.character;
}

int key_wait() {
    for (;;) {
        key_event ev = key_event_wait();
        if (!ev.key_code) return ev.character;
    }
}

int key_dispatch() { return key_wait(); }

void key_flush_pending() {
    key_event ev;
    // Events are discarded until the first poll that finds none.
    while (key_read_raw(&ev, 0)) {
    }
}

void kbd_read_line(char* buffer) {
    // On an 80-column screen at most 79 characters are kept, fewer if LINE_SIZE is smaller; the
    // second limit leaves room for the NUL.
    int max = scr_cols - 1;
    if (max > LINE_SIZE - 1) max = LINE_SIZE - 1;
    int n = 0;
    for (;;) {
        int c = con_getc();
        if (c == 0) continue;
        if (c == '\r') break;
        if (c == '\b' || c == 0x7F) {
            if (n > 0) --n;
            continue;
        }
        if (c == 27 || (c < 0x20 && c != '\t')) continue;
        // Characters beyond the limit are dropped, but reading goes on until CR.
        if (n < max) buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = 0;
    con_puts(buffer);
}
