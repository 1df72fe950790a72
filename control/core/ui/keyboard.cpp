// The keyboard: key events from the link (or the local workstation's key
// queue), the keystroke playback file, pending text and, with -DISP, the
// PC's own keyboard; the keystroke journal; the dispatcher with its key
// maps; the polls of the line editor, the command loop and long commands.
// The key handlers themselves are in keyhandlers.cpp.
#include "control/core/ui/keyboard.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/fnbar.h"
#include "control/core/link/hostio.h"
#include "control/core/link/link.h"
#include "control/core/console.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/state.h"
#include "control/symbols/expr/eval.h"
#include "control/target/profiler.h"
#include "control/target/runstate.h"
#include "control/target/target.h"
#include "control/target/target_state.h"
#include "platform/clock/clock.h"
#include "platform/pcdisplay/pcdisplay.h"
#include "platform/sim/port/port.h"

kbd_state kbd;

// ---------------------------------------------------------------- key maps

namespace {

// By function number: 1 PgDn, 2 PgUp, 3 Ins, 4 Del, 5 Up, 6 Left, 7 Right,
// 8 Down, 9 Home, 10 End (HELP), 11-20 f1-f10.
const u8 fmap_plain[21] = {0, 17, 16, 1, 2, 18, 23, 24, 25, 29, 34, 38, 39, 40, 41, 42, 11, 43, 44, 45, 46};
const u8 fmap_ctrl[21] = {0, 0, 0, 1, 2, 35, 36, 37, 58, 30, 34, 59, 13, 31, 32, 60, 11, 27, 26, 22, 33};
const u8 fmap_shift[21] = {0, 68, 69, 1, 2, 3, 7, 6, 4, 30, 34, 63, 64, 9, 8, 5, 67, 65, 66, 48, 47};
const u8 fmap_edit[21] = {0, 3, 4, 1, 2, 3, 7, 6, 4, 0, 0, 63, 64, 9, 8, 5, 65, 66, 0, 0, 0};

// By control character 0-26 (^A = 1), only while CTRL is held; 0 returns the character.
//                             ^@ ^A ^B ^C ^D ^E ^F ^G ^H ^I ^J ^K ^L ^M
const u8 cmap_debug[27] = {0,  10, 21, 17, 24, 18, 19, 22, 0,  11, 12, 0,  20, 0,
//                             ^N ^O ^P ^Q ^R ^S ^T ^U ^V ^W ^X ^Y ^Z
                           0,  13, 14, 15, 16, 23, 0,  65, 26, 27, 25, 0,  28};
const u8 cmap_edit[27] = {0, 8, 0, 0, 6, 3, 5, 2, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 7, 0, 65, 1, 0, 4, 0, 0};

// By digit with CTRL (key mode 1).
const u8 dmap_debug[10] = {50, 51, 52, 53, 39, 54, 55, 56, 57, 0};

constexpr int PLAY_LINE_MAX = 255;     // a longer playback line is cut; the rest up to CR is dropped

struct keyboard_private {
    // Keystroke journal.
    int rec_written = 0;               // keys went to the record file since its last reopen
    char play_line[PLAY_LINE_MAX + 1] = {};
    int play_len = 0;
    int play_pos = -1;                 // position in the current playback line, -1 between lines
    int play_line_delay = 0;           // ticks before each line (and each character, see play_fetch)
    int play_char_delay = 0;           // ticks between characters

    int idle_polls = 0;                // polls without a key (the deferred notice)
    int key_waiting = 0;               // a wait loop is running: nothing else to do until a key
    std::uint64_t tick_last_ms = 0;

    // Key events read ahead by break_key and by the polls of long
    // operations, delivered first by the raw reads in their order. Sixteen
    // are kept (the link's type-ahead ring and as many again); one more
    // drops the oldest.
    struct held_key {
        int ch, code, shift;
    };
    static constexpr int HELD_MAX = 16;
    held_key held[HELD_MAX] = {};
    int held_first = 0;
    int held_n = 0;
};
keyboard_private own;

// Marks a stretch of code as waiting for a key (on) or merely polling (off).
struct wait_scope {
    int saved = own.key_waiting;
    explicit wait_scope(int on) { own.key_waiting = on; }
    ~wait_scope() { own.key_waiting = saved; }
};

// ------------------------------------------------ the PC's own keyboard (-DISP)

// BIOS shift flags: bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt, 6 Caps Lock.
int pc_shift_state() {
    int f = int16_call(0x0200) & 0xFF;
    int s = 0;
    if (f & 0x03) s |= KS_SHIFT;
    if (f & 0x04) s |= KS_CTRL;
    if (f & 0x08) s |= KS_GRPH;
    if (f & 0x40) s |= KS_CAPS;
    return s;
}

int pc_key_read() {
    lnk.key_shift = pc_shift_state();
    if (!int16_call(0x0100)) return 0;
    int k = int16_call(0x0000);
    int ascii = k & 0xFF, scan = (k >> 8) & 0xFF;
    if (ascii != 0 && ascii != 0xE0) {
        lnk.key_char = ascii;
        lnk.key_code = 0;
        return 1;
    }
    static const u8 cursor_scan[] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x86, 0x50, 0x51, 0x52, 0x53};
    static const u8 cursor_code[] = {KC_HOME, KC_UP, KC_PGUP, KC_LEFT, KC_RIGHT, KC_END, KC_END, KC_DOWN, KC_PGDN, KC_INS, KC_DEL};
    static const u8 alt_f_code[] = {KC_LEFT, KC_RIGHT, KC_UP, KC_DOWN};
    static const u8 ctrl_scan[] = {0x73, 0x74, 0x75, 0x76, 0x8F, 0x91};
    static const char ctrl_digit[] = {'4', '6', '1', '3', '5', '2'};
    lnk.key_char = 0;
    lnk.key_code = 0;
    if (scan >= 0x3B && scan <= 0x44) {
        lnk.key_code = KC_F1 + scan - 0x3B;
    } else if (scan >= 0x54 && scan <= 0x5D) {
        lnk.key_code = KC_F1 + scan - 0x54;
    } else if (scan >= 0x5E && scan <= 0x67) {
        lnk.key_code = KC_F1 + scan - 0x5E;
    } else if (scan >= 0x68 && scan <= 0x6B) {
        lnk.key_code = alt_f_code[scan - 0x68];
        lnk.key_shift = KS_CTRL;
    } else if (scan >= 0x78 && scan <= 0x80) {
        lnk.key_char = '1' + scan - 0x78;
        lnk.key_shift = KS_CTRL;
    } else {
        for (unsigned i = 0; i < sizeof cursor_scan; ++i)
            if (scan == cursor_scan[i]) lnk.key_code = cursor_code[i];
        for (unsigned i = 0; i < sizeof ctrl_scan; ++i)
            if (scan == ctrl_scan[i]) lnk.key_char = ctrl_digit[i];
        if (!lnk.key_code && !lnk.key_char) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- playback

void play_stop() {
    h_close(static_cast<host_fd>(settings.key_play_fd));
    settings.key_play_fd = 0;
    own.play_pos = -1;
}

// The next line of the playback file into the playback line; 0 at its end or on a
// read error. LF bytes are ignored, CR ends the line.
int play_read_line() {
    own.play_len = 0;
    for (;;) {
        u8 b;
        if (h_read(static_cast<host_fd>(settings.key_play_fd), &b, 1) != 1) return 0;
        if (b == '\n') continue;
        if (b == '\r') break;
        if (own.play_len < PLAY_LINE_MAX) own.play_line[own.play_len++] = static_cast<char>(b);
    }
    own.play_line[own.play_len] = 0;
    return 1;
}

// A value of a keyword line, in the input radix; 0 when there is none.
int play_number(const char** p) {
    while (**p == ' ' || **p == '\t' || **p == ',') ++*p;
    int ok = 0;
    u32 v = read_number(p, settings.input_radix, &ok);
    return ok ? static_cast<int>(v) : 0;
}

// One pacing tick while playback waits: the PC's shift keys can stop it
// (Ctrl, Alt and Shift together), skip the wait (one Shift key alone) or
// hold it (Ctrl alone).
void play_tick() {
    if (!blink_due()) return;
    int f = int16_call(0x0200) & 0x0F;
    if ((f & 0x03) && (f & 0x04) && (f & 0x08)) {
        play_stop();
    } else if (f == 0x01 || f == 0x02) {
        if (kbd.key_ticks < own.play_line_delay) kbd.key_ticks = own.play_line_delay;
    } else if (f != 0x04) {
        ++kbd.key_ticks;
    }
}

void play_deliver(int c) {
    lnk.key_char = c;
    lnk.key_code = 0;
    lnk.key_shift = 0;
    kbd.key_ticks -= own.play_char_delay;
}

// A key event from the playback file: 1 when one is ready.
int play_fetch() {
    if (kbd.key_ticks < own.play_line_delay) {
        play_tick();
        return 0;
    }
    if (own.play_pos < 0) {
        if (!play_read_line()) {
            play_stop();
            return 0;
        }
        const char* p;
        if ((p = keyword_prefix("*TM_MAX", own.play_line))) {
            own.play_line_delay = play_number(&p);
            return 0;
        }
        if ((p = keyword_prefix("*TM_KEY", own.play_line))) {
            own.play_char_delay = play_number(&p);
            return 0;
        }
        if ((p = keyword_prefix("*CODE ", own.play_line))) {
            int shift = play_number(&p);
            int code = play_number(&p);
            int c = play_number(&p);
            lnk.key_shift = shift & 0xFF;
            lnk.key_code = code & 0xFF;
            lnk.key_char = c & 0xFF;
            return 1;
        }
        own.play_pos = 0;
    }
    if (own.play_pos < own.play_len) {
        play_deliver(static_cast<u8>(own.play_line[own.play_pos++]));
    } else {
        play_deliver('\r');
        own.play_pos = -1;
        kbd.key_ticks = 0;
    }
    return 1;
}

// ---------------------------------------------------------------- record

void record_key() {
    kbd.key_ticks = 0;
    u8 b[3] = {static_cast<u8>(lnk.key_shift), static_cast<u8>(lnk.key_code), static_cast<u8>(lnk.key_char)};
    h_write(static_cast<host_fd>(settings.key_log_fd), b, 3);
    own.rec_written = 1;
}

// The record file is closed and opened again at its end, so that the
// workstation's copy is complete; a failure ends recording.
void record_reopen() {
    h_close(static_cast<host_fd>(settings.key_log_fd));
    host_fd h = h_open(settings.key_file_name, 2);
    if (h == HOST_FD_FAIL || h_lseek(h, 0, 2) < 0) {
        if (h != HOST_FD_FAIL) h_close(h);
        settings.key_log_fd = 0;
        return;
    }
    settings.key_log_fd = h;
    own.rec_written = 0;
}

// ---------------------------------------------------------------- dispatch

// The function-key bar follows the shift keys while keys are mapped.
void label_track() {
    if (kbd.key_mode == 0) return;
    int sc = lnk.key_shift & (KS_SHIFT | KS_CTRL);
    int set;
    if (kbd.key_mode == 1)
        set = sc == 0 ? 0 : sc == KS_CTRL ? 10 : sc == KS_SHIFT ? 20 : FKEY_MEMOS;
    else
        set = sc == (KS_SHIFT | KS_CTRL) ? FKEY_MEMOS : 20;
    if (set != fnbar.fkey_set) {
        fnbar.fkey_set = set;
        fkey_bar();
    }
}

// SHIFT+CTRL with f1-f10: the memo's text is typed into the line.
int memo_key(int n) {
    const char* text = memo_text(n);
    if (text && *text) kbd.pending_text = text;
    return 0;
}

int dispatch_char() {
    int c = lnk.key_char;
    if (kbd.key_mode == 0 || !(lnk.key_shift & KS_CTRL)) return c;
    if (c >= 1 && c <= 26) {
        int h = (kbd.key_mode == 1 ? cmap_debug : cmap_edit)[c];
        if (kbd.key_mode == 1 && settings.twirl_keys) {
            if (c == 5) h = 62;
            if (c == 24) h = 61;
        }
        return h ? key_handlers[h]() : c;
    }
    if (kbd.key_mode == 1 && c >= '0' && c <= '9') return key_handlers[dmap_debug[c - '0']]();
    return c;
}

int dispatch_function() {
    if (kbd.key_mode == 0) return 0;
    int f = key_fnum(lnk.key_code);
    int sc = lnk.key_shift & (KS_SHIFT | KS_CTRL);
    if (sc == (KS_SHIFT | KS_CTRL) && f >= 11) return memo_key(f - 10);
    const u8* map = fmap_edit;
    if (kbd.key_mode == 1) map = sc == KS_SHIFT ? fmap_shift : (sc & KS_CTRL) ? fmap_ctrl : fmap_plain;
    return key_handlers[map[f]]();
}

}  // namespace

// ---------------------------------------------------------------- interfaces

int key_fnum(int code) {
    if (code >= KC_PGDN && code <= KC_END) return code - KC_PGDN + 1;
    if (code >= KC_F1 && code < KC_F1 + 10) return code - KC_F1 + 11;
    if (code >= KC_SHIFT_F1 && code < KC_SHIFT_F1 + 10) return code - KC_SHIFT_F1 + 11;
    if (code >= KC_CTRL_F1 && code < KC_CTRL_F1 + 10) return code - KC_CTRL_F1 + 11;
    if (code == KC_HOME2) return 9;
    return 0;
}

// The workstation's keys come through the host table: the link's table
// takes them from the type-ahead ring, the local table from its queue. An
// event with neither character nor key code only changes the shift state.
namespace {
// The next event of the workstation (or the PC's keyboard), past any held.
int host_key_read() {
    const host_ops* h = host_current();
    key_event ev;
    if (h && h->getkey && h->getkey(&ev, own.key_waiting)) {
        lnk.key_shift = ev.key_shift & 0xFF;
        if (!ev.character && !ev.key_code && lnk.sel_state < 100) return 0;
        lnk.key_char = ev.character & 0xFF;
        lnk.key_code = ev.key_code & 0xFF;
        return 1;
    }
    return settings.disp_local ? pc_key_read() : 0;
}
}  // namespace

// The held keys first, then the workstation's.
int key_read_raw() {
    dirty_flush();
    if (own.held_n) {
        const keyboard_private::held_key& k = own.held[own.held_first];
        own.held_first = (own.held_first + 1) % keyboard_private::HELD_MAX;
        --own.held_n;
        lnk.key_char = k.ch;
        lnk.key_code = k.code;
        lnk.key_shift = k.shift;
        return 1;
    }
    return host_key_read();
}

int key_fetch() {
    if (settings.key_play_fd) {
        int r = play_fetch();
        if (r || settings.key_play_fd) return r;
    }
    if (key_read_raw()) {
        own.idle_polls = 0;
        if (settings.key_log_fd) record_key();
        return 1;
    }
    if (settings.key_log_fd && kbd.key_ticks >= 100 && own.rec_written) record_reopen();
    if (kbd.key_notice_pending && ++own.idle_polls >= 255) {
        kbd.key_notice_pending = 0;
        own.idle_polls = 0;
        print_msg(MSG_BUS_ADDRESS_MAP_ERROR);
    }
    return 0;
}

// The next input of the line editor: a character, 0 (nothing, or a key
// fully handled), 255 (a handler changed the line: redraw it) or 27 with
// kbd.edit_letter set (an editor command).
int key_dispatch() {
    if (kbd.pending_text) {
        u8 c = static_cast<u8>(*kbd.pending_text);
        if (c) {
            cursor_blink_off();
            dirty_flush();
            if (link_active() && link_getkey() && lnk.sel_state < 100) key_unget();
            ++kbd.pending_text;
            if (c == '\n') c = '\r';
            if (c == '\r') kbd.pending_text = nullptr;
            return c;
        }
        kbd.pending_text = nullptr;
    }
    if (!key_fetch()) {
        label_track();
        // A click that came while no command ran.
        if (lnk.click_pending) {
            lnk.click_pending = 0;
            click_event(lnk.click_col, lnk.click_row, lnk.click_time);
        }
        return 0;
    }
    // The title row comes back after a notice (a running notice only once
    // the target no longer runs).
    if (rs.top_msg == 1 || (rs.top_msg == 2 && tgt.run_state != TGT_RUNNING)) {
        rs.top_msg = 0;
        title_redraw();
    }
    cursor_blink_off();
    dirty_flush();
    kbd.edit_letter = 0;
    if (kbd.key_prefix) kbd.key_prefix = (kbd.key_prefix + 1) & 3;
    return lnk.key_char ? dispatch_char() : dispatch_function();
}

// During playback a page stop goes on by itself after 25 ticks.
int key_poll() {
    if (settings.key_play_fd) {
        if (kbd.key_ticks >= 25) {
            kbd.key_ticks = 0;
            return '\r';
        }
        play_tick();
        return 0;
    }
    if (cpipe.pipe_mode) return 0;
    wait_scope w(0);
    return key_read_raw() ? lnk.key_char : 0;
}

int key_poll_abort() {
    if (settings.key_play_fd || cpipe.pipe_mode) return key_poll();
    wait_scope w(0);
    using held_key = keyboard_private::held_key;
    constexpr int max = keyboard_private::HELD_MAX;
    held_key kept[max];
    int n = 0, found = 0;
    // No more than the held keys can keep: the rest wait where they are.
    while (n + own.held_n < max && key_read_raw()) {
        if (lnk.sel_state >= 100) break;
        const int c = lnk.key_char;
        if (c == KEY_CTRL_C || c == KEY_ESC || c == KEY_CTRL_S) {
            found = c;
            break;
        }
        kept[n++] = {lnk.key_char, lnk.key_code, lnk.key_shift};
    }
    // The kept keys go back before any still held (which came after them).
    for (int i = n - 1; i >= 0; --i) {
        own.held_first = (own.held_first + max - 1) % max;
        own.held[own.held_first] = kept[i];
        ++own.held_n;
    }
    return found;
}

int key_wait() {
    wait_scope w(1);
    dirty_flush();
    while (!key_fetch()) key_idle();
    return lnk.key_char;
}

int key_wait_move() {
    wait_scope w(1);
    dirty_flush();
    while (!key_fetch()) key_idle();
    if (lnk.sel_state >= 100) return lnk.sel_state;
    if (!lnk.key_char) return key_fnum(lnk.key_code);
    switch (lnk.key_char) {
    case 3: return 1;
    case 18: return 2;
    case 5: return 5;
    case 19: return 6;
    case 4: return 7;
    case 24: return 8;
    default: return 0;
    }
}

// Keys come from the keyboard only when no macro input file supplies them.
int key_getc_waiting() {
    wait_scope w(mac.macro_fd == 0);
    return con_getc();
}

void key_flush_pending() {
    wait_scope w(0);
    kbd.pending_text = nullptr;
    while (key_fetch()) {
    }
}

void key_pending_set(const char* text) { kbd.pending_text = text; }

// The break request: SHIFT+CTRL, SHIFT+GRPH, CTRL+GRPH or all three held.
// SHIFT+CTRL is also what shows the memo labels and types the memo keys, so
// a memo key typed while the target runs breaks it as well.
int break_key() {
    wait_scope w(0);
    // The waiting event is read even when keys are held already, so that
    // the shift state is current; it joins the held keys.
    dirty_flush();
    if (host_key_read()) {
        constexpr int max = keyboard_private::HELD_MAX;
        if (own.held_n == max) {
            own.held_first = (own.held_first + 1) % max;
            --own.held_n;
        }
        own.held[(own.held_first + own.held_n) % max] = {lnk.key_char, lnk.key_code, lnk.key_shift};
        ++own.held_n;
    }
    int s = lnk.key_shift;
    if (s != 0x11 && s != 0x19 && s != 0x09 && s != 0x18) return 0;
    own.held_n = 0;
    own.held_first = 0;
    while (key_read_raw()) {
    }
    return 1;
}

// The pacing tick of the blinking cursor and the keystroke playback: one
// every KEY_TICK_MS (17 ms, the 20480 interval-timer counts of the PC it
// stands for) of the shared clock. A caller that falls far behind gets one
// tick, not a burst.
int blink_due() {
    std::uint64_t now = clock_now_ms();
    if (now - own.tick_last_ms < KEY_TICK_MS) return 0;
    own.tick_last_ms = now - own.tick_last_ms < 2 * KEY_TICK_MS ? own.tick_last_ms + KEY_TICK_MS : now;
    return 1;
}

// Between two polls of a key wait. First the profiler's sampling attempt
// (it keeps its own interval). On each pacing tick the tick counter
// moves on and a running target is polled (run_poll acts on every fourth);
// a stop it sees abandons the wait (the command loop then finishes the
// stop). Then the soft cursor, told whether a tick fell due. Then, while
// the target runs, the board gets the wait's time: the simulated target
// runs meanwhile, and the wait sleeps a millisecond only when the target
// has nothing left to do. (A target the program does not run, an off-line
// one for instance, is left to the accesses of the commands.)
void key_idle() {
    if (!settings.asm_mode) {
        prof_sample();
        const int due = blink_due();
        if (due) {
            ++kbd.key_ticks;
            if (run_poll()) {
                cursor_blink_off();
                cursor_solid_off();
                abort_to_loop();
            }
        }
        cursor_update(due);
    }
    if (tgt.run_state != 1 || !sim_idle()) clock_sleep_ms(1);
}

void keyboard_defaults() {
    kbd = {};
    own = {.tick_last_ms = clock_now_ms()};
}
