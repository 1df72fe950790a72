// The console character path: output routing, capture, input characters
// for the line editor and the abort checks of long operations.
//
// Notes on behaviour chosen here:
// - A line feed written to the command window brings the attribute back
//   to normal, so that a colour a text left on (a symbol highlighted
//   without its end, as the breakpoint list prints it) ends with its line,
//   as the window's redraw from the console ring shows it.
#include "control/core/console.h"

#include <cstring>

#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/target/target.h"
#include "platform/signals/hooks.h"

console_state con;

namespace {

constexpr int KEY_CR = 0x0D;

struct console_private {
    // Console capture.
    char* cap_buf = nullptr;
    int cap_size = 0;
    int cap_count = 0;

    // con_getc reads the macro input file on every second call only.
    int macro_read_turn = 0;
};
console_private own;

void capture_put(u8 c) {
    int limit = scr.cols - 1;
    if (own.cap_size - 1 < limit) limit = own.cap_size - 1;
    if (own.cap_count < limit) {
        own.cap_buf[own.cap_count++] = static_cast<char>(c);
        own.cap_buf[own.cap_count] = 0;
    }
}

// Displayed width of the last line of a message: attribute escapes take no cell.
int shown_width(const char* s) {
    const char* nl = std::strrchr(s, '\n');
    const u8* p = reinterpret_cast<const u8*>(nl ? nl + 1 : s);
    int w = 0;
    while (*p) {
        if (*p == ESC_NORMAL) {
            p++;
        } else if (*p == ESC_HIGHLIGHT) {
            p++;
            if (*p >= ESC_ATTR_FIRST && *p <= ESC_ATTR_LAST) p++;
        } else {
            w++;
            p++;
        }
    }
    return w;
}

void erase_chars(int n) {
    for (int i = 0; i < n; i++) {
        con_putc('\b');
        con_putc(' ');
        con_putc('\b');
    }
}

}  // namespace

void con_putc(int c) {
    if (own.cap_buf != nullptr) {
        capture_put(static_cast<u8>(c));
        return;
    }
    u8 b = static_cast<u8>(c);
    if (scr.cur_win != 0) {
        scr_putc(b);
        return;
    }
    if (mac.con_output_on == 0) return;
    scr_putc_log(b);
    if (b == '\n') scr.cur_attr = ATTR_NORMAL;   // each line starts in the console's own attribute
    if (b >= 0x08 && b <= 0xFD) {
        if (mac.redirect_fd != 0) redirect_putc(b);
        if (cpipe.pipe_mode) pipe_putc(b);
    }
    con.last_con_char = b;
}

void con_puts(const char* s) {
    if (s == nullptr) return;
    while (*s) con_putc(static_cast<u8>(*s++));
}

void con_puts_from(const char* s, int n) {
    if (s == nullptr) return;
    int i = 0;
    bool cut_pair = false;
    while (i < n) {
        u8 c = static_cast<u8>(s[i]);
        if (c == 0) return;   // shorter than n: nothing
        if (is_sjis_lead(c) && s[i + 1] != 0) {
            if (i + 1 == n) cut_pair = true;   // the pair straddles the cut
            i += 2;
        } else {
            i++;
        }
    }
    if (cut_pair) con_putc(' ');
    con_puts(s + i);
}

void con_put_indented(const char* s) {
    con_puts("    ");
    if (s == nullptr || *s != '-') con_putc(' ');
    con_puts(s);
}

void print_addr(u32 v) {
    static const char digits[] = "0123456789abcdef";
    char text[10];
    for (int i = 0; i < 8; i++) text[i] = digits[(v >> (28 - 4 * i)) & 0xF];
    text[8] = ' ';
    text[9] = 0;
    con_puts(text);
}

void print_addr_nl(u32 v) {
    con_putc('\n');
    print_addr(v);
}

void capture_begin(char* buf, int size) {
    if (buf == nullptr || size <= 0) {
        // Nothing can be stored, but the console stays diverted.
        static char none[1];
        buf = none;
        size = 1;
    }
    own.cap_buf = buf;
    own.cap_size = size;
    own.cap_count = 0;
    own.cap_buf[0] = 0;
}

void capture_end() {
    own.cap_buf = nullptr;
    own.cap_size = 0;
    own.cap_count = 0;
}

bool capture_active() { return own.cap_buf != nullptr; }

capture_saved capture_state() { return {own.cap_buf, own.cap_size, own.cap_count}; }

void capture_restore(const capture_saved& s) {
    own.cap_buf = s.buf;
    own.cap_size = s.buf ? s.size : 0;
    own.cap_count = s.buf ? s.count : 0;
}

int con_getc() {
    if (mac.macro_fd != 0) {
        if (settings.asm_mode) return macro_file_getc();
        own.macro_read_turn ^= 1;
        if (own.macro_read_turn == 0) return 0;
        int c = macro_file_getc();
        int k = key_poll();
        if (k == KEY_ESC) {
            macro_file_close();
            mac.con_output_on = 1;
            return KEY_CR;
        }
        if (c == '\n') {
            c = KEY_CR;
        } else if (k == KEY_CTRL_S) {
            key_wait();
        }
        if (mac.macro_fd != 0) return c;
    }
    if (settings.asm_mode) return KEY_CR;
    return key_dispatch();
}

int chk_abort() {
    if (cpipe.pipe_mode) return 0;
    // Other keys typed meanwhile are kept for the line editor.
    int k = key_poll_abort();
    if (k == KEY_CTRL_S) k = key_wait();
    if (k == KEY_CTRL_C || k == KEY_ESC || pending_break) {
        pending_break = 0;
        return 1;
    }
    return esc_pressed();
}

int pause_prompt() {
    int k = key_poll();
    if (k != 0) {
        con_putc('\n');
    } else {
        const char* m = msg_get(MSG_ABORT_OR_CONTINUE);
        int width = 0;
        if (m != nullptr) {
            width = shown_width(m);
            con_puts(m);
        }
        k = key_wait();
        erase_chars(width);
    }
    return (k == KEY_CTRL_C || k == KEY_ESC) ? 1 : 0;
}

void console_defaults() {
    con = {};
    own = {};
}
