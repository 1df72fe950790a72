// The source reader on the local workstation: every line of each fixture
// file against a line splitter written here (line ends, TABs, long lines,
// byte 26, EUC-JP text), in order and out of order; the seek slots of a
// 300-line file filled and reused, counted in the workstation's read and
// seek requests; the four forms of delivery with their line numbers and
// the [EOF] mark; a file that cannot be opened; the line cache; the search
// of the QZSRC directories.
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/ui/codewin.h"
#include "control/core/console.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include "tests/support/process.h"
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The lines a source file shows: split at LF (the piece after the last LF
// is a line too), cut at a CR, ended at byte 26, TABs to the next multiple
// of the width, at most 127 columns.
std::vector<std::string> reference(const std::string& bytes, int tab = 8) {
    const std::string data = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t lf = data.find('\n', at);
        std::string piece = data.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        piece = piece.substr(0, piece.find('\r'));
        std::string line;
        for (char c : piece) {
            if (c == '\t') {
                do line += ' ';
                while (line.size() % static_cast<size_t>(tab) != 0 && line.size() < 127);
            } else {
                line += c;
            }
        }
        out.push_back(line.substr(0, 127));
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return out;
}

// Text of a line in mode 2, or "<none>".
std::string text_of(const char* name, int n) {
    src.show_mode = SRC_TEXT;
    const int r = src_show_line(name, n);
    src.show_mode = SRC_CODE_ROW;
    return r ? std::string(con.cmd_buf) : "<none>";
}

// The console output of a line in mode 0, escapes included.
std::string console_line(const char* name, int n, int* result = nullptr) {
    static char buf[512];
    const int cols = scr.cols;
    scr.cols = 500;
    capture_begin(buf, sizeof buf);
    src.show_mode = SRC_TO_CONSOLE;
    const int r = src_show_line(name, n);
    src.show_mode = SRC_CODE_ROW;
    capture_end();
    scr.cols = cols;
    if (result) *result = r;
    return buf;
}

class SrcFile : public ::testing::Test {
protected:
    void SetUp() override { core_setup(box_.path()); }
    void TearDown() override { core_teardown(); }

    // A source file in the sandbox with a line table whose highest line is
    // `highest` (its seek slots: highest / 10).
    void file(const std::string& name, const std::string& bytes, int highest) {
        localhost_write_file(name, bytes);
        table(name, highest);
    }
    static void table(const std::string& name, int highest) {
        ASSERT_EQ(srcfname(name.c_str()), 0);
        for (int l = 1; l <= highest; l += 7) ASSERT_EQ(setnum(static_cast<u32>(l), 0x80000400u + 4u * l), 0);
        ASSERT_EQ(setnum(static_cast<u32>(highest), 0x80010000u), 0);
        ASSERT_EQ(setfpoint(static_cast<u32>(highest) / 10), 0);
    }
    // Seek slot k of the named file.
    static u32 slot(const char* name, int k) {
        char q[64];
        copy_bounded(q, name, sizeof q);
        const int p = src_find_file(q, sizeof q);
        EXPECT_GE(p, 0);
        return get_le32(lno3_getp(static_cast<u32>(k)));
    }
    TempDir box_{"qzsrc"};
};

struct Fixture {
    const char* name;
    std::string bytes;
};

std::vector<Fixture> fixtures() {
    std::string tab125(125, 'x');
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += static_cast<char>('a' + i % 26);
    return {
        {"nolf.c", "int a;\nint b;\nlast line"},
        {"lf.c", "int a;\nint b;\n"},
        {"crlf.c", "one\r\ntwo\r\n\r\nfour\r\n"},
        {"lonecr.c", "one\rhidden\ntwo\r\rthree\nend"},
        {"tab.c", "\tx\n" + tab125 + "\tafter\nab\tc\n"},
        {"wide.c", wide + "\n" + wide + "\tz\nshort\n"},
        {"ctrlz.c", std::string("a\nb\x1a") + "c\nd\n"},
        {"empty.c", ""},
    };
}

// Each fixture line by line in order, then backwards (each step a seek),
// against the splitter; a line past the end does not exist.
TEST_F(SrcFile, LinesAgreeWithTheSplitter) {
    for (const Fixture& f : fixtures()) {
        file(f.name, f.bytes, 12);
        const std::vector<std::string> want = reference(f.bytes);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(text_of(f.name, static_cast<int>(i) + 1), want[i]) << f.name << " line " << i + 1;
        EXPECT_EQ(text_of(f.name, static_cast<int>(want.size()) + 1), "<none>") << f.name;
        EXPECT_EQ(src.last_line, want.size()) << f.name;
        for (size_t i = want.size(); i-- > 0;) EXPECT_EQ(text_of(f.name, static_cast<int>(i) + 1), want[i]) << f.name << " line " << i + 1 << " backwards";
        EXPECT_EQ(text_of(f.name, 0), want[0]) << "line 0 is line 1";
    }
}

// The TAB at column 125 gives two blanks; a 200-column line shows 127.
TEST_F(SrcFile, TabsAndLongLinesStopAtColumn127) {
    file("tab.c", "\tx\n" + std::string(125, 'x') + "\tafter\n", 1);
    EXPECT_EQ(text_of("tab.c", 1), "        x");
    EXPECT_EQ(text_of("tab.c", 2), std::string(125, 'x') + "  ");
    settings.tab_width = 4;
    src_forget();
    EXPECT_EQ(text_of("tab.c", 1), "    x") << "-TAB 4";
    file("wide.c", std::string(200, 'w') + "\nnext\n", 1);
    EXPECT_EQ(text_of("wide.c", 1), std::string(127, 'w'));
    EXPECT_EQ(text_of("wide.c", 2), "next") << "the rest of the long line is read and dropped";
}

// With -EUC the lines come as Shift-JIS: the file converted by iconv and
// split.
TEST_F(SrcFile, EucTextComesAsShiftJis) {
    std::string euc;
    const unsigned char kana[] = {0xA4, 0xA2, 0xA4, 0xA4, 0xB4, 0xC1, 0xBB, 0xFA};   // あい漢字
    for (int l = 0; l < 30; ++l) {
        euc += "/* ";
        for (int k = 0; k <= l % 5; ++k) euc.append(reinterpret_cast<const char*>(kana), sizeof kana);
        euc += " */\tint v" + std::to_string(l) + ";\n";
    }
    euc += std::string(120, 'x');
    euc.append(reinterpret_cast<const char*>(kana), sizeof kana);   // its last character does not fit
    write_text(box_ / "in.euc", euc);
    Child c = start_process({"iconv", "-f", "EUC-JP", "-t", "SHIFT_JIS", box_ / "in.euc"}, box_ / "out.sjis",
                            box_ / "iconv.err");
    ASSERT_EQ(wait_child(c, 30), 0);
    std::vector<std::string> want = reference(file_text(box_ / "out.sjis"));
    want.back() = std::string(120, 'x') + "\x82\xA0\x82\xA2\x8A\xBF ";   // 127 columns: the half character dropped
    settings.euc_source = 1;
    file("kanji.c", euc, 31);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(text_of("kanji.c", static_cast<int>(i) + 1), want[i]) << "line " << i + 1;
}

// A 300-line file: the first visit of a line fills the slots it passes;
// a later visit seeks to the nearest slot below it, as the workstation's
// seek and read requests show.
TEST_F(SrcFile, SeekSlotsAreFilledAndReused) {
    std::mt19937 rng(7);
    std::string bytes;
    std::vector<u32> start;                    // offset of each line (0-based)
    for (int l = 0; l < 300; ++l) {
        start.push_back(static_cast<u32>(bytes.size()));
        bytes += "line " + std::to_string(l + 1) + " " + std::string(rng() % 90, '.') + "\n";
    }
    ASSERT_GT(bytes.size(), 3u * FILE_BUF_SIZE);
    file("long.c", bytes, 300);
    const std::vector<std::string> want = reference(bytes);
    auto requests = [] { return localhost_file_requests(); };

    // Line 12 from a fresh open: from the start, line 10's slot filled.
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("long.c", 12), want[11]);
    EXPECT_EQ(requests().opens.size(), 1u);
    EXPECT_EQ(requests().seeks, 1);
    EXPECT_EQ(slot("long.c", 0), start[10]);
    EXPECT_EQ(slot("long.c", 1), 0u);
    // Line 25: read on from line 10's slot, line 20's slot filled.
    src_close();
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("long.c", 25), want[24]);
    EXPECT_EQ(requests().seeks, 1);
    EXPECT_EQ(requests().reads, 1);
    EXPECT_EQ(slot("long.c", 1), start[20]);
    // The next line follows without a seek.
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("long.c", 26), want[25]);
    EXPECT_EQ(requests().seeks, 0);
    EXPECT_EQ(requests().reads, 0);
    // Line 300: every slot on the way filled.
    EXPECT_EQ(text_of("long.c", 300), want[299]);
    for (int k = 0; k < 29; ++k) EXPECT_EQ(slot("long.c", k), start[10 * (k + 1)]) << "slot " << k;
    // Line 5 after line 300: back to the start (no slot below line 10),
    // not on from line 300.
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("long.c", 5), want[4]);
    EXPECT_EQ(requests().seeks, 1);
    EXPECT_EQ(requests().reads, 1);
    // Line 297 (0-based 296) now: one seek to line 290's slot, one read.
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("long.c", 297), want[296]);
    EXPECT_EQ(requests().seeks, 1);
    EXPECT_LE(requests().reads, 2);            // the slot may lie near a buffer's end
    // Random lines: always right.
    for (int t = 0; t < 200; ++t) {
        const int n = 1 + static_cast<int>(rng() % 300);
        ASSERT_EQ(text_of("long.c", n), want[static_cast<size_t>(n) - 1]) << n;
    }
}

// Mode 0: the name, the number in four digits, the text, the [EOF] mark on
// the last line (an empty one after a final LF); mode 3 of a line past the
// end answers 0.
TEST_F(SrcFile, ConsoleFormAndTheEofMark) {
    file("nolf.c", "int a;\nlast", 2);
    file("lf.c", "int a;\n", 1);
    int r = 0;
    EXPECT_EQ(console_line("nolf.c", 1, &r), "\xFFnolf.c:0001:int a;\xFE");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(console_line("nolf.c", 2), "\xFFnolf.c:0002:last\xFF[EOF]\xFE");
    EXPECT_EQ(console_line("lf.c", 1), "\xFF" "lf.c:0001:int a;\xFE");
    EXPECT_EQ(console_line("lf.c", 2), "\xFF" "lf.c:0002:\xFF[EOF]\xFE");
    EXPECT_EQ(console_line("lf.c", 5, &r), "");
    EXPECT_EQ(r, 0);
    // A name without an extension is looked for with ".C" (or -E's).
    file("plain.C", "upper\n", 1);
    EXPECT_EQ(text_of("plain", 1), "upper");
    copy_bounded(settings.src_ext, ".s", sizeof settings.src_ext);
    file("plain.s", "asm\n", 1);
    EXPECT_EQ(text_of("plain", 1), "asm");
    // The text from the code window's horizontal scroll column.
    view.hscroll = 3;
    EXPECT_EQ(console_line("nolf.c", 1), "\xFFnolf.c:0001: a;\xFE");
    view.hscroll = 10;
    EXPECT_EQ(console_line("nolf.c", 1), "\xFFnolf.c:0001:\xFE");
    view.hscroll = 0;
}

// Line numbers above 9999: every digit on the console, the last four in a
// code-window row.
TEST_F(SrcFile, LineNumbersAbove9999) {
    std::string bytes;
    for (int l = 1; l <= 10002; ++l) bytes += "l" + std::to_string(l) + "\n";
    file("big.c", bytes, 10002);
    EXPECT_EQ(console_line("big.c", 10001), "\xFF" "big.c:10001:l10001\xFE");
    EXPECT_EQ(console_line("big.c", 7), "\xFF" "big.c:0007:l7\xFE");
    static char buf[64];
    capture_begin(buf, sizeof buf);
    line_num_out(10001, ATTR_BLUE, 1);
    capture_end();
    EXPECT_STREQ(buf, "0001");
}

// Mode 1 in the code window in source mode: the number and '|' in
// attribute 3, the text, the line in the cache.
TEST_F(SrcFile, CodeRowsAndTheirCache) {
    file("row.c", "alpha\n\tbeta\n", 2);
    view.code_mode = CODE_SOURCE;
    copy_bounded(view.file_name, "row.c", sizeof view.file_name);
    win_switch(scr.cur_win, 1);
    scr.cur_win = 1;
    scr_locate(0, 5);
    src_show_line("row.c", 2);
    win_to_console();
    char t[100];
    scr_row_text(5, t, sizeof t);
    EXPECT_STREQ(t, "0002|        beta");
    EXPECT_EQ(scr_attr_at(0, 5), ATTR_BLUE);
    EXPECT_EQ(scr_attr_at(4, 5), ATTR_BLUE);
    EXPECT_EQ(scr_attr_at(6, 5), ATTR_NORMAL);
    ASSERT_NE(src_cache_get(2), nullptr);
    EXPECT_STREQ(src_cache_get(2), "        beta");
    EXPECT_EQ(src_cache_get(1), nullptr);
    view.code_mode = CODE_DISASM;
}

// A file that cannot be opened: empty numbered lines up to nine past its
// slots' lines in modes 0, 1 and 3; mode 2 answers 0.
TEST_F(SrcFile, AMissingFileGivesEmptyLines) {
    table("gone.c", 57);                       // 5 slots: lines up to 59
    int r = 0;
    EXPECT_EQ(console_line("gone.c", 3, &r), "\xFFgone.c:0003:\xFE");
    EXPECT_EQ(r, 1);
    src.show_mode = SRC_TEXT_ALWAYS;
    EXPECT_EQ(src_show_line("gone.c", 59), 1);
    EXPECT_STREQ(con.cmd_buf, "");
    EXPECT_EQ(src_show_line("gone.c", 60), 0);
    EXPECT_EQ(src.last_line, 59);
    src.show_mode = SRC_CODE_ROW;
    EXPECT_EQ(text_of("gone.c", 1), "<none>");
}

// The cache holds one run of consecutive lines: 10, 11, 12 and then 9 stay
// together; 40 starts it again; a full ring drops the far end.
TEST_F(SrcFile, LineCacheKeepsOneRun) {
    for (int l : {10, 11, 12, 9}) src_cache_put(l, ("t" + std::to_string(l)).c_str());
    for (int l : {9, 10, 11, 12}) {
        ASSERT_NE(src_cache_get(l), nullptr) << l;
        EXPECT_EQ(std::string(src_cache_get(l)), "t" + std::to_string(l));
    }
    src_cache_put(40, "t40");
    EXPECT_EQ(src_cache_get(12), nullptr);
    EXPECT_STREQ(src_cache_get(40), "t40");
    src_cache_put(40, "other");
    EXPECT_STREQ(src_cache_get(40), "t40") << "a line held is kept";
    for (int l = 41; l < 40 + 80; ++l) src_cache_put(l, ("t" + std::to_string(l)).c_str());
    EXPECT_EQ(src_cache_get(44), nullptr);
    EXPECT_STREQ(src_cache_get(45), "t45");
    EXPECT_STREQ(src_cache_get(119), "t119");
    for (int l = 44; l > 30; --l) src_cache_put(l, ("t" + std::to_string(l)).c_str());
    EXPECT_STREQ(src_cache_get(31), "t31");
    EXPECT_STREQ(src_cache_get(105), "t105");
    EXPECT_EQ(src_cache_get(106), nullptr) << "the last line dropped for each line before the first";
    src_cache_put(1, std::string(200, 'q').c_str());
    EXPECT_EQ(std::string(src_cache_get(1)), std::string(127, 'q'));
}

// The program loaded from /work/game/prog.out and QZSRC "src:/usr/lib":
// a.c is tried as /work/game/a.c, /work/game/src/a.c and /usr/lib/a.c, in
// that order (here under the sandbox); a path too long is skipped.
TEST_F(SrcFile, QzsrcSearchOrder) {
    const std::string root = localhost_root();
    localhost_write_file("usr/lib/a.c", "from lib\n");
    localhost_write_file("work/game/src/b.c", "from src\n");
    table("a.c", 1);
    table("b.c", 1);
    src_prefix_set((root + "/work/game/").c_str());
    localhost_env("QZSRC", " src : " + root + "/usr/lib");
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("a.c", 1), "from lib");
    const std::vector<std::string> tried = {root + "/work/game/a.c", root + "/work/game/src/a.c",
                                            root + "/usr/lib/a.c"};
    EXPECT_EQ(localhost_file_requests().opens, tried);
    EXPECT_EQ(text_of("b.c", 1), "from src");
    // Without a program directory the name is tried as it stands.
    src_prefix_set("");
    localhost_write_file("c.c", "here\n");
    table("c.c", 1);
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("c.c", 1), "here");
    EXPECT_EQ(localhost_file_requests().opens, std::vector<std::string>{"c.c"});
    // A directory that makes the path too long for a request is skipped.
    const std::string deep = root + "/" + std::string(200, 'p') + "/";
    src_prefix_set(deep.c_str());
    localhost_env("QZSRC", std::string(100, 'd') + ":" + root + "/usr/lib");
    table("a2.c", 1);
    localhost_write_file("usr/lib/a2.c", "second\n");
    localhost_file_requests_clear();
    EXPECT_EQ(text_of("a2.c", 1), "second");
    EXPECT_EQ(localhost_file_requests().opens, (std::vector<std::string>{deep + "a2.c", root + "/usr/lib/a2.c"}));
}

}  // namespace
