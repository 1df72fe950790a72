// The command-tail parser: a table of tails and the settings they leave.
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/startup.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The checks take no arguments and capture nothing; they read the global settings that the parser
// has just filled.
struct OptionCase {
    const char* tail;
    bool error;                        // the usage text follows
    std::function<void()> check;
};

// Resets the settings, language and error flag first, so that no row sees what an earlier tail
// left behind.
void run_tail(const char* tail) {
    startup_defaults();
    messages_defaults();
    prs.cmd_err = 0;
    std::strncpy(con.cmd_buf, tail, sizeof con.cmd_buf - 1);
    // strncpy writes no NUL when the tail fills the space, so the last byte is set by hand.
    con.cmd_buf[sizeof con.cmd_buf - 1] = 0;
    prs.arg_cursor = con.cmd_buf;
    parse_options();
}

TEST(Options, TableOfTails) {
    const OptionCase cases[] = {
        {"", false, [] {
             // The size options count in units of 64, so this default of 4096 equals 64 units.
             EXPECT_EQ(settings.sym_dos_paras, 0x1000);
             EXPECT_EQ(settings.macro_paras, 192);
             EXPECT_EQ(settings.tab_width, 8);
             EXPECT_STREQ(settings.src_ext, ".C");
             EXPECT_EQ(settings.msc, MSC_ASSEMBLER);
             EXPECT_EQ(settings.load_pending, 0);
         }},
        {"-B0", false, [] { EXPECT_EQ(settings.sym_dos_paras, 0x800); }},
        {"-B,8", false, [] {
             // An empty first number keeps the default, and 8 * 64 gives 512. The macro size is
             // held between 192 and 2048: one unit would be 64 and is raised, while 64 units would
             // be 4096 and are cut.
             EXPECT_EQ(settings.sym_dos_paras, 0x1000);
             EXPECT_EQ(settings.macro_paras, 512);
         }},
        {"-B,1", false, [] { EXPECT_EQ(settings.macro_paras, 192); }},
        {"-B,64", false, [] { EXPECT_EQ(settings.macro_paras, 2048); }},
        {"-B,100", false, [] { EXPECT_EQ(settings.macro_paras, 2048); }},
        {"-B128,16", false, [] {
             // Both numbers are within their limits here: 8192 and 1024.
             EXPECT_EQ(settings.sym_dos_paras, 128 * 64);
             EXPECT_EQ(settings.macro_paras, 1024);
         }},
        {"-B$10", false, [] { EXPECT_EQ(settings.sym_dos_paras, 16 * 64); }},
        // Out-of-range symbol budgets are clamped instead of wrapping.
        {"-B1024", false, [] { EXPECT_EQ(settings.sym_dos_paras, 1023 * 64); }},
        {"-B1", false, [] { EXPECT_EQ(settings.sym_dos_paras, 1024); }},
        {"-B8,,9", false, [] {
             // Eight units make 512, which is raised to the floor of 1024. The empty second number
             // keeps 192, and the 9 after the second comma does not take its place.
             EXPECT_EQ(settings.sym_dos_paras, 8 * 64 < 1024 ? 1024 : 8 * 64);
             EXPECT_EQ(settings.macro_paras, 192);
         }},
        {"-Babc", true, [] {}},
        {"-BEMS", false, [] {
             EXPECT_EQ(settings.ems_requested, 1);
             EXPECT_EQ(settings.ems_flags & 1, 1);
         }},
        {"-BEMS,32", false, [] {
             // The number after -BEMS, is the macro size: 32 * 64 is exactly the upper limit of
             // 2048.
             EXPECT_EQ(settings.ems_requested, 1);
             EXPECT_EQ(settings.macro_paras, 2048);
         }},
        {"-TAB20", false, [] { EXPECT_EQ(settings.tab_width, 16); }},
        {"-TAB4", false, [] { EXPECT_EQ(settings.tab_width, 4); }},
        {"-TAB0", false, [] { EXPECT_EQ(settings.tab_width, 1); }},
        {"-Tfoo file", false, [] {
             // Text after -T that is not a known word is a file to load, and the name runs to the
             // end of the tail, blanks included. Known words such as -TSR and -TWIRL must be
             // matched first, or they would be loaded as files.
             EXPECT_EQ(settings.load_pending, 1);
             EXPECT_STREQ(settings.load_name, "foo file");
         }},
        {"-TX", false, [] { EXPECT_EQ(settings.load_pending, 1); }},
        {"-TSR", false, [] { EXPECT_EQ(settings.load_pending, 0); }},
        {"-TWIRL", false, [] { EXPECT_EQ(settings.twirl_keys, 1); }},
        {"-GX", false, [] { EXPECT_EQ(settings.load_pending, 1); }},
        {"-GRPH", false, [] { EXPECT_EQ(settings.load_pending, 0); }},
        {"-XZ", false, [] { EXPECT_EQ(settings.msc, MSC_ASSEMBLER); }},
        {"-X", false, [] { EXPECT_EQ(settings.msc, MSC_ASSEMBLER); }},
        {"-XG", false, [] { EXPECT_EQ(settings.msc, MSC_XG); }},
        {"-XS", false, [] { EXPECT_EQ(settings.msc, MSC_XS); }},
        {"-XC", false, [] {
             // Without a number the offset is -4. A 4 directly after the letters gives -8, while a
             // number after a comma is used as it stands, negated: 12 gives -12.
             EXPECT_EQ(settings.msc, MSC_XC);
             EXPECT_EQ(settings.frame_arg_offset, -4);
         }},
        {"-XC4", false, [] { EXPECT_EQ(settings.frame_arg_offset, -8); }},
        {"-XC,12", false, [] { EXPECT_EQ(settings.frame_arg_offset, -12); }},
        {"-EUC", false, [] {
             // -EUC also selects the Japanese messages, whereas -J selects them and leaves the
             // source encoding alone.
             EXPECT_EQ(settings.euc_source, 1);
             EXPECT_EQ(msgs.lang, 1);
         }},
        {"-J", false, [] {
             EXPECT_EQ(msgs.lang, 1);
             EXPECT_EQ(settings.euc_source, 0);
         }},
        {"-E", false, [] { EXPECT_STREQ(settings.src_ext, ".C"); }},
        {"-Ecpp", false, [] { EXPECT_STREQ(settings.src_ext, ".cpp"); }},
        {"-Ecxxx", false, [] {
             // An extension takes three characters at most; what is left over goes back to the
             // parser as ordinary text.
             EXPECT_STREQ(settings.src_ext, ".cxx");
             EXPECT_EQ(settings.load_pending, 1);    // the fourth character is parsed next
             EXPECT_STREQ(settings.load_name, "x");
         }},
        {"-!", false, [] {
             EXPECT_EQ(settings.offline_mode, 1);
             EXPECT_EQ(settings.sys_debug_mode, 1);
         }},
        {"-!L", false, [] { EXPECT_EQ(settings.offline_mode, 2); }},
        {"-!R", false, [] { EXPECT_EQ(settings.offline_mode, 0); }},
        {"-!FPGA", false, [] {
             // The word FPGA is matched as a whole, so this tail does not also switch on offline
             // mode as a bare -! does.
             EXPECT_EQ(settings.fpga_request, -1);
             EXPECT_EQ(settings.offline_mode, 0);
         }},
        {"-M prog.s", false, [] {
             // -M brings the two settings of -! with it, and parsing then goes on to the file
             // name.
             EXPECT_EQ(settings.asm_mode, 0x000F);
             EXPECT_EQ(settings.offline_mode, 1);
             EXPECT_EQ(settings.sys_debug_mode, 1);
             EXPECT_EQ(settings.load_pending, 1);
             EXPECT_STREQ(settings.load_name, "prog.s");
         }},
        {"-ML", false, [] { EXPECT_EQ(settings.asm_mode, 0x800F); }},
        {"-DISP", false, [] { EXPECT_EQ(settings.disp_local, 1); }},
        {"-DX", true, [] {}},
        {"-C", false, [] {}},
        {"-SEMS", false, [] { EXPECT_EQ(settings.swap_ems, 1); }},
        {"-S100", false, [] {
             // A number straight after -S is taken in units of 64: 100 * 64 = 6400.
             EXPECT_EQ(settings.swap_ems, 0);
             EXPECT_EQ(settings.overlap_paras, 6400u);
         }},
        {"-SFILE20", false, [] {
             EXPECT_EQ(settings.swap_ems, 0);
             EXPECT_EQ(settings.overlap_paras, 20u * 64);
         }},
        {"-SEMS8", false, [] {
             // The size may follow the word EMS directly, and reading it does not undo the choice
             // of EMS: 8 * 64 = 512.
             EXPECT_EQ(settings.swap_ems, 1);
             EXPECT_EQ(settings.overlap_paras, 8u * 64);
         }},
        {"-KEY keys.txt", false, [] {
             // The name goes into key_file_name, the same field that -LOG fills.
             EXPECT_EQ(settings.key_play_fd, 1);
             EXPECT_STREQ(settings.key_file_name, "keys.txt");
         }},
        {"-LOG rec.txt", false, [] {
             EXPECT_EQ(settings.key_log_fd, 1);
             EXPECT_STREQ(settings.key_file_name, "rec.txt");
         }},
        {"-KX", true, [] {}},
        {"-LX", true, [] {}},
        {"-Q", true, [] {}},
        {"-", true, [] {}},
        {"-J -Q", true, [] {}},
        {"prog.out -J -Q", false, [] {
             // The first word without a dash ends the options. All that follows belongs to the
             // load name, so this -J does not change the language and the -Q is no error.
             EXPECT_EQ(settings.load_pending, 1);
             EXPECT_STREQ(settings.load_name, "prog.out -J -Q");
             EXPECT_EQ(msgs.lang, 0);
         }},
        {"  -j\t-b,2 prog", false, [] {
             // Blanks and tabs may stand before and between options, and lower case is accepted.
             // Two units make 128, which is raised to the minimum of 192.
             EXPECT_EQ(msgs.lang, 1);
             EXPECT_EQ(settings.macro_paras, 192);
             EXPECT_STREQ(settings.load_name, "prog");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        run_tail(c.tail);
        // Any non-zero flag counts as an error, and run_tail has cleared it for each row.
        EXPECT_EQ(prs.cmd_err != 0, c.error);
        c.check();
    }
}

TEST(Options, LogAndKeyTogetherAreBothSet) {
    // Start-up turns this combination into the usage text.
    run_tail("-LOG a -KEY b");
    // The parser itself accepts the pair. The name after -LOG ends at the blank, unlike a load
    // name, which is why -KEY is still seen as an option.
    EXPECT_EQ(prs.cmd_err, 0);
    EXPECT_EQ(settings.key_log_fd, 1);
    EXPECT_EQ(settings.key_play_fd, 1);
}

}  // namespace
