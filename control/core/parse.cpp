// Command argument splitting and the parse helpers that work at prs.arg_cursor.
#include "control/core/parse.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/expr/reals.h"

parse_state prs;

namespace {

struct parse_private {
    char arg_area[LINE_SIZE] = {};     // the argument texts are built here, after the input line
};
parse_private own;

constexpr u8 QUOTE = '\'';

bool is_blank(u8 c) { return c >= 0x01 && c <= 0x20; }

// State of one split: the read position in the input line and the write
// position in the argument area. Writes past the area are dropped.
struct split_state {
    const u8* in;
    char* out;
    bool failed;
};

void put(split_state& s, u8 c) {
    if (s.out < own.arg_area + LINE_SIZE - 1) *s.out++ = static_cast<char>(c);
}

// Copies a bracket group starting at '[' up to and including the ']' that
// brings the depth back to 0. The byte after a Shift-JIS lead byte is
// taken along unexamined.
void copy_group(split_state& s) {
    int depth = 0;
    for (;;) {
        u8 c = *s.in;
        if (c == 0) {
            s.failed = true;
            return;
        }
        put(s, c);
        s.in++;
        if (is_sjis_lead(c)) {
            if (*s.in != 0) put(s, *s.in++);
            continue;
        }
        if (c == '[') {
            depth++;
        } else if (c == ']') {
            if (--depth == 0) return;
        }
    }
}

// Copies a quoted part from its opening quote up to and including the
// closing one.
void copy_quoted(split_state& s) {
    put(s, *s.in++);
    for (;;) {
        u8 c = *s.in;
        if (c == 0) {
            s.failed = true;
            return;
        }
        put(s, c);
        s.in++;
        if (c == QUOTE) return;
    }
}

// Copies plain text up to ',' or the end. In the first argument a '['
// opens a bracket group whose commas do not separate.
void copy_plain(split_state& s, bool first) {
    for (;;) {
        u8 c = *s.in;
        if (c == 0 || c == ',') return;
        if (first && c == '[') {
            copy_group(s);
            if (s.failed) return;
            continue;
        }
        put(s, c);
        s.in++;
        if (is_sjis_lead(c) && *s.in != 0) put(s, *s.in++);
    }
}

// After a bracket group of a later argument only blanks, then ',' or the
// end may follow.
void group_tail(split_state& s) {
    while (is_blank(*s.in)) s.in++;
    if (*s.in != 0 && *s.in != ',') s.failed = true;
}

void split_failed() {
    prs.arg_count = 0;
    for (char*& a : prs.arg_list) a = nullptr;
    prs.cmd_err = 1;
    cmd_error(MSG_ILLEGAL_SYNTAX);
}

}  // namespace

void arg_split() {
    // A line that fills the whole buffer is cut at its last byte so that
    // every scan below ends inside it.
    if (std::memchr(con.input_line, 0, LINE_SIZE) == nullptr) con.input_line[LINE_SIZE - 1] = 0;

    for (char*& a : prs.arg_list) a = nullptr;
    prs.arg_count = 0;

    const u8* p = reinterpret_cast<const u8*>(con.input_line);
    while (is_blank(*p)) p++;

    // A comment, or a lone comma: the rest of the line stands as it is.
    bool lone_comma = false;
    if (*p == ',') {
        const u8* q = p + 1;
        while (is_blank(*q)) q++;
        lone_comma = (*q == 0);
    }
    if (*p == '*' || lone_comma) {
        prs.arg_list[0] = reinterpret_cast<char*>(const_cast<u8*>(p));
        return;
    }

    split_state s{p, own.arg_area, false};
    for (int n = 0; n < MAX_ARGS; n++) {
        if (*s.in == 0) break;   // the list stays null-terminated
        if (s.out >= own.arg_area + LINE_SIZE) break;
        bool first = (n == 0);
        char* start = s.out;

        u8 c = *s.in;
        if (c == '[') {
            copy_group(s);
            if (!s.failed) {
                if (first)
                    copy_plain(s, true);
                else
                    group_tail(s);
            }
        } else if (c == QUOTE) {
            bool ended_by_group = false;
            for (;;) {
                if (*s.in == QUOTE) {
                    copy_quoted(s);
                } else if (*s.in == '[') {
                    copy_group(s);
                    ended_by_group = !first;
                    break;
                } else {
                    break;
                }
                if (s.failed) break;
            }
            if (!s.failed) {
                if (ended_by_group)
                    group_tail(s);
                else
                    copy_plain(s, first);
            }
        } else {
            copy_plain(s, first);
        }
        if (s.failed) {
            split_failed();
            return;
        }

        // Blanks and control characters at the end go; the text is closed.
        while (s.out > start && is_blank(static_cast<u8>(s.out[-1]))) s.out--;
        if (s.out < own.arg_area + LINE_SIZE) {
            *s.out++ = 0;
        } else {
            own.arg_area[LINE_SIZE - 1] = 0;
        }
        prs.arg_list[n] = start;
        prs.arg_count = n + 1;

        if (*s.in == ',') {
            s.in++;
            if (prs.arg_count == MAX_ARGS) break;   // the rest is not looked at
            while (is_blank(*s.in)) s.in++;
            if (*s.in == 0) {
                split_failed();
                return;
            }
        }
    }
    prs.arg_list[prs.arg_count] = nullptr;
}

void skip_blanks() { prs.arg_cursor = skip_blanks_at(prs.arg_cursor); }

char* skip_blanks_at(char* p) {
    if (p == nullptr) return p;
    while (is_blank(static_cast<u8>(*p))) p++;
    return p;
}

const char* skip_blanks_at(const char* p) { return skip_blanks_at(const_cast<char*>(p)); }

const char* keyword_prefix(const char* kw, const char* text) {
    if (kw == nullptr || text == nullptr) return nullptr;
    while (*kw) {
        if (to_upper(static_cast<u8>(*text)) != static_cast<u8>(*kw)) return nullptr;
        kw++;
        text++;
    }
    return text;
}

int match_keyword(const char* kw) {
    const char* after = keyword_prefix(kw, prs.arg_cursor);
    if (after == nullptr) return 1;
    prs.arg_cursor += after - prs.arg_cursor;
    return 0;
}

u32 parse_expr() {
    if (prs.cmd_err) return 0;
    skip_blanks();
    char* start = prs.arg_cursor;
    char* p = start;
    bool in_quotes = false;
    int depth = 0;
    u8 prev = 0;
    for (;; prev = static_cast<u8>(*p), p++) {
        u8 c = static_cast<u8>(*p);
        if (c == 0) {
            if (in_quotes || depth > 0) {
                prs.cmd_err = 1;
                prs.arg_cursor = p;
                return 0;
            }
            break;
        }
        if (c == QUOTE) {
            if (prev != '\\') in_quotes = !in_quotes;
            continue;
        }
        if (in_quotes) continue;
        if (c == '(' || c == '[') {
            depth++;
            continue;
        }
        if (c == ')' || c == ']') {
            if (depth > 0) depth--;
            continue;
        }
        if (depth > 0) continue;
        if (c == ',' || c == ';' || c == ' ' || c == '\t') break;
        if (c == '/') {
            u8 sw = to_upper(static_cast<u8>(p[1]));
            if ((sw == 'N' || sw == 'H' || sw == 'O' || sw == 'D') && (p[2] == 0 || p[2] == ','))
                break;
        }
    }
    char saved = *p;
    *p = 0;
    u32 v = eval_number(start);
    *p = saved;
    prs.arg_cursor = p;
    return v;
}

u32 parse_value() { return parse_expr(); }
u32 parse_addr() { return parse_expr(); }
u32 parse_addr_expr() { return parse_expr(); }

u32 parse_value_next() {
    if (*prs.arg_cursor == ',') prs.arg_cursor++;
    return parse_expr();
}

u32 parse_addr_next() { return parse_value_next(); }

u32 parse_number() {
    if (prs.cmd_err) return 0;
    skip_blanks();
    const u8* p = reinterpret_cast<const u8*>(prs.arg_cursor);
    bool prefixed = p[0] == '$' || p[0] == '@' || p[0] == '\\' ||
                    (p[0] == '_' && is_digit(p[1])) ||
                    (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
    if (prefixed) return parse_expr();

    // The radix setting comes back even when the evaluation unwinds.
    struct radix_guard {
        int saved = settings.input_radix;
        ~radix_guard() { settings.input_radix = saved; }
    } guard;
    settings.input_radix = 10;
    return parse_expr();
}

void parse_float(double* out) {
    if (prs.cmd_err) return;
    skip_blanks();
    if (*prs.arg_cursor == '+') prs.arg_cursor++;
    char* start = prs.arg_cursor;
    char* p = start;
    for (;; p++) {
        u8 c = static_cast<u8>(*p);
        if (c == 0 || c == ' ' || c == '\t' || c == ',' || c == ')') break;
        if (is_digit(c) || c == 'E' || c == 'e' || c == '+' || c == '-' || c == '.') continue;
        prs.cmd_err = 1;
        prs.arg_cursor = p;
        return;
    }
    prs.arg_cursor = p;
    char text[LINE_SIZE];
    std::size_t n = static_cast<std::size_t>(p - start);
    if (n >= sizeof text) n = sizeof text - 1;
    std::memcpy(text, start, n);
    text[n] = 0;
    u8 bytes[8];
    text_to_dbl(text, bytes);
    if (out) *out = std::bit_cast<double>(get_le(bytes, 8));
}

void parse_size() {
    u8 c = to_upper(static_cast<u8>(*prs.arg_cursor));
    if (c == 'B' || c == 'D' || c == 'L' || c == 'S' || c == 'W') {
        con.size_letter = static_cast<char>(c);
        prs.arg_cursor++;
    } else {
        con.size_letter = 'B';
    }
}

int parse_on_off() {
    skip_blanks();
    if (*prs.arg_cursor == 0) return 2;
    if (match_keyword("OFF") == 0) return 0;
    if (match_keyword("ON") == 0) return 1;
    error_msg(MSG_ILLEGAL_SYNTAX);
    prs.cmd_err = 1;
    return 0;
}

int at_end_or_dot() { return (*prs.arg_cursor == 0 || *prs.arg_cursor == '.') ? 1 : 0; }
int at_dot_or_end() { return at_end_or_dot(); }

int is_digit(int c) { return (c >= '0' && c <= '9') ? 1 : 0; }

void parse_defaults() {
    prs = {};
    own = {};
}
