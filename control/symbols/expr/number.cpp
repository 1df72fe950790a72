// Numbers of both expression languages: digits in a radix with the "_"
// separator, the radix prefixes of plain expressions, and the evaluator's
// state record.
#include "control/symbols/expr/eval.h"

#include "control/core/parse.h"

expr_state expr;

namespace {

using uc = unsigned char;

int digit_value(uc c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// Reads digits of the radix at p; in radix 16 and 2 an '_' after at least
// one digit is a separator. Wraps in 32 bits.
u32 read_digits(const char*& p, int radix, bool& ok) {
    u32 v = 0;
    int count = 0;
    for (;;) {
        uc c = static_cast<uc>(*p);
        if (c == '_' && count > 0 && (radix == 16 || radix == 2)) {
            p++;
            continue;
        }
        int d = digit_value(c);
        if (d >= radix) break;
        v = v * static_cast<u32>(radix) + static_cast<u32>(d);
        count++;
        p++;
    }
    ok = count > 0;
    return v;
}

// A radix prefix at p: returns the radix and moves p behind the prefix,
// or 0 and leaves p.
int radix_prefix(const char*& p) {
    switch (p[0]) {
    case '$': p += 1; return 16;
    case '@': p += 1; return 2;
    case '\\': p += 1; return 8;
    case '_':
        if (is_digit(static_cast<uc>(p[1]))) {
            p += 1;
            return 10;
        }
        return 0;
    default: return 0;
    }
}

}  // namespace

u32 parse_digits(const char** pos, int radix) {
    bool ok = false;
    u32 v = read_digits(*pos, radix, ok);
    if (!ok && prs.cmd_err == 0) prs.cmd_err = 1;
    return v;
}

u32 read_number(const char** pp, int default_radix, int* ok) {
    int dummy;
    if (ok == nullptr) ok = &dummy;
    *ok = 0;
    if (pp == nullptr || *pp == nullptr) return 0;
    const char* p = *pp;
    int radix = radix_prefix(p);
    if (radix == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            radix = 16;
        } else {
            radix = default_radix;
        }
    }
    if (radix < 2 || radix > 16) return 0;
    bool got;
    u32 v = read_digits(p, radix, got);
    if (!got) return 0;
    *ok = 1;
    *pp = p;
    return v;
}

void number_defaults() { expr = {}; }
