// The control program's own formatted output engine: a printf-like
// formatter with the conversions c d o u x s, writing each character
// through an output routine (the console, a buffer).
#include "control/core/format.h"
#include "control/core/console.h"
#include "control/target/target.h"
#include <string>

format_state format;

namespace {

const char digit_chars[] = "0123456789ABCDEF";

// Widths and precisions are 16-bit quantities: larger ones are held here.
constexpr int FIELD_MAX = 32767;
constexpr int PREC_DEFAULT = 32767;

// Buffer output: the next byte buf_putc writes and the last usable byte
// (kept for the closing NUL).
struct format_private {
    char* buf_pos = nullptr;
    char* buf_last = nullptr;
};
format_private own;

// Room for the longest converted number: 32 binary digits and a sign.
constexpr int NUM_BUF = 40;

// One conversion specification.
struct fmt_spec {
    bool left;          // '-' given
    char pad;           // ' ' or '0'
    int width;
    bool has_prec;      // a precision was given
    int prec;
    bool is_long;       // 'l' given
};

// The argument cursor of one do_format call.
struct arg_cursor_t {
    const fmt_arg* args;
    int count;
    int next;
};

fmt_arg take_arg(arg_cursor_t& ac) {
    if (ac.next < ac.count) return ac.args[ac.next++];
    return fmt_arg();
}

// The value of a '*': one 16-bit word, or a whole 32-bit value in PRINTF mode.
s32 star_value(arg_cursor_t& ac) {
    u32 v = take_arg(ac).v;
    if (format.printf_mode) return static_cast<s32>(v);
    return static_cast<s16>(static_cast<u16>(v));
}

// Decimal digits of a width or precision, held at FIELD_MAX.
int read_count(const char*& p) {
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        if (n > FIELD_MAX) n = FIELD_MAX;
        p++;
    }
    return n;
}

void put_repeat(put_fn put, int c, int n) {
    for (int i = 0; i < n; i++) put(c);
}

// A text of n characters (a single character, a string) in its field.
void put_text_field(put_fn put, const fmt_spec& sp, const char* text, int n) {
    int fill = sp.width > n ? sp.width - n : 0;
    if (!sp.left) put_repeat(put, sp.pad, fill);
    for (int i = 0; i < n; i++) put(static_cast<u8>(text[i]));
    if (sp.left) put_repeat(put, ' ', fill);
}

// A number: its sign, the zeros that the precision asks for, its digits.
void put_number_field(put_fn put, const fmt_spec& sp, bool negative, const char* digits, int ndigits) {
    int zeros = 0;
    if (sp.has_prec) {
        if (sp.prec == 0 && ndigits == 1 && digits[0] == '0') ndigits = 0;  // no digits for zero
        if (sp.prec > ndigits) zeros = sp.prec - ndigits;
    }
    int len = (negative ? 1 : 0) + zeros + ndigits;
    int fill = sp.width > len ? sp.width - len : 0;
    if (!sp.left) {
        if (sp.pad == '0' && !sp.has_prec) {
            // Zero padding goes between the sign and the digits.
            zeros += fill;
        } else {
            put_repeat(put, ' ', fill);
        }
        fill = 0;
    }
    if (negative) put('-');
    put_repeat(put, '0', zeros);
    for (int i = 0; i < ndigits; i++) put(digits[i]);
    put_repeat(put, ' ', fill);
}

void put_string(put_fn put, const fmt_spec& sp, const fmt_arg& a) {
    int limit = sp.prec;
    if (format.printf_mode) {
        // A string in target memory, read byte by byte up to its NUL, the
        // precision or the first address that cannot be read.
        std::string text;
        u32 addr = a.v;
        while (static_cast<int>(text.size()) < limit) {
            u8 b = 0;
            if (target_read_byte(addr, &b) != 0 || b == 0) break;
            text.push_back(static_cast<char>(b));
            addr++;
        }
        put_text_field(put, sp, text.data(), static_cast<int>(text.size()));
        return;
    }
    const char* s = a.s ? a.s : "";
    int n = 0;
    while (n < limit && s[n] != 0) n++;
    put_text_field(put, sp, s, n);
}

}  // namespace

char* to_radix(u32 value, int radix, char* end) {
    char* p = end;
    if (radix == 16) {
        do {
            *--p = digit_chars[value & 15];
            value >>= 4;
        } while (value);
        return p;
    }
    if (radix == 8) {
        do {
            *--p = digit_chars[value & 7];
            value >>= 3;
        } while (value);
        return p;
    }
    if (radix < 2 || radix > 16) return p;
    s32 sv = static_cast<s32>(value);
    if (sv >= 0) return to_radix_unsigned(value, radix, end);
    // Negative: the digits of the magnitude (0x80000000 included), then the sign.
    p = to_radix_unsigned(0u - value, radix, end);
    *--p = '-';
    return p;
}

char* to_radix_unsigned(u32 value, int radix, char* end) {
    char* p = end;
    if (radix < 2 || radix > 16) return p;
    u32 r = static_cast<u32>(radix);
    if (value & 0x80000000u) {
        // The lowest digit from the halved value and the low bit; the rest
        // then fits in a signed division.
        u32 half = value >> 1;
        u32 low = (half % r) * 2 + (value & 1);
        u32 rest = half / r * 2 + low / r;
        *--p = digit_chars[low % r];
        value = rest;
        if (!value) return p;
    }
    s32 sv = static_cast<s32>(value);
    do {
        *--p = digit_chars[sv % radix];
        sv /= radix;
    } while (sv);
    return p;
}

void do_format(put_fn put, const char* fmt, const fmt_arg* args, int nargs) {
    if (!put || !fmt) return;
    arg_cursor_t ac{args, args && nargs > 0 ? nargs : 0, 0};
    const char intro = format.printf_mode ? '&' : '%';
    const char* p = fmt;
    while (*p) {
        if (*p != intro) {
            put(static_cast<u8>(*p++));
            continue;
        }
        p++;
        const int spec_start = ac.next;
        fmt_spec sp{false, ' ', 0, false, PREC_DEFAULT, false};
        if (*p == '-') {
            sp.left = true;
            p++;
        } else if (*p == '0') {
            sp.pad = '0';   // also a leading width digit of no weight
            p++;
        }
        if (*p == '*') {
            s32 w = star_value(ac);
            sp.width = w < 0 ? 0 : (w > FIELD_MAX ? FIELD_MAX : w);
            p++;
        } else {
            sp.width = read_count(p);
        }
        if (*p == '.') {
            p++;
            if (*p == '*') {
                s32 pr = star_value(ac);
                if (pr >= 0) {
                    sp.has_prec = true;
                    sp.prec = pr > FIELD_MAX ? FIELD_MAX : pr;
                }
                p++;
            } else {
                sp.has_prec = true;
                sp.prec = read_count(p);
            }
        }
        if (*p == 'l') {
            sp.is_long = true;
            p++;
        }
        const char conv = *p;
        if (conv == 0) break;  // the format ends inside a specification
        p++;
        const bool wide = sp.is_long || format.printf_mode;
        const fmt_arg a = take_arg(ac);
        u32 v = a.v;
        if (!wide) {
            v &= 0xFFFF;
            if (conv == 'd') v = static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
        }
        char num[NUM_BUF];
        char* end = num + NUM_BUF;
        switch (conv) {
        case 'c': {
            const char ch = static_cast<char>(v & 0xFF);
            put_text_field(put, sp, &ch, 1);
            break;
        }
        case 'd': {
            const bool negative = static_cast<s32>(v) < 0;
            char* q = to_radix_unsigned(negative ? 0u - v : v, 10, end);
            put_number_field(put, sp, negative, q, static_cast<int>(end - q));
            break;
        }
        case 'o':
        case 'u':
        case 'x': {
            const int radix = conv == 'o' ? 8 : conv == 'x' ? 16 : 10;
            char* q = to_radix_unsigned(v, radix, end);
            put_number_field(put, sp, false, q, static_cast<int>(end - q));
            break;
        }
        case 's':
            put_string(put, sp, a);
            break;
        default: {
            // Not a conversion: give back what the specification took and
            // show the character itself in the field.
            ac.next = spec_start;
            const char ch = conv;
            put_text_field(put, sp, &ch, 1);
            break;
        }
        }
    }
}

void buf_putc(int c) {
    if (own.buf_pos && own.buf_pos < own.buf_last) *own.buf_pos++ = static_cast<char>(c);
}

void put_format_v(const char* fmt, const fmt_arg* args, int nargs) {
    do_format(con_putc, fmt, args, nargs);
}

int buf_format_v(char* buf, int size, const char* fmt, const fmt_arg* args, int nargs) {
    if (!buf || size <= 0) return 0;
    char* const saved_pos = own.buf_pos;
    char* const saved_last = own.buf_last;
    own.buf_pos = buf;
    own.buf_last = buf + size - 1;
    do_format(buf_putc, fmt, args, nargs);
    *own.buf_pos = 0;
    const int n = static_cast<int>(own.buf_pos - buf);
    own.buf_pos = saved_pos;
    own.buf_last = saved_last;
    return n;
}

void format_defaults() {
    format = {};
    own = {};
}
