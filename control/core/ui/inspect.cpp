// The inspect popup and print variable.
//
// A popup level shows the value line of its expression in its first row
// and, for an array, the memory a pointer points to or a structure, one
// row per element or member below it. Each level evaluates its expression
// again whenever it is drawn; its kind, element count and place come from
// the value display's inspect capture, armed while its value line was
// printed. A level that returns anything but "closed" freezes the screen
// first, so that the closes, prints and redraws on the way to the next
// popup reach the terminal as one change, when that popup stands.
//
// Notes on behaviour chosen here:
// - A zoom or a range change inside a nested popup shows that nested popup
//   again (zoomed, or with its new range); a View of a nested scalar (which
//   has no row of its own to print) prints its value line through its
//   parent, as a View of the parent's selected row.
// - The popup opened by INS prints its View line after the command line on
//   a line of its own; the popup opened by a key clears the command
//   window's row, prints the line there and writes a new prompt, after
//   which the line being edited goes on.
// - A row expression that would not fit in a command line beeps (it is
//   never cut), as a value text of Set New Value does.
// - Scrolling position of a list (its first shown element) is kept with
//   the level's range state, so a redisplay keeps the selected element.
// - print_variable answers 0 when it only beeped, so that the selection
//   mode of the code window knows a failed Inspect or View.
#include "control/core/ui/inspect.h"
#include "common/mips_regs.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/codewin.h"
#include "control/core/console.h"
#include "control/core/ui/fnbar.h"
#include "control/core/format.h"
#include "control/core/ui/help.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/ui/pane.h"
#include "control/core/parse.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include "control/core/ui/watch.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/expr/eval.h"
#include "control/target/backtrace.h"
#include "control/target/target_state.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inspect_state insp;

namespace {

constexpr int FKEY_SET_INSPECT = 30;   // the function-key labels of the popups
constexpr int HELP_CODE_BASE = 0x68;   // help_popup's command code: help page 104 + n
constexpr int SET_VALUE_COLS = 40, SET_VALUE_MAX = 38;
constexpr int SET_RANGE_COLS = 42, SET_RANGE_MAX = 40;
constexpr int DIALOG_ROWS = 3;
constexpr int RANGE_SHORT = 7;         // the elements shown when the maximum lies below the start
constexpr int SEARCH_LINES = 10;       // lines searched upward for a function's definition

// Key codes of a popup level.
constexpr int K_NONE = 0, K_PGDN = 1, K_PGUP = 2, K_UP = 5, K_DOWN = 8, K_HELP = 10, K_ZOOM = 14, K_RADIX = 15,
              K_INSPECT = 16, K_WATCH = 17, K_VIEW = 18, K_RANGE = 19, K_CHANGE = 20, K_CLICK = 100,
              K_DCLICK = 101, K_ENTER = 254, K_ESC = 255;

const char* const title_text[2] = {"Inspect ", "\x83" "C\x83\x93\x83X\x83y\x83N\x83g "};
const char* const set_value_title[2] = {
    "  Inspect Set <New Value>",
    "  \x83" "C\x83\x93\x83X\x83y\x83N\x83g \x92l\x82\xCC\x90\xDD\x92\xE8 <New Value>"};
const char* const set_range_title[2] = {
    "  Inspect Set <Start Index>,<Max Index>",
    "  \x83" "C\x83\x93\x83X\x83y\x83N\x83g \x94\xCD\x88\xCD\x82\xCC\x90\xDD\x92\xE8 <\x8AJ\x8En>,<\x8D\xC5\x91\xE5>"};

// One popup level: its expression and value, what the capture told of it,
// its rows and its place on the screen.
struct level {
    const char* expr = nullptr;
    eval_value value;
    int kind = 0;                      // IC_*
    u32 count = 0;                     // elements (from the capture) or named members
    int place_set = 0, place_is_reg = 0;
    u32 place = 0;
    // A structure: its descriptor and, per named member, the places of its
    // type reference and its name in it.
    std::vector<u8> desc;
    std::vector<u32> member_type, member_name;
    std::vector<std::string> names;
    inspect_range st;
    s32 lo = 0, hi = 0;                // the elements listed: [lo, hi)
    int left = 0, top = 0, right = 0, bottom = 0;
    int rows = 1;                      // rows inside the border; row 0 the value line
};

struct inspect_private {
    u8 frozen[INSPECT_FROZEN_BYTES] = {};   // the image's copy, which the writers draw into
    u8* image = nullptr;                    // the image shown while frozen
    char out[LINE_SIZE] = {};               // the text a level hands its caller
    level* cur = nullptr;                   // the level whose range dialog is open
    int printed = 0;                        // a value line was printed on the command window
};
inspect_private own;

int lang() { return msgs.lang ? 1 : 0; }

// The popup output state (the whole screen, window 3) for a scope.
class popup_output {
public:
    explicit popup_output(int attr) : entered_(popup_state(attr, 0) == 0) {}
    ~popup_output() {
        if (entered_) popup_state(0, 1);
    }
    popup_output(const popup_output&) = delete;
    popup_output& operator=(const popup_output&) = delete;

private:
    bool entered_;
};

// ---------------------------------------------------------------- texts

// 0 a plain name with subscripts only, 1 one or more leading '*', 2 anything else.
int inspect_expr_kind(const char* e) {
    if (*e == '*') return 1;
    const char* p = e;
    if (!*p || !is_ident_char(static_cast<u8>(*p)) || (*p >= '0' && *p <= '9')) return 2;
    while (is_ident_char(static_cast<u8>(*p))) ++p;
    while (*p == '[') {
        int depth = 0;
        for (; *p; ++p) {
            if (*p == '[') ++depth;
            if (*p == ']' && --depth == 0) break;
        }
        if (!*p) return 2;
        ++p;
    }
    return *p ? 2 : 0;
}

// The expression of member m, element i of an array, or element i of what
// a pointer points to; false when it would not fit in a command line.
bool member_expr(const char* e, const std::string& m, char* out) {
    std::string r;
    if (inspect_expr_kind(e) == 1) {
        if (e[1] != '*')
            r = std::string(e + 1) + "->" + m;
        else
            r = "(" + std::string(e + 1) + ")->" + m;
    } else {
        r = std::string(e) + "." + m;
    }
    if (r.size() >= INSPECT_EXPR_SIZE) return false;
    copy_bounded(out, r.c_str(), INSPECT_EXPR_SIZE);
    return true;
}

bool element_expr(const char* e, int kind, s32 i, char* out) {
    const int k = inspect_expr_kind(e);
    char r[INSPECT_EXPR_SIZE * 2];
    if (kind == IC_ARRAY) {
        std::snprintf(r, sizeof r, k == 0 ? "%s[%ld]" : "(%s)[%ld]", e, static_cast<long>(i));
    } else if (i == 0) {
        std::snprintf(r, sizeof r, k == 2 ? "*(%s)" : "*%s", e);
    } else {
        const long n = static_cast<long>(i);
        std::snprintf(r, sizeof r, n > 0 ? "*(%s+%ld)" : "*(%s-%ld)", e, n > 0 ? n : -n);
    }
    if (std::strlen(r) >= INSPECT_EXPR_SIZE) return false;
    copy_bounded(out, r, INSPECT_EXPR_SIZE);
    return true;
}

// An expression's value in the inspect scope; false when it fails or
// names no variable.
bool evaluate(const char* e, eval_value* v) {
    return eval_c_apart(v, insp.scope, e, 0) == 0 && (v->cls & VC_KIND) != SK_NONE;
}

// The value line of an expression: a blank, its cast, the expression,
// " = " and its value, printed with the inspect capture armed. False when
// it is no value.
bool value_line(const char* e, char* line, int size) {
    eval_value v;
    if (!evaluate(e, &v)) return false;
    inspect_capture_arm();
    scope_exit disarm([] { disp.cap_armed = 0; });
    capture_scope cap(line, size);
    disp.list_form = LF_CONSOLE;
    con_putc(' ');
    type_cast_put(&v);
    con_puts(e);
    con_puts(" = ");
    value_show(&v);
    return true;
}

// ---------------------------------------------------------------- screen

// Text through the popup writer from a column, cut at the right edge and
// padded with blanks up to it.
void popup_puts_pad(int col, int row, int right, const char* text, int attr) {
    popup_output out(attr);
    scr.cur_attr = attr;
    scr_locate(col, row);
    for (const u8* p = reinterpret_cast<const u8*>(text); *p && scr.win_live.col < right; ++p) {
        if (*p == '\n' || *p == '\r') continue;
        if (is_sjis_lead(*p) && p[1]) {
            if (scr.win_live.col + 1 >= right) break;
            scr_putc(*p++);
        }
        scr_putc(*p);
    }
    scr.cur_attr = attr;
    while (scr.win_live.col < right) scr_putc(' ');
}

void title_put(const level& L) {
    char t[160];
    if (!L.place_set) {
        t[0] = 0;
    } else if (L.place_is_reg) {
        const u32 r = L.place;
        const char* name = nullptr;
        for (const abi_reg_name& a : abi_reg_names)
            if (a.number == r) name = a.name;
        if (name)
            std::snprintf(t, sizeof t, "( %s )", name);
        else
            std::snprintf(t, sizeof t, "( r%lu )", static_cast<unsigned long>(r));
    } else {
        std::snprintf(t, sizeof t, "(@%08lx)", static_cast<unsigned long>(L.place));
    }
    const std::string title = std::string(title_text[lang()]) + t;
    popup_output out(ATTR_POPUP);
    scr_locate(L.left + 1, L.top);
    for (const char* p = title.c_str(); *p && scr.win_live.col < L.right - 1; ++p) scr_putc(static_cast<u8>(*p));
}

// ---------------------------------------------------------------- rows

bool is_list(const level& L) { return L.kind != IC_SCALAR; }
bool is_elements(const level& L) { return L.kind == IC_ARRAY || L.kind == IC_POINTER; }
int list_rows(const level& L) { return L.rows - 1; }

// The expression of list entry i (an element index, or a member's number).
bool row_expr(const level& L, s32 i, char* out) {
    if (L.kind == IC_STRUCT) {
        if (i < 0 || static_cast<size_t>(i) >= L.names.size()) return false;
        return member_expr(L.expr, L.names[static_cast<size_t>(i)], out);
    }
    return element_expr(L.expr, L.kind, i, out);
}

// The text of list entry i.
void row_text(level& L, s32 i, char* text, int size) {
    text[0] = 0;
    if (L.kind == IC_STRUCT) {
        if (i < 0 || static_cast<size_t>(i) >= L.names.size()) return;
        char buf[LINE_SIZE];
        {
            capture_scope cap(buf, sizeof buf);
            expr.page_count = 0;
            members_show(&L.value, L.member_type[static_cast<size_t>(i)], L.member_name[static_cast<size_t>(i)],
                         VF_FULL, 1);
        }
        copy_bounded(text, buf[0] == '\n' ? buf + 1 : buf, static_cast<size_t>(size));
        return;
    }
    eval_value e = L.value;
    if (!value_index(&e, static_cast<u32>(i))) return;
    capture_scope cap(text, size);
    con_puts("  ");
    put_format("[%ld] = ", static_cast<long>(i));
    value_show(&e);
}

// The first inner column and the right edge (exclusive) of the text.
int text_left(const level& L) { return L.left + 1; }
int text_right(const level& L) { return L.right - 1; }

void draw_row(level& L, int r, const char* value_text) {
    const int row = L.top + 1 + r;
    if (r == 0) {
        popup_puts_pad(text_left(L), row, text_right(L), value_text + (value_text[0] ? 1 : 0), ATTR_NORMAL);
        return;
    }
    char text[LINE_SIZE] = "";
    const s32 i = L.st.top + r - 1;
    if (is_list(L) && i < L.hi) row_text(L, i, text, sizeof text);
    popup_puts_pad(text_left(L), row, text_right(L), text, L.st.sel == r ? ATTR_REVERSE : ATTR_NORMAL);
}

void draw_rows(level& L, const char* value_text) {
    for (int r = 0; r < L.rows; ++r) draw_row(L, r, value_text);
}

// ---------------------------------------------------------------- levels

// What the capture told of the value line the caller printed, and the
// level's value evaluated again.
bool level_load(level& L, const char* e) {
    L.expr = e;
    L.kind = disp.cap_kind;
    L.place_set = disp.cap_place_set;
    L.place_is_reg = disp.cap_place_is_reg;
    L.place = disp.cap_place;
    if (L.kind < IC_SCALAR || L.kind > IC_ARRAY) return false;
    const u32 cap_count = disp.cap_count, cap_size = disp.cap_size, cap_elem = disp.cap_elem;
    if (!evaluate(e, &L.value)) return false;
    switch (L.kind) {
    case IC_POINTER: L.count = cap_count; break;
    case IC_ARRAY: L.count = cap_elem ? cap_size / cap_elem : 0; break;
    case IC_STRUCT: {
        eval_value c = L.value;
        type_basic(&c);
        u8 d[CHAIN_BUF_SIZE];
        const int len = chain_desc(c.type, d, sizeof d);
        if (len <= 0 || d[0] != DT_STRUCT) return false;
        L.desc.assign(d, d + len);
        u32 types = 0, names = 0;
        const int n = struct_members(d, static_cast<u32>(len), &types, &names);
        u32 pos = names;
        for (int k = 0; k < n && pos; ++k) {
            std::string name;
            u32 offset = 0;
            u16 bits = 0;
            const u32 at = pos;
            pos = member_at(L.desc, pos, &name, &offset, &bits);
            if (!pos) break;
            if (name.empty()) continue;
            L.member_type.push_back(types + 5 * static_cast<u32>(k));
            L.member_name.push_back(at);
            L.names.push_back(name);
        }
        L.count = static_cast<u32>(L.names.size());
        break;
    }
    default: L.count = 0; break;
    }
    return true;
}

// The elements listed, the rows and the place on the screen.
void level_layout(level& L, int column, int row) {
    const int lines = scr.lines, cols = scr.cols;
    if (L.st.set && is_elements(L)) {
        L.lo = L.st.start;
        L.hi = L.st.end;
    } else {
        L.lo = 0;
        L.hi = static_cast<s32>(std::min<u32>(L.count, 0x7FFFFFFF));
    }
    const s64 n = s64{L.hi} - L.lo;
    int rows = is_list(L) ? static_cast<int>(std::min<s64>(n + 1, lines - 2)) : 1;
    int width;
    if (L.st.zoom) {
        L.left = 0;
        L.top = 0;
        rows = lines - 2;
        width = cols - 2;
    } else {
        rows = std::min(rows, lines / 3 + 1);
        width = std::min(cols * 7 / 10, cols - 2);
        L.left = std::clamp(column, 0, cols - width - 2);
        L.top = std::clamp(row, 0, std::max(0, lines - rows - 2));
    }
    L.rows = std::max(rows, 1);
    L.right = L.left + width + 2;
    L.bottom = L.top + L.rows + 2;
    // The first shown element stays inside the list.
    const s32 last_top = std::max<s32>(L.lo, static_cast<s32>(s64{L.hi} - list_rows(L)));
    if (L.st.top < L.lo || L.st.top > last_top) L.st.top = std::clamp(L.st.top, L.lo, last_top);
    if (L.st.sel > list_rows(L) || s64{L.st.top} + L.st.sel - 1 >= L.hi) L.st.sel = 0;
}

int inspect_key() {
    lnk.sel_state = 1;
    const int m = key_wait_move();
    const int c = lnk.key_char;
    key_flush_pending();
    if (m >= K_CLICK) return m;
    if (m) return (m >= 11 && m <= 13) ? K_NONE : m;
    switch (c) {
    case '\t': case 'I': case 'i': return K_INSPECT;
    case '\r': return K_ENTER;
    case 22: case 'V': case 'v': return K_VIEW;
    case 23: case 'W': case 'w': return K_WATCH;
    case 27: return K_ESC;
    case 'C': case 'c': return K_CHANGE;
    case 'R': case 'r': return K_RANGE;
    case 'Z': case 'z': return K_ZOOM;
    default: return K_NONE;
    }
}

// A level returning anything but "closed" freezes the screen first.
int leave(int r) {
    if (r != IR_CLOSED) inspect_freeze();
    return r;
}

void radix_toggle() {
    settings.input_radix = settings.input_radix == 16 ? 10 : 16;
    insp.radix_changed ^= 1;
}

int popup_level(int column, int row, const char* e, const char* text, char* out);

// The selected entry's value line into out (View of a row).
int view_row(level& L, s32 i, char* out) {
    char re[INSPECT_EXPR_SIZE];
    if (!row_expr(L, i, re)) {
        beep();
        return -1;
    }
    char line[LINE_SIZE];
    if (!value_line(re, line, sizeof line)) {
        beep();
        return -1;
    }
    copy_bounded(out, line, LINE_SIZE);
    return IR_AGAIN;
}

// Inspect the selected entry in a nested popup one column right, at its row.
int inspect_row(level& L, s32 i, char* out) {
    char re[INSPECT_EXPR_SIZE];
    if (!row_expr(L, i, re)) {
        beep();
        return -1;
    }
    insp.range[insp.depth] = {};
    for (;;) {
        char line[LINE_SIZE];
        if (!value_line(re, line, sizeof line)) {
            beep();
            return -1;
        }
        const int r = popup_level(L.left + 1, L.top + 1 + L.st.sel, re, line, out);
        if (r == IR_AGAIN || r == IR_WATCH || r == IR_CHANGED) return r;
        if (r == IR_REDISPLAY) continue;
        if (r == IR_VIEW) return view_row(L, i, out);
        return -1;
    }
}

int popup_level(int column, int row, const char* e, const char* text, char* out) {
    if (insp.depth >= INSPECT_DEPTH_MAX) {
        beep();
        return IR_CLOSED;
    }
    ++insp.depth;
    level L;
    inspect_range& saved = insp.range[insp.depth - 1];
    L.st = saved;
    scope_exit back([&] {
        saved = L.st;
        --insp.depth;
        lnk.sel_state = 0;
    });
    if (!level_load(L, e)) {
        beep();
        return IR_CLOSED;
    }
    level_layout(L, column, row);
    popup_guard popup(L.left, L.top, L.right, L.bottom, ATTR_POPUP);
    if (!popup.ok()) {
        beep();
        L.st = {};
        return IR_CLOSED;
    }
    title_put(L);
    draw_rows(L, text);
    for (;;) {
        // The screen the key is typed at is the one shown.
        inspect_thaw();
        const int k = inspect_key();
        if (k == K_HELP) {
            help_popup(0);
            continue;
        }
        if (k == K_RADIX) {
            radix_toggle();
            return leave(IR_CHANGED);
        }
        if (k == K_ESC) return IR_CLOSED;
        if (k == K_CLICK || k == K_DCLICK) {
            const int c = lnk.click_col, r = lnk.click_row;
            if (c < L.left || c >= L.right || r < L.top || r >= L.bottom) return IR_CLOSED;
            const int lr = r - L.top - 1;
            if (!is_list(L) || lr < 1 || lr > list_rows(L) || L.st.top + lr - 1 >= L.hi) continue;
            const int before = L.st.sel;
            L.st.sel = static_cast<u16>(lr);
            if (before) draw_row(L, before, text);
            draw_row(L, lr, text);
            if (k == K_CLICK) continue;
        }
        if (!is_list(L)) {
            switch (k) {
            case K_ZOOM:
            case K_RANGE: beep(); break;
            case K_INSPECT:
            case K_ENTER: return IR_CLOSED;
            case K_WATCH: copy_bounded(out, e, LINE_SIZE); return leave(IR_WATCH);
            case K_VIEW: return leave(IR_VIEW);
            case K_CHANGE:
                if (inspect_set_value(L.left + 1, L.top + 1, e) == 0) return leave(IR_CHANGED);
                break;
            default: break;
            }
            continue;
        }
        // A list.
        const int lrows = list_rows(L);
        const s32 sel_index = L.st.sel ? L.st.top + L.st.sel - 1 : -1;
        switch (k) {
        case K_PGDN:
        case K_PGUP:
        case K_UP:
        case K_DOWN: {
            const int before_sel = L.st.sel;
            const s32 before_top = L.st.top;
            if (!L.st.sel) {
                if (L.hi > L.lo) L.st.sel = 1;
            } else if (k == K_UP) {
                if (L.st.sel > 1) --L.st.sel;
                else if (L.st.top > L.lo) --L.st.top;
            } else if (k == K_DOWN) {
                if (L.st.sel < lrows && s64{L.st.top} + L.st.sel < L.hi) ++L.st.sel;
                else if (s64{L.st.top} + lrows < L.hi) ++L.st.top;
            } else if (k == K_PGDN) {
                const s64 next = s64{L.st.top} + lrows;
                if (next + lrows <= L.hi) {
                    L.st.top = static_cast<s32>(next);
                } else {
                    L.st.top = std::max<s32>(L.lo, static_cast<s32>(s64{L.hi} - lrows));
                    L.st.sel = static_cast<u16>(std::min<s64>(lrows, s64{L.hi} - L.st.top));
                }
            } else {
                const s64 prev = s64{L.st.top} - lrows;
                if (prev >= L.lo) {
                    L.st.top = static_cast<s32>(prev);
                } else {
                    L.st.top = L.lo;
                    L.st.sel = 1;
                }
            }
            if (L.st.top != before_top) {
                for (int r = 1; r < L.rows; ++r) draw_row(L, r, text);
            } else if (L.st.sel != before_sel) {
                if (before_sel) draw_row(L, before_sel, text);
                draw_row(L, L.st.sel, text);
            }
            break;
        }
        case K_ZOOM: L.st.zoom ^= 1; return leave(IR_REDISPLAY);
        case K_INSPECT:
        case K_ENTER:
        case K_DCLICK:
            if (!L.st.sel) {
                if (k == K_INSPECT) return IR_CLOSED;
                break;
            }
            if (const int r = inspect_row(L, sel_index, out); r >= 0) return leave(r);
            break;
        case K_WATCH:
            if (!L.st.sel) {
                copy_bounded(out, e, LINE_SIZE);
                return leave(IR_WATCH);
            }
            if (char re[INSPECT_EXPR_SIZE]; row_expr(L, sel_index, re)) {
                copy_bounded(out, re, LINE_SIZE);
                return leave(IR_WATCH);
            }
            beep();
            break;
        case K_VIEW:
            if (!L.st.sel) return leave(IR_VIEW);
            if (view_row(L, sel_index, out) >= 0) return leave(IR_AGAIN);
            break;
        case K_CHANGE: {
            char re[INSPECT_EXPR_SIZE];
            if (L.st.sel && !row_expr(L, sel_index, re)) {
                beep();
                break;
            }
            const int at = L.top + 1 + L.st.sel;
            if (inspect_set_value(L.left + 1, at, L.st.sel ? re : e) == 0) return leave(IR_CHANGED);
            break;
        }
        case K_RANGE: {
            if (!is_elements(L)) {
                beep();
                break;
            }
            own.cur = &L;
            scope_exit forget([] { own.cur = nullptr; });
            if (inspect_set_range(L.left + 1, L.top + 1) == 0) return leave(IR_REDISPLAY);
            break;
        }
        default: break;
        }
    }
}

// ---------------------------------------------------------------- dialogs

// A dialog popup of n columns and 3 rows at the place (moved to fit), its
// title on the top border; the text edited in its middle row. 1 when
// accepted (the text in buf), 0 on ESC.
struct dialog {
    int left, top, right, bottom;
    dialog(int column, int row, int cols) {
        left = std::clamp(column, 0, std::max(0, scr.cols - cols));
        top = std::clamp(row, 0, std::max(0, scr.lines - DIALOG_ROWS));
        right = std::min(left + cols, scr.cols);
        bottom = top + DIALOG_ROWS;
    }
};

int dialog_edit(const dialog& d, const char* title, char* buf, int max, int preset) {
    {
        popup_output out(ATTR_POPUP);
        scr_locate(d.left + 1, d.top);
        for (const char* p = title; *p && scr.win_live.col < d.right - 1; ++p) scr_putc(static_cast<u8>(*p));
    }
    const int mode = kbd.key_mode;
    scope_exit back([mode] { kbd.key_mode = mode; });
    kbd.key_mode = 2;
    popup_output out(ATTR_NORMAL);
    scr_locate(d.left + 1, d.top + 1);
    return line_edit(buf, max, preset ? EDIT_PRESET : 0);
}

// ---------------------------------------------------------------- function definitions

// The definition of a function named by the text: from its first line in
// the line table upward (at most ten lines, not below line 1), the line
// where the name is followed by '('; the code window shows it at the top.
bool function_definition(const char* name) {
    const char* p = name;
    u32 line = 0;
    if (!line_ref_parse(&p, &line)) return false;
    char file[CODE_NAME_SIZE];
    copy_bounded(file, line_ref_file()[0] ? line_ref_file() : (code_source_name() ? code_source_name() : ""),
                 sizeof file);
    if (!file[0]) return false;
    const size_t n = std::strlen(name);
    const int saved_mode = src.show_mode;
    scope_exit back([saved_mode] { src.show_mode = saved_mode; });
    for (int l = static_cast<int>(line), k = 0; l >= 1 && k < SEARCH_LINES; --l, ++k) {
        src.show_mode = SRC_TEXT_ALWAYS;
        if (!src_show_line(file, l)) continue;
        char text[LINE_SIZE];
        copy_bounded(text, con.cmd_buf, sizeof text);
        for (const char* w = text; *w;) {
            while (*w == ' ' || *w == '\t') ++w;
            const char* word = w;
            while (*w && *w != ' ' && *w != '\t') ++w;
            while (*word == '*') ++word;
            if (static_cast<u8>(*word) < 'A') continue;
            if (std::strncmp(word, name, n) != 0) continue;
            const char* after = word + n;
            while (*after == ' ' || *after == '\t') ++after;
            if (*after != '(') continue;
            src.show_mode = saved_mode;
            code_cur_hide();
            view.code_cursor_row = code_top();
            if (code_fill_src(file, l, 1)) return false;
            return true;
        }
    }
    return false;
}

// The value line printed: on the command window's row (its text cleared)
// and a new prompt when a key asked, after the command line otherwise.
void print_line(const char* line) {
    own.printed = 1;
    win_to_console();
    const char* text = line[0] ? line + 1 : line;
    if (insp.from_editor) {
        const int row = scr.win_live.row;
        scr_clear_eol(0, row);
        scr_locate(0, row);
        log_line_rewind(0);
        con_puts(text);
        con_putc('\n');
        con_putc(settings.prompt_char);
        edit_line_moved();
    } else {
        con_putc('\n');
        con_puts(text);
    }
}

}  // namespace

void inspect_defaults() {
    insp = {};
    own.image = nullptr;
    own.cur = nullptr;
}

// ---------------------------------------------------------------- freeze

void inspect_freeze() {
    if (insp.frozen_level) return;
    insp.frozen_level = std::max(1, insp.depth);
    own.image = scr.vram_image;
    std::memcpy(own.frozen, own.image, INSPECT_FROZEN_BYTES);
    scr.vram_image = own.frozen;
    scr.frozen = 1;
}

void inspect_thaw() {
    if (!insp.frozen_level) return;
    insp.frozen_level = 0;
    if (own.image) {
        std::memcpy(own.image, own.frozen, INSPECT_FROZEN_BYTES);
        scr.vram_image = own.image;
    }
    own.image = nullptr;
    scr.frozen = 0;
    dirty_rect(0, 0, scr.cols, scr.lines + 1);
}

// ---------------------------------------------------------------- entry points

int inspect_popup(int column, int row, const char* text) {
    return popup_level(column, row, insp.expr, text, own.out);
}

int print_variable(int mode, u32 scope) {
    insp.range[0] = {};
    insp.depth = 0;
    insp.scope = scope;
    const int fkeys = fnbar.fkey_set;
    scope_exit back([fkeys] {
        inspect_thaw();
        lnk.sel_state = 0;
        disp.cap_armed = 0;
        if (fnbar.fkey_set != fkeys) {
            fnbar.fkey_set = fkeys;
            fkey_bar();
        }
    });
    for (bool first = true;; first = false) {
        char line[LINE_SIZE];
        if (!value_line(insp.expr, line, sizeof line)) {
            if (insp.frozen_level) return 255;
            if (function_definition(insp.expr)) return 255;
            beep();
            return 0;
        }
        if (mode == INSPECT_PRINT) {
            print_line(line);
            return 255;
        }
        if (first) {
            if (insp.memo_expr[0] && std::strcmp(insp.memo_expr, insp.expr) == 0) insp.range[0] = insp.memo_range;
        } else if (insp.range[0].set) {
            copy_bounded(insp.memo_expr, insp.expr, sizeof insp.memo_expr);
            insp.memo_range = insp.range[0];
        }
        if (fnbar.fkey_set != FKEY_SET_INSPECT) {
            fnbar.fkey_set = FKEY_SET_INSPECT;
            fkey_bar();
        }
        own.out[0] = 0;
        const int r = inspect_popup(insp.at_col, insp.at_row + 1, line);
        switch (r) {
        case IR_VIEW: print_line(line); break;
        case IR_AGAIN: print_line(own.out); break;
        case IR_WATCH:
            if (watch_add(WA_TEXT, own.out)) beep();
            break;
        case IR_REDISPLAY: break;
        case IR_CHANGED:
            pane_redraw();
            fkey_bar();
            break;
        default: return 255;
        }
    }
}

int inspect_word(int flags) {
    u32 scope = reg_copy.gpr[REG_PC];
    u32 at = 0;
    if (code_cur_addr(&at, 0, 0)) scope = func_of_addr(at) ? unwind.func_start : at;
    if (!(flags & INSPECT_GIVEN)) {
        char word[LINE_SIZE] = "";
        if (!cur_word_get(word, 0) || !word[0]) {
            beep();
            return 0;
        }
        copy_bounded(insp.expr, word, sizeof insp.expr);
    }
    code_cursor_cell(&insp.at_col, &insp.at_row);
    insp.from_editor = 1;
    const int radix = settings.input_radix;
    insp.radix_changed = 0;
    scope_exit back([radix] {
        insp.from_editor = 0;
        if (insp.radix_changed) {
            insp.radix_changed = 0;
            settings.input_radix = radix;
            pane_redraw();
            fkey_bar();
        }
    });
    return print_variable(flags & 0xFF, scope);
}

void code_inspect_word() {
    // The command window's write position is kept, unless a value line
    // was printed there (the line being edited moved below it).
    const win_rec keep = scr.win_state[0];
    const int col = scr.cur_win == 0 ? scr.win_live.col : keep.col;
    const int row = scr.cur_win == 0 ? scr.win_live.row : keep.row;
    own.printed = 0;
    inspect_word(INSPECT_POPUP);
    win_to_console();
    if (!own.printed) scr_locate(col, row);
}

int inspect_set_value(int column, int row, const char* e) {
    eval_value v;
    if (!evaluate(e, &v)) {
        beep();
        return 1;
    }
    const int cls = value_class(&v);
    if (!((cls != 0 && !(cls & 0x7F00)) || value_float_kind(&v))) {
        beep();
        return 1;
    }
    const dialog d(column, row, SET_VALUE_COLS);
    popup_guard popup(d.left, d.top, d.right, d.bottom, ATTR_POPUP);
    if (!popup.ok()) {
        beep();
        return 1;
    }
    char value[EDIT_SIZE] = "";
    for (int preset = 0;; preset = 1) {
        if (!dialog_edit(d, set_value_title[lang()], value, SET_VALUE_MAX, preset)) return 1;
        const std::string text = "(" + std::string(e) + ")=" + value;
        if (text.size() > static_cast<size_t>(LINE_SIZE - 1)) {
            beep();
            continue;
        }
        eval_value r;
        if (eval_c_apart(&r, insp.scope, text.c_str(), 1) == 0) return 0;
        beep();
    }
}

int inspect_set_range(int column, int row) {
    level* L = own.cur;
    if (!L) return 1;
    const dialog d(column, row, SET_RANGE_COLS);
    popup_guard popup(d.left, d.top, d.right, d.bottom, ATTR_POPUP);
    if (!popup.ok()) {
        beep();
        return 1;
    }
    char text[EDIT_SIZE];
    std::snprintf(text, sizeof text, "%ld,%ld", static_cast<long>(L->lo), static_cast<long>(L->hi - 1));
    for (;;) {
        if (!dialog_edit(d, set_range_title[lang()], text, SET_RANGE_MAX, 1)) return 1;
        char parts[EDIT_SIZE];
        copy_bounded(parts, text, sizeof parts);
        char* comma = scope_comma(parts);
        bool ok = comma != nullptr;
        s32 start = 0, max = 0;
        if (ok) {
            *comma = 0;
            eval_value a, b;
            ok = eval_c_apart(&a, insp.scope, parts, 0) == 0 && eval_c_apart(&b, insp.scope, comma + 1, 0) == 0 &&
                 (a.cls & VC_INT) && (b.cls & VC_INT);
            start = static_cast<s32>(a.value);
            max = static_cast<s32>(b.value);
        }
        if (!ok) {
            beep();
            continue;
        }
        const s64 end = max < start ? s64{start} + RANGE_SHORT : s64{max} + 1;
        L->st.set = 1;
        L->st.start = start;
        L->st.end = static_cast<s32>(std::min<s64>(end, 0x7FFFFFFF));
        L->st.neg = start < 0 ? static_cast<s32>(std::min<s64>(-s64{start}, 0x7FFFFFFF)) : 0;
        L->st.top = start;
        L->st.sel = 0;
        return 0;
    }
}

void help_popup(int n) {
    popup_guard popup(0, 0, scr.cols - 1, scr.lines, ATTR_NORMAL);
    if (!popup.ok()) {
        beep();
        return;
    }
    cmdloop.cmd_code = HELP_CODE_BASE + n;
    if (help_view(cmdloop.cmd_code)) beep();
}
