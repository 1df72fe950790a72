// Software reals. Every conversion works on exact integers: a value is an
// unsigned integer mantissa times a power of two (or of ten), and only the
// final store rounds. Decimal conversions go through a small unsigned big
// integer, so long texts and extreme exponents stay exact.
#include "control/symbols/expr/reals.h"
#include "common/bytes.h"

#include <cstdint>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Unsigned big integers: 32-bit limbs, least significant first, no zero limb
// at the top (zero is the empty vector).

using big = std::vector<u32>;

void big_trim(big& x) {
    while (!x.empty() && x.back() == 0) x.pop_back();
}

int bit_length64(u64 v) {
    int n = 0;
    while (v) {
        v >>= 1;
        n++;
    }
    return n;
}

int big_bits(const big& x) {
    if (x.empty()) return 0;
    return static_cast<int>(x.size() - 1) * 32 + bit_length64(x.back());
}

void big_from64(big& x, u64 v) {
    x.clear();
    while (v) {
        x.push_back(static_cast<u32>(v));
        v >>= 32;
    }
}

// x = x * m + a
void big_mul_add(big& x, u32 m, u32 a) {
    u64 carry = a;
    for (u32& w : x) {
        u64 t = static_cast<u64>(w) * m + carry;
        w = static_cast<u32>(t);
        carry = t >> 32;
    }
    if (carry) x.push_back(static_cast<u32>(carry));
    big_trim(x);
}

// x = x * base^k, with base^step the largest power that fits in 32 bits.
void big_mul_pow(big& x, u32 base, int step, int k) {
    u32 big_factor = 1;
    for (int i = 0; i < step; ++i) big_factor *= base;
    for (; k >= step; k -= step) big_mul_add(x, big_factor, 0);
    u32 rest = 1;
    for (; k > 0; --k) rest *= base;
    if (rest != 1) big_mul_add(x, rest, 0);
}

void big_mul_pow10(big& x, int k) { big_mul_pow(x, 10, 9, k); }

void big_shl(big& x, int bits) {
    if (x.empty() || bits <= 0) return;
    const int limbs = bits / 32, rest = bits % 32;
    if (rest) {
        u32 carry = 0;
        for (u32& w : x) {
            u32 next = w >> (32 - rest);
            w = (w << rest) | carry;
            carry = next;
        }
        if (carry) x.push_back(carry);
    }
    x.insert(x.begin(), static_cast<size_t>(limbs), 0u);
}

// x = floor(x / 2^bits)
void big_shr(big& x, int bits) {
    const size_t limbs = static_cast<size_t>(bits / 32);
    const int rest = bits % 32;
    if (limbs >= x.size()) {
        x.clear();
        return;
    }
    x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(limbs));
    if (rest) {
        for (size_t i = 0; i < x.size(); ++i) {
            const u32 hi = i + 1 < x.size() ? x[i + 1] << (32 - rest) : 0;
            x[i] = (x[i] >> rest) | hi;
        }
    }
    big_trim(x);
}

// x = x / d; returns the remainder.
u32 big_div_small(big& x, u32 d) {
    u64 rem = 0;
    for (size_t i = x.size(); i-- > 0;) {
        u64 t = (rem << 32) | x[i];
        x[i] = static_cast<u32>(t / d);
        rem = t % d;
    }
    big_trim(x);
    return static_cast<u32>(rem);
}

// Long division of u by v (v of two limbs or more, u < v * 2^64): returns
// the quotient; *rem_nonzero tells whether a remainder is left. Digits of
// the quotient are estimated from the top limbs and corrected, 32 bits at a
// time, with the divisor normalised so that its top bit is set.
u64 big_div_big(const big& u, const big& v, bool* rem_nonzero) {
    const size_t n = v.size(), m = u.size();
    if (m < n) {
        *rem_nonzero = !u.empty();
        return 0;
    }
    const int sh = 32 - bit_length64(v.back());
    std::vector<u32> vn(n), un(m + 1);
    for (size_t i = n - 1; i > 0; --i)
        vn[i] = (v[i] << sh) | static_cast<u32>(static_cast<u64>(v[i - 1]) >> (32 - sh));
    vn[0] = v[0] << sh;
    un[m] = static_cast<u32>(static_cast<u64>(u[m - 1]) >> (32 - sh));
    for (size_t i = m - 1; i > 0; --i)
        un[i] = (u[i] << sh) | static_cast<u32>(static_cast<u64>(u[i - 1]) >> (32 - sh));
    un[0] = u[0] << sh;

    constexpr u64 BASE = u64{1} << 32;
    u64 quot = 0;
    for (size_t j = m - n + 1; j-- > 0;) {
        const u64 top = static_cast<u64>(un[j + n]) << 32 | un[j + n - 1];
        u64 qhat = top / vn[n - 1];
        u64 rhat = top % vn[n - 1];
        while (qhat >= BASE || qhat * vn[n - 2] > (rhat << 32 | un[j + n - 2])) {
            qhat--;
            rhat += vn[n - 1];
            if (rhat >= BASE) break;
        }
        // un[j..j+n] -= qhat * vn
        u64 borrow = 0, carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const u64 p = qhat * vn[i] + carry;
            carry = p >> 32;
            const u64 t = static_cast<u64>(un[i + j]) - static_cast<u32>(p) - borrow;
            un[i + j] = static_cast<u32>(t);
            borrow = (t >> 32) & 1;
        }
        const u64 t = static_cast<u64>(un[j + n]) - carry - borrow;
        un[j + n] = static_cast<u32>(t);
        if ((t >> 32) & 1) {
            // qhat was one too large: add the divisor back.
            qhat--;
            u64 c = 0;
            for (size_t i = 0; i < n; ++i) {
                const u64 a = static_cast<u64>(un[i + j]) + vn[i] + c;
                un[i + j] = static_cast<u32>(a);
                c = a >> 32;
            }
            un[j + n] = static_cast<u32>(un[j + n] + c);
        }
        quot = (quot << 32) | qhat;
    }
    bool rest = false;
    for (u32 w : un) rest = rest || w != 0;
    *rem_nonzero = rest;
    return quot;
}

// The top `count` bits of x (count <= 64) as x = top * 2^*shift + rest;
// *rest_nonzero tells whether rest is not 0.
u64 big_top(const big& x, int count, int* shift, bool* rest_nonzero) {
    const int bits = big_bits(x);
    const int s = bits > count ? bits - count : 0;
    u64 top = 0;
    for (int i = bits - 1; i >= s; --i) {
        top = (top << 1) | ((x[static_cast<size_t>(i / 32)] >> (i % 32)) & 1);
    }
    bool rest = false;
    for (int i = 0; i < s / 32 && !rest; ++i) rest = x[static_cast<size_t>(i)] != 0;
    if (!rest && s % 32) rest = (x[static_cast<size_t>(s / 32)] & ((1u << (s % 32)) - 1)) != 0;
    *shift = s;
    *rest_nonzero = rest;
    return top;
}

// ---------------------------------------------------------------------------
// Formats, unpacking and the rounding store.

struct real_format {
    int prec;       // mantissa bits with the leading one
    int bias;
    int max_field;  // the exponent field of all ones
    int sign_bit;
};
constexpr real_format DOUBLE_FMT{53, 1023, 0x7FF, 63};
constexpr real_format SINGLE_FMT{24, 127, 0xFF, 31};

enum tie_rule { TIE_TO_ODD, TIE_AWAY };

// Exponent of the lowest mantissa bit of the smallest denormal.
int lowest_exponent(const real_format& f) { return 1 - f.bias - (f.prec - 1); }

// An unpacked value: (-1)^neg * mant * 2^exp; mant 0 is zero.
struct unpacked {
    bool neg = false;
    u64 mant = 0;
    int exp = 0;
};

// A stored value as an exact mantissa and exponent. A zero exponent field
// holds zero or a denormal; the field of all ones is an ordinary exponent.
unpacked unpack(u64 bits, const real_format& f) {
    unpacked v;
    const int frac_bits = f.prec - 1;
    const u64 frac = bits & ((u64{1} << frac_bits) - 1);
    const int field = static_cast<int>((bits >> frac_bits) & static_cast<u64>(f.max_field));
    v.neg = ((bits >> f.sign_bit) & 1) != 0;
    if (field == 0) {
        v.mant = frac;
        v.exp = lowest_exponent(f);
    } else {
        v.mant = frac | (u64{1} << frac_bits);
        v.exp = field - f.bias - frac_bits;
    }
    return v;
}

// Stores (-1)^neg * (mant + r) * 2^exp, where 0 <= r < 1 and r > 0 exactly
// when `sticky` is set, rounded to the nearest value of the format. An exact
// tie follows `tie`. With `sticky` set, mant must carry at least prec + 2
// bits so that r stays below the rounding half. Zero stores as +0; a result
// too large stores as an infinity.
u64 round_store(bool neg, u64 mant, int exp, bool sticky, const real_format& f, tie_rule tie) {
    if (mant == 0) return 0;
    const int top = exp + bit_length64(mant) - 1;
    int q = top - f.prec + 1;                        // exponent of the lowest kept bit
    if (q < lowest_exponent(f)) q = lowest_exponent(f);
    const int s = q - exp;                           // bits dropped
    u64 kept = 0;
    if (s <= 0) {
        kept = mant << -s;
    } else {
        u64 rem = 0, half = 0;
        bool far_below = false;
        if (s < 64) {
            kept = mant >> s;
            rem = mant & ((u64{1} << s) - 1);
            half = u64{1} << (s - 1);
        } else if (s == 64) {
            rem = mant;
            half = u64{1} << 63;
        } else {
            far_below = true;                        // below half of the lowest bit
        }
        if (!far_below) {
            if (rem == half && !sticky) {
                if (tie == TIE_TO_ODD) kept |= 1;
                else kept += 1;
            } else if (rem > half || (rem == half && sticky)) {
                kept += 1;
            }
        }
    }
    if (kept == (u64{1} << f.prec)) {                // the rounding carried out
        kept >>= 1;
        q += 1;
    }
    if (kept == 0) return 0;
    const u64 sign = neg ? u64{1} << f.sign_bit : 0;
    const int frac_bits = f.prec - 1;
    if (kept < (u64{1} << frac_bits)) return sign | kept;   // denormal
    const int field = q + frac_bits + f.bias;
    if (field >= f.max_field) return sign | static_cast<u64>(f.max_field) << frac_bits;
    return sign | static_cast<u64>(field) << frac_bits | (kept & ((u64{1} << frac_bits) - 1));
}

// Rounds (-1)^neg * x * 2^exp, plus a nonzero tail below x when `sticky`.
u64 round_store_big(bool neg, const big& x, int exp, bool sticky, const real_format& f,
                    tie_rule tie) {
    int shift = 0;
    bool rest = false;
    u64 top = big_top(x, 64, &shift, &rest);
    if (shift == 0 && sticky) {
        // Too few bits to hold a sticky tail below the rounding half: widen.
        const int widen = 64 - bit_length64(top);
        top <<= widen;
        exp -= widen;
    }
    return round_store(neg, top, exp + shift, sticky || rest, f, tie);
}

// ---------------------------------------------------------------------------
// Decimal text.

// Enough significant digits to decide every rounding: the exact decimal
// form of a value halfway between two doubles has at most 768 of them.
constexpr int MAX_DIGITS = 800;

// Decimal exponents beyond these give 0 or an infinity for any digits.
constexpr int DEC_EXP_LIMIT = 99999;
constexpr int SMALLEST_DEC = -325;   // below 10^-325: under half the smallest denormal
constexpr int LARGEST_DEC = 309;     // at or above 10^309: above every double

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits of x (not zero), most significant first.
std::vector<char> big_digits(big x) {
    std::vector<char> groups;                        // 9 digits each, least significant first
    while (!x.empty()) {
        u32 r = big_div_small(x, 1000000000u);
        for (int i = 0; i < 9; ++i) {
            groups.push_back(static_cast<char>('0' + r % 10));
            r /= 10;
        }
    }
    while (groups.size() > 1 && groups.back() == '0') groups.pop_back();
    return std::vector<char>(groups.rbegin(), groups.rend());
}

// floor(v * 10^j) for a nonzero unpacked value v.
big scaled_floor(const unpacked& v, int j) {
    big x;
    big_from64(x, v.mant);
    if (j > 0) big_mul_pow10(x, j);
    if (v.exp >= 0) big_shl(x, v.exp);
    else big_shr(x, -v.exp);
    for (; j <= -9; j += 9) big_div_small(x, 1000000000u);
    u32 rest = 1;
    for (; j < 0; ++j) rest *= 10;
    if (rest != 1) big_div_small(x, rest);
    return x;
}

void put_text(char*& out, const char* s) {
    while (*s) *out++ = *s++;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

void flt_to_dbl(const u8* f, u8* d) {
    const unpacked v = unpack(get_le(f, 4), SINGLE_FMT);
    put_le(d, round_store(v.neg, v.mant, v.exp, false, DOUBLE_FMT, TIE_TO_ODD), 8);
}

void dbl_to_flt(const u8* d, u8* f) {
    const unpacked v = unpack(get_le(d, 8), DOUBLE_FMT);
    put_le(f, round_store(v.neg, v.mant, v.exp, false, SINGLE_FMT, TIE_AWAY), 4);
}

void text_to_dbl(const char* text, u8* d) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';

    // The significant digits: up to MAX_DIGITS kept exactly in `digits`,
    // gathered nine at a time; later ones only move the decimal exponent
    // and mark a nonzero tail.
    big digits;
    int kept = 0;
    long dec_exp = 0;
    bool tail = false;
    bool after_point = false;
    u32 chunk = 0, chunk_scale = 1;
    for (;; p++) {
        if (*p == '.' && !after_point) {
            after_point = true;
            continue;
        }
        if (!is_digit(*p)) break;
        const u32 digit = static_cast<u32>(*p - '0');
        if (kept == 0 && digit == 0) {
            if (after_point) dec_exp--;
            continue;
        }
        if (kept < MAX_DIGITS) {
            chunk = chunk * 10 + digit;
            chunk_scale *= 10;
            kept++;
            if (after_point) dec_exp--;
            if (chunk_scale == 1000000000u) {
                big_mul_add(digits, chunk_scale, chunk);
                chunk = 0;
                chunk_scale = 1;
            }
        } else {
            if (!after_point) dec_exp++;
            if (digit) tail = true;
        }
    }
    if (chunk_scale != 1) big_mul_add(digits, chunk_scale, chunk);

    if (*p == 'e' || *p == 'E') {
        p++;
        bool exp_neg = false;
        if (*p == '-' || *p == '+') exp_neg = *p++ == '-';
        long e = 0;
        for (; is_digit(*p); p++) {
            e = e * 10 + (*p - '0');
            if (e > DEC_EXP_LIMIT) e = DEC_EXP_LIMIT;
        }
        dec_exp += exp_neg ? -e : e;
    }

    u64 bits = 0;
    if (digits.empty()) {
        bits = 0;
    } else if (kept + dec_exp <= SMALLEST_DEC) {
        bits = 0;
    } else if (kept - 1 + dec_exp >= LARGEST_DEC) {
        bits = round_store(neg, 1, 1 << 12, false, DOUBLE_FMT, TIE_TO_ODD);
    } else if (dec_exp >= 0) {
        big_mul_pow10(digits, static_cast<int>(dec_exp));
        bits = round_store_big(neg, digits, 0, tail, DOUBLE_FMT, TIE_TO_ODD);
    } else {
        // digits / 10^-dec_exp as a 63- or 64-bit quotient of the digits
        // scaled by 2^shift; a remainder joins the tail.
        big den;
        big_from64(den, 1);
        big_mul_pow10(den, static_cast<int>(-dec_exp));
        const int shift = big_bits(den) - big_bits(digits) + 63;
        if (shift >= 0) big_shl(digits, shift);
        else big_shl(den, -shift);
        bool rem = false;
        u64 quot = 0;
        if (den.size() == 1) {
            // A one-limb divisor: at most 95 bits of dividend.
            const u32 r = big_div_small(digits, den[0]);
            int top_shift = 0;
            bool dummy = false;
            quot = big_top(digits, 64, &top_shift, &dummy);
            rem = r != 0;
        } else {
            quot = big_div_big(digits, den, &rem);
        }
        bits = round_store(neg, quot, -shift, tail || rem, DOUBLE_FMT, TIE_TO_ODD);
    }
    put_le(d, bits, 8);
}

void dbl_to_text(const u8* d, char* text, int n) {
    if (n < 0) n = 0;
    const int k = n + 1;                              // significant digits shown
    const unpacked v = unpack(get_le(d, 8), DOUBLE_FMT);

    std::vector<char> digits;
    int dec_exp = 0;                                  // exponent of the first digit
    if (v.mant != 0) {
        // floor(value * 10^(k - dec_exp)) is the first k digits and the one
        // after them, which alone decides rounding half up. The estimate of
        // dec_exp from the binary exponent is off by at most one.
        const int top = v.exp + bit_length64(v.mant) - 1;
        dec_exp = (top * 78913) >> 18;                // about top * log10(2)
        for (;;) {
            digits = big_digits(scaled_floor(v, k - dec_exp));
            if (digits.size() > static_cast<size_t>(k) + 1) dec_exp++;
            else if (digits.size() < static_cast<size_t>(k) + 1) dec_exp--;
            else break;
        }
        const bool up = digits[static_cast<size_t>(k)] >= '5';
        digits.resize(static_cast<size_t>(k));
        if (up) {
            int i = k - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                digits[static_cast<size_t>(i)]++;
            } else {
                digits[0] = '1';
                dec_exp++;
            }
        }
    }
    digits.resize(static_cast<size_t>(k), '0');

    char* out = text;
    if (v.mant != 0 && v.neg) *out++ = '-';
    *out++ = digits[0];
    if (n >= 1) {
        *out++ = '.';
        for (int i = 1; i < k; ++i) *out++ = digits[static_cast<size_t>(i)];
    }
    put_text(out, dec_exp < 0 ? "e-" : "e+");
    const int a = dec_exp < 0 ? -dec_exp : dec_exp;
    if (a >= 100) *out++ = static_cast<char>('0' + a / 100);
    *out++ = static_cast<char>('0' + a / 10 % 10);
    *out++ = static_cast<char>('0' + a % 10);
    *out = 0;
}
