// The EUC-JP to Shift-JIS conversion: every JIS X 0208 character against
// iconv, the edge cases of a line (placeholders, half-width katakana,
// JIS X 0212, form feeds, malformed pairs, a full line) and random bytes
// (the output never longer than the input, never past the line, never half
// a character).
#include "common/text.h"
#include "control/core/ui/euc.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A line through the converter as the source reader feeds it: cap bytes of
// room, the bytes written.
std::string convert(const std::string& in, int cap = 127) {
    std::vector<u8> line(static_cast<size_t>(cap));
    euc_reset();
    int pos = 0;
    for (char ch : in) pos += euc_byte(static_cast<u8>(ch), line.data() + pos, cap - pos);
    return std::string(line.begin(), line.begin() + pos);
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// Every pair of the JIS X 0208 rows as iconv converts it: the pairs iconv
// knows (6879) agree with the conversion, through euc_byte too.
TEST(Euc, EveryJisX0208CharacterAgreesWithIconv) {
    TempDir dir("qzeuc");
    std::string in;
    for (int a = 0xA1; a <= 0xFE; ++a)
        for (int b = 0xA1; b <= 0xFE; ++b) in += bytes({a, b, '\n'});
    write_text(dir / "euc.txt", in);
    Child c = start_process({"iconv", "-c", "-f", "EUC-JP", "-t", "SHIFT_JIS", dir / "euc.txt"}, dir / "sjis.txt",
                            dir / "err.txt");
    ASSERT_NE(c.pid, -1);
    const int status = wait_child(c, 60);
    ASSERT_TRUE(status == 0 || status == 1) << status;   // 1: codes dropped (-c)
    const std::string out = file_text(dir / "sjis.txt");
    size_t at = 0;
    int compared = 0;
    for (int a = 0xA1; a <= 0xFE; ++a) {
        for (int b = 0xA1; b <= 0xFE; ++b) {
            const size_t end = out.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            const std::string want = out.substr(at, end - at);
            at = end + 1;
            if (want.empty()) continue;         // no JIS X 0208 character there
            ASSERT_EQ(want.size(), 2u) << std::hex << a << " " << b;
            const u16 s = euc_pair_to_sjis(static_cast<u8>(a), static_cast<u8>(b));
            ASSERT_EQ(s, (static_cast<u8>(want[0]) << 8) | static_cast<u8>(want[1])) << std::hex << a << " " << b;
            ASSERT_EQ(convert(bytes({a, b})), want);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 6879);
}

TEST(Euc, EdgeCasesOfALine) {
    struct Case {
        std::string in, out;
        const char* what;
    } cases[] = {
        {bytes({0xA4, 0xA2}), bytes({0x82, 0xA0}), "a pair: two bytes for two"},
        {bytes({0x8E, 0xB1}), bytes({0xB1}), "half-width katakana: one byte"},
        {bytes({'a', 0x8F, 0xB0, 0xA1, 'b'}), "a b", "JIS X 0212: one blank"},
        {bytes({0x8F, 0xB0, 0x00, 'b'}), " b", "the third byte dropped whatever its value"},
        {bytes({'a', 0x0C, 'b'}), "ab", "a form feed is dropped"},
        {"x\ny\t", "x\ny\t", "ASCII, line feeds and TABs pass"},
        {bytes({'a', 0xA4}), "a ", "a line ending after a lead keeps the placeholder"},
        {bytes({0xA4, 'A', 'B'}), " AB", "ASCII after a lead is not swallowed"},
        {bytes({0xA4, 0x0C, 'B'}), " B", "a form feed after a lead is still dropped"},
        {bytes({0x85, 0xA1, 'c'}), " c", "an invalid lead: the placeholder, the pair's second byte dropped"},
        {bytes({0xA4, 0x85, 'c'}), " c", "an invalid second byte"},
        {bytes({0xA4, 0xFF}), " ", "0xFF is no second byte"},
        {bytes({0x8E, 0xE0}), " ", "0x8E before a byte that is no katakana"},
        {bytes({0x8E, 'k'}), " k", "0x8E before ASCII"},
        {bytes({0x8F, 'k', 'l'}), " kl", "0x8F before ASCII: nothing skipped"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(c.in), c.out) << c.what;
    // The next line forgets a lead left pending.
    euc_reset();
    u8 buf[4] = {};
    EXPECT_EQ(euc_byte(0xA4, buf, 4), 1);
    euc_reset();
    EXPECT_EQ(euc_byte(0xA2, buf + 1, 3), 1);
    EXPECT_EQ(buf[1], ' ') << "a new lead, not the second byte of the last line's";
}

// A character whose second byte would fall past the line's end is dropped
// and its placeholder kept; a full line takes nothing more.
TEST(Euc, ACharacterThatDoesNotFitKeepsItsPlaceholder) {
    EXPECT_EQ(convert(bytes({'a', 'b', 0xA4, 0xA2}), 3), "ab ");
    EXPECT_EQ(convert(bytes({'a', 0xA4, 0xA2}), 3), bytes({'a', 0x82, 0xA0}));
    EXPECT_EQ(convert(bytes({'a', 'b', 'c', 0xA4, 0xA2, 'd'}), 3), "abc");
    EXPECT_EQ(convert(bytes({'a', 'b', 'c', 0x8E, 0xB1}), 3), "abc") << "no placeholder: nothing to overwrite";
}

// Random bytes into lines of every length: exactly sized buffers, so that
// AddressSanitizer sees a write past them; the output is never longer than
// the input and holds only whole Shift-JIS characters.
TEST(Euc, RandomBytesStayInsideTheLineAndWhole) {
    std::mt19937 rng(2654435761u);
    for (int round = 0; round < 20000; ++round) {
        const int cap = static_cast<int>(rng() % 130);
        const int n = static_cast<int>(rng() % 200);
        std::string in;
        for (int i = 0; i < n; ++i) {
            const u32 r = rng();
            // Mostly the bytes that matter: leads, shifts, pair bytes.
            in += static_cast<char>(r % 4 == 0 ? 0x8E + (r >> 8) % 2 : r % 4 == 1 ? 0xA1 + (r >> 8) % 94 : r >> 8);
        }
        std::unique_ptr<u8[]> line(new u8[static_cast<size_t>(cap)]);
        euc_reset();
        int pos = 0;
        for (char ch : in) {
            const int adv = euc_byte(static_cast<u8>(ch), line.get() + pos, cap - pos);
            ASSERT_TRUE(adv == 0 || adv == 1);
            pos += adv;
            ASSERT_LE(pos, cap);
        }
        ASSERT_LE(pos, n);
        for (int i = 0; i < pos; ++i) {
            if (!sjis_lead(line[static_cast<size_t>(i)])) continue;
            ASSERT_LT(i + 1, pos) << "half a character at the end, round " << round;
            ASSERT_TRUE(sjis_trail(line[static_cast<size_t>(i) + 1])) << "round " << round;
            ++i;
        }
    }
}

}  // namespace
