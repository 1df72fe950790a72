// The line editor: one editor for the command line and every input field,
// with insert and overwrite, Shift-JIS pairs kept whole, DOS-style template
// keys, "!" recall and browsing of the command history ring.
#include "control/core/lineedit.h"
#include "control/core/console.h"
#include "control/core/keyboard.h"
#include "control/core/link.h"
#include "control/core/macro.h"
#include "control/core/screen.h"
#include "control/core/settings.h"
#include "control/target/target.h"
#include <cstring>

// The ring belongs in pool block 1 of the symbol store, where the state
// file saves it from. Until the block memory is built it lives here, with
// the same size and layout: NUL-ended lines, oldest first, wrapping.
u8 hist_ring[HIST_SIZE];
int hist_write = 0;
int hist_oldest = 0;
int hist_nonempty = 0;
int hist_cursor = 0;

char edit_text[EDIT_SIZE];
int edit_cursor = 0, edit_end = 0;
int edit_redraw = 0;

namespace {

int start_col = 0, start_row = 0;      // where the line is drawn
int edit_max = EDIT_SIZE - 1;
int insert_mode = 1;
int from_hist = 0;                     // the text came from the history: browsing goes on
int preset = 0;                        // the caller's text is shown and not yet taken
int ring_entry = 0;                    // the console ring's position at entry
int drawn_to = 0;                      // the farthest column the line has reached
char filter[EDIT_SIZE];                // the prefix that history browsing looks for

int hinc(int p) { return p + 1 == HIST_SIZE ? 0 : p + 1; }
int hdec(int p) { return p == 0 ? HIST_SIZE - 1 : p - 1; }

// The start of the line whose NUL stands just before position p.
int line_start_before(int p) {
    int s = hdec(p);
    while (s != hist_oldest && hist_ring[hdec(s)] != 0) s = hdec(s);
    return s;
}

int line_after(int p) {
    while (hist_ring[p]) p = hinc(p);
    return hinc(p);
}

int line_matches(int p, const char* pattern) {
    for (; *pattern; ++pattern, p = hinc(p))
        if (hist_ring[p] != static_cast<u8>(*pattern)) return 0;
    return 1;
}

void line_copy(int p, char* out) {
    int n = 0;
    while (hist_ring[p] && n < EDIT_SIZE - 1) {
        out[n++] = static_cast<char>(hist_ring[p]);
        p = hinc(p);
    }
    out[n] = 0;
}

void drop_oldest() { hist_oldest = line_after(hist_oldest); }

// The most recent history line, "" when there is none.
void hist_newest(char* out) {
    out[0] = 0;
    if (hist_nonempty) line_copy(line_start_before(hist_write), out);
}

int char_size_at(int pos) {
    return pos + 1 < edit_end && is_sjis_lead(static_cast<u8>(edit_text[pos])) ? 2 : 1;
}

// The length of text cut to at most max bytes without splitting a pair.
int cut_length(const char* text, int max) {
    int n = 0;
    while (text[n]) {
        int size = is_sjis_lead(static_cast<u8>(text[n])) && text[n + 1] ? 2 : 1;
        if (n + size > max) break;
        n += size;
    }
    return n;
}

void text_set(const char* text) {
    int n = cut_length(text, edit_max);
    std::memmove(edit_text, text, static_cast<size_t>(n));
    edit_text[n] = 0;
    edit_cursor = edit_end = n;
    edit_redraw = 1;
}

void text_append(const char* text) {
    int n = cut_length(text, edit_max - edit_end);
    std::memcpy(edit_text + edit_end, text, static_cast<size_t>(n));
    edit_end += n;
    edit_text[edit_end] = 0;
    edit_cursor = edit_end;
    edit_redraw = 1;
}

void text_delete(int pos, int n) {
    std::memmove(edit_text + pos, edit_text + pos + n, static_cast<size_t>(edit_end - pos - n + 1));
    edit_end -= n;
    edit_redraw = 1;
}

void redraw() {
    scr_locate(start_col, start_row);
    log_line_rewind(ring_entry);
    cur_attr = preset ? 112 : 7;
    for (int i = 0; i < edit_cursor; ++i) edit_echo_char(static_cast<u8>(edit_text[i]));
    int col = win_live.col, row = win_live.row;
    for (int i = edit_cursor; i < edit_end; ++i) edit_echo_char(static_cast<u8>(edit_text[i]));
    cur_attr = 7;
    int end_col = win_live.col;
    int last = start_col + edit_max > drawn_to ? start_col + edit_max : drawn_to;
    while (win_live.col < last && win_live.col < scr_cols) scr_putc(' ');
    drawn_to = end_col;
    scr_locate(col, row);
}

// The shown line blanked and the write position back at its start.
void blank_line() {
    scr_locate(start_col, start_row);
    log_line_rewind(ring_entry);
    cur_attr = 7;
    int last = start_col + edit_max > drawn_to ? start_col + edit_max : drawn_to;
    while (win_live.col < last && win_live.col < scr_cols) scr_putc(' ');
    scr_locate(start_col, start_row);
}

// The text taken: copied out, the write position back at the start column.
int accept(char* buffer) {
    std::memcpy(buffer, edit_text, static_cast<size_t>(edit_end) + 1);
    log_line_rewind(ring_entry);
    scr_locate(start_col, start_row);
    return 1;
}

void browse(int direction) {
    if (preset) text_set("");
    if (!from_hist) {
        std::strcpy(filter, edit_text);
        hist_cursor = hist_write;
        from_hist = 1;
    }
    int from_newest = hist_cursor == hist_write;
    char line[EDIT_SIZE];
    int found = hist_recall(filter, line, direction);
    if (!found && !from_newest) {
        hist_cursor = hist_write;
        found = hist_recall(filter, line, direction);
    }
    if (found) text_set(line);
}

// Template copy: the most recent history line from the current length on,
// all of it ('c') or one byte ('1'), when the cursor is at the end.
void template_copy(int all) {
    if (edit_cursor != edit_end) return;
    char line[EDIT_SIZE];
    hist_newest(line);
    if (static_cast<int>(std::strlen(line)) <= edit_end) return;
    if (all) {
        text_append(line + edit_end);
    } else if (edit_end < edit_max) {
        char one[2] = {line[edit_end], 0};
        std::memcpy(edit_text + edit_end, one, 2);
        ++edit_end;
        edit_cursor = edit_end;
        edit_redraw = 1;
    }
}

int is_word_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '?';
}

// The history list ('h') and the symbol expansion ('H'): the pattern and
// the matches are worked out; the selection popup itself opens once the
// popups are in place.
void popup_select(int symbols) {
    if (preset) text_set("");
    char pattern[EDIT_SIZE + 1];
    if (symbols) {
        int s = edit_end;
        while (s > 0 && is_word_char(static_cast<u8>(edit_text[s - 1]))) --s;
        if (s == edit_end) {
            beep();
            return;
        }
        std::memcpy(pattern, edit_text + s, static_cast<size_t>(edit_end - s));
        pattern[edit_end - s] = '*';
        pattern[edit_end - s + 1] = 0;
        hist_cursor = 0;
    } else {
        std::strcpy(pattern, edit_text);
        hist_cursor = hist_write;
    }
    if (!con_output_on) return;
    int matches = 0;
    char line[EDIT_SIZE];
    while (hist_recall(pattern, line, symbols ? 0x80 : 1)) {
        ++matches;
        if (!symbols && hist_cursor == hist_oldest) break;
    }
    if (!matches) beep();
}

void editor_command(int letter) {
    switch (letter) {
    case 'i':
        insert_mode ^= 1;
        break;
    case 'd':
        if (edit_cursor < edit_end) text_delete(edit_cursor, char_size_at(edit_cursor));
        from_hist = 0;
        break;
    case 'l':
        if (edit_cursor > 0) edit_cursor -= char_size_before(edit_text, edit_cursor);
        edit_redraw = 1;
        break;
    case 'r':
        if (edit_cursor < edit_end)
            edit_cursor += char_size_at(edit_cursor);
        else
            template_copy(0);
        edit_redraw = 1;
        break;
    case 'a':
        edit_cursor = 0;
        edit_redraw = 1;
        break;
    case 'f':
        if (edit_cursor < edit_end)
            edit_cursor = edit_end;
        else
            template_copy(1);
        edit_redraw = 1;
        break;
    case '1':
        template_copy(0);
        break;
    case 'c':
        template_copy(1);
        break;
    case 'C':
        text_set("");
        break;
    case 'A':
        text_set("");
        hist_clear();
        break;
    case 'u':
        browse(1);
        break;
    case 'n':
        browse(0);
        break;
    case 'h':
        popup_select(0);
        break;
    case 'H':
        popup_select(1);
        break;
    default:
        break;
    }
}

// A typed character (32 upward, or TAB) at the cursor.
void type_char(int c) {
    if (preset) text_set("");
    from_hist = 0;
    if (edit_cursor == edit_end) {
        if (edit_end >= edit_max) return;
        edit_text[edit_end++] = static_cast<char>(c);
        edit_text[edit_end] = 0;
        edit_cursor = edit_end;
        if (!edit_redraw) {
            cur_attr = 7;
            edit_echo_char(c);
            if (win_live.col > drawn_to) drawn_to = win_live.col;
        }
        return;
    }
    if (!insert_mode) text_delete(edit_cursor, char_size_at(edit_cursor));
    if (edit_end >= edit_max) return;
    std::memmove(edit_text + edit_cursor + 1, edit_text + edit_cursor, static_cast<size_t>(edit_end - edit_cursor + 1));
    edit_text[edit_cursor++] = static_cast<char>(c);
    ++edit_end;
    edit_redraw = 1;
}

// "!!" brings back the previous line, "!prefix" the newest line that
// starts with the prefix; the line is shown, not run.
void recall_bang() {
    char line[EDIT_SIZE];
    if (edit_text[1] == '!') {
        hist_newest(line);
        text_set(line);
        return;
    }
    char prefix[EDIT_SIZE];
    std::strcpy(prefix, edit_text + 1);
    hist_cursor = hist_write;
    if (hist_recall(prefix, line, 1)) {
        text_set(line);
        from_hist = 1;
    }
    edit_redraw = 1;
}

struct key_mode_scope {
    key_mode_scope() { kbd.key_mode = 1; }
    ~key_mode_scope() { kbd.key_mode = 0; }
};

}  // namespace

// ---------------------------------------------------------------- history

void hist_add(const char* line) {
    int n = static_cast<int>(std::strlen(line));
    if (n == 0) return;
    if (n > EDIT_SIZE - 1) n = EDIT_SIZE - 1;
    if (hist_nonempty) {
        // The newest line ends at the write position; its start is the
        // oldest position or follows the NUL of the line before.
        int s = line_start_before(hist_write);
        char newest[EDIT_SIZE];
        line_copy(s, newest);
        if (static_cast<int>(std::strlen(newest)) == n && std::memcmp(newest, line, static_cast<size_t>(n)) == 0)
            return;
    }
    for (int i = 0; i <= n; ++i) {
        if (hist_nonempty && hist_write == hist_oldest) drop_oldest();
        hist_ring[hist_write] = i < n ? static_cast<u8>(line[i]) : 0;
        hist_write = hinc(hist_write);
        hist_nonempty = 1;
    }
}

// The next history line in a direction (1 older, 0 newer) that starts with
// the pattern, from the recall cursor. Bit 7 asks the global symbols
// instead, which the symbol store will answer; until it exists there are none.
int hist_recall(const char* pattern, char* out, int direction) {
    if (direction & 0x80) return 0;
    if (!hist_nonempty) return 0;
    if (direction & 1) {
        int p = hist_cursor == hist_oldest ? hist_write : hist_cursor;
        for (;;) {
            int s = line_start_before(p);
            hist_cursor = s;
            if (line_matches(s, pattern)) {
                line_copy(s, out);
                return 1;
            }
            if (s == hist_oldest) return 0;
            p = s;
        }
    }
    int p = hist_oldest;
    if (hist_cursor != hist_write) {
        p = line_after(hist_cursor);
        if (p == hist_write) {
            hist_cursor = p;
            return 0;
        }
    }
    for (;;) {
        hist_cursor = p;
        if (line_matches(p, pattern)) {
            line_copy(p, out);
            return 1;
        }
        p = line_after(p);
        if (p == hist_write) {
            hist_cursor = p;
            return 0;
        }
    }
}

void hist_clear() {
    hist_write = hist_oldest = hist_nonempty = hist_cursor = 0;
}

// ---------------------------------------------------------------- echo

void edit_echo_char(int c) {
    if (c == '\t') {
        do {
            scr_putc_log(' ');
        } while (win_live.col % 8 != 0 && win_live.col < scr_cols);
        return;
    }
    scr_putc_log(c);
}

int char_size_before(const char* text, int pos) {
    int i = 0, last = 0;
    while (i < pos && text[i]) {
        last = i;
        i += is_sjis_lead(static_cast<u8>(text[i])) && text[i + 1] ? 2 : 1;
    }
    return pos - last;
}

// ---------------------------------------------------------------- editor

int line_edit(char* buffer, int maximum, int flags) {
    edit_max = maximum < 1 ? 1 : maximum > EDIT_SIZE - 1 ? EDIT_SIZE - 1 : maximum;
    preset = flags & EDIT_PRESET ? 1 : 0;
    edit_text[0] = 0;
    edit_cursor = edit_end = 0;
    if (preset) text_set(buffer);
    start_col = win_live.col;
    start_row = win_live.row;
    drawn_to = start_col;
    insert_mode = 1;
    from_hist = 0;
    ring_entry = log_line_pos();
    edit_redraw = 1;
    for (;;) {
        if (edit_redraw && con_output_on) redraw();
        edit_redraw = 0;
        int c = key_wait_input();
        int added = 0;
        if (c == '\b') {
            if (edit_cursor > 0) {
                int n = char_size_before(edit_text, edit_cursor);
                edit_cursor -= n;
                text_delete(edit_cursor, n);
            }
        } else if (c == '\r') {
            if (edit_text[0] == '!' && static_cast<u8>(edit_text[1]) >= 0x21 && static_cast<u8>(edit_text[1]) <= 0x7F) {
                recall_bang();
            } else {
                hist_add(edit_text);
                return accept(buffer);
            }
        } else if (c == 27 && kbd.edit_letter) {
            int letter = kbd.edit_letter;
            kbd.edit_letter = 0;
            int before = edit_end;
            editor_command(letter);
            added = (letter == '1' || letter == 'c' || letter == 'r' || letter == 'f') && edit_end > before;
        } else if (c == 27) {
            if (!(flags & EDIT_KEEP_ESC)) {
                blank_line();
                return 0;
            }
            if (tgt.run_state == 1) lnk.esc_injected = 1;
        } else if (c == 255) {
            edit_redraw = 1;
        } else if (c >= 0x20 || c == '\t') {
            int before = edit_end;
            type_char(c);
            added = edit_end > before;
        }
        // A line that reaches the maximum is taken as it is, and not kept
        // in the history (monitor-assemble mode waits for CR).
        if (added && edit_end >= edit_max && !settings.asm_mode) return accept(buffer);
        if (preset) {
            preset = 0;
            edit_redraw = 1;
        }
    }
}

void kbd_read_line(char* buffer) {
    key_mode_scope mode;
    int max = scr_cols - 1 < EDIT_SIZE - 1 ? scr_cols - 1 : EDIT_SIZE - 1;
    while (!line_edit(buffer, max, EDIT_KEEP_ESC)) {
    }
    con_puts(buffer);
    cursor_solid_off();
}

void lineedit_defaults() {
    std::memset(hist_ring, 0, sizeof hist_ring);
    hist_clear();
    edit_text[0] = 0;
    edit_cursor = edit_end = 0;
    edit_redraw = 0;
    start_col = start_row = 0;
    edit_max = EDIT_SIZE - 1;
    insert_mode = 1;
    from_hist = 0;
    preset = 0;
    ring_entry = 0;
    drawn_to = 0;
    filter[0] = 0;
}
