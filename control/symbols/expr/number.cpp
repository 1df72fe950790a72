// Plain integer expressions without symbols: numbers with their radix
// prefixes, character constants, parentheses and the unary and binary
// operators of the plain mode, with the operator levels of the full
// evaluator. All arithmetic is unsigned 32-bit; both operands of every
// binary operator are evaluated.
#include "control/symbols/expr/eval.h"

#include "control/core/parse.h"
#include "control/core/settings.h"

expr_state expr;

namespace {

using uc = unsigned char;

// Level of a parse that an open parenthesis started; ')' closes it.
constexpr int LEVEL_PAREN = 10;
// Unary '+' and '~' are allowed only up to this level.
constexpr int LEVEL_UNARY_LIMIT = 15;
constexpr int LEVEL_UNARY = 120;

bool is_blank(uc c) { return c >= 0x01 && c <= 0x20; }
bool is_alpha(uc c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int digit_value(uc c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// Reads digits of the radix at p; in radix 16 and 2 an '_' after at least
// one digit is a separator. Wraps in 32 bits.
u32 read_digits(const uc*& p, int radix, bool& ok) {
    u32 v = 0;
    int count = 0;
    for (;;) {
        uc c = *p;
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
int radix_prefix(const uc*& p) {
    switch (p[0]) {
    case '$': p += 1; return 16;
    case '@': p += 1; return 2;
    case '\\': p += 1; return 8;
    case '_':
        if (is_digit(p[1])) {
            p += 1;
            return 10;
        }
        return 0;
    default: return 0;
    }
}

bool hex_lead(const uc* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

struct parser {
    const uc* p;

    void fail() {
        if (prs.cmd_err == 0) prs.cmd_err = 1;
    }

    void skip() {
        while (is_blank(*p)) p++;
    }

    u32 digits(int radix) {
        bool ok;
        u32 v = read_digits(p, radix, ok);
        if (!ok) fail();
        return v;
    }

    // A number without a radix prefix may carry a trailing L.
    u32 suffixed(int radix) {
        u32 v = digits(radix);
        if (*p == 'L' || *p == 'l') p++;
        return v;
    }

    // A character constant after its opening quote.
    u32 char_constant() {
        u32 v = 0;
        bool took = false;
        for (;;) {
            uc c = *p;
            if (c == '\'') {
                p++;
                return v;
            }
            if (c < 0x20 || c >= 0x80) break;
            took = true;
            p++;
            int byte = c;
            if (c == '\\') {
                uc e = *p;
                if (e == 0) break;
                p++;
                switch (e) {
                case 'a': byte = 7; break;
                case 'b': byte = 8; break;
                case 't': byte = 9; break;
                case 'n': byte = 10; break;
                case 'v': byte = 11; break;
                case 'f': byte = 12; break;
                case 'r': byte = 13; break;
                case 'x':
                case 'X': {
                    u32 x = 0;
                    while (digit_value(*p) < 16) x = x * 16 + static_cast<u32>(digit_value(*p++));
                    byte = static_cast<int>(x & 0xFF);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        u32 o = e - '0';
                        while (*p >= '0' && *p <= '7') o = o * 8 + static_cast<u32>(*p++ - '0');
                        byte = static_cast<int>(o & 0xFF);
                    } else {
                        byte = e;
                    }
                    break;
                }
            }
            // The byte is sign-extended before it is added.
            v = v * 256 + static_cast<u32>(static_cast<s32>(static_cast<s8>(static_cast<u8>(byte))));
        }
        if (!took) fail();
        return v;
    }

    u32 primary() {
        skip();
        int radix = radix_prefix(p);
        if (radix) return digits(radix);
        uc c = *p;
        if (c == '\'') {
            p++;
            return char_constant();
        }
        if (hex_lead(p)) {
            p += 2;
            return suffixed(16);
        }
        if (is_digit(c)) return suffixed(settings.input_radix);
        if (is_alpha(c) || c == '_') {
            // No symbol here: the word is read as a number in the input radix;
            // what is left of the word then stops the expression with an error.
            return digits(settings.input_radix);
        }
        fail();
        return 0;
    }

    // One operand with its prefix operators.
    u32 operand(int level) {
        skip();
        uc c = *p;
        switch (c) {
        case '-': p++; return 0u - parse(LEVEL_UNARY);
        case '!': p++; return parse(LEVEL_UNARY) == 0 ? 1u : 0u;
        case '+':
        case '~':
            p++;
            if (level > LEVEL_UNARY_LIMIT) {
                fail();
                return 0;
            }
            return c == '~' ? ~parse(LEVEL_UNARY) : parse(LEVEL_UNARY);
        case '(': {
            p++;
            return parse(LEVEL_PAREN);
        }
        case '"': case '#': case '%': case '&': case ')': case '*': case ',':
            fail();
            return 0;
        default:
            return primary();
        }
    }

    // Binary operator at p: its level and length, or level 0 when the
    // character starts no operator of the plain mode.
    struct binop {
        int level;
        int length;
        char op;   // a distinct code per operator
    };

    binop scan_op() {
        uc c = p[0], n = p[1];
        switch (c) {
        case '*': case '/': case '%':
            if (n == '=') return {0, 0, 0};   // compound assignment
            return {110, 1, static_cast<char>(c)};
        case '+': case '-':
            if (n == '=') return {0, 0, 0};
            return {100, 1, static_cast<char>(c)};
        case '<':
            if (n == '<') return p[2] == '=' ? binop{0, 0, 0} : binop{90, 2, 'l'};
            if (n == '=') return {80, 2, 'L'};
            return {80, 1, '<'};
        case '>':
            if (n == '>') return p[2] == '=' ? binop{0, 0, 0} : binop{90, 2, 'r'};
            if (n == '=') return {80, 2, 'G'};
            return {80, 1, '>'};
        case '=':
            if (n == '=') return {70, 2, 'e'};
            return {0, 0, 0};   // assignment
        case '!':
            if (n == '=') return {70, 2, 'n'};
            return {0, 0, 0};
        case '&':
            if (n == '&') return {30, 2, 'a'};
            if (n == '=') return {0, 0, 0};
            return {60, 1, '&'};
        case '^':
            if (n == '=') return {0, 0, 0};
            return {50, 1, '^'};
        case '|':
            if (n == '|') return {20, 2, 'o'};
            if (n == '=') return {0, 0, 0};
            return {40, 1, '|'};
        default:
            return {0, 0, 0};
        }
    }

    u32 apply(char op, u32 a, u32 b) {
        switch (op) {
        case '*': return a * b;
        case '/':
            if (b == 0) {
                fail();
                return 0;
            }
            return a / b;
        case '%':
            if (b == 0) {
                fail();
                return 0;
            }
            return a % b;
        case '+': return a + b;
        case '-': return a - b;
        case 'l': return b >= 32 ? 0 : a << b;
        case 'r': return b >= 32 ? 0 : a >> b;
        case '<': return a < b;
        case 'L': return a <= b;
        case '>': return a > b;
        case 'G': return a >= b;
        case 'e': return a == b;
        case 'n': return a != b;
        case '&': return a & b;
        case '^': return a ^ b;
        case '|': return a | b;
        case 'a': return (a != 0 && b != 0) ? 1u : 0u;
        case 'o': return (a != 0 || b != 0) ? 1u : 0u;
        default: fail(); return 0;
        }
    }

    // One operand and every binary operator that binds tighter than level.
    u32 parse(int level) {
        if (prs.cmd_err) return 0;
        u32 v = operand(level);
        for (;;) {
            skip();
            if (prs.cmd_err) return 0;
            uc c = *p;
            if (c == 0) {
                if (level >= 1 && level <= LEVEL_PAREN) fail();
                return v;
            }
            if (c == ')') {
                if (level == LEVEL_PAREN) {
                    p++;
                    return v;
                }
                if (level < LEVEL_PAREN) fail();
                return v;   // closes an outer parenthesis
            }
            binop b = scan_op();
            if (b.level == 0) {
                fail();
                return 0;
            }
            if (level >= b.level) return v;
            p += b.length;
            u32 rhs = parse(b.level);
            v = apply(b.op, v, rhs);
        }
    }
};

}  // namespace

u32 eval_number(const char* text) {
    if (prs.cmd_err) return 0;
    if (text == nullptr) {
        prs.cmd_err = 1;
        return 0;
    }
    parser ps{reinterpret_cast<const uc*>(text)};
    u32 v = ps.parse(0);
    return prs.cmd_err ? 0 : v;
}

u32 read_number(const char** pp, int default_radix, int* ok) {
    int dummy;
    if (ok == nullptr) ok = &dummy;
    *ok = 0;
    if (pp == nullptr || *pp == nullptr) return 0;
    const uc* p = reinterpret_cast<const uc*>(*pp);
    int radix = radix_prefix(p);
    if (radix == 0) {
        if (hex_lead(p)) {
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
    *pp = reinterpret_cast<const char*>(p);
    return v;
}

void number_defaults() { expr = {}; }
