// The expression evaluator: plain and C expressions over a simulated
// big-endian target memory, the register copy, and globals described by
// hand-built type chains.
#include "control/symbols/tests/sim_eval.h"
#include "control/symbols/tests/chain_bytes.h"
#include "common/bytes.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/symbols/expr/eval.h"
#include "control/target/target_state.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace chain_bytes;


// ---------------------------------------------------------------- chains


// The fixture program's globals, at these addresses.
constexpr u32 A_I = 0x80001000;    // int i = -5
constexpr u32 A_U = 0x80001004;    // unsigned u = 7
constexpr u32 A_C = 0x80001008;    // char c = 100
constexpr u32 A_S = 0x8000100A;    // short s = -300
constexpr u32 A_UC = 0x8000100C;   // unsigned char uc = 200
constexpr u32 A_ARR = 0x80001010;  // int arr[4] = {10, 20, 30, 40}
constexpr u32 A_P = 0x80001020;    // int *p = &arr[1]
constexpr u32 A_Q = 0x80001024;    // int *q = &arr[3]
constexpr u32 A_ST = 0x80001030;   // struct pt { int a; short b; unsigned bf : 3; int sbf : 5 } st
constexpr u32 A_SP = 0x80001040;   // struct pt *sp = &st
constexpr u32 A_F = 0x80001044;    // float f = 1.5
constexpr u32 A_D = 0x80001048;    // double d = 2.5
constexpr u32 A_E = 0x80001050;    // enum color e = 2
constexpr u32 A_FN = 0x80002000;   // int fn() (a function)
constexpr u32 A_VP = 0x80001054;   // void (*vp)() : pointer to a function

// Type numbers of the hand-built chains. They stay 0 until build_fixture runs, so anything that
// names them, such as the check of fn's type, must come after it.
u32 t_struct = 0, t_parr = 0, t_sp = 0, t_enum = 0, t_fn = 0, t_pfn = 0;

// Stores the high word first, the order a big-endian target holds a double in; d = 2.5 becomes
// 0x40040000 at A_D and 0 at A_D + 4.
void put_double(u32 a, u64 bits) {
    ww(a, static_cast<u32>(bits >> 32));
    ww(a + 4, static_cast<u32>(bits));
}

// Goes in three steps: load the type chains, enter the globals that refer to them, then fill
// target memory. t_struct and t_fn must be loaded before the pointer chains that alias them, since
// alias takes the number add_loaded returned.
void build_fixture() {
    chain_start_loading();
    // struct pt: a at 0, b at 4, bf (3 bits, top of the word at 8), sbf (5 bits below it)
    t_struct = add_loaded(cat({{DT_STRUCT}, len_of(12), {4}, name("pt"), alias(BT_INT), alias(BT_SHORT),
                               alias(BT_UINT), alias(BT_INT), name("a"), num(0), name("b"), num(4), name("bf"),
                               {DT_BITFIELD, DE_NUM32}, le32(8), {3, 29}, name("sbf"), {DT_BITFIELD, DE_NUM32},
                               le32(8), {5, 24}}));
    // The chain gives the total size, 16 bytes, and the element type; four ints of 4 bytes follow
    // from these.
    t_parr = add_loaded(cat({{DT_ARRAY}, len_of(16), alias(BT_INT)}));
    t_sp = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(t_struct)}));
    t_enum = add_loaded(cat({{DT_ENUM}, alias(BT_INT), name("color")}));
    t_fn = add_loaded(cat({{DT_FUNCTION, DE_FUNC_RET}, alias(BT_INT), {DE_FUNC_PARAMS, 0}}));
    t_pfn = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(t_fn)}));
    // Symbols are entered with a leading underscore, while the expressions in the tests write the
    // bare name: "i" finds "_i".
    struct G {
        const char* name;
        u32 addr, type;
    } globals[] = {
        {"_i", A_I, BT_INT},       {"_u", A_U, BT_UINT},    {"_c", A_C, BT_CHAR},   {"_s", A_S, BT_SHORT},
        {"_uc", A_UC, BT_UCHAR},   {"_arr", A_ARR, t_parr}, {"_p", A_P, 0xE2},      {"_q", A_Q, 0xE2},
        {"_st", A_ST, t_struct},   {"_sp", A_SP, t_sp},     {"_f", A_F, BT_FLOAT},  {"_d", A_D, BT_DOUBLE},
        {"_e", A_E, t_enum},       {"_fn", A_FN, t_fn},     {"_vp", A_VP, t_pfn},
    };
    for (const auto& g : globals) ASSERT_EQ(symset(g.name, g.addr, g.type), 0);
    sim_mem.clear();
    ww(A_I, static_cast<u32>(-5));
    ww(A_U, 7);
    wb(A_C, 100);
    // The cast keeps the low 16 bits, so -300 is stored as 0xFED4 and must come back
    // sign-extended.
    wh(A_S, static_cast<u16>(-300));
    wb(A_UC, 200);
    for (u32 k = 0; k < 4; ++k) ww(A_ARR + 4 * k, 10 * (k + 1));
    ww(A_P, A_ARR + 4);
    ww(A_Q, A_ARR + 12);
    ww(A_ST, 11);
    wh(A_ST + 4, 22);
    // Bit fields fill the word from the top: 5 << 29 is 0xA0000000 and 0x1B << 24 is 0x1B000000,
    // together 0xBB000000. The five bits 0x1B are 27 unsigned and 27 - 32 = -5 signed.
    ww(A_ST + 8, (5u << 29) | (0x1Bu << 24));   // bf = 5, sbf = -5
    ww(A_SP, A_ST);
    ww(A_F, 0x3FC00000);
    put_double(A_D, 0x4004000000000000ull);
    ww(A_E, 2);
    ww(A_VP, A_FN);
    // Reset last, after the fixture's own stores, so that a test reading sim_writes sees only what
    // its expressions wrote.
    sim_writes = 0;
}

// Rebuilds symbols and memory before each test, so a test that stores into the globals leaves
// nothing behind for the next. bring_up has to come before build_fixture, which adds to the state
// it prepares.
class Eval : public SimEvalTest {
protected:
    void SetUp() override {
        bring_up();
        build_fixture();
    }
    void TearDown() override {
        tear_down_first();
        tear_down_last();
    }
};

// One row of a C-mode table: the expression, how to evaluate it, and the expected outcome. Where
// err is not 0, value, type and cls are not compared, so the 0 in such rows is only a filler.
struct CCase {
    const char* text;
    int mode;          // 2 or 3
    u32 value;
    int err;
    u32 type = 0;      // checked when not 0
    u16 cls = 0;       // class bits checked when not 0
};

// Clears the error first, because check_c reads prs.cmd_err afterwards and an earlier failure must
// not show up as this one's. Mode 3 passes 1 to eval_c, which lets assignments store; in mode 2
// they end in error -2.
eval_value run_c(const char* text, int mode) {
    prs.cmd_err = 0;
    eval_value v;
    eval_c(&v, 0, text, mode == 3 ? 1 : 0);
    return v;
}

// Runs the rows in order on the same target memory without restoring it, so in mode 3 a row sees
// what the rows before it stored. Reordering such a table changes its expected values.
void check_c(const std::vector<CCase>& cases) {
    for (const auto& c : cases) {
        eval_value v = run_c(c.text, c.mode);
        EXPECT_EQ(prs.cmd_err, c.err) << c.text;
        if (c.err == 0) {
            EXPECT_EQ(v.value, c.value) << c.text;
            if (c.type) {
                EXPECT_EQ(v.type, c.type) << c.text;
            }
            if (c.cls) {
                // Compares just the top two bits of cls, the ones that tell VC_INT from VC_ADDR
                // here; the lower bits are ignored.
                EXPECT_EQ(v.cls & 0xC000, c.cls) << c.text;
            }
        }
        // Checked after failures too: an expression that ends in an error must still put the
        // evaluator back to mode 0, or the next plain expression would be read under C rules.
        EXPECT_EQ(expr.eval_mode, 0) << c.text;
    }
}

// Evaluates under plain rules and hands back the error separately, since 0 is also a valid result.
// The value means something only when *err is 0.
u32 plain(const char* text, int* err) {
    prs.cmd_err = 0;
    u32 v = eval_number(text);
    *err = prs.cmd_err;
    return v;
}

}  // namespace

// Rows are chosen so that a wrong grouping gives another number. "1<<2+1" is 1<<3 = 8, not 4+1 =
// 5; "1|2^3&1" goes 3&1 = 1, 2^1 = 3, 1|3 = 3, where left to right would give 0. The last four
// rows are unbalanced brackets and a missing operator.
TEST_F(Eval, Precedence) {
    check_c({
        {"1+2*3", 2, 7, 0},
        {"(1+2)*3", 2, 9, 0},
        {"2-1-1", 2, 0, 0},
        {"1<<2+1", 2, 8, 0},
        {"1|2^3&1", 2, 3, 0},
        {"1 < 2 == 1", 2, 1, 0},
        {"1 || 0 && 0", 2, 1, 0},
        {"1, 2, 3", 2, 3, 0},
        {"-2*3", 2, static_cast<u32>(-6), 0},
        {"!0+1", 2, 2, 0},
        {"(1", 2, 0, 1},
        {"1)", 2, 0, 1},
        {"arr[1", 2, 0, 1},
        {"1 2", 2, 0, 1},
    });
}

// Numbers without a prefix follow input_radix, while "_", "$", "@", "\" and "0x" override it.
// Values are unsigned 32-bit: -7/2 is 0xFFFFFFF9 / 2 = 0x7FFFFFFC. Division by zero and a shift by
// 32 give 0 without an error. VAL( ) switches to C rules inside, so "VAL(c*3)" uses the contents
// of c, 100, and not its address.
TEST_F(Eval, PlainModeRules) {
    struct P {
        const char* text;
        int radix;
        u32 value;
        int err;
    } cases[] = {
        {"10", 16, 16, 0},
        {"_10", 16, 10, 0},
        {"$1F", 10, 31, 0},
        {"@101", 16, 5, 0},
        {"\\17", 16, 15, 0},
        {"0x1_0", 16, 16, 0},
        {"10/0", 10, 0, 0},
        {"10%0", 10, 0, 0},
        {"-7/2", 10, 0x7FFFFFFC, 0},        // unsigned in plain expressions
        {"-1>0", 10, 1, 0},
        {"1<<32", 10, 0, 0},
        {"-8>>1", 10, 0x7FFFFFFC, 0},
        {"1,2", 10, 2, 0},
        {"'ab'", 16, 0x6162, 0},
        {"'\\n'", 16, 10, 0},
        {"'\\x41'", 16, 0x41, 0},
        {"1+~0", 16, 0, 1},                 // unary ~ refused after a binary operator
        {"1+2=3", 16, 0, 1},
        {"1+=2", 16, 0, 1},
        {"VAL(1+2)", 16, 3, 0},
        {"val( 2*3 )+1", 16, 7, 0},
        {"VAL(c*3)", 16, 300, 0},
        {"VAL(1", 16, 0, 1},
        {"i", 16, A_I, 0},                  // a global's value is its address
        {"add", 16, 0xADD, 0},              // no such symbol: a number
        {"*i", 16, static_cast<u32>(-5), 0},
        {"a[1]", 16, 0, 1},
        {"?0", 16, 0, 1},                   // no frame
        {".10", 16, 0, 1},                  // no source file shown
        {"__RUN__", 16, 0, 0},
    };
    for (const auto& c : cases) {
        // Set per row because the same text changes its value with the radix: "10" is 16 in the
        // hexadecimal rows and ten in the decimal ones.
        settings.input_radix = c.radix;
        int e = 0;
        u32 v = plain(c.text, &e);
        EXPECT_EQ(e, c.err) << c.text;
        if (!c.err) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// "add" is also a valid hexadecimal number, so entering a symbol of that name must change its
// meaning from 0xADD to 0x1234. "adc" has no symbol and stays a number; the test relies on the
// radix being 16 without setting it.
TEST_F(Eval, SymbolBeforeNumberInPlainMode) {
    ASSERT_EQ(symset("_add", 0x1234, 0), 0);
    int e = 0;
    EXPECT_EQ(plain("add", &e), 0x1234u);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(plain("adc", &e), 0xADCu);
}

// Register names are read from reg_copy, not from the target. "_sp" is also the symbol-table name
// of the global sp, and the register wins when the underscore is written. Case does not matter,
// and the number after R is decimal: "_R10" is gpr[10].
TEST_F(Eval, Registers) {
    reg_copy.gpr[29] = 0x801FFF00;
    reg_copy.gpr[4] = 3;
    reg_copy.gpr[REG_PC] = 0x80000400;
    reg_copy.gpr[REG_HI] = 0x11;
    reg_copy.gpr[10] = 0xA;
    int e = 0;
    EXPECT_EQ(plain("_sp", &e), 0x801FFF00u);
    EXPECT_EQ(plain("_R29", &e), 0x801FFF00u);
    EXPECT_EQ(plain("_SP+_a0", &e), 0x801FFF03u);
    EXPECT_EQ(plain("_pc", &e), 0x80000400u);
    EXPECT_EQ(plain("_hi", &e), 0x11u);
    EXPECT_EQ(plain("_R10", &e), 0xAu);
    EXPECT_EQ(e, 0);
    // Two names that must be refused: "_zero", and "_R32", one past the last general register, 31.
    plain("_zero", &e);
    EXPECT_EQ(e, 1);
    plain("_R32", &e);
    EXPECT_EQ(e, 1);
    eval_value v = run_c("_a0", 2);
    EXPECT_EQ(v.type, ET_UINT);
    EXPECT_EQ(v.value, 3u);
}

// A literal without a suffix is ET_UNTYPED and has size 2, while the L suffix makes it an int of
// size 4. A leading 0 means octal, so "010" is 8 and "09" fails on its second digit. Two
// characters pack high byte first: 'ab' is 0x6162.
TEST_F(Eval, NumbersInCModes) {
    check_c({
        {"010", 2, 8, 0, ET_UNTYPED},
        {"10", 2, 10, 0, ET_UNTYPED},
        {"0x10", 2, 16, 0},
        {"10L", 2, 10, 0, ET_INT},
        {"09", 2, 0, 1},
        {"'ab'", 2, 0x6162, 0},
        {"SIZEOF 5", 2, 2, 0, ET_UINT},
        {"SIZEOF 5L", 2, 4, 0},
        {"SIZEOF(char *)", 2, 4, 0},
        {"sizeof(struct pt)", 2, 12, 0},
        {"SIZEOF arr", 2, 16, 0},
        {"SIZEOF st", 2, 12, 0},
        {"SIZEOF(unsigned short)", 2, 2, 0},
        {"nosuch", 2, 0, 1},
        {"a?b:c", 2, 0, 1},                 // "a?b" is one name
    });
}

// Narrow operands widen to int, and one unsigned int makes the operation unsigned. "i<u" compares
// 0xFFFFFFFB with 7 and gives 0. "st.bf < -1" shows the other side: bf counts as an int, so 5 < -1
// is 0, where an unsigned comparison would give 1. Counts past 31 give 0, or copies of the sign
// bit when a negative signed value is shifted right.
TEST_F(Eval, PromotionsAndSignedness) {
    check_c({
        {"i", 2, static_cast<u32>(-5), 0, BT_INT, VC_INT},
        {"c*3", 2, 300, 0, BT_INT},
        {"s", 2, static_cast<u32>(-300), 0, BT_SHORT},
        {"uc", 2, 200, 0},
        {"i/2", 2, static_cast<u32>(-2), 0},
        {"i%2", 2, static_cast<u32>(-1), 0},
        {"-7/2", 2, static_cast<u32>(-3), 0},
        {"i/u", 2, (0u - 5u) / 7u, 0, BT_UINT},
        {"i<0", 2, 1, 0, ET_INT},
        {"i<u", 2, 0, 0},                   // unsigned comparison
        {"uc>i", 2, 1, 0},
        {"s<c", 2, 1, 0},
        {"10/0", 2, 0, 0},
        {"1<<33", 2, 0, 0},
        {"u>>32", 2, 0, 0},
        {"-(!5!=7)>>23", 2, 0xFFFFFFFFu, 0, BT_INT},   // arithmetic on a signed value
        {"i>>1", 2, static_cast<u32>(-3), 0, BT_INT},
        {"i>>40", 2, 0xFFFFFFFFu, 0},
        {"(u-8)>>1", 2, 0x7FFFFFFFu, 0},                // logical on an unsigned one
        {"i>>(u-6)", 2, static_cast<u32>(-3), 0, BT_INT},   // the count's type plays no part
        {"c>>u", 2, 0, 0, BT_INT},
        {"st.bf < -1", 2, 0, 0},                         // a narrow bit field is an int
        {"-st.bf", 2, static_cast<u32>(-5), 0, BT_INT},
        {"st.bf - 6 < 0", 2, 1, 0},
        {"st.sbf >> 1", 2, static_cast<u32>(-3), 0},
        {"-i", 2, 5, 0, BT_INT},
        {"~c", 2, static_cast<u32>(~100), 0, BT_INT},
        {"i & ~1", 2, static_cast<u32>(-6), 0},
        {"1+~0", 2, 0, 0},
        {"!p", 2, 0, 0, ET_INT},
        {"-st", 2, 0, 1},
        {"e", 2, 2, 0},
        {"fn", 2, 0, -3},                   // a type of size 0
        {"fn()", 2, 0, 1},
    });
    // check_c skips the type on an error, so it is read here: the -3 result for a bare function
    // name still carries the function's type.
    EXPECT_EQ(run_c("fn", 2).type, t_fn);
}

// Offsets are scaled by the element size and differences divided by it: p+1 is 4 bytes further,
// and q-p is (12 - 4) / 4 = 2. Casting p to char reads the byte stored at its own address; p holds
// 0x80001014, so that byte is 0x80, or -128. Casting the int i to char fails, but a number can be
// narrowed: 300 becomes 300 - 256 = 44.
TEST_F(Eval, PointersAndArrays) {
    check_c({
        {"p", 2, A_ARR + 4, 0, 0xE2, VC_ADDR},
        {"*p", 2, 20, 0},
        {"p[1]", 2, 30, 0},
        {"p[-1]", 2, 10, 0},
        {"arr[2]", 2, 30, 0},
        {"arr", 2, A_ARR, 0, 0, VC_ADDR},
        {"*(arr+3)", 2, 40, 0},
        {"p+1", 2, A_ARR + 8, 0, 0xE2},
        {"p-1", 2, A_ARR, 0},
        {"q-p", 2, 2, 0, ET_INT, VC_INT},
        {"p-q", 2, static_cast<u32>(-2), 0, ET_INT},
        {"&arr[3]-&arr[0]", 2, 3, 0},
        {"&i", 2, A_I, 0, 0, VC_ADDR},
        {"*&i", 2, static_cast<u32>(-5), 0},
        {"(int *)a", 2, 0, 1},
        {"(int *)arr", 2, A_ARR, 0, 0, VC_ADDR},
        {"(int)p", 2, A_ARR + 4, 0, BT_INT, VC_INT},
        {"(char)p", 2, static_cast<u32>(-128), 0},   // the first stored byte of p
        {"(char)i", 2, 0, 1},
        {"(char *)(p+1)", 2, A_ARR + 8, 0, 0, VC_ADDR},
        {"*(int *)0x80001018", 2, 30, 0},
        {"(char)300", 2, 44, 0},
        {"((struct pt *)0x80001030)->b", 2, 22, 0},
        {"(struct pt *)0x80001030->b", 2, 0, 1},   // "->" binds to the number
        {"p == q", 2, 0, 0},
        {"p < q", 2, 0, 1},                 // address values are not compared
        {"p + q", 2, 0, 1},
        {"1 - p", 2, 0, 1},
        {"&_a0", 2, 0, 1},
        {"&(i+1)", 2, 0, 1},
        {"(vp-vp)", 2, 0, 0},               // element size 0 counts as 1
    });
}

// Reads members directly and through a pointer, with sign extension for sbf. An ordinary member
// has an address, A_ST + 4 for b, but a bit field has none and "&" on it is an error.
TEST_F(Eval, MembersAndBitFields) {
    check_c({
        {"st.a", 2, 11, 0, BT_INT},
        {"st.b", 2, 22, 0, BT_SHORT},
        {"st.bf", 2, 5, 0},
        {"st.sbf", 2, static_cast<u32>(-5), 0},
        {"sp->a + sp->b", 2, 33, 0},
        {"(*sp).b", 2, 22, 0},
        {"st.nosuch", 2, 0, 1},
        {"i.a", 2, 0, 1},
        {"&st.b", 2, A_ST + 4, 0},
        {"&st.bf", 2, 0, 1},
    });
}

// A conditional nested in the middle arm must close before the outer ":". In "1 ? 0 ? 7 : 8 : 9"
// the inner 0 ? 7 : 8 gives 8, and the outer one selects it. "&&" and "||" give 1 rather than the
// operand's own value, so "2 && 3" is 1.
TEST_F(Eval, ConditionalAndLogical) {
    check_c({
        {"1 ? 2 : 3", 2, 2, 0},
        {"0 ? 2 : 3", 2, 3, 0},
        {"1 ? 0 ? 7 : 8 : 9", 2, 8, 0},
        {"0 ? 1 : 0 ? 2 : 3", 2, 3, 0},     // right-associative
        {"1 ? 1 : 0 ? 2 : 3", 2, 1, 0},
        {"i<0 ? (c>1 ? 1 : 2) : 3", 2, 1, 0},
        {"1 ? 2", 2, 0, 1},
        {"1 ? st : 2", 2, 0, 1},
        {"2 && 3", 2, 1, 0, ET_INT},
        {"0 || p", 2, 1, 0},
    });
}

// First shows that mode 2 refuses assignments and leaves memory alone, then stores in mode 3 and
// compares both the results and the final memory.
TEST_F(Eval, Assignments) {
    check_c({
        {"i=1", 2, 0, -2},
        {"i++", 2, 0, -2},
        {"i+=1", 2, 0, -2},
        {"--i", 2, 0, -2},
    });
    // Has to stand before the mode 3 table, whose stores raise the counter.
    EXPECT_EQ(sim_writes, 0);
    // One running sequence. i goes 7, 8, 9, -1, -16, then 3 from "i=u=3" and 4 from "++i, u"; p
    // moves from arr[1] to arr[2] and arr[3]. An assignment yields the value as stored, so "c=300"
    // gives 44. The rows with err 1 lack a target that can be assigned or use a type the operation
    // does not accept.
    check_c({
        {"i=7", 3, 7, 0},
        {"i++", 3, 7, 0},
        {"i", 3, 8, 0},
        {"++i", 3, 9, 0},
        {"i-=10", 3, static_cast<u32>(-1), 0},
        {"i<<=4", 3, static_cast<u32>(-16), 0},
        {"c=300", 3, 44, 0},
        {"s=-2", 3, static_cast<u32>(-2), 0},
        {"uc=0x1FF", 3, 0xFF, 0},
        {"i=u=3", 3, 3, 0},
        {"st.bf=6", 3, 6, 0},
        {"st.sbf=-3", 3, static_cast<u32>(-3), 0},
        {"st.bf", 3, 6, 0},
        {"st.sbf", 3, static_cast<u32>(-3), 0},
        {"st.a", 3, 11, 0},
        {"p++", 3, A_ARR + 4, 0},
        {"*p", 3, 30, 0},
        {"p+=1", 3, A_ARR + 12, 0},
        {"*sp->a=5", 3, 0, 1},
        {"sp->a=5", 3, 5, 0},
        {"arr[0]=99", 3, 99, 0},
        {"++i, u", 3, 3, 0},
        {"p+1=q", 3, 0, 1},
        {"3=i", 3, 0, 1},
        {"e+=1", 3, 0, 1},
        {"st=1", 3, 0, 1},
    });
    EXPECT_EQ(rw(A_I), 4u);
    EXPECT_EQ(rw(A_U), 3u);
    EXPECT_EQ(rb(A_C), 44u);
    EXPECT_EQ(rh(A_S), 0xFFFEu);
    EXPECT_EQ(rb(A_UC), 0xFFu);
    // Both fields share this word, so writing one must keep the other: 6 << 29 from bf, and 0x1D,
    // which is 29 - 32 = -3 in five bits, from sbf.
    EXPECT_EQ(rw(A_ST + 8), (6u << 29) | (0x1Du << 24));
    EXPECT_EQ(rw(A_ST), 5u);
    EXPECT_EQ(rw(A_ARR), 99u);
    EXPECT_EQ(rw(A_P), A_ARR + 12);
}

// The operand that is not selected must still be parsed, to find where it ends, but must not
// store. SIZEOF also needs only the type of its operand, 4 bytes for i=1.
TEST_F(Eval, GuardedOperandsDoNotStore) {
    check_c({
        {"0 && (i=1)", 3, 0, 0},
        {"1 || (i=1)", 3, 1, 0},
        {"1 ? 5 : (i=1)", 3, 5, 0},
        {"0 ? (i=1) : 6", 3, 6, 0},
        {"SIZEOF(i=1)", 3, 4, 0},
    });
    // Checked before the next table, where the same guards select the assignment and it must take
    // effect.
    EXPECT_EQ(sim_writes, 0);
    check_c({{"1 && (i=1)", 3, 1, 0}, {"0 ? 5 : (u=9)", 3, 9, 0}});
    EXPECT_EQ(rw(A_I), 1u);
    EXPECT_EQ(rw(A_U), 9u);
}

// Real assignments report 0 as their value, so the result is checked in memory. "f=d" converts
// between formats: -0.5 is 0xBFE00000 00000000 as a double and 0xBF000000 as a float. The three
// refused rows come last, and f keeping that pattern shows that they stored nothing.
TEST_F(Eval, RealAssignment) {
    check_c({
        {"f=2.5", 3, 0, 0},
        {"d=-0.5", 3, 0, 0},
        {"f=d", 3, 0, 0},
        {"f=-d", 3, 0, 1},
        {"f=1.5+2", 3, 0, 1},
        {"f=i", 3, 0, 1},
    });
    EXPECT_EQ(rw(A_D), 0xBFE00000u);
    EXPECT_EQ(rw(A_D + 4), 0u);
    EXPECT_EQ(rw(A_F), 0xBF000000u);
}

// Encodes a local symbol record and decodes the same bytes as an eval_value: kind is read as cls,
// value as location, link as level and name as value. Encoding it again must give the same bytes,
// so a change to either layout has to be made in both.
TEST_F(Eval, ValueRecordHasTheLocalRecordLayout) {
    l_symbol s;
    s.kind = LK_FRAME;
    s.value = 0xFFFFFFF0;
    s.type = BT_SHORT;
    s.link = 7;
    s.name = 0x12345678;
    u8 raw[LSYM_SIZE];
    lsym_encode(raw, s);
    eval_value v = eval_value_decode(raw);
    EXPECT_EQ(v.cls, SK_FRAME);
    EXPECT_EQ(v.location, 0xFFFFFFF0u);
    EXPECT_EQ(v.type, u32{BT_SHORT});
    EXPECT_EQ(v.bitfield, 0);
    EXPECT_EQ(v.level, 7);
    EXPECT_EQ(v.value, 0x12345678u);
    u8 back[EVAL_VALUE_SIZE];
    eval_value_encode(back, v);
    EXPECT_EQ(std::memcmp(raw, back, sizeof back), 0);
}

TEST_F(Eval, RegisterVariables) {
    // A register variable read and written through the register copy.
    eval_value v;
    v.cls = SK_REGISTER;
    v.location = 16;
    v.type = BT_SHORT;
    reg_copy.gpr[16] = 0x1234FFFE;
    // A short in a register is the low half: 0xFFFE is sign-extended to -2, and the upper 0x1234
    // plays no part.
    value_fetch(&v);
    EXPECT_EQ(v.value, static_cast<u32>(-2));
    eval_value src;
    src.cls = VC_INT;
    src.value = 0x5;
    EXPECT_EQ(value_assign(&v, &src), 0);
    // Only the low 16 bits are replaced; the upper half of the register survives the store.
    EXPECT_EQ(reg_copy.gpr[16], 0x12340005u);
    v.type = BT_CHAR;
    src.value = 0x1FF;
    // As a char, only the low byte is written: 0x1FF is cut to 0xFF, turning 0x12340005 into
    // 0x123400FF. value_assign also updates v.value to what a read would now give, -1.
    EXPECT_EQ(value_assign(&v, &src), 0);
    EXPECT_EQ(reg_copy.gpr[16], 0x123400FFu);
    EXPECT_EQ(v.value, static_cast<u32>(-1));
}

// Sizes multiply through the dimensions: "char *[2][3]" is 2 * 3 * 4 = 24. Type words are
// case-sensitive and ordered, so "Int" and "long unsigned" are refused.
TEST_F(Eval, TypeNames) {
    eval_value v = run_c("(unsigned short)0x12345", 2);
    EXPECT_EQ(prs.cmd_err, 0);
    EXPECT_EQ(v.type, u32{BT_USHORT});
    EXPECT_EQ(v.value, 0x2345u);
    v = run_c("(void)1", 2);
    EXPECT_EQ(v.type, u32{BT_SHORT});   // void takes the short row
    check_c({
        {"SIZEOF(int *[3])", 2, 12, 0},
        {"SIZEOF(int [3])", 2, 0, 1},       // an array needs a pointer before it
        {"SIZEOF(char *[2][3])", 2, 24, 0},
        {"SIZEOF(struct nosuch)", 2, 0, 1},
        {"SIZEOF(Int)", 2, 0, 1},
        {"(long unsigned)i", 2, 0, 1},
        {"(float)1", 2, 0, 1},
        {"(unsigned char)-1", 2, 255, 0},
    });
}

// live_end starts at 0, so the full range can only come from evaluating the globals, which are
// valid at any address.
TEST_F(Eval, LiveRangeOfGlobals) {
    expr.live_start = 0;
    expr.live_end = 0;
    run_c("i+u", 2);
    EXPECT_EQ(expr.live_start, 0u);
    EXPECT_EQ(expr.live_end, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- differential test

namespace {

// Random typed C expressions over the fixture's integer variables and bit
// fields (an unsigned and a signed one), whose operators the evaluator and
// C agree on: divisors and shift counts are small literals (a count is
// sometimes unsigned), ">>" shifts values of either sign, and "?:" stands
// only at the top (its arms may differ in type).
struct expr_gen {
    u32 state;
    // Linear congruential step modulo 2^32. The low bits of such a generator repeat after short
    // periods, so the bottom eight are dropped.
    u32 next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    u32 pick(u32 n) { return next() % n; }
    std::string leaf() {
        static const char* vars[] = {"i", "u", "c", "s", "uc", "st.bf", "st.sbf"};
        if (pick(3) == 0) return std::to_string(pick(1000));
        return vars[pick(7)];
    }
    // Builds a random tree at most depth operators deep; one time in four it stops early with a
    // leaf. Operands are put in parentheses, so this checks arithmetic and types, not precedence.
    std::string gen(int depth) {
        if (depth == 0 || pick(4) == 0) return leaf();
        const std::string a = gen(depth - 1);
        switch (pick(9)) {
        case 0: {
            static const char* un[] = {"-", "!", "~"};
            return std::string(un[pick(3)]) + "(" + a + ")";
        }
        case 1: {
            static const char* dv[] = {"/", "%"};
            // The divisor is 1 to 9: never zero, which is undefined in C, and never -1, which
            // would overflow with the smallest int.
            return "(" + a + ")" + dv[pick(2)] + std::to_string(1 + pick(9));
        }
        // Counts stay within 0 to 30, since C leaves a shift by the full width of 32 undefined.
        case 2: return "(" + a + ")<<" + std::to_string(pick(31));
        case 3: {
            const std::string n = std::to_string(pick(31));
            // "(u-u+5)" equals 5 but is unsigned, which checks that the count's type does not turn
            // an arithmetic shift into a logical one.
            return "(" + a + ")>>" + (pick(4) == 0 ? "(u-u+" + n + ")" : n);
        }
        default: {
            static const char* bin[] = {"+", "-", "*", "&", "|", "^", "<", ">", "<=", ">=", "==", "!=", "&&", "||"};
            return "(" + a + ")" + bin[pick(14)] + "(" + gen(depth - 1) + ")";
        }
        }
    }
};

}  // namespace

// Prints the random expressions into a C program, has gcc compute them, and compares its output
// line by line with the evaluator in mode 2.
TEST_F(Eval, AgreesWithTheHostCompiler) {
    if (std::system("gcc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no host gcc";
    expr_gen g{20261217};
    std::vector<std::string> exprs;
    for (int k = 0; k < 400; ++k) {
        std::string e = g.gen(4);
        // Every tenth expression is wrapped in a conditional at the top, with shallower arms.
        if (k % 10 == 0) e = "(" + e + ")?(" + g.gen(2) + "):(" + g.gen(2) + ")";
        exprs.push_back(e);
    }
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir_template[] = "/tmp/qzevalXXXXXX";
    const char* dir = mkdtemp(dir_template);
    ASSERT_NE(dir, nullptr);
    const std::string d(dir), src = d + "/e.c", exe = d + "/e", out = d + "/e.txt";
    {
        FILE* f = std::fopen(src.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // These declarations repeat the fixture's values and widths; a change to i, u, c, s, uc or
        // st in build_fixture must be made here too. int8_t fixes the sign of c, which plain char
        // leaves to the host.
        std::fprintf(f, "#include <stdio.h>\n#include <stdint.h>\nint main(void){\n"
                        "int32_t i=-5; uint32_t u=7; int8_t c=100; int16_t s=-300; uint8_t uc=200;\n"
                        "struct { unsigned bf : 3; int sbf : 5; } st = {5, -5};\n");
        // The cast brings signed and unsigned results to the same 32-bit form as eval_value.value,
        // so -1 prints as 4294967295.
        for (const auto& e : exprs) std::fprintf(f, "printf(\"%%u\\n\",(uint32_t)(%s));\n", e.c_str());
        std::fprintf(f, "return 0;}\n");
        std::fclose(f);
    }
    // -fwrapv makes signed overflow wrap at 32 bits; without it overflow in a random expression
    // would be undefined and the comparison meaningless. "&&" lets a failed compile show in the
    // exit status.
    const std::string cmd = "gcc -w -fwrapv -O0 -o " + exe + " " + src + " && " + exe + " > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<u32> want;
    {
        FILE* f = std::fopen(out.c_str(), "r");
        ASSERT_NE(f, nullptr);
        unsigned v = 0;
        while (std::fscanf(f, "%u", &v) == 1) want.push_back(v);
        std::fclose(f);
    }
    std::filesystem::remove_all(d);
    // Must hold before the loop, which indexes want by the position in exprs.
    ASSERT_EQ(want.size(), exprs.size());
    int mismatches = 0;
    // Stops after ten mismatches, so that one broken operator does not flood the log with hundreds
    // of failures.
    for (size_t k = 0; k < exprs.size() && mismatches < 10; ++k) {
        eval_value v = run_c(exprs[k].c_str(), 2);
        EXPECT_EQ(prs.cmd_err, 0) << exprs[k];
        EXPECT_EQ(v.value, want[k]) << exprs[k];
        if (prs.cmd_err != 0 || v.value != want[k]) ++mismatches;
    }
}
