// The back trace over real programs on the simulated target: the call
// chains of gcc's code at -O0 (frame pointer, every function a frame) and
// -O2 (leaves without a frame, a return-address store scheduled later, a
// tail call), stopped inside functions and at their first instruction;
// locals of the stopped and of outer frames through the evaluator; the K
// listing; lost return addresses; the names that end a walk.
#include "tests/support/target_fixture.h"
#include "tests/support/store_fixture.h"
#include "common/bytes.h"
#include "control/core/console.h"
#include "control/core/ui/screen.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/hooks.h"
#include "control/symbols/load/objload.h"
#include "control/target/backtrace.h"
#include "control/target/bpoint.h"
#include "control/target/go.h"
#include "control/target/memaccess.h"
#include "control/target/runstate.h"
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr u32 ENTRY = 0x80000400;
constexpr u32 STACK_TOP = 0x80200000;

struct Frame {
    std::string name;
    u32 pc;
    int at_entry;
};

class BtTest : public TargetTest {
protected:
    void SetUp() override {
        begin();
        boot();
        cmdloop.line_seen = 1;
        settings.spare_paras = 0x1000;  // the 64 KB spare block start-up leaves
        store_bring_up(Blocks::ems);
    }
    void TearDown() override {
        store_tear_down();
        TargetTest::TearDown();
    }

    // Loads a fixture program's code and symbols as LX does; false when
    // the fixtures were not built.
    bool load(const std::string& rel, debug_mode msc) {
#ifndef QZ_MIPS_FIXTURE_DIR
        (void)rel;
        (void)msc;
        return false;
#else
        const std::string path = std::string(QZ_MIPS_FIXTURE_DIR) + "/" + rel;
        if (!std::filesystem::exists(path)) return false;
        std::filesystem::copy_file(path, sb.dir() + "/prog.elf", std::filesystem::copy_options::overwrite_existing);
        char name[128] = "prog.elf";
        syminit();                     // as the load command does first
        settings.msc = MSC_XG;         // LX with -XG: the code and its symbols
        try {
            EXPECT_EQ(obj_load(name, 1), 0);
        } catch (const CommandAbort&) {
            ADD_FAILURE() << "load abandoned: " << msg_get(MSG_ILLEGAL_DATA);
        }
        settings.msc = msc;
        return true;
#endif
    }
    u32 sym(const char* name) {
        u32 v = 0;
        EXPECT_TRUE(sym_value_by_name(name, &v)) << name;
        return v;
    }
    // The program from its entry (or on from its stop) to a stop at the
    // address.
    void run_to(u32 stop, bool from_entry = true) {
        char args[64];
        if (from_entry) reg_copy.gpr[29] = STACK_TOP;
        std::snprintf(args, sizeof args, from_entry ? "=%08X,%08X" : "%.0X%08X", ENTRY, stop);
        copy_bounded(con.cmd_buf, args, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        prs.cmd_err = 0;
        try {
            cmd_go();
        } catch (const CommandAbort&) {
            FAIL() << "G abandoned: " << msg_get(MSG_ILLEGAL_DATA);
        } catch (const LocalInputEnd&) {
            cpu_stop();
            FAIL() << "no stop; pc " << std::hex << reg_copy.gpr[REG_PC] << " run " << tgt.run_state;
        }
        ASSERT_EQ(tgt.run_state, TGT_STOPPED);
        ASSERT_EQ(reg_copy.gpr[REG_PC], stop);
    }
    // The walk from the stop, quietly, as frame_find takes it.
    std::vector<Frame> walk() {
        std::vector<Frame> v;
        unwind_start();
        for (int i = 0; i < 60; ++i) {
            if (!frame_step(FRAME_QUIET)) break;
            char name[64];
            mix_get_string(unwind.func_name, name, sizeof name);
            v.push_back({name, unwind.step_pc, unwind.at_entry});
            if (unwind.last_frame) break;
            frame_regs_saved(unwind.step_pc);
        }
        return v;
    }
    static std::vector<std::string> names(const std::vector<Frame>& v) {
        std::vector<std::string> n;
        for (const Frame& f : v) n.push_back(f.name);
        return n;
    }
    // Every outer frame's PC is a return address: two words after a jal
    // to the function of the frame inside it.
    void expect_call_sites(const std::vector<Frame>& v) {
        for (size_t i = 1; i < v.size(); ++i) {
            const u32 call = tgt_read_word(v[i].pc - 8);
            EXPECT_EQ(call >> 26, 3u) << v[i].name;
            const u32 callee = (v[i].pc & 0xF0000000) | (call & 0x3FFFFFF) << 2;
            EXPECT_EQ(callee, sym(v[i - 1].name.c_str())) << v[i].name << " calls " << v[i - 1].name;
        }
    }
    // A C expression's value at a scope address.
    u32 value_of(const char* text, u32 scope) {
        prs.cmd_err = 0;
        eval_value v;
        eval_c(&v, scope, text, 0);
        EXPECT_EQ(prs.cmd_err, 0) << text;
        return v.value;
    }
    std::vector<std::string> k_lines() {
        std::string out = console_of([] { cmd_backtrace(); });
        std::vector<std::string> lines;
        std::stringstream ss(out);
        std::string line;
        while (std::getline(ss, line)) {
            std::string shown;   // without the name's highlight bytes
            for (char ch : line)
                if (static_cast<u8>(ch) != 0xFF && static_cast<u8>(ch) != 0xFE) shown += ch;
            if (!shown.empty()) lines.push_back(shown);
        }
        return lines;
    }
};

#define NEED(program, msc) \
    if (!load(program, msc)) GTEST_SKIP() << "no MIPS fixtures"

const std::vector<std::string> O0_CHAIN = {"_leaf", "_middle", "_outer", "_main_loop", "_main"};

// Stopped inside a leaf, inside its prologue and at its first
// instruction, and inside a function that saves RA, with each rule of
// finding the return address: the chain is the source's, each caller's
// PC is the word after its call, and the walk ends at main. (The rule of
// MSC_XC, RA at the top of every frame, holds for gcc's frames that save
// RA, not for its leaves.)
TEST_F(BtTest, GccO0ChainFromInsideAFunctionAndFromItsFirstInstruction) {
    NEED("bt/prog-md.elf", MSC_XS);
    const std::vector<std::string> from_middle(O0_CHAIN.begin() + 1, O0_CHAIN.end());
    struct Case {
        debug_mode msc;
        const char* function;
        u32 offset;                    // of the stop
        const std::vector<std::string>& chain;
    } cases[] = {{MSC_XS, "_leaf", 0x10, O0_CHAIN},  {MSC_XG, "_leaf", 0x10, O0_CHAIN},    {MSC_XS, "_leaf", 0, O0_CHAIN},
                 {MSC_XS, "_leaf", 4, O0_CHAIN},     {MSC_XS, "_middle", 4, from_middle},  {MSC_XS, "_middle", 0x14, from_middle},
                 {MSC_XC, "_middle", 0x14, from_middle}, {MSC_XC, "_middle", 0, from_middle}};
    for (const Case& c : cases) {
        settings.msc = c.msc;
        run_to(sym(c.function) + c.offset);
        const auto v = walk();
        EXPECT_EQ(names(v), c.chain) << c.msc << " " << c.function << "+" << c.offset;
        expect_call_sites(v);
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v[0].at_entry, c.offset == 0);
        EXPECT_EQ(unwind.last_frame, 1);
    }
}

// A static function in the chain (its name comes from its own record,
// not from the global before it), and register variables: outer's keep
// (s1) is live at the first stop, and saved by twice's prologue at the
// second, where twice's own u holds s1; an assignment to keep goes to the
// saved word.
TEST_F(BtTest, StaticFunctionsAndRegisterVariablesSavedByInnerFrames) {
    NEED("bt/prog-md.elf", MSC_XS);
    run_to(sym("_leaf") + 0x10);
    EXPECT_EQ(value_of("keep", sym("_outer")), 30u);
    EXPECT_EQ(unwind_save_addr(17), 0u);
    run_to(sym("_leaf") + 0x10, false);   // the second call: through twice
    const auto v = walk();
    ASSERT_EQ(names(v), (std::vector<std::string>{"_leaf", "twice", "_outer", "_main_loop", "_main"}));
    const u32 twice_pc = v[1].pc;
    EXPECT_EQ(value_of("v", twice_pc), 3u);
    EXPECT_EQ(value_of("u", twice_pc), 5u);
    EXPECT_EQ(reg_copy.gpr[17], 5u);
    EXPECT_EQ(value_of("keep", sym("_outer")), 30u);
    const u32 slot = unwind_save_addr(17);
    ASSERT_NE(slot, 0u);
    EXPECT_EQ(tgt_read_word(slot), 30u);
    eval_value r;
    prs.cmd_err = 0;
    eval_c(&r, sym("_outer"), "keep = 77", 1);
    EXPECT_EQ(prs.cmd_err, 0);
    EXPECT_EQ(tgt_read_word(slot), 77u);
    EXPECT_EQ(reg_copy.gpr[17], 5u);
    EXPECT_EQ(value_of("keep", sym("_outer")), 77u);
}

// Locals of the stopped frame and of every outer frame, in the three
// toolchains' frame conventions.
TEST_F(BtTest, LocalsOfTheStoppedAndOuterFramesEvaluate) {
    struct Case {
        const char* program;
        debug_mode msc;
        u32 offset;
    } cases[] = {{"bt/prog-md.elf", MSC_XS, 0x14}, {"bt/prog-md.elf", MSC_XG, 0x14}, {"bt/prog-dw1.elf", MSC_XG, 0x14},
                 {"bt/prog-md.elf", MSC_XS, 0}, {"bt/prog-dw1.elf", MSC_XG, 0}};
    for (const Case& c : cases) {
        NEED(c.program, c.msc);
        run_to(sym("_leaf") + c.offset);
        const std::string at = std::string(c.program) + " +" + std::to_string(c.offset);
        EXPECT_EQ(value_of("n", reg_copy.gpr[REG_PC]), 7u) << at;
        EXPECT_EQ(unwind_at_entry(), c.offset == 0) << at;
        // At the first instruction the parameter is its argument register.
        l_symbol n;
        EXPECT_NE(local_find_name("n", reg_copy.gpr[REG_PC], &n), 0) << at;
        EXPECT_EQ(n.kind == LK_REGISTER && n.value == 4, c.offset == 0) << at;
        EXPECT_EQ(value_of("a", sym("_middle")), 5u) << at;
        EXPECT_EQ(value_of("b", sym("_middle")), 2u) << at;
        EXPECT_EQ(value_of("x + y * 10 + z * 100", sym("_outer")), 325u) << at;
        EXPECT_EQ(value_of("k", sym("_main_loop")), 5u) << at;
        EXPECT_EQ(unwind_at_entry(), 0) << at;
    }
}

// A local of a frame the walk reaches only through the recursion's 41
// frames, and the words of the innermost frame.
TEST_F(BtTest, FrameFindWalksARecursionAndTheProbeGivesTheArgumentWords) {
    NEED("bt/prog-md.elf", MSC_XS);
    run_to(sym("_deep") + 0x20);       // li a0,7: the innermost call, n == 0
    EXPECT_EQ(value_of("n", reg_copy.gpr[REG_PC]), 0u);
    EXPECT_EQ(value_of("k", sym("_main_loop")), 5u);
    EXPECT_EQ(value_of("v", sym("_main_loop")), 3 * 7 + 1 + 3 * 3 * 2u);
    EXPECT_EQ(frame_find(sym("_leaf")), 0);   // not on the stack
    // deep has one parameter: the probe gives 2, its word 0 is n's home.
    EXPECT_EQ(bt_probe(), 2);
    EXPECT_EQ(frame_word(0), 0u);
    EXPECT_EQ(unwind_pc() - 8, sym("_deep") + 0x40);   // the recursive call
}

// -O2: leaf has no frame, main_loop stores RA after another instruction,
// main calls main_loop as a tail call: the walk ends at the start-up code,
// whose return address is its own PC.
TEST_F(BtTest, GccO2ChainWithoutFramePointers) {
    NEED("bt_o2/prog-md.elf", MSC_XS);
    const std::vector<std::string> chain = {"_leaf", "_middle", "_outer", "_main_loop", "__start"};
    for (u32 offset : {0u, 8u}) {
        run_to(sym("_leaf") + offset);
        const auto v = walk();
        EXPECT_EQ(names(v), chain) << offset;
        expect_call_sites(std::vector<Frame>(v.begin(), v.end() - 1));
        EXPECT_EQ(bt_probe(), 2);      // leaf(int n)
        EXPECT_EQ(unwind_pc(), v.size() > 1 ? v[1].pc : 0);
    }
    run_to(sym("_deep") + 0xC);        // after the sw ra that follows a move
    EXPECT_EQ(names(walk()), (std::vector<std::string>{"_deep", "_main_loop", "__start"}));
}

// K: one line per frame, outermost first, with file and line and the
// parameters by name; at most one frame per screen line.
TEST_F(BtTest, KListsTheChainOutermostFirst) {
    NEED("bt/prog-md.elf", MSC_XS);
    run_to(sym("_leaf") + 0x10);
    const auto lines = k_lines();
    const std::vector<std::string> expect = {
        R"(^(bt_main\.c   :  \d\d|                 ) : _main\+[0-9A-F]+\(\)$)",
        R"(^(bt_main\.c   :  \d\d|                 ) : _main_loop\+[0-9A-F]+\(k=[^,]*\)$)",
        R"(^(bt_main\.c   :  \d\d|                 ) : _outer\+[0-9A-F]+\(x=[^,]*,y=[^,]*,z=[^,]*\)$)",
        R"(^(bt_main\.c   :  \d\d|                 ) : _middle\+[0-9A-F]+\(a=[^,]*,b=[^,]*\)$)",
        R"(^bt_main\.c   :  13 : _leaf\+10\(n=[^,]*\)$)",
    };
    ASSERT_EQ(lines.size(), expect.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(expect[i]))) << lines[i];

    // main, main_loop and deep's 41 frames: all of them on 55 lines; on
    // 30 lines the 30 innermost.
    run_to(sym("_deep") + 0x20);
    const int lines_before = scr.lines;
    for (int rows : {55, 30}) {
        scr.lines = rows;
        const auto deep = k_lines();
        ASSERT_EQ(deep.size(), rows == 55 ? 43u : 30u);
        for (size_t i = 0; i < deep.size(); ++i) {
            const char* name = rows == 55 && i == 0 ? "_main+" : rows == 55 && i == 1 ? "_main_loop+" : "_deep+";
            EXPECT_NE(deep[i].find(name), std::string::npos) << rows << ": " << deep[i];
        }
    }
    scr.lines = lines_before;
}

TEST_F(BtTest, KPrintsNothingAtAssemblerLevelOrWithoutSymbolsAndWaitsForAStop) {
    NEED("bt/prog-md.elf", MSC_XS);
    run_to(sym("_leaf") + 0x14);
    settings.msc = MSC_ASSEMBLER;
    EXPECT_EQ(console_of([] { cmd_backtrace(); }), "");
    settings.msc = MSC_XS;
    tgt.run_state = TGT_RUNNING;
    prs.cmd_err = 0;
    EXPECT_EQ(console_of([] { cmd_backtrace(); }), english(MSG_TARGET_RUNNING));
    EXPECT_EQ(prs.cmd_err, 1);
    tgt.run_state = TGT_STOPPED;
    syminit();
    EXPECT_EQ(console_of([] { cmd_backtrace(); }), "");
}

// A return address outside the code: the stack words above the frame are
// tried, at most 32, and a word that cannot be read ends the walk.
TEST_F(BtTest, LostReturnAddressesSearchTheStack) {
    NEED("bt/prog-md.elf", MSC_XS);
    run_to(sym("_leaf") + 0x14);
    // middle's saved RA spoilt: the next code word above middle's frame
    // is outer's saved RA, so the walk goes on in main_loop.
    unwind_start();
    frame_step(FRAME_QUIET);
    const u32 middle_sp = unwind.frame_base;
    tgt_write_word(middle_sp + 28, 0x00001234);
    // Words of outer's frame not set yet hold whatever the stack held:
    // only its saved RA (into main_loop) is left a code word.
    for (u32 a = middle_sp + 32; a < middle_sp + 32 + 64; a += 4) {
        const u32 w = tgt_read_word(a);
        if (w >= store.csegadr && w <= store.dsegadr && (w < sym("_main_loop") || w >= sym("_main")))
            tgt_write_word(a, 0);
    }
    EXPECT_EQ(names(walk()), (std::vector<std::string>{"_leaf", "_middle", "_main_loop", "_main"}));

    struct Case {
        u32 sp;
        u32 fill;                      // every stack word from the SP
        int last;
        u32 base_after;                // the frame base where the search ended
    } cases[] = {
        {0x80300000, 0, 1, 0x80300000 + 4 * RA_SEARCH_WORDS},          // nothing: 32 words tried
        {0x803FFFF8, 0, 1, 0x803FFFF8 + 8},                            // the end of memory
        {0x80300000, 0xFFFFFFFF, 1, 0x80300000 + 4 * RA_SEARCH_WORDS},
        {0x80300002, 0, 1, 0x80300002 + 4 * RA_SEARCH_WORDS},          // unaligned
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < RA_SEARCH_WORDS && (c.sp & ~3u) + 4 * i < 0x80400000; ++i)
            tgt_write_word((c.sp & ~3u) + 4 * i, c.fill);
        tgt.access_error = ACC_OK;
        reg_copy.gpr[REG_PC] = sym("_leaf");
        reg_copy.gpr[29] = c.sp;
        reg_copy.gpr[31] = 0;
        unwind_start();
        EXPECT_EQ(frame_step(FRAME_QUIET), 1);
        EXPECT_EQ(unwind.last_frame, c.last) << std::hex << c.sp;
        EXPECT_EQ(unwind.frame_base, c.base_after) << std::hex << c.sp;
        EXPECT_EQ(tgt.access_error, ACC_OK);
    }
    // A code word among them is taken.
    tgt_write_word(0x80300000 + 12, sym("_outer") + 8);
    reg_copy.gpr[29] = 0x80300000;
    unwind_start();
    frame_step(FRAME_QUIET);
    EXPECT_EQ(unwind.last_frame, 0);
    EXPECT_EQ(unwind.pc, sym("_outer") + 8);
    EXPECT_EQ(unwind.frame_base, 0x80300000u + 16);
}

// The names that end a walk: main and idle in any case, with or without
// the leading underscore, and thread roots; main_loop does not.
TEST_F(BtTest, NamesThatEndTheWalk) {
    constexpr u32 CODE = 0x80300000, CALLER = 0x80300100;
    tgt_write_word(CODE, 0x03E00008);  // jr ra
    tgt_write_word(CODE + 4, 0);
    struct Case {
        const char* name;
        int last;
    } cases[] = {{"_main", 1}, {"_MAIN", 1}, {"main", 1}, {"_Idle", 1}, {"_main_loop", 0}, {"_mainx", 0},
                 {"_idle2", 0}, {"_THREAD_ROOT", 1}, {"_thread_rootFn", 1}, {"_thread", 0}, {"__main", 0}};
    for (const Case& c : cases) {
        syminit();
        ASSERT_EQ(symset(c.name, CODE, 0), 0);
        ASSERT_EQ(symset("_caller", CALLER, 0), 0);
        sym_sort();
        store.csegadr = CODE;
        store.dsegadr = CALLER + 0x100;
        reg_copy.gpr[REG_PC] = CODE + 4;
        reg_copy.gpr[31] = CALLER + 8;
        reg_copy.gpr[29] = 0x80310000;
        unwind_start();
        ASSERT_EQ(frame_step(FRAME_QUIET), 1) << c.name;
        EXPECT_EQ(unwind.last_frame, c.last) << c.name;
        EXPECT_EQ(unwind.pc, CALLER + 8) << c.name;
    }
    // A PC in no function (below every symbol, or outside the code) is no frame.
    reg_copy.gpr[REG_PC] = CODE - 4;
    unwind_start();
    EXPECT_EQ(frame_step(FRAME_QUIET), 0);
    reg_copy.gpr[REG_PC] = 0xBFC00000;
    unwind_start();
    EXPECT_EQ(frame_step(FRAME_QUIET), 0);
}

// A function with a type but no scope records: its argument words from
// the frame base, ten at most and only as many as the line has room for;
// the output of each mode and its result.
TEST_F(BtTest, ModesAndTheArgumentWordsOfAFunctionWithoutScope) {
    constexpr u32 CODE = 0x80300000, CALLER = 0x80300100, STACK = 0x80310000;
    tgt_write_word(CODE, 0x03E00008);  // jr ra
    tgt_write_word(CODE + 4, 0);
    for (u32 i = 0; i < 12; ++i) tgt_write_word(STACK + 4 * i, i + 1);
    u8 d[FUNC_DESC_SIZE] = {DT_FUNCTION, DE_FUNC_RET, DT_ALIAS, 0, 0, 0, 0, DE_FUNC_PARAMS, 12};
    put_le32(d + 3, BT_INT);
    const u32 fn = chain_add(d, sizeof d);
    ASSERT_NE(fn, 0u);
    ASSERT_EQ(symset("_fn", CODE, fn), 0);
    ASSERT_EQ(symset("_caller", CALLER, 0), 0);
    sym_sort();
    store.csegadr = CODE;
    store.dsegadr = CALLER + 0x100;
    settings.msc = MSC_XS;
    u32 ret = 0;
    EXPECT_EQ(func_type_info(fn, &ret), 12);
    EXPECT_EQ(ret, BT_INT);
    const std::string ten = "00000001,00000002,00000003,00000004,00000005,00000006,00000007,00000008,00000009,0000000a";
    struct Case {
        int mode;
        u32 pc;
        int cols;
        int result;
        std::string shown;
    } cases[] = {
        {FRAME_PRINT, CODE + 4, 150, 1, "80300004 _fn+4(" + ten + ")"},
        {FRAME_PRINT, CODE + 4, 40, 1, "80300004 _fn+4(00000001,00000002)"},
        {FRAME_NO_ADDR, CODE, 150, 1, "_fn(" + ten + ")"},
        {FRAME_ENTRY_LINE, CODE, 150, 1, "\n_fn(" + ten + ")"},
        {FRAME_ENTRY_LINE, CODE + 4, 150, 0, ""},
        {FRAME_QUIET_ARGS, CODE + 4, 150, 13, ""},
        {FRAME_QUIET, CODE + 4, 150, 1, ""},
    };
    const int cols = scr.cols;
    for (const Case& c : cases) {
        reg_copy.gpr[REG_PC] = c.pc;
        reg_copy.gpr[29] = STACK;
        reg_copy.gpr[31] = CALLER + 8;
        unwind_start();
        scr.cols = c.cols;
        char out[200];
        int r = 0;
        {
            capture_scope cap(out, sizeof out);
            r = frame_step(c.mode);
        }
        scr.cols = cols;
        std::string shown;
        for (char ch : std::string(out))
            if (static_cast<u8>(ch) != 0xFF && static_cast<u8>(ch) != 0xFE) shown += ch;
        EXPECT_EQ(r, c.result) << c.mode << " " << std::hex << c.pc;
        EXPECT_EQ(shown, c.shown) << c.mode << " " << std::hex << c.pc;
        EXPECT_EQ(unwind.at_entry, c.pc == CODE);
    }
}

}  // namespace
