// The macro statements: the blocks WHILE{, FOR{, DO{ ... }WHILE, REPEAT{
// and IF{ with }ELSEIF{, }ELSE{ (the "}" that closes an IF is block_close,
// macro.cpp), BREAK, PRINTF/PF, WAIT, BEL, HOME, CLS and LOCATE.
//
// A block's lines are read into the macro store's text area above its
// text end and run as a frame of their own; the text end is put back when
// the statement ends, however it ends.
//
// Notes on behaviour chosen here:
// - Every pass of a loop looks for ESC among the typed keys and for the
//   break keys, which end every running frame as an ESC typed between
//   macro lines does: a loop whose block holds no line ends too.
// - REPEAT{ runs its block once for every argument of its line (up to the
//   40 of the argument list), not only ten.
// - PRINTF hands the formatter ten values, those not given as 0; more than
//   ten values, or one that does not evaluate, is the error flag and
//   nothing is printed.
// - WAIT also ends on the break keys, as on ESC.
// - LOCATE clamps the column to the screen and the row to the command
//   window.
// - The lines of a branch that is skipped are not split into arguments: a
//   line there that would not split does not abandon the IF{.
// - An IF{ left open when its frame ends (a BREAK, or a macro without the
//   IF's "}") is closed with the frame (macro_run_frame).
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/startup.h"
#include "control/symbols/expr/eval.h"
#include "control/target/target.h"
#include <cstring>

namespace {

constexpr int PRINTF_VALUES = 10;
constexpr u32 WAIT_FOREVER = 65535;    // WAIT without a count: steps of 100 ms
constexpr u32 WAIT_STEP_MS = 100;
constexpr u8 CR = '\r';

bool is_blank(int c) { return c == ' ' || c == '\t'; }

const char* skip_ws(const char* p) {
    while (p && is_blank(static_cast<u8>(*p))) ++p;
    return p ? p : "";
}

// The text of argument i, blanks in front skipped ("" when absent).
const char* arg_text(int i) {
    if (i < 0 || i >= prs.arg_count || !prs.arg_list[i]) return "";
    return skip_ws(prs.arg_list[i]);
}

void fail() { prs.cmd_err = 1; }

// A one-line body: the text (without its brackets when it is a [ ]
// group), CR and the NUL.
void one_line_body(const char* text, u8 (&out)[LINE_SIZE + 2]) {
    int len = static_cast<int>(std::strlen(text));
    if (len > 0 && text[0] == '[') {
        ++text;
        len = len >= 2 ? len - 2 : 0;
    }
    if (len > LINE_SIZE - 1) len = LINE_SIZE - 1;
    std::memcpy(out, text, static_cast<size_t>(len));
    out[len] = CR;
    out[len + 1] = 0;
}

// The block that follows the statement's line, read above the text end:
// its text, or null when the read did not get to its "}" (a report that
// did not abandon, in monitor-assemble mode).
const u8* read_block() {
    const int at = mac.area.text_end;
    macro_read_body(at);
    if (!macro_body_complete()) return nullptr;
    return mac.area.text + at;
}

// The text end as it was before the statement read its block.
struct text_end_keep {
    int saved = mac.area.text_end;
    text_end_keep() = default;
    text_end_keep(const text_end_keep&) = delete;
    text_end_keep& operator=(const text_end_keep&) = delete;
    ~text_end_keep() { mac.area.text_end = saved; }
};

// One pass of a loop is about to begin: ESC typed or the break keys held
// end every running frame. True when the loop goes on.
bool loop_goes_on() {
    if (!mac.macro_break && (esc_pressed() || break_key())) mac.macro_break = 2;
    return mac.macro_break == 0;
}

// The loop is over: BREAK has done its work, an abandon goes on outward.
void loop_end() {
    if (mac.macro_break == 1) mac.macro_break = 0;
}

// A condition, as a plain expression: 1 true, 0 false; the error flag
// tells a failed evaluation.
int condition(const char* text) {
    const u32 v = eval_number(text);
    return !prs.cmd_err && v != 0;
}

void run_block(const u8* body, const char* arg0 = nullptr) {
    const char* args[1] = {arg0};
    macro_run_frame(body, args, arg0 ? 1 : 0);
}

// WHILE{ cond (mode 0), FOR{ init,cond,step (mode 1).
void macro_while_for(int mode) {
    char cond[LINE_SIZE];
    u8 init[LINE_SIZE + 2], step[LINE_SIZE + 2];
    if (mode == 0) {
        if (prs.arg_count != 1 || !*arg_text(0)) return fail();
        copy_bounded(cond, arg_text(0), sizeof cond);
    } else {
        if (prs.arg_count < 2 || prs.arg_count > 3 || !*arg_text(1)) return fail();
        one_line_body(arg_text(0), init);
        copy_bounded(cond, arg_text(1), sizeof cond);
        one_line_body(arg_text(2), step);
    }
    text_end_keep keep;
    const u8* body = read_block();
    if (!body) return;
    // An empty init or step line is no line (an empty line would run as one).
    if (mode == 1 && init[0] != CR) macro_run_frame(init, nullptr, 0);
    while (loop_goes_on() && condition(cond)) {
        run_block(body);
        if (mode == 1 && step[0] != CR) macro_run_frame(step, nullptr, 0);
        prs.cmd_err = 0;
    }
    loop_end();
}

// }ELSE{ or }ELSEIF{ reached while its branch runs: the rest of the IF is
// skipped.
void else_reached() {
    if (prs.arg_count > 1 || mac.if_level <= 0 || mac.if_level != mac.if_taken) return fail();
    --mac.if_taken;
    macro_if_skip(1);
}

// PRINTF's escapes: \b \n \r \t, a backslash and octal digits the byte of
// that value, a backslash and any other character that character.
void unescape(const char* in, char* out, int size) {
    int n = 0;
    auto put = [&](int c) {
        if (n < size - 1) out[n++] = static_cast<char>(c);
    };
    for (const char* p = in; *p;) {
        if (*p != '\\') {
            put(static_cast<u8>(*p++));
            continue;
        }
        ++p;
        if (!*p) break;
        if (*p >= '0' && *p <= '7') {
            int v = 0;
            for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i) v = v * 8 + (*p++ - '0');
            if ((v & 0xFF) == 0) break;   // a NUL ends the format
            put(v & 0xFF);
            continue;
        }
        switch (*p) {
        case 'b': put('\b'); break;
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        default: put(static_cast<u8>(*p)); break;
        }
        ++p;
    }
    out[n] = 0;
}

// Row 0 of the command window.
int console_top() { return scr.cur_win == 0 ? scr.win_live.top : scr.win_state[0].top; }

}  // namespace

void macro_if_skip(int level) {
    int local = level;
    for (;;) {
        if (!read_cont_line()) return;
        prs.cmd_err = 0;
        const char* p = skip_ws(con.input_line);
        if (!*p) continue;
        if (local == 1 && keyword_len(p, "}ELSE")) {
            if (mac.if_level != mac.if_taken) {
                fail();
                continue;
            }
            --mac.if_taken;
            if (!keyword_len(p, "}ELSEIF{")) return;    // }ELSE{: its lines run
            char cond[LINE_SIZE];
            copy_bounded(cond, skip_ws(p + std::strlen("}ELSEIF{")), sizeof cond);
            if (!*cond) return fail();
            mac.if_taken = mac.if_level;
            const u32 v = eval_number(cond);
            if (prs.cmd_err || v != 0) return;
            continue;                                     // false: skipping goes on
        }
        if (is_block_open(p)) ++local;
        if (*p == '}' && --local == 0) {
            --mac.if_level;
            mac.if_taken = mac.if_level;
            return;
        }
    }
}

void stmt_while() { macro_while_for(0); }
void stmt_for() { macro_while_for(1); }

void stmt_do() {
    if (prs.arg_count != 1) return fail();
    text_end_keep keep;
    const u8* body = read_block();
    if (!body) return;
    // The line that ended the block: "}WHILE cond", a single argument.
    arg_split();
    const char* end = skip_ws(prs.arg_list[0]);
    if (prs.arg_count != 1 || !keyword_len(end, "}WHILE")) return fail();
    char cond[LINE_SIZE];
    copy_bounded(cond, skip_ws(end + std::strlen("}WHILE")), sizeof cond);
    if (!*cond) return fail();
    for (;;) {
        run_block(body);
        prs.cmd_err = 0;
        if (!loop_goes_on() || !condition(cond)) break;
    }
    loop_end();
}

void stmt_repeat() {
    if (!*arg_text(0)) return fail();
    // The arguments, copied: the block's lines reuse the argument list.
    char texts[2 * LINE_SIZE];
    const char* args[MAX_ARGS] = {};
    int n = 0, used = 0;
    for (int i = 0; i < prs.arg_count && i < MAX_ARGS; ++i) {
        const char* a = arg_text(i);
        const int len = static_cast<int>(std::strlen(a));
        if (used + len + 1 > static_cast<int>(sizeof texts)) break;
        std::memcpy(texts + used, a, static_cast<size_t>(len) + 1);
        args[n++] = texts + used;
        used += len + 1;
    }
    text_end_keep keep;
    const u8* body = read_block();
    if (!body) return;
    for (int i = 0; i < n && loop_goes_on(); ++i) run_block(body, args[i]);
    prs.cmd_err = 0;
    loop_end();
}

void stmt_if() {
    const char* cond = arg_text(0);
    if (!*cond) return fail();
    char text[LINE_SIZE];
    copy_bounded(text, cond, sizeof text);
    const u32 v = eval_number(text);
    if (prs.cmd_err) return;
    ++mac.if_level;
    mac.if_taken = mac.if_level;
    if (v == 0) macro_if_skip(1);
}

void stmt_else() { else_reached(); }
void stmt_elseif() { else_reached(); }

void stmt_break() {
    if (macro_running()) mac.macro_break = 1;
}

void stmt_printf() {
    echo_char('\n');
    const char* f = arg_text(0);
    if (!*f) return fail();
    char raw[LINE_SIZE];
    if (*f == '\'') ++f;
    copy_bounded(raw, f, sizeof raw);
    const size_t len = std::strlen(raw);
    if (len > 0 && raw[len - 1] == '\'') raw[len - 1] = 0;
    char fmt[LINE_SIZE];
    unescape(raw, fmt, sizeof fmt);

    if (prs.arg_count - 1 > PRINTF_VALUES) return fail();
    fmt_arg values[PRINTF_VALUES + 1];
    for (int i = 1; i < prs.arg_count; ++i) {
        values[i - 1] = fmt_arg(eval_number(prs.arg_list[i]));
        if (prs.cmd_err) return;
    }
    format.printf_mode = 1;
    scope_exit plain([] { format.printf_mode = 0; });
    put_format_v(fmt, values, PRINTF_VALUES);
}

void stmt_wait() {
    skip_blanks();
    u32 steps = WAIT_FOREVER;
    if (*prs.arg_cursor) {
        steps = parse_number();
        if (prs.cmd_err) return;
    }
    for (u32 i = 0; i < steps; ++i) {
        const int k = key_poll();
        if (k == KEY_ESC || break_key()) {
            mac.macro_break = 2;
            if (mac.macro_fd) {
                macro_file_close();
                mac.con_output_on = 1;
            }
            return;
        }
        if (k) return;
        delay(WAIT_STEP_MS);
    }
}

void stmt_bel() { beep(); }

void stmt_home() { scr_locate(0, console_top()); }

void stmt_cls() {
    const int top = console_top();
    for (int row = top; row < scr.lines; ++row) row_clear(row);
    scr_locate(0, top);
}

void stmt_locate() {
    if (prs.arg_count != 2) return fail();
    skip_blanks();
    const u32 x = parse_number();
    prs.arg_cursor = prs.arg_list[1];
    skip_blanks();
    const u32 y = parse_number();
    if (prs.cmd_err) return;
    const int top = console_top();
    const int height = scr.lines - top;
    const int col = x >= static_cast<u32>(scr.cols) ? scr.cols - 1 : static_cast<int>(x);
    const int row = y >= static_cast<u32>(height) ? height - 1 : static_cast<int>(y);
    scr_locate(col, top + row);
    cmdloop.locate_mark = 1;
}
