// Stepping by source line over the sample program as the cross compiler
// built it (the .mdebug variant, loaded with LX into the simulated target):
// the first step runs to main, lines of several instructions, lines
// without code, calls stepped into and over, returns into the middle of a
// caller's line, a loop, code without lines, and G @.
#include "tests/support/target_fixture.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/ui/screen.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/loadcmd.h"
#include "control/symbols/store.h"
#include "tests/support/store_fixture.h"
#include "control/target/bpoint.h"
#include "control/target/go.h"
#include "control/target/runstate.h"
#include "tests/support/files.h"
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Place {
    std::string file;
    int line;
    bool operator==(const Place&) const = default;
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.file << ":" << p.line; }

class SrcStep : public TargetTest {
protected:
    std::string elf;

    void SetUp() override {
        const std::string path = std::string(QZ_MIPS_FIXTURE_DIR) + "/sample/prog-md.elf";
        if (!file_exists(path)) GTEST_SKIP() << "no MIPS fixtures";
        elf = file_text(path);
        begin([](qzsim::SimSettings& s) { s.force_break = false; });
        boot();
        settings.spare_paras = 0x1000;        // the 64 KB spare block start-up leaves
        store_bring_up(Blocks::ems);
        cmdloop.line_seen = 1;
        localhost_write_file("sample.out", elf);
        command(load_cmd, "LX sample");
        ASSERT_EQ(prs.cmd_err, 0) << said;
        ASSERT_GT(lines.file_count, 0);
        ASSERT_NE(settings.msc, MSC_ASSEMBLER);
    }
    void TearDown() override {
        store_tear_down();
        TargetTest::TearDown();
    }
    // The command's console output is kept in said; on_screen leaves it to
    // the screen instead (the title row's stop reasons need the real width).
    void command(void (*handler)(), const char* line, bool on_screen = false) {
        copy_bounded(con.cmd_buf, line, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        // The handlers read their arguments behind the command's name.
        while (*prs.arg_cursor && *prs.arg_cursor != ' ') ++prs.arg_cursor;
        while (*prs.arg_cursor == ' ') ++prs.arg_cursor;
        if (handler == load_cmd) prs.arg_cursor = con.cmd_buf;
        prs.cmd_err = 0;
        if (on_screen)
            handler();
        else
            said = console_of(handler);
    }
    std::string said;                  // what the last command printed
    static u32 pc() { return reg_copy.gpr[REG_PC]; }
    static std::string scr_text() {
        std::string all;
        for (int r = 0; r < scr.lines; ++r) {
            char t[200];
            scr_row_text(r, t, sizeof t);
            all += t;
            all += '\n';
        }
        return all;
    }
    // The source line that starts exactly at the PC ({"", -1} for none).
    static Place place() {
        int line = -1;
        const char* name = src_addr_line(pc(), &line);
        return {name ? cut_dir_fname(name) : "", name ? line : -1};
    }
    static u32 line_addr(const char* file, u32 line) {
        u32 a = 0;
        char name[64];
        copy_bounded(name, file, sizeof name);
        EXPECT_EQ(src_line_addr(name, line, &a), static_cast<int>(line)) << file << ":" << line;
        return a;
    }
    static u32 symbol(const char* name) {
        u32 v = 0;
        EXPECT_TRUE(sym_value_by_name(name, &v)) << name;
        return v;
    }
    u32 word(u32 va) {
        u8 b[4];
        qzsim::sim_peek(qzsim::MEM_RDRAM, va & 0x1FFFFFFF, b, 4);
        return get_be32(b);
    }
    // Every word of the program's code (its first section, .text) is what
    // the file holds.
    void expect_code_whole() {
        const u8* f = reinterpret_cast<const u8*>(elf.data());
        const u8* sh = f + get_be32(f + 0x20) + get_be16(f + 0x2E);
        const u32 addr = get_be32(sh + 12), off = get_be32(sh + 16), size = get_be32(sh + 20);
        ASSERT_EQ(addr, 0x80000400u);
        for (u32 i = 0; i < size; i += 4) ASSERT_EQ(word(addr + i), get_be32(f + off + i)) << std::hex << addr + i;
    }
};

}  // namespace

// LX leaves the PC at the program's entry with the first step bound for
// main; each T or P then ends at the first instruction of a line: lines
// without code are passed, a line of several instructions is one step,
// calls are run through by P, and the loop's lines come round again.
TEST_F(SrcStep, FirstStepRunsToMainAndLinesFollowTheSource) {
    ASSERT_NE(go.pending_sym, 0u);
    EXPECT_NE(pc(), symbol("main"));
    command(cmd_trace, "T");
    EXPECT_EQ(pc(), symbol("main"));
    EXPECT_EQ(place(), (Place{"sample.c", 24}));
    EXPECT_EQ(go.pending_sym, 0u);
    EXPECT_EQ(bp.count, 0);                    // the run's entry is gone
    EXPECT_EQ(cmdloop.stop_bp_no, STOP_NO_NONE);
    struct Step {
        int line;
        const char* printed;                   // console text the step's run wrote
    } steps[] = {
        {26, ""},                              // 25 holds no code
        {29, ""},                              // 26 is six instructions
        {30, "sample: building the list"},     // the call to put_text run through
        {31, ""},                              // i = 0, then the loop's test
        {30, ""},                              // shape_push run through: on to i++
        {31, ""},                              // the test (no line of its own) and the body
        {30, ""},
    };
    for (const Step& s : steps) {
        command(cmd_proceed, "");
        EXPECT_EQ(place(), (Place{"sample.c", s.line})) << s.line;
        EXPECT_EQ(tgt.run_state, TGT_STOPPED);
        EXPECT_NE(said.find(s.printed), std::string::npos) << said;
    }
    // The body ran twice: the list head is the second of the 32-byte shapes.
    EXPECT_EQ(word(symbol("first")), symbol("shapes") + 32);
    expect_code_whole();
}

// T at a call enters it at its first line; P walks the callee's while loop
// line by line (the test comes round after each pass); P out of the callee
// lands in the middle of the caller's line and goes on, over the line's
// next call, to the caller's next line.
TEST_F(SrcStep, ACalleesLoopStepsByLineAndItsReturnEndsOnTheCallersNextLine) {
    char go_to[32];
    std::snprintf(go_to, sizeof go_to, "G %X", line_addr("sample.c", 33));
    command(cmd_go, go_to);
    ASSERT_EQ(place(), (Place{"sample.c", 33}));
    command(cmd_trace, "T");
    EXPECT_EQ(pc(), symbol("list_length"));
    EXPECT_EQ(place(), (Place{"shapes.c", 13}));
    const int callee[] = {14, 15, 15, 16, 17, 15, 16, 17, 15, 16, 17, 15, 16, 17, 15, 19, 20};
    for (int line : callee) {
        command(cmd_proceed, "");
        EXPECT_EQ(place(), (Place{"shapes.c", line})) << line;
    }
    EXPECT_EQ(reg_copy.gpr[2], 4u);            // the four shapes counted
    command(cmd_proceed, "");
    EXPECT_EQ(place(), (Place{"sample.c", 34}));
    EXPECT_NE(said.find('4'), std::string::npos) << said;   // put_int ran
    expect_code_whole();
}

// From the callee's last line T goes into the caller's next call on the
// same line.
TEST_F(SrcStep, TraceFromACalleesLastLineEntersTheNextCallOfTheCallersLine) {
    char go_to[32];
    std::snprintf(go_to, sizeof go_to, "G %X", line_addr("sample.c", 33));
    command(cmd_go, go_to);
    command(cmd_trace, "T");
    std::snprintf(go_to, sizeof go_to, "G %X", line_addr("shapes.c", 20));
    command(cmd_go, go_to);
    ASSERT_EQ(place(), (Place{"shapes.c", 20}));
    command(cmd_trace, "T");
    EXPECT_EQ(pc(), symbol("put_int"));
    EXPECT_EQ(place().file, "text.c");
}

// Where the code has no lines the code window shows disassembly, so T and
// P step by instruction; a step by line from there goes into the call and
// ends at the callee's first line.
TEST_F(SrcStep, CodeWithoutLinesStepsByInstructionAndALineStepEntersItsCall) {
    constexpr u32 FREE = 0x80100000;
    const u32 words[] = {0x24040000, 0x0C000000 | (symbol("list_length") >> 2 & 0x3FFFFFF), 0, INSN_BREAK};
    for (u32 i = 0; i < 4; ++i) {
        u8 b[4];
        put_be32(b, words[i]);
        qzsim::sim_poke(qzsim::MEM_RDRAM, (FREE + 4 * i) & 0x1FFFFFFF, b, 4);
    }
    go.pending_sym = 0;                        // the first run was made
    reg_copy.gpr[REG_PC] = FREE;
    code_show_pc();                            // as a register edit of the PC shows it
    EXPECT_EQ(code_shows_source(), 0);
    command(cmd_proceed, "");
    EXPECT_EQ(pc(), FREE + 4);
    reg_copy.gpr[2] = 0x1234;
    command(cmd_proceed, "");                  // over the call, behind its delay slot
    EXPECT_EQ(pc(), FREE + 12);
    EXPECT_EQ(reg_copy.gpr[2], 0u);            // the empty list's length
    reg_copy.gpr[REG_PC] = FREE + 4;
    step_n(1, STEP_OVER | STEP_BY_LINE, 0);
    EXPECT_EQ(pc(), symbol("list_length"));
    EXPECT_EQ(place(), (Place{"shapes.c", 13}));
    EXPECT_EQ(code_shows_source(), 1);
}

// Breakpoints stop a step by line where they stand: the user's entry at
// main is what the first step's run reports, a breakpoint inside a call
// stops P there, and T 3 ends at the breakpoint its second line reaches.
TEST_F(SrcStep, BreakpointsStopStepsByLine) {
    ASSERT_EQ(bp_add(symbol("main"), 1, 0), 1);
    command(cmd_trace, "T", true);
    EXPECT_EQ(pc(), symbol("main"));
    EXPECT_EQ(cmdloop.stop_bp_no, 1);
    EXPECT_EQ(bp.count, 1);
    EXPECT_NE(scr_text().find("Software break point NO. = 1"), std::string::npos) << scr_text();
    cmdloop.stop_bp_no = 0;

    ASSERT_EQ(bp_add(line_addr("sample.c", 29), 1, 0), 1);
    command(cmd_trace, "T 3");
    EXPECT_EQ(place(), (Place{"sample.c", 29}));
    EXPECT_EQ(cmdloop.stop_bp_no, 2);
    cmdloop.stop_bp_no = 0;

    ASSERT_EQ(bp_add(symbol("shape_push"), 1, 0), 1);
    char go_to[32];
    std::snprintf(go_to, sizeof go_to, "G %X", line_addr("sample.c", 31));
    command(cmd_go, go_to);
    cmdloop.stop_bp_no = 0;
    command(cmd_proceed, "");
    EXPECT_EQ(pc(), symbol("shape_push"));
    EXPECT_EQ(cmdloop.stop_bp_no, 3);
    expect_code_whole();
}

// G @ needs a frame: at assembler level it is refused with message 0 and
// nothing runs.
TEST_F(SrcStep, GoToTheCallerIsRefusedAtAssemblerLevel) {
    settings.msc = MSC_ASSEMBLER;
    const u32 at = pc();
    const u64 resumes = qzsim::sim_counters.mon_resumes;
    command(cmd_go, "G @");
    EXPECT_EQ(prs.cmd_err, 1);
    EXPECT_NE(said.find("Illegal address"), std::string::npos) << said;
    EXPECT_EQ(pc(), at);
    EXPECT_EQ(qzsim::sim_counters.mon_resumes, resumes);
    EXPECT_EQ(bp.count, 0);
}

// G @ inside shape_push (a leaf: its return address is RA) runs to the
// return address in the middle of main's line 31 and, quietly, on to the
// next line; from put_line, whose frame saved RA, to main's line 38.
TEST_F(SrcStep, GoToTheCallerEndsOnTheCallersNextLine) {
    struct Case {
        int from_line;                         // main's line of the call
        const char* callee;
        int to_line;
    } cases[] = {{31, "shape_push", 30}, {37, "put_line", 38}};
    for (const Case& c : cases) {
        char go_to[32];
        std::snprintf(go_to, sizeof go_to, "G %X", line_addr("sample.c", c.from_line));
        command(cmd_go, go_to);
        std::snprintf(go_to, sizeof go_to, "G %X", symbol(c.callee));
        command(cmd_go, go_to);
        command(cmd_proceed, "");              // into the body: the frame is built
        ASSERT_EQ(place().file == "sample.c", false) << c.callee;
        command(cmd_go, "G @");
        EXPECT_EQ(prs.cmd_err, 0) << said;
        EXPECT_EQ(place(), (Place{"sample.c", c.to_line})) << c.callee;
        EXPECT_EQ(said.find("PC    :"), std::string::npos) << said;   // quiet
        EXPECT_EQ(bp.count, 0);
        EXPECT_EQ(cmdloop.stop_bp_no, STOP_NO_NONE);
    }
    expect_code_whole();
}

// A stop at a function's first instruction shows the call with its
// arguments in place of the instruction.
TEST_F(SrcStep, AStopAtAFunctionEntryShowsTheCall) {
    char go_to[32];
    std::snprintf(go_to, sizeof go_to, "G %X", line_addr("sample.c", 31));
    command(cmd_go, go_to);
    EXPECT_EQ(said.find("shape_push\xFE("), std::string::npos) << said;
    std::snprintf(go_to, sizeof go_to, "G %X", symbol("shape_push"));
    command(cmd_go, go_to);
    EXPECT_NE(said.find("\xFF_shape_push\xFE("), std::string::npos) << said;
    EXPECT_NE(said.find("PC    :"), std::string::npos) << said;
}
