// The software reals: special cases, ties and extremes by table, and
// differential runs against the host's strtod, printf and float casts.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "control/symbols/expr/reals.h"

namespace {

// ---------------------------------------------------------------- helpers

u64 bits_of(double x) { return std::bit_cast<u64>(x); }
double dbl_of(u64 b) { return std::bit_cast<double>(b); }
u32 bits_of_f(float x) { return std::bit_cast<u32>(x); }
float flt_of(u32 b) { return std::bit_cast<float>(b); }

// The package takes its reals as little-endian bytes.
std::string to_text(u64 bits, int n) {
    u8 d[8];
    put_le(d, bits, 8);
    std::vector<char> buf(static_cast<size_t>(real_text_size(n)) + 8, '#');
    dbl_to_text(d, buf.data(), n);
    // The text fits exactly in the promised size.
    EXPECT_EQ(buf[static_cast<size_t>(real_text_size(n))], '#');
    return buf.data();
}

u64 from_text(const std::string& text) {
    u8 d[8];
    std::memset(d, 0xA5, sizeof d);
    text_to_dbl(text.c_str(), d);
    return get_le(d, 8);
}

u32 to_single(u64 bits) {
    u8 d[8], f[4];
    put_le(d, bits, 8);
    std::memset(f, 0xA5, sizeof f);
    dbl_to_flt(d, f);
    return static_cast<u32>(get_le(f, 4));
}

u64 to_double(u32 bits) {
    u8 f[4], d[8];
    put_le(f, bits, 4);
    std::memset(d, 0xA5, sizeof d);
    flt_to_dbl(f, d);
    return get_le(d, 8);
}

std::string hex(u64 v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(v));
    return b;
}

constexpr u64 DBL_INF = 0x7FF0000000000000ull;
constexpr u64 DBL_NEG_INF = 0xFFF0000000000000ull;
constexpr u64 DBL_MAX_BITS = 0x7FEFFFFFFFFFFFFFull;
constexpr u32 FLT_INF = 0x7F800000u;
constexpr u32 FLT_NEG_INF = 0xFF800000u;

// A decimal text as (significant digits, exponent of the first digit), for
// comparing texts by value exactly; digits are empty for zero.
struct decimal {
    bool neg = false;
    std::string digits;
    long exp = 0;
};

decimal parse_decimal(const std::string& s) {
    decimal d;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.neg = s[i++] == '-';
    long point = -1, count = 0;
    std::string all;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && point < 0) {
            point = count;
        } else if (s[i] >= '0' && s[i] <= '9') {
            all += s[i];
            count++;
        } else {
            break;
        }
    }
    if (point < 0) point = count;
    long e = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) e = std::strtol(s.c_str() + i + 1, nullptr, 10);
    size_t lead = all.find_first_not_of('0');
    if (lead == std::string::npos) return decimal{};
    size_t last = all.find_last_not_of('0');
    d.digits = all.substr(lead, last - lead + 1);
    d.exp = point - static_cast<long>(lead) - 1 + e;
    return d;
}

bool same_value(const decimal& a, const decimal& b) {
    return a.digits == b.digits && (a.digits.empty() || (a.exp == b.exp && a.neg == b.neg));
}

// The exact decimal text of a long double with at most 54 significant bits
// and an exponent in the double range: such values have at most 770
// significant digits, and glibc prints exact expansions.
std::string exact_text(long double v) {
    char buf[1000];
    std::snprintf(buf, sizeof buf, "%.800Le", v);
    return buf;
}

// Is the text exactly halfway between the adjacent doubles a and b?
bool is_midpoint(const std::string& text, u64 a, u64 b) {
    long double la = dbl_of(a & ~(1ull << 63)), lb = dbl_of(b & ~(1ull << 63));
    if ((a & ~(1ull << 63)) == DBL_INF) la = std::ldexp(1.0L, 1024);
    if ((b & ~(1ull << 63)) == DBL_INF) lb = std::ldexp(1.0L, 1024);
    const long double mid = (la + lb) / 2;   // exact: 54 bits fit a long double
    decimal t = parse_decimal(text);
    t.neg = false;
    return same_value(t, parse_decimal(exact_text(mid)));
}

// The decimal text with k = n + 1 digits, rounded half up on the magnitude,
// of a value's exact expansion d: an oracle independent of the package's
// arithmetic. *tie tells whether the dropped part was exactly half.
std::string half_up_text(const decimal& d, int n, bool* tie) {
    *tie = false;
    if (d.digits.empty()) {
        std::string z = "0";
        if (n) z += "." + std::string(static_cast<size_t>(n), '0');
        return z + "e+00";
    }
    const size_t k = static_cast<size_t>(n) + 1;
    std::string digits = d.digits;
    long exp = d.exp;
    if (digits.size() > k) {
        *tie = digits[k] == '5' && digits.find_first_not_of('0', k + 1) == std::string::npos;
        const bool up = digits[k] >= '5';
        digits.resize(k);
        if (up) {
            size_t i = k;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits[0] = '1';
                exp++;
            } else {
                digits[i - 1]++;
            }
        }
    }
    digits.resize(k, '0');
    std::string out = d.neg ? "-" : "";
    out += digits[0];
    if (n) out += "." + digits.substr(1);
    char e[32];
    std::snprintf(e, sizeof e, "e%c%02ld", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out + e;
}

std::string printf_text(double x, int n) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*e", n, x);
    return b;
}

// ---------------------------------------------------------------- flt_to_dbl

TEST(Reals, SingleToDoubleTable) {
    const struct {
        u32 single;
        u64 dbl;
    } cases[] = {
        {0x3F800000u, 0x3FF0000000000000ull},   // 1.0
        {0xC0200000u, 0xC004000000000000ull},   // -2.5
        {0x00000000u, 0x0000000000000000ull},
        {0x80000000u, 0x0000000000000000ull},   // -0 stores as +0
        {0x00800000u, 0x3810000000000000ull},   // smallest normal 2^-126
        {0x00000001u, 0x36A0000000000000ull},   // smallest denormal 2^-149, exact
        {0x807FFFFFu, 0xB80FFFFFC0000000ull},   // largest denormal, negative
        {0x7F7FFFFFu, 0x47EFFFFFE0000000ull},   // largest single
        // The top exponent reads as an ordinary one: 2^128, 1.5 x 2^128.
        {0x7F800000u, 0x47F0000000000000ull},
        {0xFF800000u, 0xC7F0000000000000ull},
        {0x7FC00000u, 0x47F8000000000000ull},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(to_double(c.single)), hex(c.dbl)) << std::hex << c.single;
}

TEST(Reals, SingleToDoubleMatchesHostCast) {
    std::mt19937 rng(20240611u);
    for (int i = 0; i < 100000; ++i) {
        u32 s = rng();
        if (((s >> 23) & 0xFF) == 0xFF) continue;   // no infinities or NaNs on the host side
        u64 want = bits_of(static_cast<double>(flt_of(s)));
        if (want == 0x8000000000000000ull) want = 0;
        ASSERT_EQ(hex(to_double(s)), hex(want)) << std::hex << s;
    }
}

// ---------------------------------------------------------------- dbl_to_flt

TEST(Reals, DoubleToSingleTable) {
    const u64 flt_max_mid = bits_of(static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103));
    const u64 denorm_top_mid = bits_of(std::ldexp(1.0, -126) - std::ldexp(1.0, -150));
    const struct {
        u64 dbl;
        u32 single;
    } cases[] = {
        {0x3FF0000000000000ull, 0x3F800000u},
        {0x0000000000000000ull, 0x00000000u},
        {0x8000000000000000ull, 0x00000000u},   // -0 stores as +0
        // Exact ties go away from zero.
        {0x3FF0000010000000ull, 0x3F800001u},   // 1 + 2^-24
        {0xBFF0000010000000ull, 0xBF800001u},
        {0x3FF0000030000000ull, 0x3F800002u},   // 1 + 3 x 2^-24
        {0x3FF000000FFFFFFFull, 0x3F800000u},   // just below the tie
        {0x3FF0000010000001ull, 0x3F800001u},   // just above it
        {0x3FFFFFFFF0000000ull, 0x40000000u},   // a carry into the exponent
        // The top of the range.
        {0x47EFFFFFE0000000ull, 0x7F7FFFFFu},   // largest single
        {flt_max_mid - 1, 0x7F7FFFFFu},
        {flt_max_mid, FLT_INF},                 // a carry past the top
        {flt_max_mid | (1ull << 63), FLT_NEG_INF},
        {0x47F0000000000000ull, FLT_INF},       // 2^128
        {bits_of(-1e300), FLT_NEG_INF},
        {DBL_MAX_BITS, FLT_INF},
        {DBL_INF, FLT_INF},
        {DBL_NEG_INF, FLT_NEG_INF},
        {0x7FF8000000000000ull, FLT_INF},       // a NaN pattern never comes out
        {0xFFF0000000000001ull, FLT_NEG_INF},
        // The bottom of the range: denormals, never the smallest normal.
        {0x3810000000000000ull, 0x00800000u},   // 2^-126
        {0x380FFFFFC0000000ull, 0x007FFFFFu},   // largest denormal
        {denorm_top_mid, 0x00800000u},          // its tie with 2^-126
        {denorm_top_mid - 1, 0x007FFFFFu},
        {0x36A0000000000000ull, 0x00000001u},   // 2^-149
        {0x36A8000000000000ull, 0x00000002u},   // 1.5 x 2^-149, a tie
        {0x3690000000000000ull, 0x00000001u},   // 2^-150, the tie with zero
        {0xB690000000000000ull, 0x80000001u},
        {0x368FFFFFFFFFFFFFull, 0x00000000u},   // just below it
        {0xB680000000000000ull, 0x00000000u},   // -2^-151 is +0
        {0x0010000000000000ull, 0x00000000u},   // smallest normal double
        {0x8000000000000001ull, 0x00000000u},   // a double denormal
    };
    for (const auto& c : cases) EXPECT_EQ(to_single(c.dbl), c.single) << hex(c.dbl);
}

// The host's cast, with the package's rules where they differ: ties away
// from zero, unsigned zeros, infinity above the single range.
u32 expected_single(double x) {
    const double a = std::fabs(x);
    const u32 sign = std::signbit(x) ? 0x80000000u : 0;
    const double inf_from = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    if (a >= inf_from) return sign | FLT_INF;
    if (a > static_cast<double>(FLT_MAX)) return sign | 0x7F7FFFFFu;
    const float f = static_cast<float>(a);
    u32 r = bits_of_f(f);
    if (static_cast<double>(f) != a) {
        const float other = std::nextafter(f, static_cast<double>(f) < a ? FLT_MAX * 2 : 0.0f);
        if ((static_cast<double>(f) + static_cast<double>(other)) / 2 == a && other > f) r = bits_of_f(other);
    }
    return r == 0 ? 0 : (r | sign);
}

TEST(Reals, DoubleToSingleMatchesHostCast) {
    std::mt19937_64 rng(0x5eed0001u);
    int ties = 0;
    for (int i = 0; i < 200000; ++i) {
        u64 b = rng();
        switch (i % 4) {
        case 0:   // anywhere
            break;
        case 1:   // near and inside the single range
            b = (b & 0x800FFFFFFFFFFFFFull) | static_cast<u64>(1023 - 160 + (b >> 52) % 300) << 52;
            break;
        case 2:   // exact ties: the bit below the single's last one set, nothing under it
            b = (b & 0x8FFFFFFFE0000000ull) | 0x10000000ull;
            b = (b & 0x800FFFFFFFFFFFFFull) | static_cast<u64>(1023 - 150 + (b >> 52) % 280) << 52;
            break;
        default:  // few mantissa bits: the single's denormal range and its edges
            b = (b & 0x800FFFFFFFFFFFFFull & ~((1ull << (b % 52)) - 1)) |
                static_cast<u64>(1023 - 152 + (b >> 52) % 30) << 52;
            break;
        }
        if (((b >> 52) & 0x7FF) == 0x7FF) continue;
        const u32 want = expected_single(dbl_of(b));
        if (want != bits_of_f(static_cast<float>(dbl_of(b))) && want != 0) ties++;
        ASSERT_EQ(to_single(b), want) << hex(b);
    }
    EXPECT_GT(ties, 1000);   // the tie rule was exercised
}

// ---------------------------------------------------------------- text_to_dbl

TEST(Reals, TextToDoubleTable) {
    const struct {
        const char* text;
        u64 dbl;
    } cases[] = {
        {"  -12.5e1", bits_of(-125.0)},
        {"1.2.3", bits_of(1.2)},
        {"e5", 0},
        {"", 0},
        {"-", 0},
        {"-0", 0},                              // no negative zero
        {"-0.0e10", 0},
        {"\t+7", bits_of(7.0)},
        {"1e", bits_of(1.0)},
        {"1e+", bits_of(1.0)},
        {"2E-1", bits_of(0.2)},
        {".5", bits_of(0.5)},
        {"5.", bits_of(5.0)},
        {"0.1", 0x3FB999999999999Aull},
        {"3x", bits_of(3.0)},
        {"1 2", bits_of(1.0)},
        {"000000000000000000000000000000000000001.5", bits_of(1.5)},
        // The top of the range.
        {"1.7976931348623157e308", DBL_MAX_BITS},
        {"1.7976931348623158e308", DBL_MAX_BITS},   // just below the tie with 2^1024
        {"1.7976931348623159e308", DBL_INF},        // just above it
        {"-1.797693134862316e+308", DBL_NEG_INF},
        {"1e309", DBL_INF},
        {"-1e400", DBL_NEG_INF},
        {"1e99999999999", DBL_INF},             // a long exponent saturates, never wraps
        {"0.0000001e99999999999", DBL_INF},
        // The bottom: denormals, then +0.
        {"2.2250738585072014e-308", 0x0010000000000000ull},
        {"2.2250738585072009e-308", 0x000FFFFFFFFFFFFFull},
        {"4.9406564584124654e-324", 0x0000000000000001ull},
        {"2.4703282292062328e-324", 0x0000000000000001ull},   // just above half of it
        {"2.4703282292062327e-324", 0},                       // just below
        {"-1e-400", 0},
        {"1e-99999999999", 0},
        {"1e65536", DBL_INF},
        // Exact ties go to the odd neighbour.
        {"9007199254740993", 0x4340000000000001ull},          // 2^53 + 1
        {"9007199254740995", 0x4340000000000001ull},          // 2^53 + 3
        {"-9007199254740993", 0xC340000000000001ull},
        {"9007199254740993.0000000000000000000000000000001", 0x4340000000000001ull},
        {"9007199254740994.9999999999999999999999999999999", 0x4340000000000001ull},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(from_text(c.text)), hex(c.dbl)) << c.text;
}

TEST(Reals, TextToDoubleExactTiesAndLongTexts) {
    // The tie between the largest double and 2^1024 keeps the (odd) largest
    // double; a hair above it is an infinity.
    const std::string top_mid = exact_text(std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970));
    EXPECT_EQ(hex(from_text(top_mid)), hex(DBL_MAX_BITS));
    const std::string top_mid_digits = top_mid.substr(0, top_mid.find('e'));
    const std::string top_mid_exp = top_mid.substr(top_mid.find('e'));
    EXPECT_EQ(hex(from_text(top_mid_digits + "1" + top_mid_exp)), hex(DBL_INF));

    // Half the smallest denormal is a tie: odd is the denormal itself.
    const std::string half_min = exact_text(std::ldexp(1.0L, -1075));
    EXPECT_GT(half_min.size(), 760u);
    EXPECT_EQ(hex(from_text(half_min)), hex(1));
    EXPECT_EQ(hex(from_text("-" + half_min)), hex((1ull << 63) | 1));
    // The tie between the largest denormal and the smallest normal.
    const std::string denorm_mid = exact_text(std::ldexp(1.0L, -1022) - std::ldexp(1.0L, -1075));
    EXPECT_EQ(hex(from_text(denorm_mid)), hex(0x000FFFFFFFFFFFFFull));
    const std::string d = denorm_mid.substr(0, denorm_mid.find('e'));
    EXPECT_EQ(hex(from_text(d + "0000000000001" + denorm_mid.substr(denorm_mid.find('e')))),
              hex(0x0010000000000000ull));

    // Digits beyond those kept exactly still count: as a nonzero tail ...
    const std::string zeros(900, '0');
    EXPECT_EQ(hex(from_text("9007199254740993." + zeros + "1")), hex(0x4340000000000001ull));
    EXPECT_EQ(hex(from_text("9007199254740995." + zeros + "1")), hex(0x4340000000000002ull));
    EXPECT_EQ(hex(from_text("9007199254740995" + zeros + "1e-901")), hex(0x4340000000000002ull));
    // ... and by their place.
    EXPECT_EQ(hex(from_text("9007199254740993" + zeros + "e-900")), hex(0x4340000000000001ull));
    EXPECT_EQ(hex(from_text("1" + zeros + zeros + "e-1800")), hex(bits_of(1.0)));
    // Leading zeros are not significant digits.
    EXPECT_EQ(hex(from_text("0." + zeros + "1234e904")), hex(bits_of(1234.0)));
    EXPECT_EQ(hex(from_text("0." + zeros + zeros + "1")), hex(0));
}

// A random decimal text: blanks, sign, 1 to 25 digits with a point somewhere
// (or none) and an exponent that keeps most values near the double range.
std::string random_text(std::mt19937_64& rng) {
    std::string s;
    if (rng() % 8 == 0) s += rng() % 2 ? " " : "\t ";
    switch (rng() % 3) {
    case 0: s += '-'; break;
    case 1: s += '+'; break;
    default: break;
    }
    const int n = 1 + static_cast<int>(rng() % 25);
    const int point = static_cast<int>(rng() % static_cast<u64>(n + 2)) - 1;
    for (int i = 0; i < n; ++i) {
        if (i == point) s += '.';
        s += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 5) {
        s += rng() % 2 ? 'e' : 'E';
        const long e = static_cast<long>(rng() % 680) - 345;
        if (e < 0 || rng() % 2) s += e < 0 ? '-' : '+';
        s += std::to_string(e < 0 ? -e : e);
    }
    return s;
}

// strtod's answer with the package's rules where they differ: exact ties
// to the odd neighbour, unsigned zeros.
u64 expected_double(const std::string& text, u64 ours, int* ties) {
    const u64 want = bits_of(std::strtod(text.c_str(), nullptr));
    const u64 apart = ours > want ? ours - want : want - ours;
    if (apart == 1 && (ours >> 63) == (want >> 63) && is_midpoint(text, ours, want)) {
        ++*ties;
        return (want & 1) ? want : ours;
    }
    if ((want & ~(1ull << 63)) == 0) return 0;
    return want;
}

TEST(Reals, TextToDoubleMatchesStrtod) {
    std::mt19937_64 rng(0x5eed0002u);
    int ties = 0;
    for (int i = 0; i < 25000; ++i) {
        const std::string t = random_text(rng);
        const u64 ours = from_text(t);
        ASSERT_EQ(hex(ours), hex(expected_double(t, ours, &ties))) << t;
    }
    // Exact ties built from adjacent doubles, and texts a hair off them.
    for (int i = 0; i < 1000; ++i) {
        u64 a = rng() & ~(1ull << 63);
        if (i % 3 == 0) a = (a & 0x000FFFFFFFFFFFFFull) | static_cast<u64>(1023 + 53) << 52;   // 2^53..2^54
        if (((a >> 52) & 0x7FF) >= 0x7FE) continue;
        const u64 b = a + 1;
        const std::string mid = exact_text((static_cast<long double>(dbl_of(a)) + dbl_of(b)) / 2);
        const u64 odd = (a & 1) ? a : b;
        ASSERT_EQ(hex(from_text(mid)), hex(odd)) << mid;
        ASSERT_EQ(hex(from_text("-" + mid)), hex(odd | (1ull << 63))) << mid;
        const std::string digits = mid.substr(0, mid.find('e')), exp = mid.substr(mid.find('e'));
        const std::string above = digits + "00001" + exp;
        ASSERT_EQ(hex(from_text(above)), hex(bits_of(std::strtod(above.c_str(), nullptr)))) << above;
        ASSERT_EQ(hex(from_text(above)), hex(b));
    }
    EXPECT_GT(ties, 10);   // random texts hit exact ties too
}

// ---------------------------------------------------------------- dbl_to_text

TEST(Reals, DoubleToTextTable) {
    u64 single_inf_as_double = to_double(FLT_INF);
    const struct {
        u64 dbl;
        int n;
        const char* text;
    } cases[] = {
        {bits_of(1.5), 6, "1.500000e+00"},
        {bits_of(-2.5), 2, "-2.50e+00"},
        {0, 6, "0.000000e+00"},
        {0x8000000000000000ull, 6, "0.000000e+00"},   // no sign for zero
        {0, 0, "0e+00"},
        {bits_of(9.9999999), 2, "1.00e+01"},
        {bits_of(1e100), 1, "1.0e+100"},
        {bits_of(0.5), 0, "5e-01"},
        {bits_of(9.5), 0, "1e+01"},
        {bits_of(1e-5), 6, "1.000000e-05"},
        {bits_of(123456789.0), 3, "1.235e+08"},
        // Exact ties round up on the magnitude.
        {bits_of(0.125), 1, "1.3e-01"},
        {bits_of(-0.125), 1, "-1.3e-01"},
        {bits_of(2.5), 0, "3e+00"},
        {bits_of(0.5), 0, "5e-01"},
        // Digits beyond the sixteenth are real digits.
        {bits_of(0.1), 20, "1.00000000000000005551e-01"},
        {bits_of(1.0), 16, "1.0000000000000000e+00"},
        {bits_of(1.0), 30, "1.000000000000000000000000000000e+00"},
        // Extremes.
        {DBL_MAX_BITS, 15, "1.797693134862316e+308"},
        {0x0000000000000001ull, 15, "4.940656458412465e-324"},
        {0x0000000000000001ull, 1, "4.9e-324"},
        {0x0010000000000000ull, 6, "2.225074e-308"},
        // The top exponent is an ordinary one here.
        {DBL_INF, 15, "1.797693134862316e+308"},
        {DBL_INF, 6, "1.797693e+308"},
        {DBL_NEG_INF, 15, "-1.797693134862316e+308"},
        {0x7FF8000000000000ull, 15, "2.696539702293474e+308"},
        {single_inf_as_double, 6, "3.402824e+38"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_text(c.dbl, c.n), c.text) << hex(c.dbl) << " n " << c.n;
}

TEST(Reals, DoubleToTextMatchesPrintf) {
    std::mt19937_64 rng(0x5eed0003u);
    int ties = 0;
    for (int i = 0; i < 6000; ++i) {
        u64 b = rng();
        if (i % 4 == 1) b &= 0x800FFFFFFFFFFFFFull, b |= static_cast<u64>(1023 - 40 + rng() % 80) << 52;
        if (i % 4 == 2) b &= ~((1ull << (rng() % 53)) - 1);   // short mantissas: exact decimals, ties
        if (((b >> 52) & 0x7FF) == 0x7FF || (b & ~(1ull << 63)) == 0) continue;
        const double x = dbl_of(b);
        const decimal exact = parse_decimal(exact_text(x));
        for (int n : {6, 15, 16, static_cast<int>(rng() % 25)}) {
            bool tie = false;
            const std::string want = half_up_text(exact, n, &tie);
            const std::string got = to_text(b, n);
            ASSERT_EQ(got, want) << hex(b) << " n " << n;
            if (tie) ties++;
            else ASSERT_EQ(got, printf_text(x, n)) << hex(b) << " n " << n;
        }
        // Seventeen digits give the double back; the host agrees on them.
        char g[40];
        std::snprintf(g, sizeof g, "%.17g", x);
        ASSERT_EQ(hex(from_text(to_text(b, 16))), hex(b));
        ASSERT_EQ(hex(from_text(g)), hex(b)) << g;
    }
    EXPECT_GT(ties, 10);
}

}  // namespace
