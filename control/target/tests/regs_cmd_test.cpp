// The register commands through the whole program: typed command lines,
// golden screen lines. Off-line, the register copy shows exactly what the
// edits put into it; against the simulated target, the edits reach the CPU.
#include "tests/support/commands.h"
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/cpu/tlb.h"
#include "platform/sim/fpu/fpu.h"
#include <gtest/gtest.h>
#include <cstdio>

namespace {

// The sessions: 79 lines, with the command tail's words.
RunSetup session(std::vector<std::string> args, const std::function<void()>& inspect = {}) {
    // The inspect hook stays empty in the off-line cases. The cases against the simulated target
    // use it to copy simulator state into their own locals, which they compare once type_lines has
    // returned.
    RunSetup s;
    s.args = std::move(args);
    s.lines = 79;
    s.inspect = inspect;
    return s;
}

// As few sessions as the command window's rows allow (the cases' command
// lines differ), so that the sanitizer build stays quick.
void check(const std::string& setup, const std::vector<golden_case>& cases, std::vector<std::string> args) {
    check_golden(setup, cases, session(std::move(args)), 14);
}

// Every general register, PC, LO and HI set by assignment lines.
std::string all_registers() {
    // R0 is left out because an assignment to it is refused, so its column still reads 00000000.
    // Multiplying 01010101 by the register number repeats that number in all four bytes without a
    // carry, as in R31 = 1F1F1F1F, so a value shown in the wrong column stands out.
    std::string keys;
    char line[40];
    for (int i = 1; i < 32; ++i) {
        std::snprintf(line, sizeof line, "_R%d=%X\n", i, 0x01010101u * static_cast<unsigned>(i));
        keys += line;
    }
    // PC has to be a word address to be accepted. LO and HI have their top bit set, so the display
    // must treat them as plain 32-bit patterns.
    return keys + "_PC=80100040\n_LO=FFFFFFFF\n_HI=80000000\n";
}

// With this word in the tail no target takes part. The cases that need the simulated CPU pass an
// empty list instead.
const std::vector<std::string> OFFLINE = {"-!"};

}  // namespace

TEST(RegCmd, ShowsAllRegistersAndTheAssignmentsReachTheCopy) {
    check(all_registers(), {
        {"R", "", {"       R0 / R8  R1 / R9  R2 /R10  R3 /R11  R4 /R12  R5 /R13  R6 /R14  R7 /R15",
               "       R16/R24  R17/R25  R18/R26  R19/R27  R20/R28  R21/R29  R22/R30  R23/R31",
               "R 0- 7:00000000 01010101 02020202 03030303 04040404 05050505 06060606 07070707",
               "R 8-15:08080808 09090909 0A0A0A0A 0B0B0B0B 0C0C0C0C 0D0D0D0D 0E0E0E0E 0F0F0F0F",
               "R16-23:10101010 11111111 12121212 13131313 14141414 15151515 16161616 17171717",
               "R24-31:18181818 19191919 1A1A1A1A 1B1B1B1B 1C1C1C1C 1D1D1D1D 1E1E1E1E 1F1F1F1F",
               "PC    :80100040 (LO:FFFFFFFF HI:80000000)"}},
    }, OFFLINE);
}

// The registers the walks below meet.
const char* const WALK_SETUP = "_R29=1D1D1D1D\n_R30=1E1E1E1E\n_R31=1F1F1F1F\n_PC=80100040\n_LO=FFFFFFFF\n_HI=80000000\n";

// The walk goes R29, R30, R31, PC, LO, HI, and SP names R29. R31 is walked first with empty
// answers, before the next case stores 5 in R30. A refused value ends the walk after its message:
// 80100002 has its low two bits at 10, so it is no instruction address. The decimal column is
// signed, hence -2146435008 for 80100040.
TEST(RegCmd, EditsWalkTheTableAndRefuseBadValues) {
    check(WALK_SETUP, {
        // Empty inputs keep the values; the walk ends after HI.
        {"R R31", "\n\n\n\n", {"R31 =(dec)  522133279  (hex)1F1F1F1F", "PC  =(dec)-2146435008  (hex)80100040",
                   "LO  = (hex)FFFFFFFF", "HI  = (hex)80000000"}},
        // A value, then "." ends the walk.
        {"R R30", "5\n.\n", {"R30 =(dec)  505290270  (hex)1E1E1E1E    5", "R31 =(dec)  522133279  (hex)1F1F1F1F    ."}},
        {"R PC", "80100002\n", {"PC  =(dec)-2146435008  (hex)80100040    80100002",
                            english(MSG_ILLEGAL_ADDRESS_BOUNDARY).substr(1)}},
        {"R SP", "zzz\n", {"R29 =(dec)  488447261  (hex)1D1D1D1D    zzz", english(MSG_ILLEGAL_DATA).substr(1)}},
    }, OFFLINE);
    // The edits stood (or not) as the walk said.
    std::string screen = type_lines(std::string(WALK_SETUP) + "R R30\n5\n.\nR PC\n80100002\n_a0=44\n_R0=5\nR\n", session(OFFLINE));
    std::vector<std::string> rows = output_rows(screen, "R");
    // Two heading rows, four rows of eight registers and the PC row; the indexes below rely on
    // this count.
    ASSERT_EQ(rows.size(), 7u);
    // _a0=44 is read as hex and lands in R4, while R0 stays zero after the refused _R0=5.
    EXPECT_EQ(rows[2], "R 0- 7:00000000 00000000 00000000 00000000 00000044 00000000 00000000 00000000");
    // R30 took the 5, and the "." at R31 ended the walk without changing it.
    EXPECT_EQ(rows[5], "R24-31:00000000 00000000 00000000 00000000 00000000 1D1D1D1D 00000005 1F1F1F1F");
    EXPECT_EQ(rows[6], "PC    :80100040 (LO:FFFFFFFF HI:80000000)");
    EXPECT_NE(output_of(screen, "_R0=5").find(english(MSG_ILLEGAL_DATA).substr(1)), std::string::npos);
}

// STATUS 3440FF13 has bits 29, 28, 26 and 22 set, giving C:0011, FR:1 and BEV:1; its low five bits
// 10011 read as KSU 10, ERL 0, EXL 1, IE 1. CAUSE 8000DC5C has bit 31 for BD, and bits 6 to 2 are
// 10111, which is exception code 23. Register 7 is refused because the table has no such entry,
// and 32 because it lies past the last number.
TEST(RegCmd, Cp0ShowsEveryRegisterOfTheCpuAndDecodesStatusAndCause) {
    // The setup addresses registers both by number and by name. The EPC cases depend on their
    // order: "." keeps 80001234, the next one stores 80004000, and the lower-case name then shows
    // that value.
    const std::string setup = "CP0 12=3440FF13\nCP0 13=8000DC5C\nCP0 EPC=80001234\nCP0 STATUS=3440FF13\n";
    check(setup, {
        {"CP0", "", {" INDEX(0)    = 00000000   RANDOM(1)   = 00000000   ENTRYLO0(2) = 00000000",
                 " ENTRYLO1(3) = 00000000   CONTEXT(4)  = 00000000   PAGEMASK(5) = 00000000",
                 " WIRED(6)    = 00000000   BADVA(8)    = 00000000   COUNT(9)    = 00000000",
                 " ENTRYHI(10) = 00000000   COMPARE(11) = 00000000   EPC(14)     = 80001234",
                 " PRID(15)    = 00000000   CONFIG(16)  = 00000000   LLADDR(17)  = 00000000",
                 " WATCHLO(18) = 00000000   WATCHHI(19) = 00000000   XCONTEXT(20)= 00000000",
                 " ECC(26)     = 00000000   CACHEERR(27)= 00000000   TAGLO(28)   = 00000000",
                 " TAGHI(29)   = 00000000   EEPC(30)    = 00000000",
                 " STATUS(12)  = 3440FF13  C:0011 FR:1 RE:0 BEV:1 TS:0 SR:0 CH:0 CE:0 DE:0",
                 "                         IM:111111-11 KX:0 SX:0 UX:0 KSU:10 ERL:0 EXL:1 IE:1",
                 " CAUSE(13)   = 8000DC5C  BD:1 CE:0 IP:110111 SW:00 EXC:23(WAT)"}},
        {"CP0 14", ".\n", {" EPC(14)     = 80001234 ."}},
        {"CP0 EPC", "80004000\n", {" EPC(14)     = 80001234 80004000"}},
        {"CP0 epc", "\n", {" EPC(14)     = 80004000"}},
        {"CP0 7", "", {english(MSG_ILLEGAL_DATA).substr(1)}},
        {"CP0 32", "", {english(MSG_ILLEGAL_DATA).substr(1)}},
        {"CP0 FOO", "", {english(MSG_ILLEGAL_DATA).substr(1)}},
        {"CP0 EPC=zz", "", {english(MSG_ILLEGAL_DATA).substr(1)}},
    }, OFFLINE);
}

// Status 24000000 sets CU1 and FR, so all 32 registers hold doubles and the odd F3 is a valid
// double. In CR31, 01F9F07E has bits 24 and 23 for FS and C, cause bits 17 to 12 = 011111, no
// enables, all five flags and rounding mode 10.
TEST(RegCmd, FpuViewsOfThirtyTwoRegisters) {
    const std::string setup = "CP0 12=24000000\nFPU CR31=01F9F07E\nFPU F2=1.5\nFPU D F4=-2.25\nFPU F5=3\n";
    check(setup, {
        {"FPU F2", "", {"F2 = 1.500000e+00"}},
        {"FPU D F4", "", {"F4 = -2.250000000000000e+00"}},
        {"FPU F5", "", {"F5 = 3.000000e+00"}},
        {"FPU D F3", "", {"F3 =  0.000000000000000e+00"}},
        {"FPU CR31", "", {"FCR31= 01F9F07E  FS:1 C:1 _VZOUI _____ VZOUI RM=10"}},
        {"FPU F33", "", {english(MSG_ILLEGAL_DATA).substr(1)}},
        {"FPU F2=x", "", {english(MSG_ILLEGAL_DATA).substr(1)}},
        {"FPU F2 junk", "", {}},
    }, OFFLINE);
    std::string screen = type_lines(setup + "FPU\n", session(OFFLINE));
    std::vector<std::string> rows = output_rows(screen, "FPU");
    // The FCR31 row, then 32 singles at four to a row; the double view below has two to a row and
    // so 17 rows.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], "FCR31= 01F9F07E  FS:1 C:1 _VZOUI _____ VZOUI RM=10");
    EXPECT_EQ(rows[1], "F0 = 0.000000e+00  F1 = 0.000000e+00  F2 = 1.500000e+00  F3 = 0.000000e+00");
    // F4 reads as zero here because a single is the low word of the register, and that word of the
    // double -2.25 is zero.
    EXPECT_EQ(rows[2], "F4 = 0.000000e+00  F5 = 3.000000e+00  F6 = 0.000000e+00  F7 = 0.000000e+00");
    screen = type_lines(setup + "FPU D\n", session(OFFLINE));
    rows = output_rows(screen, "FPU D");
    ASSERT_EQ(rows.size(), 17u);
    // The single 3.0 is 40400000 in the low word with zeros above it, which as a double is the
    // tiny number 5.3e-315.
    EXPECT_EQ(rows[3], "F4 = -2.250000000000000e+00  F5 = 5.325712092559326e-315");
}

TEST(RegCmd, FpuViewsOfSixteenRegisters) {
    // With FR clear an odd register is the upper half of the even one before it, so only even
    // numbers name doubles and D F3 is refused.
    const std::string setup = "CP0 12=20000000\nFPU F2=1.5\nFPU F3=-1\n";
    check(setup, {
        {"FPU D F3", "", {english(MSG_ILLEGAL_DATA).substr(1)}},
    }, OFFLINE);
    // The double write replaces both halves, so F3 no longer holds -1 but shows the upper word of
    // 1e100 read as a single.
    check(setup + "FPU D F2=1e100\n", {
        {"FPU F3", "", {"F3 = 6.125922e+12"}},
        {"FPU D F2", "", {"F2 = 1.000000000000000e+100"}},
    }, OFFLINE);
    std::string screen = type_lines(setup + "FPU D\n", session(OFFLINE));
    std::vector<std::string> rows = output_rows(screen, "FPU D");
    ASSERT_EQ(rows.size(), 9u);
    // F3 = -1 gives the upper word BF800000 and F2 = 1.5 the lower word 3FC00000; together they
    // are a double just beyond -2 to the power -7.
    EXPECT_EQ(rows[1], "F0 =  0.000000000000000e+00  F2 = -7.812501855369192e-03");
    EXPECT_EQ(rows[8], "F28=  0.000000000000000e+00  F30=  0.000000000000000e+00");
}

// Against the simulated target: the entry reaches the CPU's TLB.
TEST(RegCmd, TlbEditsAndShowsEntries) {
    // Filled by the inspect hook, so they hold what the CPU's TLB contains, independent of what
    // the command prints.
    u64 lo0 = 0, lo1 = 0, pm = 0, hi = 0;
    std::string screen = type_lines("TLB 5=6000,40008042,48D15F,48D197\nTLB 5=,,12345\nTLB 4,6\nTLB 32\n"
                                    "TLB 5=1,2,3,4,5\nTLB 31,40\nTLB 5 X\n",
                                    session({}, [&] { qzsim::tlb_fetch(5, lo0, lo1, pm, hi); }));
    // The values go in as mask, HI, L0, L1. The bracketed address is the entry shifted right by 6
    // and left by 12: 48D15F gives page 12345 and so 012345000.
    EXPECT_EQ(output_of(screen, "TLB 5=6000,40008042,48D15F,48D197"),
              "  5 M:00006000 HI:40008042 L0:0048D15F(012345000) L1:0048D197(012346000)\n");
    // Fields left blank or missing at the end keep their values; only L0 changes, and 12345
    // shifted right by 6 is page 48D.
    EXPECT_EQ(output_of(screen, "TLB 5=,,12345"),
              "  5 M:00006000 HI:40008042 L0:00012345(00048D000) L1:0048D197(012346000)\n");
    std::vector<std::string> rows = output_rows(screen, "TLB 4,6");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "  5 M:00006000 HI:40008042 L0:00012345(00048D000) L1:0048D197(012346000)");
    EXPECT_EQ(output_of(screen, "TLB 32"), english(MSG_ILLEGAL_DATA).substr(1) + "\n");
    EXPECT_EQ(output_of(screen, "TLB 5=1,2,3,4,5"), english(MSG_ILLEGAL_DATA).substr(1) + "\n");
    // Entry 31 is the last one, so a range running past it is cut short without an error, unlike a
    // start of 32.
    EXPECT_EQ(output_rows(screen, "TLB 31,40").size(), 1u);
    EXPECT_EQ(output_of(screen, "TLB 5 X"), english(MSG_ILLEGAL_DATA).substr(1) + "\n");
    // L0 is still 12345, so the refused line with five values wrote nothing into the entry.
    EXPECT_EQ(static_cast<u32>(lo0), 0x12345u);
    EXPECT_EQ(static_cast<u32>(lo1), 0x48D197u);
    EXPECT_EQ(static_cast<u32>(pm), 0x6000u);
    EXPECT_EQ(static_cast<u32>(hi), 0x40008042u);
}

// Against the simulated target: register edits reach the CPU, CP0 and FPU ones at once.
TEST(RegCmd, EditsReachTheSimulatedCpu) {
    // The last CP0 ENTRYHI in the typed lines prompts for a new value, and the empty line behind
    // it answers the prompt and keeps the old one.
    u64 lo = 0, entry_hi = 0, f2 = 0;
    std::string screen = type_lines("_LO=12345678\nCP0 ENTRYHI=40006042\nFPU D F2=2.5\nCP0 ENTRYHI\n\n", session({}, [&] {
        lo = qzsim::cpu.lo;
        entry_hi = qzsim::cp0_read(qzsim::CP0_ENTRYHI);
        f2 = qzsim::fpr_read64(2);
    }));
    EXPECT_EQ(static_cast<u32>(lo), 0x12345678u);
    EXPECT_EQ(static_cast<u32>(entry_hi), 0x40006042u);
    // 2.5 is 1.25 times 2, so the exponent field is 400 and the fraction starts with 4; all 64
    // bits are compared to catch swapped halves.
    EXPECT_EQ(f2, 0x4004000000000000ull);
    EXPECT_EQ(output_of(screen, "CP0 ENTRYHI"), " ENTRYHI(10) = 40006042\n");
}
