// Tests of the formatted output engine.
#include "control/core/format.h"
#include "control/core/resets.h"
#include "control/target/target.h"
#include <gtest/gtest.h>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats through buf_format into a roomy buffer; the result keeps any NUL
// that a %c of 0 puts into the text.
template <class... A>
std::string F(const char* fmt, A... a) {
    // The largest results here are 32768 characters, a field held at 32767 plus one more, so 70000
    // bytes never cut a text. The buffer is static to keep it off the stack and is overwritten by
    // the next call, which is why the result is copied into a string.
    static char buf[70000];
    int n = buf_format(buf, static_cast<int>(sizeof buf), fmt, a...);
    EXPECT_EQ(buf[n], 0);
    return std::string(buf, static_cast<size_t>(n));
}

// The arguments come as a vector, so tables and generated formats can use it. The count goes along
// with them, which lets the engine notice a conversion past the last argument: "%d %d %s" with one
// value gives 0 and an empty text for the rest.
std::string FV(const char* fmt, const std::vector<fmt_arg>& args) {
    static char buf[70000];
    int n = buf_format_v(buf, static_cast<int>(sizeof buf), fmt, args.data(), static_cast<int>(args.size()));
    return std::string(buf, static_cast<size_t>(n));
}

// Fake target memory: two strings, one of them running into an address
// that cannot be read. Every read is counted.
constexpr u32 HELLO_AT = 0x80001000;
constexpr u32 EDGE_AT = 0x80002000;   // "abc", then an access error
// Set to 0 before a step whose reads are to be counted; otherwise it goes on from the reads
// before.
int reads = 0;

// Follows the reader convention the engine is tested with: 0 with the byte in *out, or 1 for an
// address that cannot be read, with *out left alone.
int fake_reader(u32 addr, u8* out) {
    reads++;
    static const char hello[] = "hello";
    // sizeof counts the NUL too, so six bytes can be read, 0x80001000 to 0x80001005, and a string
    // read ends at its terminator.
    if (addr >= HELLO_AT && addr < HELLO_AT + sizeof hello) {
        *out = static_cast<u8>(hello[addr - HELLO_AT]);
        return 0;
    }
    // Three bytes and no NUL: the read at 0x80002003 fails, so a string taken from here can end
    // only by the error or by a precision.
    if (addr >= EDGE_AT && addr < EDGE_AT + 3) {
        *out = static_cast<u8>("abc"[addr - EDGE_AT]);
        return 0;
    }
    return 1;
}

// The defaults are restored on both sides of a test because several tests switch printf_mode on
// and leave it so; without that the next one would take '&' for the lead character and '%' for
// plain text.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        all_defaults();
        target_set_reader(fake_reader);
        reads = 0;
    }
    void TearDown() override {
        target_set_reader(nullptr);
        all_defaults();
    }
};

struct Case {
    const char* fmt;
    std::vector<fmt_arg> args;
    // Null marks a result too long to write out; the loop then compares with a text it builds.
    const char* want;
};

TEST_F(FormatTest, EdgeCases) {
    // Outside PRINTF mode a conversion without 'l' sees the low 16 bits: 0x12345 becomes 0x2345,
    // which is 9029, and 0x8000 is read as signed, -32768. In "%*q%d" with 5 and 9 the '*' takes 5
    // as the width, the unknown q is still padded to it, and the 5 is then handed back, so %d
    // prints 5 and not 9.
    const Case cases[] = {
        {"%08lx", {0x1234}, "00001234"},
        {"%x", {0xabc}, "ABC"},
        {"%d", {0xFFFF}, "-1"},
        {"%u", {0xFFFF}, "65535"},
        {"%ld", {0x80000000u}, "-2147483648"},
        {"%d", {0x8000}, "-32768"},
        {"%d", {0x12345}, "9029"},            // only the low word counts
        {"%x", {0x12345}, "2345"},
        {"%lx", {0xDEADBEEFu}, "DEADBEEF"},
        {"%lo", {0xFFFFFFFFu}, "37777777777"},
        {"%lu", {0xFFFFFFFFu}, "4294967295"},
        {"%o", {8}, "10"},
        {"%c", {0x141}, "A"},
        {"%3c|%-3c|", {'A', 'B'}, "  A|B  |"},
        {"%-5d|", {42}, "42   |"},
        {"%5s", {"ab"}, "   ab"},
        {"%.2s", {"abcd"}, "ab"},
        {"%-6.3s|", {"abcdef"}, "abc   |"},
        {"%05s", {"ab"}, "000ab"},
        {"%%", {}, "%"},
        {"100%% %d", {5}, "100% 5"},
        {"%5%|%-3%|", {}, "    %|%  |"},
        {"%q%d", {7}, "q7"},                  // unknown conversion takes nothing
        {"%*q%d", {5, 9}, "    q5"},          // ... and gives back the '*' word
        {"%.*y%d", {3, 4}, "y3"},             // ... also for a precision '*'
        {"%*d", {6, 42}, "    42"},
        {"%.*s", {2, "abcd"}, "ab"},
        {"%-*d|", {4, 7}, "7   |"},
        {"%*d|", {0xFFFF, 7}, "7|"},          // negative width: no padding
        {"%.*d", {0xFFFF, 7}, "7"},           // negative precision: none given
        {"%05d", {-42}, "-0042"},
        {"%-05d|", {3}, "3    |"},
        {"%0*d", {5, -3}, "-0003"},
        {"%.5d", {42}, "00042"},
        {"%.5d", {-42}, "-00042"},
        {"%.1d", {12345}, "12345"},           // a precision never cuts a number
        {"%8.3d|", {-5}, "    -005|"},
        {"%08.3d", {5}, "     005"},          // precision given: blanks, as in C
        {"%.0d|%.0x|%.d", {0, 0, 0}, "||"},
        {"%d %d %s|%5s|", {1}, "1 0 |     |"}, // past the last argument
        {"%s", {static_cast<const char*>(nullptr)}, ""},
        {"abc%", {}, "abc"},                  // format ends inside a specification
        {"x%-*", {3}, "x"},
        {"&d", {1}, "&d"},                    // '&' is ordinary outside PRINTF
        {"%lld", {1}, "ld"},                  // one 'l' only: the second is unknown
        {"%99999999999d|", {1}, nullptr},     // width held at 32767 (checked below)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        std::string got = FV(c.fmt, c.args);
        if (c.want) {
            EXPECT_EQ(got, c.want);
        } else {
            // A width of 32767 is 32766 blanks and the digit; the '|' shows that the digits of the
            // huge width were all consumed.
            EXPECT_EQ(got, std::string(32766, ' ') + "1|");
        }
    }
}

TEST_F(FormatTest, CharacterZeroIsOutput) {
    // The length 3 has to be given, since a string made from the bare literal would stop at the
    // NUL after "a".
    EXPECT_EQ(F("a%cb", 0), std::string("a\0b", 3));
}

TEST_F(FormatTest, DefaultPrecisionLimitsStrings) {
    // 40000 is above the limit of 32767 but well inside the buffer of FV and F, so the cut comes
    // from the precision and not from the buffer size.
    std::string big(40000, 'z');
    EXPECT_EQ(F("%s", big.c_str()).size(), 32767u);
}

// The shared domain with glibc: d u o x s c, flags '-' and '0', width and
// precision as digits or '*', and 'l'.
TEST_F(FormatTest, AgreesWithCLibrary) {
    // The seed is fixed and pick() uses a plain remainder, so every run makes the same formats and
    // the iteration number in a failure message can be found again. Adding or moving a pick()
    // changes all the cases after it.
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<u32>(n)); };
    const char convs[] = "duoxsc";
    const char* strings[] = {"", "a", "hello", "MIPS R4300i", "0123456789abcdefghij"};
    const u32 specials[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    for (int iter = 0; iter < 4000; iter++) {
        const char conv = convs[pick(6)];
        const bool numeric = conv != 's' && conv != 'c';
        const bool is_long = numeric && pick(2);
        std::string ours = "<%", theirs = "<%";
        std::vector<fmt_arg> args;
        std::vector<int> c_ints;   // '*' values for the C library
        // 1 and 3 both give '-', 2 gives '0' for numbers, and 0 gives no flag.
        const int flags = pick(4);
        if (flags & 1) {
            ours += '-';
            theirs += '-';
        }
        // C leaves '0' undefined for s and c, while this engine does pad strings with it ("%05s"
        // gives "000ab"), so those two are not compared.
        if (flags == 2 && numeric) {   // '0' is a flag only where no '-' stands
            ours += '0';
            theirs += '0';
        }
        switch (pick(3)) {
        case 0:
            break;
        case 1: {
            // Starts at 1, because a written 0 would be read as the flag and not as a width. The
            // '*' form below may pass 0.
            std::string w = std::to_string(1 + pick(20));
            ours += w;
            theirs += w;
            break;
        }
        default: {
            int w = pick(21);
            ours += '*';
            theirs += '*';
            args.push_back(w);
            c_ints.push_back(w);
        }
        }
        switch (pick(4)) {
        case 0:
            break;
        case 1: {
            std::string pr = "." + std::to_string(pick(13));
            ours += pr;
            theirs += pr;
            break;
        }
        case 2:
            ours += '.';
            theirs += '.';
            break;
        default: {
            int pr = pick(16) - 3;   // negative: as if none were given
            ours += ".*";
            theirs += ".*";
            // A '*' takes one 16-bit word here, so -3 goes in as 0xFFFD and the engine has to find
            // the sign again; the C library gets the plain int.
            args.push_back(static_cast<u32>(pr) & 0xFFFF);
            c_ints.push_back(pr);
        }
        }
        // The 'l' goes into our format alone. The C side is handed 32-bit values, already narrowed
        // below where no 'l' stands, and a C "long" may be wider than that.
        if (is_long) ours += 'l';
        ours += conv;
        // The engine writes hexadecimal digits in upper case, which is C's 'X'.
        theirs += conv == 'x' ? 'X' : conv;
        ours += '>';
        theirs += '>';

        u32 v = pick(3) == 0 ? specials[pick(9)] : static_cast<u32>(rng());
        // Half of the values without 'l' keep their upper bits, to show that the engine ignores
        // them.
        if (!is_long && pick(2)) v &= 0xFFFF;
        // A zero character becomes 'Q' (0x51); the NUL has its own test above.
        if (conv == 'c' && (v & 0xFF) == 0) v |= 'Q';
        const char* str = strings[pick(5)];
        if (conv == 's') {
            args.push_back(str);
        } else {
            args.push_back(v);
        }

        // Roomy enough that snprintf never cuts: fields and strings reach 20 characters, numbers
        // 13 with precision and sign, and the two brackets come on top.
        char want[256];
        // The width's '*' was stored before the precision's, the order in which C takes them. With
        // a single '*', a0 serves whichever it was; the three calls in each branch match the
        // number of '*' in the format.
        int a0 = c_ints.size() > 0 ? c_ints[0] : 0;
        int a1 = c_ints.size() > 1 ? c_ints[1] : 0;
        const char* tf = theirs.c_str();
        int n;
        if (conv == 's') {
            n = c_ints.size() == 0   ? std::snprintf(want, sizeof want, tf, str)
                : c_ints.size() == 1 ? std::snprintf(want, sizeof want, tf, a0, str)
                                     : std::snprintf(want, sizeof want, tf, a0, a1, str);
        } else if (conv == 'd') {
            // Without 'l' the low word is sign-extended, so 0xFFFF is compared as -1.
            int x = is_long ? static_cast<int>(v) : static_cast<int>(static_cast<s16>(v & 0xFFFF));
            n = c_ints.size() == 0   ? std::snprintf(want, sizeof want, tf, x)
                : c_ints.size() == 1 ? std::snprintf(want, sizeof want, tf, a0, x)
                                     : std::snprintf(want, sizeof want, tf, a0, a1, x);
        } else {
            unsigned x = is_long ? v : (v & 0xFFFF);
            if (conv == 'c') x &= 0xFF;
            n = c_ints.size() == 0   ? std::snprintf(want, sizeof want, tf, x)
                : c_ints.size() == 1 ? std::snprintf(want, sizeof want, tf, a0, x)
                                     : std::snprintf(want, sizeof want, tf, a0, a1, x);
        }
        // The brackets make even an empty conversion two characters long. A negative n must stop
        // here, before it is turned into a size.
        ASSERT_GT(n, 0);
        ASSERT_EQ(FV(ours.c_str(), args), std::string(want, static_cast<size_t>(n)))
            << "format " << ours << " value 0x" << std::hex << v << " iteration " << std::dec << iter;
    }
}

TEST_F(FormatTest, PrintfModeValuesAreWhole) {
    // In this mode '&' leads a conversion and values count with all 32 bits, with or without 'l':
    // 0x12345 prints as 74565, not as 9029.
    format.printf_mode = 1;
    EXPECT_EQ(F("&d", 0x80000000u), "-2147483648");
    EXPECT_EQ(F("&d", 0x12345), "74565");
    EXPECT_EQ(F("&x|&u|&o", 0x12345678, 0xFFFFFFFFu, 0x10000), "12345678|4294967295|200000");
    EXPECT_EQ(F("&ld", 0xFFFFFFFFu), "-1");
    EXPECT_EQ(F("&c", 0x141), "A");
    EXPECT_EQ(F("100%d &d", 7), "100%d 7");   // '%' is ordinary
    EXPECT_EQ(F("&&"), "&");
}

TEST_F(FormatTest, PrintfModeStarTakesOneWholeValue) {
    format.printf_mode = 1;
    EXPECT_EQ(F("&*d&d|", 4, 42, 7), "  427|");
    EXPECT_EQ(F("&.*d", 5, 0xFFFFFFFFu), "-00001");
    EXPECT_EQ(F("&*d|", 0xFFFFFFFFu, 3), "3|");          // negative width
    // 0x10002 is 65538. Taking the low word would give width 2; taken whole it is held at 32767,
    // and the '|' makes 32768.
    EXPECT_EQ(F("&*d|", 0x10002u, 3).size(), 32768u);   // held at 32767
    EXPECT_EQ(F("&.*s|", 2, HELLO_AT), "he|");
    EXPECT_EQ(F("&*q&d", 6, 9), "     q6");              // given back on an unknown conversion
}

TEST_F(FormatTest, PrintfModeStringsFromTarget) {
    // For &s the argument is a target address, and the characters are fetched one by one through
    // fake_reader.
    format.printf_mode = 1;
    EXPECT_EQ(F("[&s]", HELLO_AT), "[hello]");
    EXPECT_EQ(reads, 6);                                 // five characters and the NUL
    EXPECT_EQ(F("[&8s][&-7s]", HELLO_AT, HELLO_AT + 2), "[   hello][llo    ]");

    reads = 0;
    EXPECT_EQ(F("[&.3s]", HELLO_AT), "[hel]");
    EXPECT_EQ(reads, 3);                                 // nothing read past the bound
    reads = 0;
    EXPECT_EQ(F("[&.0s]", HELLO_AT), "[]");
    EXPECT_EQ(reads, 0);

    reads = 0;
    EXPECT_EQ(F("[&s] &d", EDGE_AT, 5), "[abc] 5");     // stops at the access error
    // Three characters and the read that failed. The error ends the string but not the format, so
    // &d still gets its 5.
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(tgt.access_error, ACC_FAILED);
    EXPECT_EQ(F("[&5s]", 0x12u), "[     ]");             // unreadable from the start
}

TEST_F(FormatTest, BufFormatTruncatesAndTerminates) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // The size includes the NUL: 6 leaves room for five characters, and the answer is the number
    // stored, not the eleven the full text would need.
    EXPECT_EQ(buf_format(buf, 6, "%s", "hello world"), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(buf[6], '#');                              // nothing past the size

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(buf_format(buf, 6, "%d", 12345), 5);       // exactly fits
    EXPECT_STREQ(buf, "12345");
    EXPECT_EQ(buf[6], '#');

    std::memset(buf, '#', sizeof buf);
    // A size of 1 holds the NUL and nothing else; a size of 0, below, leaves the buffer untouched,
    // without even a NUL.
    EXPECT_EQ(buf_format(buf, 1, "abc"), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], '#');

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(buf_format(buf, 0, "abc"), 0);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(buf_format(nullptr, 8, "abc"), 0);

    // The text is complete again in the next call.
    EXPECT_EQ(buf_format(buf, 16, "%-4d|%4x", 7, 0xbeef), 9);
    EXPECT_STREQ(buf, "7   |BEEF");
}

TEST_F(FormatTest, BufPutcWithoutBufferDoesNothing) {
    buf_putc('x');   // no buf_format in progress: no store anywhere
    char buf[4];
    EXPECT_EQ(buf_format(buf, 4, "ok"), 2);
    // The buffer is let go when buf_format returns, so this character must not be appended to
    // "ok".
    buf_putc('x');
    EXPECT_STREQ(buf, "ok");
}

TEST_F(FormatTest, DefaultsClearPrintfMode) {
    format.printf_mode = 1;
    format_defaults();
    EXPECT_EQ(format.printf_mode, 0);
    EXPECT_EQ(F("%d&d", 3), "3&d");
}

// The converters put the digits right before end and return where they start, without a NUL, hence
// the string from p to end. The 40 bytes in front hold the longest case, 32 binary digits, and the
// '#' marks at both sides reveal a store outside.
std::string radix_text(u32 v, int radix, bool is_unsigned) {
    char buf[48];
    std::memset(buf, '#', sizeof buf);
    char* end = buf + 40;
    char* p = is_unsigned ? to_radix_unsigned(v, radix, end) : to_radix(v, radix, end);
    EXPECT_GE(p, buf + 1);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(*end, '#');   // nothing written at or behind end
    return std::string(p, end);
}

TEST_F(FormatTest, ToRadixBoundaries) {
    struct R {
        u32 v;
        int radix;
        const char* sgn;
        const char* uns;
    };
    // The sign shows in radix 10 alone: 0x80000000 is -2147483648 there, but 80000000 in radix 16
    // from both functions.
    const R table[] = {
        {0x80000000u, 10, "-2147483648", "2147483648"},
        {0xFFFFFFFFu, 10, "-1", "4294967295"},
        {0x80000000u, 16, "80000000", "80000000"},
        {0xFFFFFFFFu, 16, "FFFFFFFF", "FFFFFFFF"},
        {0x80000000u, 8, "20000000000", "20000000000"},
        {0xFFFFFFFFu, 8, "37777777777", "37777777777"},
        {0, 10, "0", "0"},
        {0, 16, "0", "0"},
        {0, 8, "0", "0"},
        {0x7FFFFFFF, 10, "2147483647", "2147483647"},
        {0xABCDEF, 16, "ABCDEF", "ABCDEF"},
    };
    for (const R& r : table) {
        SCOPED_TRACE(testing::Message() << std::hex << r.v << " radix " << std::dec << r.radix);
        EXPECT_EQ(radix_text(r.v, r.radix, false), r.sgn);
        EXPECT_EQ(radix_text(r.v, r.radix, true), r.uns);
    }
}

TEST_F(FormatTest, ToRadixUnsignedEveryRadix) {
    const u32 values[] = {0, 1, 15, 16, 0x7FFFFFFF, 0x80000000u, 0x80000001u, 0xC0FFEE00u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int radix = 2; radix <= 16; radix++) {
        for (u32 v : values) {
            char ref[40];
            auto res = std::to_chars(ref, ref + sizeof ref, v, radix);
            std::string want(ref, res.ptr);
            // to_chars writes lower-case letters. The cast to unsigned char is needed because
            // toupper is undefined for negative values.
            for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(radix_text(v, radix, true), want) << "radix " << radix << " value " << v;
        }
    }
}

TEST_F(FormatTest, ToRadixRejectsBadRadix) {
    // The accepted radices are 2 to 16. For others the converters return end itself, which gives
    // an empty text.
    for (int radix : {-3, 0, 1, 17, 100}) {
        EXPECT_EQ(radix_text(1234, radix, false), "");
        EXPECT_EQ(radix_text(1234, radix, true), "");
    }
}

}  // namespace
