// The line editor: one editor for the command line and every input field,
// with insert and overwrite, Shift-JIS pairs kept whole, DOS-style template
// keys, "!" recall and browsing of the command history ring.
//
// Notes on behaviour chosen here:
// - While console output is off (NLIST), a line edited in the command
//   window is not drawn at all (no echo, no redraw, no blanking); an input
//   field of a popup still is, as popups still draw.
#include "control/core/ui/lineedit.h"
#include "common/scope_exit.h"
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/store.h"
#include "control/target/runstate.h"
#include "control/target/target.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

lineedit_state ledit;

namespace {

struct lineedit_private {
    int start_col = 0, start_row = 0;  // where the line is drawn
    int resizes_seen = 0;              // scr.resizes when the line was last placed
    int edit_max = EDIT_SIZE - 1;
    int insert_mode = 1;
    int from_hist = 0;                 // the text came from the history: browsing goes on
    int preset = 0;                    // the caller's text is shown and not yet taken
    int ring_entry = 0;                // the console ring's position at entry
    int drawn_to = 0;                  // the farthest column the line has reached
    char filter[EDIT_SIZE] = {};       // the prefix that history browsing looks for
    int depth = 0;                     // line_edit calls under way (an input field over the command line)
};
lineedit_private own;

// Whether the line is drawn: always in a popup's input field; in the
// command window only while console output is on (the lines a macro file
// feeds after NLIST are not drawn, as no other output is).
bool line_shown() { return mac.con_output_on || scr.cur_win != 0; }

int hinc(int p) { return p + 1 == HIST_SIZE ? 0 : p + 1; }
int hdec(int p) { return p == 0 ? HIST_SIZE - 1 : p - 1; }

// The ring's bytes, through the store's pool (none before the store
// exists). Every walk over the ring stops after HIST_SIZE steps, since its
// bytes and words may come from a file.
bool ring_ready() { return mix_getp(HIST_RING_HANDLE) != nullptr; }

u8 ring_at(int p) {
    const u8* r = mix_getp(HIST_RING_HANDLE);
    return r && p >= 0 && p < HIST_SIZE ? r[p] : 0;
}

void ring_set(int p, u8 c) {
    u8* r = mix_getp(HIST_RING_HANDLE);
    if (r && p >= 0 && p < HIST_SIZE) r[p] = c;
}

// The start of the line whose NUL stands just before position p.
int line_start_before(int p) {
    int s = hdec(p);
    for (int steps = 0; s != ledit.hist_oldest && ring_at(hdec(s)) != 0 && steps < HIST_SIZE; ++steps)
        s = hdec(s);
    return s;
}

int line_after(int p) {
    for (int steps = 0; ring_at(p) && steps < HIST_SIZE; ++steps) p = hinc(p);
    return hinc(p);
}

int line_matches(int p, const char* pattern) {
    for (; *pattern; ++pattern, p = hinc(p))
        if (ring_at(p) != static_cast<u8>(*pattern)) return 0;
    return 1;
}

void line_copy(int p, char* out) {
    int n = 0;
    while (ring_at(p) && n < EDIT_SIZE - 1) {
        out[n++] = static_cast<char>(ring_at(p));
        p = hinc(p);
    }
    out[n] = 0;
}

void drop_oldest() { ledit.hist_oldest = line_after(ledit.hist_oldest); }

// The most recent history line, "" when there is none.
void hist_newest(char* out) {
    out[0] = 0;
    if (ledit.hist_nonempty) line_copy(line_start_before(ledit.hist_write), out);
}

int char_size_at(int pos) {
    return pos + 1 < ledit.edit_end && is_sjis_lead(static_cast<u8>(ledit.edit_text[pos])) ? 2 : 1;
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
    int n = cut_length(text, own.edit_max);
    std::memmove(ledit.edit_text, text, static_cast<size_t>(n));
    ledit.edit_text[n] = 0;
    ledit.edit_cursor = ledit.edit_end = n;
    ledit.edit_redraw = 1;
}

void text_append(const char* text) {
    int n = cut_length(text, own.edit_max - ledit.edit_end);
    std::memcpy(ledit.edit_text + ledit.edit_end, text, static_cast<size_t>(n));
    ledit.edit_end += n;
    ledit.edit_text[ledit.edit_end] = 0;
    ledit.edit_cursor = ledit.edit_end;
    ledit.edit_redraw = 1;
}

void text_delete(int pos, int n) {
    std::memmove(ledit.edit_text + pos, ledit.edit_text + pos + n, static_cast<size_t>(ledit.edit_end - pos - n + 1));
    ledit.edit_end -= n;
    ledit.edit_redraw = 1;
}

void redraw() {
    scr_locate(own.start_col, own.start_row);
    log_line_rewind(own.ring_entry);
    scr.cur_attr = own.preset ? ATTR_REVERSE : ATTR_NORMAL;
    for (int i = 0; i < ledit.edit_cursor; ++i) edit_echo_char(static_cast<u8>(ledit.edit_text[i]));
    int col = scr.win_live.col, row = scr.win_live.row;
    for (int i = ledit.edit_cursor; i < ledit.edit_end; ++i) edit_echo_char(static_cast<u8>(ledit.edit_text[i]));
    scr.cur_attr = ATTR_NORMAL;
    int end_col = scr.win_live.col;
    int last = own.start_col + own.edit_max > own.drawn_to ? own.start_col + own.edit_max : own.drawn_to;
    while (scr.win_live.col < last && scr.win_live.col < scr.cols) scr_putc(' ');
    own.drawn_to = end_col;
    scr_locate(col, row);
}

// The shown line blanked and the write position back at its start.
void blank_line() {
    if (!line_shown()) return;
    scr_locate(own.start_col, own.start_row);
    log_line_rewind(own.ring_entry);
    scr.cur_attr = ATTR_NORMAL;
    int last = own.start_col + own.edit_max > own.drawn_to ? own.start_col + own.edit_max : own.drawn_to;
    while (scr.win_live.col < last && scr.win_live.col < scr.cols) scr_putc(' ');
    scr_locate(own.start_col, own.start_row);
}

// The text taken: copied out, the write position back at the start column.
int accept(char* buffer) {
    std::memcpy(buffer, ledit.edit_text, static_cast<size_t>(ledit.edit_end) + 1);
    log_line_rewind(own.ring_entry);
    scr_locate(own.start_col, own.start_row);
    return 1;
}

void browse(int direction) {
    if (own.preset) text_set("");
    if (!own.from_hist) {
        std::strcpy(own.filter, ledit.edit_text);
        ledit.hist_cursor = ledit.hist_write;
        own.from_hist = 1;
    }
    int from_newest = ledit.hist_cursor == ledit.hist_write;
    char line[EDIT_SIZE];
    int found = hist_recall(own.filter, line, direction);
    if (!found && !from_newest) {
        ledit.hist_cursor = ledit.hist_write;
        found = hist_recall(own.filter, line, direction);
    }
    if (found) text_set(line);
}

// Template copy: the most recent history line from the current length on,
// all of it ('c') or one byte ('1'), when the cursor is at the end.
void template_copy(int all) {
    if (ledit.edit_cursor != ledit.edit_end) return;
    char line[EDIT_SIZE];
    hist_newest(line);
    if (static_cast<int>(std::strlen(line)) <= ledit.edit_end) return;
    if (all) {
        text_append(line + ledit.edit_end);
    } else if (ledit.edit_end < own.edit_max) {
        char one[2] = {line[ledit.edit_end], 0};
        std::memcpy(ledit.edit_text + ledit.edit_end, one, 2);
        ++ledit.edit_end;
        ledit.edit_cursor = ledit.edit_end;
        ledit.edit_redraw = 1;
    }
}

int is_word_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '?';
}

// ---------------------------------------------------------------- selection popups

// The history list ('h') and the symbol expansion ('H'): at most ten
// matches at a time in a popup above the function-key bar, the newest
// (or the first found) at the bottom, each behind the digit that picks it.
constexpr int SEL_LEFT = 11, SEL_RIGHT = 61;   // the frame's columns 11 and 60
constexpr int SEL_LAST_COL = 59;               // entries end here
constexpr int SEL_ENTRIES = 10;
constexpr int SYM_NAME_MAX = 256;     // a global's name as the expansion reads it

const char* const sel_title[2][2] = {
    {"  History", "  Expansion of Symbol"},
    {"  \x83q\x83X\x83g\x83\x8a", "  \x83V\x83\x93\x83{\x83\x8b\x8ag\x92\xa3"},
};

struct sel_list {
    int symbols = 0;
    char pattern[EDIT_SIZE + 1] = {};
    int word = 0;                      // where the word starts that a symbol replaces
    int count = 0;                     // matches in all
    int n = 0;                         // entries shown
    int first = 0;                     // the match number of entry 0
    int sel = 0;                       // the entry selected (0 the bottom row)
    char line[SEL_ENTRIES][EDIT_SIZE] = {};   // the entries as they would become the text
    int pos[SEL_ENTRIES] = {};         // the recall cursor at each entry
};

// Walks the matches from the start; the ones numbered from `first` on go
// to the list's entries. Answers the number of all matches.
int sel_walk(sel_list& L, int first) {
    ledit.hist_cursor = L.symbols ? 0 : ledit.hist_write;
    char match[EDIT_SIZE];
    int count = 0;
    while (hist_recall(L.pattern, match, L.symbols ? 0x80 : 1)) {
        const int k = count - first;
        if (k >= 0 && k < SEL_ENTRIES) {
            char* out = L.line[k];
            int keep = L.symbols ? L.word : 0;
            std::memcpy(out, ledit.edit_text, static_cast<size_t>(keep));
            out[keep] = 0;
            const int room = EDIT_SIZE - 1 - keep;
            const int n = cut_length(match, room);
            std::memcpy(out + keep, match, static_cast<size_t>(n));
            out[keep + n] = 0;
            L.pos[k] = ledit.hist_cursor;
        }
        ++count;
        if (!L.symbols && ledit.hist_cursor == ledit.hist_oldest) break;
    }
    return count;
}

void sel_draw(sel_list& L) {
    const int lang = msgs.lang ? 1 : 0;
    const int top = scr.lines - L.n - 2;
    char t[32];
    scr.cur_attr = ATTR_POPUP;
    scr_locate(SEL_LEFT, top);
    scr_puts(sel_title[lang][L.symbols]);
    if (lang) {
        std::snprintf(t, sizeof t, "\x8c\x9f\x8d\xf5\x90\x94(%3d)", L.count);
        scr_locate(37, top);
    } else {
        std::snprintf(t, sizeof t, "(%3d)", L.count);
        scr_locate(43, top);
    }
    scr_puts(t);
    std::snprintf(t, sizeof t, "[%3d-%3d]", L.first + 1, L.first + L.n);
    scr_locate(49, top);
    scr_puts(t);
    for (int k = 0; k < L.n; ++k) {
        scr_locate(SEL_LEFT + 1, scr.lines - 2 - k);
        scr.cur_attr = ATTR_GREEN;
        scr_putc('0' + L.n - 1 - k);
        scr_putc(':');
        scr.cur_attr = k == L.sel ? ATTR_REVERSE : ATTR_NORMAL;
        const char* text = L.line[k];
        const int n = cut_length(text, SEL_LAST_COL + 1 - scr.win_live.col);
        for (int i = 0; i < n; ++i) scr_putc(text[i] == '\t' ? ' ' : static_cast<u8>(text[i]));   // a tab a blank: one cell
        scr.cur_attr = ATTR_NORMAL;
        while (scr.win_live.col <= SEL_LAST_COL) scr_putc(' ');
    }
    // The cursor waits on the selected entry's digit.
    scr_locate(SEL_LEFT + 1, scr.lines - 2 - L.sel);
}

// The popup's keys until a choice (its entry number) or ESC (-1).
int sel_keys(sel_list& L) {
    for (;;) {
        sel_walk(L, L.first);
        sel_draw(L);
        const int m = key_wait_move();
        if (m == KM_UP) {
            if (L.sel + 1 < L.n) ++L.sel;
            else if (L.first + L.n < L.count) ++L.first;
        } else if (m == KM_DOWN) {
            if (L.sel > 0) --L.sel;
            else if (L.first > 0) --L.first;
        } else if (m == KM_PGUP) {
            L.first = std::min(L.first + L.n, L.count - L.n);
        } else if (m == KM_PGDN) {
            L.first = std::max(L.first - L.n, 0);
        } else if (m == 0) {
            const int c = lnk.key_char;
            if (c == KEY_ESC) return -1;
            if (c == '\r') return L.sel;
            if (c >= '0' && c < '0' + L.n) return L.n - 1 - (c - '0');
        }
    }
}

void popup_select(int symbols, int letter) {
    if (own.preset) {
        // The text goes; the popup opens at the next key, which is this
        // letter again.
        text_set("");
        kbd.edit_letter = letter;
        key_pending_set("\x1b");
        return;
    }
    sel_list L;
    L.symbols = symbols;
    if (symbols) {
        int s = ledit.edit_end;
        while (s > 0 && is_word_char(static_cast<u8>(ledit.edit_text[s - 1]))) --s;
        if (s == ledit.edit_end) {
            beep();
            return;
        }
        L.word = s;
        std::memcpy(L.pattern, ledit.edit_text + s, static_cast<size_t>(ledit.edit_end - s));
        L.pattern[ledit.edit_end - s] = '*';
        L.pattern[ledit.edit_end - s + 1] = 0;
    } else {
        std::strcpy(L.pattern, ledit.edit_text);
    }
    if (!mac.con_output_on) return;
    L.count = sel_walk(L, 0);
    if (!L.count) {
        beep();
        return;
    }
    L.n = std::min(L.count, SEL_ENTRIES);
    int chosen = -1;
    char choice[EDIT_SIZE] = {};
    int at = 0;
    {
        popup_guard box(SEL_LEFT, scr.lines - L.n - 2, SEL_RIGHT, scr.lines, ATTR_POPUP);
        if (!box.ok() || popup_state(ATTR_POPUP, 0)) {
            beep();
            return;
        }
        scope_exit leave([] { popup_state(0, 1); });
        chosen = sel_keys(L);
        if (chosen >= 0) {
            std::strcpy(choice, L.line[chosen]);
            at = L.pos[chosen];
        }
    }
    ledit.edit_redraw = 1;
    if (chosen < 0) {
        ledit.hist_cursor = ledit.hist_write;
        return;
    }
    text_set(choice);
    // Browsing goes on from the line taken, with the list's pattern; after
    // a symbol, through the whole history from the newest line.
    own.from_hist = 1;
    std::strcpy(own.filter, symbols ? "" : L.pattern);
    ledit.hist_cursor = symbols ? ledit.hist_write : at;
}

void editor_command(int letter) {
    switch (letter) {
    case 'i':
        own.insert_mode ^= 1;
        break;
    case 'd':
        if (ledit.edit_cursor < ledit.edit_end) text_delete(ledit.edit_cursor, char_size_at(ledit.edit_cursor));
        own.from_hist = 0;
        break;
    case 'l':
        if (ledit.edit_cursor > 0) ledit.edit_cursor -= char_size_before(ledit.edit_text, ledit.edit_cursor);
        ledit.edit_redraw = 1;
        break;
    case 'r':
        if (ledit.edit_cursor < ledit.edit_end)
            ledit.edit_cursor += char_size_at(ledit.edit_cursor);
        else
            template_copy(0);
        ledit.edit_redraw = 1;
        break;
    case 'a':
        ledit.edit_cursor = 0;
        ledit.edit_redraw = 1;
        break;
    case 'f':
        if (ledit.edit_cursor < ledit.edit_end)
            ledit.edit_cursor = ledit.edit_end;
        else
            template_copy(1);
        ledit.edit_redraw = 1;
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
        popup_select(0, letter);
        break;
    case 'H':
        popup_select(1, letter);
        break;
    default:
        break;
    }
}

// A typed character (32 upward, or TAB) at the cursor.
void type_char(int c) {
    if (own.preset) text_set("");
    own.from_hist = 0;
    if (ledit.edit_cursor == ledit.edit_end) {
        if (ledit.edit_end >= own.edit_max) return;
        ledit.edit_text[ledit.edit_end++] = static_cast<char>(c);
        ledit.edit_text[ledit.edit_end] = 0;
        ledit.edit_cursor = ledit.edit_end;
        if (!ledit.edit_redraw && line_shown()) {
            scr.cur_attr = ATTR_NORMAL;
            edit_echo_char(c);
            if (scr.win_live.col > own.drawn_to) own.drawn_to = scr.win_live.col;
        }
        return;
    }
    if (!own.insert_mode) text_delete(ledit.edit_cursor, char_size_at(ledit.edit_cursor));
    if (ledit.edit_end >= own.edit_max) return;
    std::memmove(ledit.edit_text + ledit.edit_cursor + 1, ledit.edit_text + ledit.edit_cursor, static_cast<size_t>(ledit.edit_end - ledit.edit_cursor + 1));
    ledit.edit_text[ledit.edit_cursor++] = static_cast<char>(c);
    ++ledit.edit_end;
    ledit.edit_redraw = 1;
}

// "!!" brings back the previous line, "!prefix" the newest line that
// starts with the prefix; the line is shown, not run.
void recall_bang() {
    char line[EDIT_SIZE];
    if (ledit.edit_text[1] == '!') {
        hist_newest(line);
        text_set(line);
        return;
    }
    char prefix[EDIT_SIZE];
    std::strcpy(prefix, ledit.edit_text + 1);
    ledit.hist_cursor = ledit.hist_write;
    if (hist_recall(prefix, line, 1)) {
        text_set(line);
        own.from_hist = 1;
    }
    ledit.edit_redraw = 1;
}

// The next global symbol from the recall cursor (a record number), forwards
// or backwards, whose name matches the wildcard pattern; a leading '_' of
// the name is passed over unless the pattern starts with one.
int symbol_recall(const char* pattern, char* out, int back) {
    const int n = static_cast<int>(store.sym_count);
    const int from = std::clamp(ledit.hist_cursor, 0, n);
    char name[SYM_NAME_MAX];
    for (int i = 0; i < n; ++i) {
        const int r = back ? from - 1 - i : from + i;
        if (r < 0 || r >= n) break;
        const g_symbol g = sym_record(static_cast<u32>(r));
        if (g.value == NO_VALUE && g.type == NO_VALUE) continue;
        mix_get_string(g.name, name, sizeof name);
        const char* shown = name[0] == '_' && pattern[0] != '_' ? name + 1 : name;
        if (!shown[0] || !wild_match(pattern, shown)) continue;
        ledit.hist_cursor = back ? r : r + 1;
        const int len = cut_length(shown, EDIT_SIZE - 1);
        std::memcpy(out, shown, static_cast<size_t>(len));
        out[len] = 0;
        return 1;
    }
    ledit.hist_cursor = back ? 0 : n;
    return 0;
}

struct key_mode_scope {
    key_mode_scope() { kbd.key_mode = 1; }
    ~key_mode_scope() { kbd.key_mode = 0; }
};

}  // namespace

// ---------------------------------------------------------------- history

void hist_add(const char* line) {
    int n = static_cast<int>(std::strlen(line));
    if (n == 0 || !ring_ready()) return;
    if (n > EDIT_SIZE - 1) n = EDIT_SIZE - 1;
    if (ledit.hist_nonempty) {
        // The newest line ends at the write position; its start is the
        // oldest position or follows the NUL of the line before.
        int s = line_start_before(ledit.hist_write);
        char newest[EDIT_SIZE];
        line_copy(s, newest);
        if (static_cast<int>(std::strlen(newest)) == n && std::memcmp(newest, line, static_cast<size_t>(n)) == 0)
            return;
    }
    for (int i = 0; i <= n; ++i) {
        if (ledit.hist_nonempty && ledit.hist_write == ledit.hist_oldest) drop_oldest();
        ring_set(ledit.hist_write, i < n ? static_cast<u8>(line[i]) : 0);
        ledit.hist_write = hinc(ledit.hist_write);
        ledit.hist_nonempty = 1;
    }
}

// The next history line in a direction (1 older, 0 newer) that starts with
// the pattern, from the recall cursor. Bit 7 asks the global symbols
// instead (the recall cursor then counts records).
int hist_recall(const char* pattern, char* out, int direction) {
    if (direction & 0x80) return symbol_recall(pattern, out, direction & 1);
    if (!ledit.hist_nonempty) return 0;
    if (direction & 1) {
        int p = ledit.hist_cursor == ledit.hist_oldest ? ledit.hist_write : ledit.hist_cursor;
        for (int lines = 0; lines < HIST_SIZE; ++lines) {
            int s = line_start_before(p);
            ledit.hist_cursor = s;
            if (line_matches(s, pattern)) {
                line_copy(s, out);
                return 1;
            }
            if (s == ledit.hist_oldest) return 0;
            p = s;
        }
        return 0;
    }
    int p = ledit.hist_oldest;
    if (ledit.hist_cursor != ledit.hist_write) {
        p = line_after(ledit.hist_cursor);
        if (p == ledit.hist_write) {
            ledit.hist_cursor = p;
            return 0;
        }
    }
    for (int lines = 0; lines < HIST_SIZE; ++lines) {
        ledit.hist_cursor = p;
        if (line_matches(p, pattern)) {
            line_copy(p, out);
            return 1;
        }
        p = line_after(p);
        if (p == ledit.hist_write) break;
    }
    ledit.hist_cursor = ledit.hist_write;
    return 0;
}

void hist_clear() {
    ledit.hist_write = ledit.hist_oldest = ledit.hist_nonempty = ledit.hist_cursor = 0;
}

// ---------------------------------------------------------------- echo

void edit_echo_char(int c) {
    if (c == '\t') {
        do {
            scr_putc_log(' ');
        } while (scr.win_live.col % 8 != 0 && scr.win_live.col < scr.cols);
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

void edit_line_moved() {
    own.start_col = scr.win_live.col;
    own.start_row = scr.win_live.row;
    own.drawn_to = own.start_col;
    own.ring_entry = log_line_pos();
    ledit.edit_redraw = 1;
}

int line_edit(char* buffer, int maximum, int flags) {
    // An input field that a key handler opens over the line being edited
    // leaves that line as it was.
    const lineedit_private outer = own;
    const lineedit_state outer_line = ledit;
    scope_exit back([&outer, &outer_line] {
        if (outer.depth == 0) {
            own.depth = 0;
            return;
        }
        own = outer;
        std::memcpy(ledit.edit_text, outer_line.edit_text, sizeof ledit.edit_text);
        ledit.edit_cursor = outer_line.edit_cursor;
        ledit.edit_end = outer_line.edit_end;
        ledit.hist_cursor = outer_line.hist_cursor;
        ledit.edit_redraw = 1;
    });
    own = lineedit_private{};
    own.depth = outer.depth + 1;
    own.edit_max = maximum < 1 ? 1 : maximum > EDIT_SIZE - 1 ? EDIT_SIZE - 1 : maximum;
    own.preset = flags & EDIT_PRESET ? 1 : 0;
    ledit.edit_text[0] = 0;
    ledit.edit_cursor = ledit.edit_end = 0;
    if (own.preset) text_set(buffer);
    own.start_col = scr.win_live.col;
    own.start_row = scr.win_live.row;
    own.drawn_to = own.start_col;
    own.insert_mode = 1;
    own.from_hist = 0;
    own.ring_entry = log_line_pos();
    own.resizes_seen = scr.resizes;
    ledit.edit_redraw = 1;
    for (;;) {
        if (ledit.edit_redraw && line_shown()) redraw();
        ledit.edit_redraw = 0;
        int c = key_wait_idle();
        if (c) console_listing_end();   // a key reached the editor: Down no longer continues a listing
        // A resize drew the window again: the line is on the new input row.
        if (own.resizes_seen != scr.resizes) {
            own.resizes_seen = scr.resizes;
            own.start_row = scr.win_live.row;
            ledit.edit_redraw = 1;
        }
        int added = 0;
        if (c == '\b') {
            if (ledit.edit_cursor > 0) {
                int n = char_size_before(ledit.edit_text, ledit.edit_cursor);
                ledit.edit_cursor -= n;
                text_delete(ledit.edit_cursor, n);
            }
        } else if (c == '\r') {
            if (ledit.edit_text[0] == '!' && static_cast<u8>(ledit.edit_text[1]) >= 0x21 && static_cast<u8>(ledit.edit_text[1]) <= 0x7F) {
                recall_bang();
            } else {
                hist_add(ledit.edit_text);
                return accept(buffer);
            }
        } else if (c == 27 && kbd.edit_letter) {
            int letter = kbd.edit_letter;
            kbd.edit_letter = 0;
            int before = ledit.edit_end;
            editor_command(letter);
            added = (letter == '1' || letter == 'c' || letter == 'r' || letter == 'f') && ledit.edit_end > before;
        } else if (c == 27) {
            if (!(flags & EDIT_KEEP_ESC)) {
                blank_line();
                return 0;
            }
            if (tgt.run_state == TGT_RUNNING) lnk.esc_injected = 1;
        } else if (c == 255) {
            ledit.edit_redraw = 1;
        } else if (c >= 0x20 || c == '\t') {
            int before = ledit.edit_end;
            type_char(c);
            added = ledit.edit_end > before;
        }
        // A line that reaches the maximum is taken as it is, and not kept
        // in the history (monitor-assemble mode waits for CR).
        if (added && ledit.edit_end >= own.edit_max && !settings.asm_mode) return accept(buffer);
        if (own.preset) {
            own.preset = 0;
            ledit.edit_redraw = 1;
        }
    }
}

void kbd_read_line(char* buffer) {
    key_mode_scope mode;
    int max = scr.cols - 1 < EDIT_SIZE - 1 ? scr.cols - 1 : EDIT_SIZE - 1;
    while (!line_edit(buffer, max, EDIT_KEEP_ESC)) {
    }
    con_puts(buffer);
    cursor_solid_off();
}

void lineedit_defaults() {
    ledit = {};
    own = {};
}
