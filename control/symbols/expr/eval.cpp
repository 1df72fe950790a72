// The expression evaluator: one precedence-climbing parser (eval_level)
// whose operators are found by their first character in two tables, the
// prefix handlers and the binary/postfix handlers. Plain expressions
// (mode 0) are unsigned 32-bit arithmetic on numbers, symbols and
// registers; C expressions (modes 2 and 3) work on typed records that
// designate variables in target memory, in frames and in registers.
//
// Notes on behaviour chosen here:
// - C modes give C's answers where the plain rules would not: "/", "%"
//   and the relational operators are signed unless an operand is
//   unsigned int; char and short results are promoted to int; the
//   else-arm of "?:" is right-associative; unary "+" and "~" are taken
//   after a binary operator; the operand C would not evaluate ("&&",
//   "||", the untaken arm of "?:", the operand of SIZEOF) is parsed with
//   its stores suppressed.
// - Postfix "++" and "--" bind as the other postfix operators do, so
//   "*p++" is "*(p++)".
// - Pointer minus pointer divides the signed difference by the element
//   size, an element size of 0 counting as 1.
// - Shifts by 32 or more give 0, or -1 for ">>" of a negative signed
//   value. In C modes ">>" is arithmetic when the left operand is signed
//   and logical when it is unsigned (mode 0 shifts logically), and a
//   shift takes the promoted type of its left operand, as in C.
// - A bit field narrower than 32 bits is promoted to int in C modes, as C
//   promotes it, whatever its declared type (an unsigned field of 3 bits
//   compares and negates as an int).
// - A compound assignment whose store fails (an enumeration, a structure)
//   is an error, never a silent no-op.
// - A computed value cast to char or short keeps only the bits of that type.
// - A bit field of a signed type takes the sign-extended value when
//   assigned.
// - The then-part of "?:" ends at the ":" that matches its "?" and is a
//   whole expression, as in C, so nested conditionals need no parentheses.
// - _HI and _LO are fetched first when the target is stopped and their
//   copies are stale.
#include "control/symbols/expr/eval.h"

#include "common/bytes.h"
#include "common/mips_regs.h"
#include "common/scope_exit.h"
#include "control/core/cmdloop.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/symbols/expr/reals.h"
#include "control/target/backtrace.h"
#include "control/target/board.h"
#include "control/target/disasm/asm.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using uc = unsigned char;

// Levels.
constexpr int LV_INDEX = 5;
// An operand is parsed by eval_level at a minimum level, and an operator is taken when it binds
// tighter than that. Levels 1 to 10 belong to calls that wait for a closing bracket, which is why
// reaching the end of the text at one of them is an error.
constexpr int LV_PAREN = 10;
constexpr int LV_COMMA = 11;
// The right side of a comma is parsed one level above LV_COMMA, so the inner call leaves a second
// comma to the outer one and "a,b,c" groups as "(a,b),c".
constexpr int LV_COMMA_RIGHT = 12;
// Assignment is refused just for levels above this one and its right side is parsed at this same
// level, so "a=b=3" groups to the right. Giving the right side a higher level would break chained
// assignments.
constexpr int LV_ASSIGN = 15;
constexpr int LV_COND = 16;
constexpr int LV_OROR = 20, LV_ANDAND = 30, LV_OR = 40, LV_XOR = 50, LV_AND = 60;
constexpr int LV_EQ = 70, LV_REL = 80, LV_SHIFT = 90, LV_ADD = 100, LV_MUL = 110;
// A cast parses its operand above LV_MUL, so "(char)a*b" casts a before it multiplies.
constexpr int LV_CAST = 115;
constexpr int LV_UNARY = 120;
constexpr int LV_POSTFIX = 130;

// SIZEOF gives this for an operand without a type, such as a plain number: "SIZEOF 5" is 2.
constexpr u16 SIZE_OF_UNTYPED = 2;
// The count includes the terminating zero, so a name of 128 or more characters is refused or not
// looked up.
constexpr int NAME_MAX = 128;

u8 target_rb(u32 a) { return tgt_read_byte(a); }
u16 target_rh(u32 a) { return tgt_read_half(a); }
u32 target_rw(u32 a) { return tgt_read_word(a); }
void target_wb(u32 a, u8 v) { tgt_write_byte(a, v); }
void target_wh(u32 a, u16 v) { tgt_write_half(a, v); }
void target_ww(u32 a, u32 v) { tgt_write_word(a, v); }
// The default accessors. eval_set_memory swaps the whole set, so code here that reads or writes
// target memory has to go through the memory pointer and not call the tgt_ functions directly.
constexpr eval_memory target_memory{target_rb, target_rh, target_rw, target_wb, target_wh, target_ww};
const eval_memory* memory = &target_memory;

// The file name that line_ref_parse leaves behind. line_operand reads it right after parsing, and
// line_ref_file hands it to callers; the next parse overwrites it.
struct eval_private {
    char ref_file[NAME_MAX] = {};
};
eval_private own;

// ---------------------------------------------------------------- cursor

uc peek(int i = 0) { return static_cast<uc>(expr.eval_cursor[i]); }
// A negative count steps back; do_sizeof uses that to return to its opening bracket.
void adv(int n = 1) { expr.eval_cursor += n; }
// Control characters count as blanks too. The lower bound of 0x01 keeps the loop from running over
// the terminating zero.
void skipb() {
    while (peek() >= 0x01 && peek() <= 0x20) adv();
}
// The first error wins. Many callers answer a failed inner step with a plain fail(), and this test
// keeps a more exact code set further down, such as CE_SIDE_EFFECT, from being replaced by
// CE_ERROR.
void fail(int code = CE_ERROR) {
    if (prs.cmd_err == 0) prs.cmd_err = code;
}
// Modes 2 and 3 both count as C; storing operators additionally ask for mode 3 themselves.
bool cmode() { return expr.eval_mode >= 2; }
bool err() { return prs.cmd_err != 0; }

bool is_ident(uc c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
uc upper(uc c) { return (c >= 'a' && c <= 'z') ? static_cast<uc>(c - 32) : c; }
uc lower(uc c) { return (c >= 'A' && c <= 'Z') ? static_cast<uc>(c + 32) : c; }

// A keyword (any case) at p followed by no identifier character: its length.
int word_at(const char* p, const char* kw) {
    // Just the text is folded to upper case, so kw has to be given in capitals. A text that ends
    // early differs from kw at its terminating zero, so nothing beyond it is read.
    int n = 0;
    for (; kw[n]; ++n)
        if (upper(static_cast<uc>(p[n])) != static_cast<uc>(kw[n])) return 0;
    return is_ident(static_cast<uc>(p[n])) ? 0 : n;
}

// ---------------------------------------------------------------- records

bool holds_value(const eval_value* v) { return (v->cls & (VC_INT | VC_ADDR)) != 0; }
u16 kind_of(const eval_value* v) { return v->cls & VC_KIND; }

// Turns a record into a computed value. Setting the class anew drops the storage kind, so the
// result can no longer be assigned to; level and location keep what they held.
void make_int(eval_value* v, u32 value, u32 type) {
    v->cls = VC_INT;
    v->bitfield = 0;
    v->value = value;
    v->type = type;
}

// Intersects the address range in which the expression's variables are valid. A live_end of 0
// means no range is set yet. For example 0x100-0x1FF followed by 0x180-0x2FF leaves 0x180-0x1FF.
// Globals pass the full range, which narrows nothing but marks the range as set.
void live_narrow(u32 lo, u32 hi) {
    if (expr.live_end == 0) {
        expr.live_start = lo;
        expr.live_end = hi;
        return;
    }
    if (lo > expr.live_start) expr.live_start = lo;
    if (hi < expr.live_end) expr.live_end = hi;
}

// A descriptor, read into a bounded buffer; its length or -1.
int desc_of(u32 chain, u8* buf, u32 cap) {
    // Basic type codes and the untyped chain have no descriptor to read, so they give -1 before
    // the chain store is asked.
    if (chain < CHAIN_FIRST_DESC || chain == CHAIN_UNTYPED) return -1;
    return chain_desc(chain, buf, cap);
}

// The chain a pointer or array descriptor refers to (the target or the element).
bool desc_inner(u32 m, u8* tag, u32* inner) {
    u8 d[16];
    int len = desc_of(m, d, sizeof d);
    if (len <= 0) return false;
    // The descriptor can be longer than this buffer, so the field checks below use the part that
    // was actually read and not the full length.
    u32 n = static_cast<u32>(len) < sizeof d ? static_cast<u32>(len) : sizeof d;
    *tag = d[0];
    if (d[0] == DT_POINTER) {
        // A pointer descriptor needs seven bytes here: the tag, one more byte, DT_ALIAS at offset
        // 2 and a four-byte chain at offset 3. Other layouts are refused and not guessed at.
        if (n < 7 || d[2] != DT_ALIAS) return false;
        *inner = get_le32(d + 3);
        return true;
    }
    if (d[0] == DT_ARRAY) {
        // dim_size gives the offset just behind the dimension, or 0 when it is malformed. The
        // element has to follow there as DT_ALIAS and a four-byte chain, hence the five bytes
        // asked for.
        u32 at = dim_size(d, n, nullptr);
        if (!at || at + 5 > n || d[at] != DT_ALIAS) return false;
        *inner = get_le32(d + at + 1);
        return true;
    }
    return false;
}

bool is_array(u32 type) {
    u8 tag = 0;
    u32 inner = 0;
    return desc_inner(chain_mcc(type), &tag, &inner) && tag == DT_ARRAY;
}

// Size of what a pointer or array type designates; 1 when unknown or 0.
u32 element_size(u32 type) {
    // Chains below 256 are basic codes in which a pointer is a flag bit, so removing the bit gives
    // the target type; larger chains need their descriptor. The result is never 0, which lets
    // eval_addsub divide by it unchecked.
    u32 m = chain_mcc(type);
    u32 size = 1;
    if (m < 256) {
        if (m & BT_POINTER) size = chain_size(m & ~BT_POINTER);
    } else {
        u8 tag = 0;
        u32 inner = 0;
        if (desc_inner(m, &tag, &inner)) size = chain_size(inner);
    }
    return size ? size : 1;
}

// C's promotion for ranking result types: char and short become int, the
// evaluator's own codes their basic ones.
u32 promote(u32 t) {
    switch (t) {
    case ET_INT:
    case BT_CHAR:
    case BT_SHORT:
    case BT_UCHAR:
    case BT_USHORT: return BT_INT;
    case ET_UINT: return BT_UINT;
    default: return t;
    }
}

// The type of a binary result. The pair is sorted first, so the order of the operands plays no
// part. An untyped operand sorted last gives way to the other's type, and two untyped operands
// stay untyped.
u32 result_type(u32 ta, u32 tb) {
    u32 a = promote(ta), b = promote(tb);
    if (a > b) std::swap(a, b);
    if (b == ET_UNTYPED) return a;
    if (b <= 2 || a > 2) return b;
    return b - 2 >= a ? b : a;
}

// True for unsigned int alone among the integer types: unsigned char and unsigned short promote to
// int first, so an unsigned char of 200 compared with -1 is compared signed and is the greater.
bool is_unsigned(u32 t) { return promote(t) == BT_UINT; }

// The type an operand takes part in arithmetic with: a bit field narrower
// than 32 bits fits in int and is promoted to int, as C promotes it, whatever
// its declared type; any other operand keeps its own.
u32 operand_type(const eval_value* v) {
    // A bit field is packed as width << 8 | position: 0x0304 is three bits wide starting at bit 4.
    // A bitfield of 0 means the record is no bit field.
    const u32 width = v->bitfield >> 8;
    if (v->bitfield && width < 32 && v->type != ET_UNTYPED && promote(v->type) == BT_UINT) return BT_INT;
    return v->type;
}

// Keeps the bits of a char or short type (C's conversion of a value).
u32 narrow_to(u32 v, u32 type) {
    // Signed types extend the sign over the whole word. 0x1FF becomes 0xFFFFFFFF as char but 0xFF
    // as unsigned char; types of word size pass unchanged.
    switch (type) {
    case BT_CHAR: return static_cast<u32>(static_cast<s32>(static_cast<s8>(v)));
    case BT_UCHAR: return v & 0xFF;
    case BT_SHORT: return static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
    case BT_USHORT: return v & 0xFFFF;
    default: return v;
    }
}

// ---------------------------------------------------------------- registers

u32 reg_value(u32 n) {
    // Numbers 0 to 31 are the general registers, 32 to 63 the low words of the floating-point
    // registers. Other numbers read as 0.
    if (n < 32) return reg_copy.gpr[n];
    if (n < 64) return static_cast<u32>(reg_copy.fpr[n - 32]);
    return 0;
}

// A register name after "_": its number (REG_PC, REG_LO, REG_HI for those)
// and its length, or 0.
int register_name(const char* p, int* reg) {
    // At most two digits are read, and the name has to end there. "R31" is register 31, while
    // "R32" is out of range and "R312" has an identifier character left over; both give 0.
    if (upper(static_cast<uc>(p[0])) == 'R' && is_digit(static_cast<uc>(p[1]))) {
        int n = p[1] - '0', len = 2;
        if (is_digit(static_cast<uc>(p[2]))) {
            n = n * 10 + (p[2] - '0');
            len = 3;
        }
        if (n < 32 && !is_ident(static_cast<uc>(p[len]))) {
            *reg = n;
            return len;
        }
        return 0;
    }
    static constexpr struct {
        const char* name;
        int reg;
    } special[] = {{"PC", REG_PC}, {"LO", REG_LO}, {"HI", REG_HI}};
    for (const auto& s : special)
        if (int n = word_at(p, s.name)) {
            *reg = s.reg;
            return n;
        }
    // The register names of this table are two characters long and are matched in any case. The
    // check on the third character keeps a longer identifier that merely begins like a register
    // from being taken.
    for (const auto& a : abi_reg_names) {
        if (lower(static_cast<uc>(p[0])) == static_cast<uc>(a.name[0]) && lower(static_cast<uc>(p[1])) == static_cast<uc>(a.name[1]) &&
            !is_ident(static_cast<uc>(p[2]))) {
            *reg = a.number;
            return 2;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- stores

bool write_mem(u32 a, int size, u32 v) {
    // While quiet is set, a store reports success without touching anything. An operand that C
    // would not evaluate is thereby still parsed and checked to its end.
    if (expr.quiet) return true;
    // The probe has to exist before the write, since it is asked afterwards whether an access
    // failed.
    access_probe probe;
    switch (size) {
    case 1: memory->write_byte(a, static_cast<u8>(v)); break;
    case 2: memory->write_half(a, static_cast<u16>(v)); break;
    default: memory->write_word(a, v); break;
    }
    return !probe.failed();
}

// The register of a register variable: its save slot in the frame being
// looked at, or the register copy.
bool write_reg(u32 n, int size, u32 v) {
    if (expr.quiet) return true;
    // A register saved by an inner frame lives in that frame's save slot, so the store goes to
    // memory there. The target word is big-endian: for a slot at 0x1000 a byte goes to 0x1003 and
    // a halfword to 0x1002.
    if (u32 slot = unwind_save_addr(static_cast<int>(n)); slot != 0 && n < 32)
        return write_mem(size == 1 ? slot + 3 : size == 2 ? slot + 2 : slot, size, v);
    // A char or short store replaces just the low bits of the register copy; the mask keeps the
    // rest.
    const u32 mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (n < 32) {
        reg_copy.gpr[n] = (reg_copy.gpr[n] & ~mask) | (v & mask);
        return true;
    }
    if (n < 64) {
        u64& f = reg_copy.fpr[n - 32];
        f = (f & ~u64{mask}) | (v & mask);
        return true;
    }
    return false;
}

// A register variable is stored by its number in location, and place is ignored; for the other
// kinds place must already be the absolute address from var_address.
bool store_place(const eval_value* dst, u32 place, int size, u32 v) {
    if (kind_of(dst) == SK_REGISTER) return write_reg(dst->location, size, v);
    return write_mem(place, size, v);
}

// ---------------------------------------------------------------- reals

bool read_real_at(const eval_value* v, int fk, u8* d) {
    // Reads a float (fk 14) or a double into d as an eight-byte double in little-endian order. A
    // float is widened, so callers handle one format whatever the source type was.
    u32 regv = 0;
    const u32 place = var_address(v, &regv);
    const u32 n = v->location;
    u8 f[4];
    if (fk == 14) {
        u32 bits;
        if (kind_of(v) == SK_REGISTER) {
            // Floating-point registers are fetched before their copies are read, as the copies may
            // not hold the present values.
            if (n >= 32) fpu_get();
            bits = n >= 32 ? static_cast<u32>(reg_copy.fpr[(n - 32) & 31]) : reg_value(n);
        } else {
            bits = memory->read_word(place);
        }
        put_le32(f, bits);
        flt_to_dbl(f, d);
        return true;
    }
    u64 bits;
    if (kind_of(v) == SK_REGISTER) {
        if (n >= 32) {
            fpu_get();
            bits = reg_copy.fpr[(n - 32) & 31];
        } else {
            // A double in general registers takes a pair: register n holds the low word and n + 1
            // the high word, so n = 4 takes its high word from register 5. In memory the high word
            // comes first, as the branch below reads it.
            bits = u64{reg_value((n + 1) & 31)} << 32 | reg_value(n);
        }
    } else {
        bits = u64{memory->read_word(place)} << 32 | memory->read_word(place + 4);
    }
    put_le(d, bits, 8);
    return true;
}

// The counterpart of read_real_at: d is a double and is narrowed when the destination is a float.
// It has to use the same word order as the read, or a value would not survive being copied.
bool write_real(const eval_value* v, int fk, const u8* d) {
    if (expr.quiet) return true;
    u32 regv = 0;
    const u32 place = var_address(v, &regv);
    const u32 n = v->location;
    if (fk == 14) {
        u8 f[4];
        dbl_to_flt(d, f);
        const u32 bits = get_le32(f);
        if (kind_of(v) != SK_REGISTER) return write_mem(place, 4, bits);
        if (n < 32) return write_reg(n, 4, bits);
        // A float fills just the low word of the 64-bit register copy; the upper half is kept.
        u64& slot = reg_copy.fpr[(n - 32) & 31];
        slot = (slot & 0xFFFFFFFF00000000ull) | bits;
        fpu_put();
        return true;
    }
    const u64 bits = get_le(d, 8);
    const u32 hi = static_cast<u32>(bits >> 32), lo = static_cast<u32>(bits);
    if (kind_of(v) != SK_REGISTER) return write_mem(place, 4, hi) && write_mem(place + 4, 4, lo);
    if (n < 32) return write_reg(n, 4, lo) && write_reg((n + 1) & 31, 4, hi);
    const u32 f = (n - 32) & 31;
    reg_copy.fpr[f] = bits;
    // With the FR bit clear, a double occupies two 32-bit registers. The high word is therefore
    // also put into the copy of the next register, so that both views of the pair agree before
    // fpu_put sends them. Register 31 has no successor in the array.
    if (!(reg_copy.cp0[C0_STATUS] & SR_FR) && f < 31)
        reg_copy.fpr[f + 1] = (reg_copy.fpr[f + 1] & 0xFFFFFFFF00000000ull) | hi;
    fpu_put();
    return true;
}

// "=" with a float or double on the left.
void real_assign(eval_value* v) {
    // Parses the right side itself, because a record's 32-bit value cannot hold a real. It takes
    // either a literal or a single float or double variable.
    const int fk = value_float_kind(v);
    if (!fk) return fail();
    u8 d[8];
    skipb();
    const uc c = peek();
    // A sign or a digit starts a literal. The scan finds its end first, and the exact text is then
    // converted as a whole.
    if (c == '-' || c == '+' || is_digit(c)) {
        const char* p = expr.eval_cursor;
        if (*p == '-' || *p == '+') ++p;
        const char* start = p;
        while (is_digit(static_cast<uc>(*p)) || *p == '.') ++p;
        if (p == start) return fail();
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (*p == '+' || *p == '-') ++p;
            if (!is_digit(static_cast<uc>(*p))) return fail();
            while (is_digit(static_cast<uc>(*p))) ++p;
        }
        std::string text(expr.eval_cursor, p);
        expr.eval_cursor = p;
        skipb();
        // A literal has to be the entire right side: "f = 1.5" or "(f = 1.5)" is taken, "f =
        // 1.5+2" is not, since no arithmetic is done on reals.
        if (peek() != 0 && peek() != ')' && peek() != ',') return fail();
        text_to_dbl(text.c_str(), d);
    } else {
        eval_value r;
        if (eval_level(&r, LV_ASSIGN)) return;
        const int rk = value_float_kind(&r);
        // The right side must still designate storage, because the real is read from its place. A
        // computed result has no place to read and is refused.
        if (!rk || kind_of(&r) == SK_NONE) return fail();
        read_real_at(&r, rk, d);
    }
    if (!write_real(v, fk, d)) fail();
}

// ---------------------------------------------------------------- type names

struct type_rec {
    u32 type = 0;
    u16 cls = 0;
};

// The word of identifier characters at the cursor (blanks skipped first).
std::string peek_word() {
    // The blanks are skipped for good, but the word itself stays unread; the caller advances over
    // it once it has accepted it.
    skipb();
    const char* p = expr.eval_cursor;
    while (is_ident(static_cast<uc>(*p))) ++p;
    return std::string(expr.eval_cursor, p);
}

// A type name after "(" up to and with its ")"; false (cursor kept) when
// the text is not one.
bool eval_type_name(type_rec* tr) {
    // The text after "(" may equally be an expression, so a rejection puts the cursor back and
    // raises no error of its own. pre_paren and do_sizeof then parse the same text again.
    const char* start = expr.eval_cursor;
    auto no = [&] {
        expr.eval_cursor = start;
        return false;
    };
    static constexpr const char* modifiers[] = {"unsigned", "signed", "short", "long", "register"};
    bool any_mod = false, is_unsigned_mod = false, is_short = false;
    u32 base = 0;
    for (;;) {
        // Modifiers are taken in any order and number. "long", "signed" and "register" are
        // accepted but change nothing in the resulting type.
        std::string w = peek_word();
        bool mod = false;
        for (const char* m : modifiers)
            if (w == m) mod = true;
        if (!mod) break;
        any_mod = true;
        if (w == "unsigned") is_unsigned_mod = true;
        if (w == "short") is_short = true;
        adv(static_cast<int>(w.size()));
    }
    std::string w = peek_word();
    if (w.size() >= 64) return no();
    if (any_mod) {
        if (w == "char") {
            base = is_unsigned_mod ? BT_UCHAR : BT_CHAR;
            adv(4);
        } else {
            if (w == "int") adv(3);
            else if (w == "void" || w == "float" || w == "double" || w == "uchar" || w == "uint" || w == "ulong" ||
                     w == "struct" || w == "union")
                return no();
            // Modifiers alone mean int: "(unsigned)" is unsigned int and "(short)" is short. A
            // word other than "int" is left unread here, and the suffix loop below then rejects
            // it.
            base = is_short ? (is_unsigned_mod ? BT_USHORT : BT_SHORT) : (is_unsigned_mod ? BT_UINT : BT_INT);
        }
        tr->cls = VC_INT;
    } else {
        // float and double carry no value class, so cast() refuses to turn a computed value into
        // one of them. A "*" behind the name sets VC_ADDR, which makes "(float *)" usable.
        static constexpr struct {
            const char* name;
            u32 code;
            u16 cls;
        } names[] = {{"void", BT_SHORT, VC_INT}, {"char", BT_CHAR, VC_INT},   {"int", BT_INT, VC_INT},
                     {"float", BT_FLOAT, 0},     {"double", BT_DOUBLE, 0},    {"uchar", BT_UCHAR, VC_INT},
                     {"uint", BT_UINT, VC_INT},  {"ulong", BT_UINT, VC_INT}};
        bool found = false;
        for (const auto& n : names)
            if (w == n.name) {
                base = n.code;
                tr->cls = n.cls;
                found = true;
            }
        if (found) {
            adv(static_cast<int>(w.size()));
        } else if (w == "struct" || w == "union") {
            adv(static_cast<int>(w.size()));
            std::string tag = peek_word();
            if (tag.empty() || tag.size() >= 64) return no();
            base = struct_by_tag(tag.c_str());
            if (!base) return no();
            adv(static_cast<int>(tag.size()));
            tr->cls = 0;
        } else {
            return no();
        }
    }
    tr->type = base;
    // Suffixes are applied from left to right, each one wrapping the type built so far, until ")"
    // ends the name. Any other character means the text was no type name.
    for (;;) {
        skipb();
        if (peek() == ')') {
            adv();
            return true;
        }
        if (peek() == '*') {
            adv();
            const u32 t = chain_pointer_to(tr->type, POINTER_KIND);
            if (!t) return false;
            tr->type = t;
            tr->cls = VC_ADDR;
            continue;
        }
        if (peek() != '[') return no();
        u32 dims[7];
        int count = 0;
        while (peek() == '[') {
            if (count == 7) return no();
            adv();
            skipb();
            u32 n = 0;
            if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
                adv(2);
                n = parse_digits(&expr.eval_cursor, 16);
            } else if (is_digit(peek())) {
                // Decimal and "0x" dimensions are read. An empty bracket pair is allowed just for
                // the first dimension and counts as 0.
                n = parse_digits(&expr.eval_cursor, 10);
            } else if (count > 0) {
                return no();
            }
            // A number that does not parse makes the text no type name and not a failed command,
            // so the error is cleared before the cursor goes back.
            if (err()) {
                prs.cmd_err = 0;
                return no();
            }
            skipb();
            if (peek() != ']') return no();
            adv();
            dims[count++] = n;
            skipb();
        }
        bool whole = true;
        // The last dimension is the innermost, so the array is built from the right. For "int
        // *[2][3]" with four-byte pointers, 3 elements make 12 bytes, and 2 of those make 24.
        for (int i = count - 1; i >= 0; --i) {
            const u32 elem_size = chain_size(tr->type);
            const u32 size = elem_size * dims[i];
            // An array without a size, such as one with empty brackets, becomes a pointer to its
            // element, and the building stops there.
            if (size == 0) {
                const u32 t = chain_pointer_to(tr->type, POINTER_KIND);
                if (!t) return false;
                tr->type = t;
                whole = false;
                break;
            }
            u8 d[DERIVED_DESC_MAX];
            const u32 t = chain_add(d, desc_array(d, size, tr->type));
            if (!t) return false;
            tr->type = t;
        }
        // A full array type is accepted when its elements are pointers, as in "(int *[4])";
        // "(int[4])" is handed back as no type name.
        if (whole && tr->cls != VC_ADDR) return no();
    }
}

// Treats designated storage and computed values differently: a pointer variable is retyped in
// place, an array turns into its address, and a computed value is converted in the record.
void cast(eval_value* v, const type_rec& tr) {
    if (!cmode()) return;   // plain expressions: the value is unchanged
    const u16 kind = kind_of(v);
    v->cls = kind;
    if (kind != SK_NONE) {
        eval_value copy = *v;
        // A place without a known type is handled as a pointer. The basic type is taken from a
        // copy so that the record keeps its own type until a branch has been chosen.
        const u32 rb = (v->type == CHAIN_UNTYPED || v->type == CHAIN_NONE) ? BT_POINTER : type_basic(&copy);
        const bool pointer = (rb & BT_POINTER) && !(rb & BT_BASIC);
        if (pointer) {
            // The record still designates the same storage, now under the new type, so its value
            // has to be fetched again.
            v->type = tr.type;
            v->bitfield = 0;
            value_fetch(v);
            return;
        }
        if (is_array(v->type) && !v->bitfield) {
            u32 regv = 0;
            v->value = var_address(v, &regv);
            v->type = tr.type;
            v->cls = static_cast<u16>(tr.cls | kind);
            v->bitfield = 0;
            if (expr.live_end == 0) live_narrow(0, 0xFFFFFFFF);
            return;
        }
        // Other designated variables are refused. A computed value, such as x+0, takes the path
        // below.
        return fail();
    }
    if (!(tr.cls & (VC_INT | VC_ADDR))) return fail();
    v->type = tr.type;
    v->cls = tr.cls;
    v->bitfield = 0;
    // The bits beyond the new type are dropped now, so later arithmetic sees the converted value:
    // "(unsigned char)0x1FF" is 0xFF.
    if (tr.cls & VC_INT) v->value = narrow_to(v->value, tr.type);
    if (expr.live_end == 0) live_narrow(0, 0xFFFFFFFF);
}

// ---------------------------------------------------------------- binary results

// Hands the operator's result to the left record (binop_result).
void binop_result(eval_value* v, const eval_value* r, u32 value, bool compound) {
    if (!cmode()) {
        if (compound) return fail();
        v->value = value;
        return;
    }
    if (!(v->cls & VC_INT) || !(r->cls & VC_INT)) return fail();
    if (compound) {
        // Mode 2 evaluates without side effects, so a storing operator gets its own error code
        // there.
        if (expr.eval_mode != 3) return fail(CE_SIDE_EFFECT);
        // The new value travels in a copy, since value_assign writes the converted value back into
        // v. With a char c of 100, "c += 200" computes 300, stores 44 and yields 44.
        eval_value src = *v;
        src.value = value;
        if (value_assign(v, &src)) return fail();
        v->cls = VC_INT;
        v->bitfield = 0;
        return;
    }
    make_int(v, value, result_type(operand_type(v), operand_type(r)));
}

// The operator's level check: 0 not taken; else the right operand's level,
// with *compound set for "op=" forms. len is the operator's length.
int binop_level(const eval_value* v, int n, int len, bool* compound) {
    *compound = peek(len) == '=';
    if (*compound) {
        if (!cmode()) {
            fail();
            return 0;
        }
        // Leaving "op=" untaken at a tighter level hands it to an outer call; equality is allowed,
        // which makes "a += b += c" group to the right.
        if (v->level > LV_ASSIGN) return 0;
        return LV_ASSIGN;
    }
    // The strict comparison makes equal operators group to the left: in "8-2-1" the call that
    // reads the 2 refuses the second "-", so the result is 5 and not 7.
    return v->level < n ? n : 0;
}

u32 arith(uc op, u32 a, u32 b, bool sgn) {
    switch (op) {
    case '*': return a * b;
    case '/':
    case '%': {
        // Division or remainder by zero gives 0, so a bad divisor cannot trap the host program.
        if (b == 0) return 0;
        if (sgn) {
            const s32 x = static_cast<s32>(a), y = static_cast<s32>(b);
            // Dividing the smallest signed number by -1 overflows on the host. Negating in
            // unsigned arithmetic avoids it: 0x80000000 / -1 stays 0x80000000, and the remainder
            // is 0.
            if (y == -1) return op == '/' ? 0u - a : 0u;
            return static_cast<u32>(op == '/' ? x / y : x % y);
        }
        return op == '/' ? a / b : a % b;
    }
    case '<': {
        // The count is taken from its low byte, so 256 shifts by 0. Counts of 32 and up are caught
        // because the host's shift is undefined for them.
        const u32 n = b & 0xFF;
        return n >= 32 ? 0 : a << n;
    }
    case '>': {
        // sgn: the left operand is signed (C modes), the shift arithmetic.
        const u32 n = b & 0xFF;
        const bool negative = sgn && static_cast<s32>(a) < 0;
        if (n >= 32) return negative ? 0xFFFFFFFFu : 0;
        // An arithmetic shift made from unsigned ones: for -8 >> 1 the complement is 7, shifted 3,
        // and complemented again -4.
        return negative ? ~(~a >> n) : a >> n;
    }
    case '&': return a & b;
    case '^': return a ^ b;
    case '|': return a | b;
    default: return 0;
    }
}

// "*", "/", "%", "^", "|", "&", "<<", ">>" with their compound forms.
int bin_arith(eval_value* v, uc op, int len, int level) {
    // A nonzero return ends the operator loop of eval_level. It means either an error or, with the
    // cursor unmoved, an operator that belongs to an outer level.
    bool compound = false;
    const int rl = binop_level(v, level, len, &compound);
    if (!rl) return 1;
    adv(len + (compound ? 1 : 0));
    eval_value r;
    if (eval_level(&r, rl)) return 1;
    if (op == '<' || op == '>') {
        // A shift takes the type of its promoted left operand, and ">>" is
        // arithmetic on a signed one; the count's type plays no part.
        const u32 lt = operand_type(v);
        const bool sgn = cmode() && !is_unsigned(lt);
        const u32 value = arith(op, v->value, r.value, sgn);
        binop_result(v, &r, value, compound);
        // binop_result has ranked both operands, which is wrong for a shift, so the type is put
        // back to that of the left operand. lt was taken before the call because the call
        // overwrites it.
        if (cmode() && !compound && prs.cmd_err == 0) v->type = lt == ET_UNTYPED ? ET_UNTYPED : promote(lt);
        return 0;
    }
    const bool sgn = cmode() && !is_unsigned(operand_type(v)) && !is_unsigned(operand_type(&r));
    binop_result(v, &r, arith(op, v->value, r.value, sgn), compound);
    return 0;
}

// Operators whose result is 1 or 0 (relational, equality, logical).
int bin_truth(eval_value* v, int len, int level, int kind) {
    if (v->level >= level) return 1;
    // Both operator characters are read before the cursor moves, since the switch further down
    // still needs them after the right operand has been parsed.
    const uc c0 = peek(), c1 = peek(1);
    adv(len);
    eval_value r;
    const bool logical = c0 == '&' || c0 == '|';
    bool quiet = false;
    // The left value already decides "0 && x" and "1 || x". The right side is still parsed, with
    // stores off, because the cursor has to get past it and its errors still count.
    if (logical && cmode() && holds_value(v)) quiet = c0 == '&' ? v->value == 0 : v->value != 0;
    // quiet is a counter, so operators nested in a suppressed operand cannot switch stores back on
    // early.
    if (quiet) ++expr.quiet;
    scope_exit q([&] {
        if (quiet) --expr.quiet;
    });
    if (eval_level(&r, level)) return 1;
    const u32 a = v->value, b = r.value;
    bool result = false;
    if (cmode()) {
        // Relational operators take integers alone, while equality and the logical operators also
        // accept addresses: "p == 0" works and "p < q" is an error.
        if (kind == 0 && (!(v->cls & VC_INT) || !(r.cls & VC_INT))) {
            fail();
            return 1;
        }
        if (kind != 0 && (!holds_value(v) || !holds_value(&r))) {
            fail();
            return 1;
        }
    }
    // One unsigned int operand makes the comparison unsigned: -1 < 1 is true between ints, but
    // false when the 1 is unsigned, since -1 is then 0xFFFFFFFF.
    const bool sgn = cmode() && !is_unsigned(operand_type(v)) && !is_unsigned(operand_type(&r));
    const s32 sa = static_cast<s32>(a), sb = static_cast<s32>(b);
    switch (c0) {
    case '<': result = c1 == '=' ? (sgn ? sa <= sb : a <= b) : (sgn ? sa < sb : a < b); break;
    case '>': result = c1 == '=' ? (sgn ? sa >= sb : a >= b) : (sgn ? sa > sb : a > b); break;
    case '=': result = a == b; break;
    case '!': result = a != b; break;
    case '&': result = a != 0 && b != 0; break;
    case '|': result = a != 0 || b != 0; break;
    default: break;
    }
    if (cmode()) make_int(v, result ? 1 : 0, ET_INT);
    else v->value = result ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------- additive operators

enum addsub_form { AS_BINARY, AS_POST, AS_PRE };

// Serves binary "+" and "-", their compound forms and the step operators. The latter two add an
// implied 1, so pointer scaling and storing are shared with the ordinary forms.
void eval_addsub(eval_value* v, uc op, addsub_form form) {
    bool compound = false;
    eval_value r;
    if (form == AS_BINARY) {
        const int rl = binop_level(v, LV_ADD, 1, &compound);
        // An operator that belongs to an outer level returns without an error and without moving;
        // bin_plus_minus recognises this by the unchanged cursor.
        if (!rl) return;
        adv(compound ? 2 : 1);
        if (eval_level(&r, rl)) return;
    } else {
        if (expr.eval_mode != 3) return fail(CE_SIDE_EFFECT);
        // The implied 1 is untyped, so it does not influence the type of the result.
        make_int(&r, 1, ET_UNTYPED);
    }
    if (!cmode()) {
        if (compound) return fail();
        v->value = op == '+' ? v->value + r.value : v->value - r.value;
        return;
    }
    const bool store = compound || form != AS_BINARY;
    if (!holds_value(v) || !holds_value(&r)) return fail();
    // Subtracting an address from an integer has no meaning. Addition wants an integer on the
    // right, so "p + 1" is taken and "1 + p" is not.
    if (op == '-' && (r.cls & VC_ADDR) && !(v->cls & VC_ADDR)) return fail();
    if (op == '+' && !(r.cls & VC_INT)) return fail();
    const u32 old = v->value;
    if (v->cls & VC_INT) {
        binop_result(v, &r, op == '+' ? v->value + r.value : v->value - r.value, store);
    } else {
        const u32 esize = element_size(v->type);
        if (r.cls & VC_ADDR) {
            if (store) return fail();
            const s32 diff = static_cast<s32>(v->value - r.value);
            // The difference is signed, so 0x1000 - 0x100C over four-byte elements is -12 / 4 =
            // -3. The 64-bit division keeps the element size from being read as negative.
            const s32 q = esize == 1 ? diff : static_cast<s32>(static_cast<s64>(diff) / static_cast<s64>(esize));
            make_int(v, static_cast<u32>(q), ET_INT);
            return;
        }
        // An index counts elements: 3 added to a pointer to four-byte items moves it by 12.
        // Negative counts work through 32-bit wraparound.
        const u32 step = r.value * esize;
        const u32 value = op == '+' ? v->value + step : v->value - step;
        if (store) {
            if (expr.eval_mode != 3) return fail(CE_SIDE_EFFECT);
            eval_value src = *v;
            src.value = value;
            if (value_assign(v, &src)) return fail();
            v->value = value;
        } else {
            // Array arithmetic yields a pointer to an element. Keeping the array type would make a
            // following "*" or "[ ]" step by the wrong type.
            if (is_array(v->type)) {
                u8 tag = 0;
                u32 elem = 0;
                desc_inner(chain_mcc(v->type), &tag, &elem);
                const u32 t = chain_pointer_to(elem, POINTER_KIND);
                if (!t) return;
                v->type = t;
            }
            v->cls = VC_ADDR;
            v->bitfield = 0;
            v->value = value;
        }
    }
    if (form == AS_POST && !err()) {
        // A postfix step has stored the new value but yields the old one. Dropping the storage
        // kind while VC_ADDR stays makes "*p++" read through the old address and keeps the result
        // from being assigned to.
        v->value = old;
        v->cls &= static_cast<u16>(~VC_KIND);
    }
}

// ---------------------------------------------------------------- prefix handlers

using prefix_fn = void (*)(eval_value*, uc);
using binary_fn = int (*)(eval_value*, uc);

// Prefix handlers are called with their character already consumed and passed as the second
// argument; binary handlers find theirs still at the cursor.
void pre_error(eval_value*, uc) { fail(); }

void pre_not(eval_value* v, uc) {
    if (eval_level(v, LV_UNARY)) return;
    if (!cmode()) {
        v->value = v->value == 0;
        return;
    }
    if (!holds_value(v)) return fail();
    make_int(v, v->value == 0, ET_INT);
}

// The first sign is already consumed; this takes the second. The operand must designate a
// variable, as value_assign stores to it, and the result is then stripped of its storage kind.
void pre_incdec(eval_value* v, uc c) {
    adv();
    if (!cmode()) return fail();
    if (eval_level(v, LV_UNARY)) return;
    eval_addsub(v, c, AS_PRE);
    v->cls &= static_cast<u16>(~VC_KIND);
}

// Unary "-", "+" and "~".
void pre_sign(eval_value* v, uc c) {
    // Two equal signs in a row are always a step operator, so a double negation has to be written
    // "- -x".
    if ((c == '-' || c == '+') && peek() == c) return pre_incdec(v, c);
    // In plain expressions "+" and "~" may not follow a tighter binary operator: "2*~1" is an
    // error there but valid in C mode.
    if (c != '-' && !cmode() && v->level > LV_ASSIGN) return fail();
    if (eval_level(v, LV_UNARY)) return;
    const u32 x = v->value;
    const u32 r = c == '-' ? 0u - x : c == '~' ? ~x : x;
    if (!cmode()) {
        v->value = r;
        return;
    }
    if (!(v->cls & VC_INT)) return fail();
    // A negated plain number stays untyped, so "-1" still adapts to the type of its partner in
    // result_type.
    make_int(v, r, v->type == ET_UNTYPED ? ET_UNTYPED : promote(operand_type(v)));
}

// A plain expression reads a target word at the value. In C mode value_index makes the record
// designate the target, and value_fetch then loads what is there, so the result can also be
// assigned to.
void pre_star(eval_value* v, uc) {
    if (eval_level(v, LV_UNARY)) return;
    if (!cmode()) {
        v->value = memory->read_word(v->value);
        return;
    }
    if (!value_index(v, 0)) return fail();
    value_fetch(v);
}

void pre_amp(eval_value* v, uc) {
    if (!cmode()) return fail();
    if (eval_level(v, LV_UNARY)) return;
    const u16 kind = kind_of(v);
    // Registers and bit fields have no address, and a computed value designates no storage.
    if ((kind != SK_STATIC && kind != SK_FRAME && kind != SK_MEMORY) || v->bitfield) return fail();
    u32 regv = 0;
    const u32 addr = var_address(v, &regv);
    const u32 t = chain_pointer_to(v->type, POINTER_KIND);
    if (!t) return;
    v->value = addr;
    v->type = t;
    v->cls = VC_ADDR;
    v->bitfield = 0;
}

void pre_paren(eval_value* v, uc) {
    type_rec tr;
    if (eval_type_name(&tr)) {
        // The type name has consumed its ")", so what follows is the operand of the cast and not
        // the inside of a bracket.
        if (eval_level(v, LV_CAST)) return;
        return cast(v, tr);
    }
    if (err()) return;
    eval_level(v, LV_PAREN);
}

void do_sizeof(eval_value* v) {
    skipb();
    u32 size = 0;
    bool done = false;
    if (peek() == '(') {
        adv();
        type_rec tr;
        if (eval_type_name(&tr)) {
            size = chain_size(tr.type);
            done = true;
        } else {
            if (err()) return;
            // Goes back onto the "(" so that the whole operand is parsed as a unary expression,
            // with anything that follows the bracket, such as "->m", included in the measured
            // type.
            adv(-1);
        }
    }
    if (!done) {
        // The operand is wanted for its type alone, so "SIZEOF(i++)" must not change i.
        ++expr.quiet;
        scope_exit q([] { --expr.quiet; });
        if (eval_level(v, LV_UNARY)) return;
        size = v->type == ET_UNTYPED ? SIZE_OF_UNTYPED : chain_size(v->type);
    }
    v->cls = VC_INT;
    v->bitfield = 0;
    v->type = ET_UINT;
    v->value = size;
    v->location = 0;
}

// Evaluates a C expression inside a plain one. Mode 2 forbids stores, LV_PAREN consumes the
// closing bracket, and the guard restores the mode also when the evaluation fails.
void do_val(eval_value* v) {
    const int saved = expr.eval_mode;
    expr.eval_mode = 2;
    scope_exit back([saved] { expr.eval_mode = saved; });
    eval_value c;
    if (eval_level(&c, LV_PAREN)) return;
    if (!(c.cls & VC_INT)) return fail();
    v->value = c.value;
    v->cls = VC_INT;
    v->type = ET_UNTYPED;
}

// Indexed by the first character of an operand. An empty entry is no error: eval_level then tries
// its keywords and after them eval_primary. The pre_error entries are characters that cannot begin
// an operand.
constexpr std::array<prefix_fn, 256> make_prefix() {
    std::array<prefix_fn, 256> t{};
    for (uc c : {'"', '#', '%', ')', ','}) t[c] = pre_error;
    t['!'] = pre_not;
    t['~'] = pre_sign;
    t['-'] = pre_sign;
    t['+'] = pre_sign;
    t['*'] = pre_star;
    t['&'] = pre_amp;
    t['('] = pre_paren;
    return t;
}
constexpr std::array<prefix_fn, 256> prefix_table = make_prefix();

// ---------------------------------------------------------------- binary handlers

int bin_error(eval_value*, uc) {
    fail();
    return 1;
}

// Serves "*", "/" and "%", which share one level; arith tells them apart by the character.
int bin_star(eval_value* v, uc c) { return bin_arith(v, c, 1, LV_MUL); }
int bin_xor(eval_value* v, uc c) { return bin_arith(v, c, 1, LV_XOR); }

int bin_amp(eval_value* v, uc c) {
    // The doubled form has to be tested first, or "a && b" would be read as "a & (&b)".
    if (peek(1) == '&') return bin_truth(v, 2, LV_ANDAND, 1);
    return bin_arith(v, c, 1, LV_AND);
}

int bin_bar(eval_value* v, uc c) {
    if (peek(1) == '|') return bin_truth(v, 2, LV_OROR, 1);
    return bin_arith(v, c, 1, LV_OR);
}

int bin_less_greater(eval_value* v, uc c) {
    // A doubled character is a shift, for which bin_arith also looks for a following "="; a single
    // one with "=" is a comparison.
    if (peek(1) == c) return bin_arith(v, c, 2, LV_SHIFT);
    return bin_truth(v, peek(1) == '=' ? 2 : 1, LV_REL, 0);
}

int bin_not(eval_value* v, uc) {
    if (peek(1) != '=') return bin_error(v, '!');
    return bin_truth(v, 2, LV_EQ, 1);
}

int bin_equal(eval_value* v, uc) {
    if (peek(1) == '=') return bin_truth(v, 2, LV_EQ, 1);
    if (v->level > LV_ASSIGN) return 1;
    if (expr.eval_mode != 3) {
        fail(cmode() ? CE_SIDE_EFFECT : CE_ERROR);
        return 1;
    }
    // The left side must designate storage. This refuses results such as "a+b" or "i++", whose
    // handlers have removed the kind.
    if (kind_of(v) == SK_NONE) {
        fail();
        return 1;
    }
    adv();
    // A record without an integer or address value can be a real, whose right side is parsed
    // separately; real_assign fails for anything that is not one.
    if (!holds_value(v)) {
        real_assign(v);
        return err() ? 1 : 0;
    }
    eval_value r;
    if (eval_level(&r, LV_ASSIGN)) return 1;
    if (!holds_value(&r) || value_assign(v, &r)) fail();
    return err() ? 1 : 0;
}

// Reads the member name behind "." or "->" and moves the record from the structure to that member.
// The structure must already be designated by v.
void member_access(eval_value* v) {
    skipb();
    const char* end = next_delim(expr.eval_cursor);
    std::string name(expr.eval_cursor, end);
    while (!name.empty() && static_cast<uc>(name.back()) <= ' ') name.pop_back();
    if (name.empty() || name.size() >= NAME_MAX) return fail();
    expr.eval_cursor = end;
    if (!member_find(v, name.c_str())) return fail();
    // The class is cut down to the storage kind first. value_fetch adds a value class for scalars
    // and pointers alone, so a structure member must not inherit a stale one.
    v->cls = kind_of(v);
    value_fetch(v);
}

int bin_plus_minus(eval_value* v, uc c) {
    // "->" and the doubled signs are tested before the plain operator, since all of them begin
    // with the same character.
    if (c == '-' && peek(1) == '>') {
        if (!cmode()) return bin_error(v, c);
        if (v->level >= LV_POSTFIX) return 1;
        adv(2);
        // Index 0 follows the pointer, which leaves v designating the structure itself, the form
        // member_access expects.
        if (!value_index(v, 0)) {
            fail();
            return 1;
        }
        value_fetch(v);
        member_access(v);
        return err() ? 1 : 0;
    }
    if (peek(1) == c) {
        if (!cmode()) return bin_error(v, c);
        if (v->level >= LV_POSTFIX) return 1;
        adv(2);
        eval_addsub(v, c, AS_POST);
        return err() ? 1 : 0;
    }
    const char* before = expr.eval_cursor;
    eval_addsub(v, c, AS_BINARY);
    if (err()) return 1;
    return expr.eval_cursor == before ? 1 : 0;
}

int bin_comma(eval_value* v, uc) {
    if (v->level > LV_COMMA) return 1;
    adv();
    eval_value r;
    if (eval_level(&r, LV_COMMA_RIGHT)) return 1;
    // The whole record is replaced, but the operator loop still compares against v's level, so
    // this call's level is carried over.
    r.level = v->level;
    *v = r;
    return 0;
}

// The ":" that ends the then-part of a conditional, or null.
const char* cond_colon(const char* p) {
    // Counts inner "?" marks, so each ":" closes the nearest open one. In "b ? 1 : 2 : 3" the
    // first colon belongs to the inner conditional and the second is returned. Brackets and
    // character constants are passed over.
    int depth = 0, nested = 0;
    bool quoted = false;
    for (; *p; ++p) {
        const char c = *p;
        if (quoted) {
            // An escaped character is stepped over, so the quote in '\'' does not end the
            // constant.
            if (c == '\\' && p[1]) ++p;
            else if (c == '\'') quoted = false;
            continue;
        }
        if (c == '\'') quoted = true;
        else if (c == '(' || c == '[') ++depth;
        else if ((c == ')' || c == ']') && depth > 0) --depth;
        else if (depth == 0 && c == '?') ++nested;
        else if (depth == 0 && c == ':') {
            if (nested == 0) return p;
            --nested;
        }
    }
    return nullptr;
}

// Both arms are parsed, the else-arm first, and the one not chosen runs with stores off. A syntax
// error in either arm fails the whole expression.
int bin_cond(eval_value* v, uc) {
    if (!cmode()) return bin_error(v, '?');
    if (v->level > LV_COND) return 1;
    if (!holds_value(v)) {
        fail();
        return 1;
    }
    const bool cond = v->value != 0;
    adv();
    const char* colon = cond_colon(expr.eval_cursor);
    if (!colon) {
        fail();
        return 1;
    }
    // The then-part is copied so that it ends in a terminating zero and can be parsed as a text of
    // its own. The copy has to live until the cursor has been put back.
    const std::string then_text(expr.eval_cursor, colon);
    const u16 level = v->level;
    expr.eval_cursor = colon + 1;
    {
        if (cond) ++expr.quiet;
        scope_exit q([cond] {
            if (cond) --expr.quiet;
        });
        eval_value e;
        // The same level as the operator itself is allowed here, so a further conditional in the
        // else-arm belongs to it.
        if (eval_level(&e, LV_COND)) return 1;
        if (!cond) *v = e;
    }
    const char* after = expr.eval_cursor;
    {
        if (!cond) ++expr.quiet;
        scope_exit restore([&] {
            // The cursor points into the local copy during this block. Every way out has to return
            // it to the text behind the else-arm, errors included.
            expr.eval_cursor = after;
            if (!cond) --expr.quiet;
        });
        expr.eval_cursor = then_text.c_str();
        eval_value t;
        if (eval_level(&t, 0)) return 1;
        skipb();
        if (peek() != 0) {
            fail();
            return 1;
        }
        if (cond) *v = t;
    }
    v->level = level;
    if (!holds_value(v)) {
        fail();
        return 1;
    }
    // The result is a value and no variable, so a conditional cannot stand on the left of an
    // assignment.
    v->cls &= static_cast<u16>(~VC_KIND);
    return 0;
}

// Always ends the current level, but just the call that opened the bracket consumes it. In "(2+3)"
// the call for the 3 stops at ")" and leaves it; the call at LV_PAREN takes it. A level below the
// bracket's own has nothing to close and fails.
int bin_close(eval_value* v, uc c) {
    const int closes = c == ')' ? LV_PAREN : LV_INDEX;
    if (v->level == closes) {
        adv();
        return 1;
    }
    if (v->level < closes) fail();
    return 1;
}

int bin_index(eval_value* v, uc) {
    if (!cmode()) return bin_error(v, '[');
    if (v->level >= LV_POSTFIX) return 1;
    adv();
    eval_value r;
    // Parsing at LV_INDEX also consumes the "]". A negative index is passed on as a large unsigned
    // number and comes out right by wraparound: -1 over four-byte elements moves back by 4.
    if (eval_level(&r, LV_INDEX)) return 1;
    if (!(r.cls & VC_INT) || !value_index(v, r.value)) {
        fail();
        return 1;
    }
    value_fetch(v);
    return 0;
}

int bin_dot(eval_value* v, uc) {
    if (!cmode()) return bin_error(v, '.');
    if (v->level >= LV_POSTFIX) return 1;
    adv();
    member_access(v);
    return err() ? 1 : 0;
}

// Indexed by the character that follows an operand. An empty entry makes eval_level fail, so two
// operands in a row, as in "5 x", are an error.
constexpr std::array<binary_fn, 256> make_binary() {
    std::array<binary_fn, 256> t{};
    for (uc c : {'"', '#', '$', '\'', '(', ':', ';'}) t[c] = bin_error;
    t['*'] = bin_star;
    t['/'] = bin_star;
    t['%'] = bin_star;
    t['^'] = bin_xor;
    t['&'] = bin_amp;
    t['|'] = bin_bar;
    t['<'] = bin_less_greater;
    t['>'] = bin_less_greater;
    t['!'] = bin_not;
    t['='] = bin_equal;
    t['+'] = bin_plus_minus;
    t['-'] = bin_plus_minus;
    t[','] = bin_comma;
    t['?'] = bin_cond;
    t[')'] = bin_close;
    t[']'] = bin_close;
    t['['] = bin_index;
    t['.'] = bin_dot;
    return t;
}
constexpr std::array<binary_fn, 256> binary_table = make_binary();

// ---------------------------------------------------------------- primaries

u32 char_constant() {
    // The opening quote is already consumed. Several characters are packed with the first one
    // highest: 'AB' is 0x4142. An empty constant gives 0.
    u32 v = 0;
    bool took = false;
    for (;;) {
        uc c = peek();
        if (c == '\'') {
            adv();
            return v;
        }
        // The end of the text or a character outside printable ASCII ends the constant. What was
        // read so far is accepted without a closing quote, provided there was at least one
        // character.
        if (c < 0x20 || c >= 0x80) break;
        took = true;
        adv();
        int byte = c;
        if (c == '\\') {
            uc e = peek();
            if (e == 0) break;
            adv();
            switch (e) {
            case 'a': byte = 7; break;
            case 'b': byte = 8; break;
            case 't': byte = 9; break;
            case 'n': byte = 10; break;
            case 'v': byte = 11; break;
            case 'f': byte = 12; break;
            case 'r': byte = 13; break;
            case 'x':
            case 'X': {
                u32 x = 0;
                // Any number of hex digits is read and the low byte kept, so '\x141' is 0x41.
                // Octal escapes below work the same way and do not stop after three digits.
                for (;;) {
                    uc d = upper(peek());
                    if (d >= '0' && d <= '9') x = x * 16 + (d - '0');
                    else if (d >= 'A' && d <= 'F') x = x * 16 + (d - 'A' + 10);
                    else break;
                    adv();
                }
                byte = static_cast<int>(x & 0xFF);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    u32 o = e - '0';
                    while (peek() >= '0' && peek() <= '7') {
                        o = o * 8 + (peek() - '0');
                        adv();
                    }
                    byte = static_cast<int>(o & 0xFF);
                } else {
                    byte = e;
                }
                break;
            }
        }
        // Each byte counts as a signed char, so '\xFF' is -1, as it would compare in C with a char
        // variable.
        v = v * 256 + static_cast<u32>(static_cast<s32>(static_cast<s8>(static_cast<u8>(byte))));
    }
    if (!took) fail();
    return v;
}

// A name of a C expression: local, static, then global.
bool c_name(eval_value* v, const std::string& name) {
    l_symbol ls;
    const u16 level = v->level;
    // The lookups return a position plus one, with 0 for not found, hence the subtraction before
    // the record is read.
    if (int r = local_find_name(name.c_str(), expr.eval_scope, &ls)) {
        const u8* p = local_getp(static_cast<u32>(r - 1));
        if (p) *v = eval_value_decode(p);
        v->cls = ls.kind;
        v->location = ls.value;   // the place the lookup gives for the frame
        v->type = ls.type;
        // A local is valid just within its block. The scope's upper end is exclusive while the
        // live range includes its last address.
        if (locals.scope_hi > locals.scope_lo) live_narrow(locals.scope_lo, locals.scope_hi - 1);
    } else if (int s = static_find_name(name.c_str(), expr.eval_scope)) {
        const u8* p = local_getp(static_cast<u32>(s - 1));
        if (!p) return false;
        *v = eval_value_decode(p);
        live_narrow(0, 0xFFFFFFFF);
    } else if (int g = ser_global(name.c_str(), SER_EVAL)) {
        const g_symbol sym = sym_record(static_cast<u32>(g - 1));
        *v = {};
        v->cls = SK_MEMORY;
        v->location = sym.value;
        v->type = sym.type;
        live_narrow(0, 0xFFFFFFFF);
    } else {
        return false;
    }
    v->level = level;
    // The name was found, so this reports true and keeps eval_primary from trying it as a number;
    // the error carries the result.
    if (chain_size(v->type) == 0) {
        fail(CE_NO_SIZE);
        return true;
    }
    value_fetch(v);
    v->level = level;
    return true;
}

void frame_word_operand(eval_value* v) {
    const u32 n = static_cast<u32>(peek(1) - '0');
    adv(2);
    // The probe's result less one limits the index: a result of 4 allows "?0" to "?2".
    const int probe = bt_probe();
    if (probe < 1 || n >= static_cast<u32>(probe - 1)) return fail();
    make_int(v, frame_word(static_cast<int>(n)), ET_UNTYPED);
}

void line_operand(eval_value* v) {
    u32 line = 0;
    if (!line_ref_parse(&expr.eval_cursor, &line)) return fail();
    u32 addr = 0;
    if (src_line_addr(own.ref_file, line == 0 ? 1 : line, &addr) <= 0) return fail();
    make_int(v, addr, ET_UNTYPED);
}

}  // namespace

// ---------------------------------------------------------------- records

eval_value eval_value_decode(const u8* p) {
    // The stored record is little-endian and its fields are packed without gaps, so they are read
    // byte by byte and not by copying the structure. eval_value_encode must keep the same offsets.
    eval_value v;
    v.cls = get_le16(p);
    v.location = get_le32(p + 2);
    v.type = get_le32(p + 6);
    v.bitfield = get_le16(p + 10);
    v.level = get_le16(p + 12);
    v.value = get_le32(p + 14);
    return v;
}

// Writes 20 bytes, the last two as zero, so p needs that much room.
void eval_value_encode(u8* p, const eval_value& v) {
    put_le16(p, v.cls);
    put_le32(p + 2, v.location);
    put_le32(p + 6, v.type);
    put_le16(p + 10, v.bitfield);
    put_le16(p + 12, v.level);
    put_le32(p + 14, v.value);
    put_le16(p + 18, 0);
}

// The pointer itself is kept, so the caller's table has to live for as long as it is set. Null
// brings back direct target access.
void eval_set_memory(const eval_memory* m) { memory = m ? m : &target_memory; }
const eval_memory& eval_mem() { return *memory; }

const char* next_delim(const char* p) {
    // The dot is among the delimiters, so "s.m" yields the structure's name first and leaves the
    // member to bin_dot.
    static constexpr char delims[] = "+-*/&|!^<>=:().[],% ";
    while (*p && !std::strchr(delims, *p)) ++p;
    return p;
}

// ---------------------------------------------------------------- the parser

int eval_level(eval_value* v, int level) {
    if (err()) return 1;
    // The level is stored in the record because handlers compare against it there. The old one
    // returns at the end, since the caller may be using the same record for its own level.
    const u16 saved = v->level;
    v->level = static_cast<u16>(level);
    skipb();
    const uc c = peek();
    const char* after = nullptr;
    if (prefix_table[c]) {
        adv();
        prefix_table[c](v, c);
    } else if (!cmode() && (after = keyword_prefix("VAL(", expr.eval_cursor)) != nullptr) {
        expr.eval_cursor = after;
        do_val(v);
    } else if (cmode() && (after = keyword_prefix("SIZEOF", expr.eval_cursor)) != nullptr &&
               (static_cast<uc>(*after) <= ' ' || *after == '(')) {
        expr.eval_cursor = after;
        do_sizeof(v);
    } else {
        eval_primary(v);
    }
    for (;;) {
        skipb();
        if (err()) {
            // A name without a size may be a function being called. Clearing the error lets the
            // "(" reach bin_error, so the call is reported as CE_ERROR and not as a missing size.
            if (prs.cmd_err == CE_NO_SIZE && peek() == '(') prs.cmd_err = 0;
            else break;
        }
        const uc b = peek();
        if (b == 0) {
            // The text ended while a bracket was still open.
            if (level >= 1 && level <= LV_PAREN) fail();
            break;
        }
        const binary_fn h = binary_table[b];
        if (!h) {
            fail();
            break;
        }
        if (h(v, b)) break;
    }
    v->level = saved;
    return prs.cmd_err;
}

// Starts from an untyped integer of 0 and tries registers, special words, prefixed numbers,
// constants and names in that order. Each branch that succeeds leaves the cursor behind what it
// took.
int eval_primary(eval_value* v) {
    skipb();
    const u16 level = v->level;
    *v = {};
    v->level = level;
    v->type = ET_UNTYPED;
    v->cls = VC_INT;
    const char* p = expr.eval_cursor;
    int reg = 0;
    if (p[0] == '_') {
        if (int n = register_name(p + 1, &reg)) {
            adv(1 + n);
            if ((reg == REG_LO || reg == REG_HI) && tgt.run_state == TGT_STOPPED && !(reg_copy.fetched & 4)) lohi_get();
            v->value = reg_copy.gpr[reg];
            v->type = ET_UINT;
            return prs.cmd_err;
        }
    }
    if (!cmode()) {
        if (int n = word_at(p, "__ERR__")) {
            adv(n);
            // The 16-bit value is sign-extended, so a negative code shows as a negative word.
            v->value = static_cast<u32>(static_cast<s32>(static_cast<s16>(cmdloop.last_cmd_err)));
            return prs.cmd_err;
        }
        if (int n = word_at(p, "__RUN__")) {
            adv(n);
            v->value = static_cast<u32>(static_cast<s32>(static_cast<s16>(tgt.run_state)));
            return prs.cmd_err;
        }
        if (int n = word_at(p, "__RTC_DATA__")) {
            adv(n);
            v->value = brd.counter;
            return prs.cmd_err;
        }
        int radix = 0;
        // A prefix fixes the radix whatever the input radix is: "$1F" is 31, "@101" is 5, "\17" is
        // 15 and "_10" is ten.
        switch (p[0]) {
        case '$': radix = 16; break;
        case '@': radix = 2; break;
        case '\\': radix = 8; break;
        case '_': radix = is_digit(static_cast<uc>(p[1])) ? 10 : 0; break;
        default: break;
        }
        if (radix) {
            adv();
            v->value = parse_digits(&expr.eval_cursor, radix);
            return prs.cmd_err;
        }
        if (p[0] == '.') {
            adv();
            line_operand(v);
            return prs.cmd_err;
        }
        if (p[0] == '?' && is_digit(static_cast<uc>(p[1]))) {
            frame_word_operand(v);
            return prs.cmd_err;
        }
    }
    if (p[0] == '\'') {
        adv();
        v->value = char_constant();
        return prs.cmd_err;
    }
    if (is_digit(static_cast<uc>(p[0]))) {
        // Plain numbers follow the user's radix setting. C mode follows C: "010" is 8, "10" is ten
        // and "0x10" is 16 in both modes.
        int radix = cmode() ? 10 : settings.input_radix;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            adv(2);
            radix = 16;
        } else if (cmode() && p[0] == '0') {
            radix = 8;
        }
        v->value = parse_digits(&expr.eval_cursor, radix);
        if (peek() == 'L' || peek() == 'l') {
            adv();
            // The suffix gives the number a type, so it no longer simply adapts to the other
            // operand.
            v->type = ET_INT;
        }
        return prs.cmd_err;
    }
    const char* end = next_delim(p);
    if (end == p) {
        fail();
        return prs.cmd_err;
    }
    const std::string name(p, end);
    // Names are tried before digits. With an input radix of 16 a symbol called ADD therefore wins
    // over the number 0xADD. The cursor moves just on success, so the same text can still be read
    // as a number below.
    if (name.size() < NAME_MAX) {
        if (!cmode()) {
            u32 value = 0;
            // In the assembler's first pass a name not known yet is the
            // address being assembled (a forward reference).
            if (local_addr_by_name(name.c_str(), &value, expr.eval_scope) || sym_value_by_name(name.c_str(), &value) ||
                asm_forward_value(&value)) {
                adv(static_cast<int>(name.size()));
                v->value = value;
                return prs.cmd_err;
            }
        } else if (c_name(v, name)) {
            adv(static_cast<int>(name.size()));
            return prs.cmd_err;
        }
    }
    // Not a name: a number in the plain radix, or decimal in C.
    v->value = parse_digits(&expr.eval_cursor, cmode() ? 10 : settings.input_radix);
    return prs.cmd_err;
}

// Evaluates from *pos with the PC as scope and moves *pos to where parsing stopped, also after an
// error. The result is 0 on failure, so the caller has to look at prs.cmd_err to tell that from a
// real 0.
u32 eval_number_at(const char** pos) {
    if (pos == nullptr || *pos == nullptr) {
        fail();
        return 0;
    }
    if (err()) return 0;
    const char* saved_cursor = expr.eval_cursor;
    // The cursor is shared by all evaluation, so it is restored in case this call happens in the
    // middle of another one.
    scope_exit back([saved_cursor] { expr.eval_cursor = saved_cursor; });
    expr.eval_cursor = *pos;
    expr.eval_scope = reg_copy.gpr[REG_PC];
    eval_value v;
    eval_level(&v, 0);
    *pos = expr.eval_cursor;
    return err() ? 0 : v.value;
}

u32 eval_number(const char* text) {
    if (err()) return 0;
    if (text == nullptr) {
        fail();
        return 0;
    }
    const char* p = text;
    return eval_number_at(&p);
}

void eval_c(eval_value* v, u32 scope_addr, const char* text, int side_effects) {
    const char* saved_cursor = expr.eval_cursor;
    scope_exit back([saved_cursor] {
        // The mode returns to 0 and not to its earlier value, so plain evaluation is what follows
        // any call of eval_c.
        expr.eval_mode = 0;
        expr.eval_cursor = saved_cursor;
    });
    *v = {};
    if (err()) return;
    expr.eval_mode = 2 + (side_effects ? 1 : 0);
    expr.eval_scope = scope_addr;
    const char* expanded = text ? def_expand(text) : nullptr;
    if (!expanded) return fail();
    // Parsing runs over the macro-expanded text and not the caller's, so no end position can be
    // reported back.
    expr.eval_cursor = expanded;
    eval_level(v, 0);
}

// A pending error would make eval_level return at once. It is set aside for this evaluation and
// put back, and the new error is returned instead of being left in prs.
int eval_c_apart(eval_value* v, u32 scope_addr, const char* text, int side_effects) {
    const int saved = prs.cmd_err;
    prs.cmd_err = 0;
    eval_c(v, scope_addr, text, side_effects);
    const int e = prs.cmd_err;
    prs.cmd_err = saved;
    return e;
}

// ---------------------------------------------------------------- values

void value_fetch(eval_value* v) {
    const u16 level = v->level;
    // Form 2 prints nothing and leaves the kind and value in expr. Kind 1 is an integer and 2 an
    // address; for other kinds, such as structures, class and value stay as they were.
    value_print(v, 2);
    if (expr.fetch_kind == 1) {
        v->cls = static_cast<u16>(VC_INT | kind_of(v));
        v->value = expr.fetch_value;
    } else if (expr.fetch_kind == 2) {
        v->cls = static_cast<u16>(VC_ADDR | kind_of(v));
        v->value = expr.fetch_value;
    }
    v->level = level;
}

// Moves the record to element n of an array or behind a pointer; "*" and "->" use it with 0. It
// returns 0 when the type is neither. The record then designates storage without a value, so
// callers follow up with value_fetch.
int value_index(eval_value* v, u32 n) {
    const u32 m = chain_mcc(v->type);
    u32 elem = 0;
    bool pointer = false;
    if (m == CHAIN_NONE) return 0;
    if (m < 256) {
        if (!(m & BT_POINTER)) return 0;
        elem = m & ~BT_POINTER;
        pointer = true;
    } else {
        u8 tag = 0;
        if (!desc_inner(m, &tag, &elem)) return 0;
        pointer = tag == DT_POINTER;
    }
    u16 kind = kind_of(v);
    if (pointer) {
        u32 regv = 0;
        u32 addr;
        // A pointer's value is needed before it can be followed. It is taken from the record when
        // already fetched, otherwise from the register or from the memory where the pointer lies.
        if (v->cls & VC_ADDR) addr = v->value;
        else if (kind == SK_REGISTER) addr = (var_address(v, &regv), regv);
        else addr = memory->read_word(var_address(v, &regv));
        v->location = addr;
        kind = SK_MEMORY;
    }
    // An array keeps its storage kind and just its location moves: for four-byte elements at frame
    // offset -40, element 2 is at -32. A pointer has been turned into an absolute address above.
    v->location += n * chain_size(elem);
    v->type = elem;
    v->cls = kind;
    v->bitfield = 0;
    return 1;
}

// Condenses a type to the code that value_assign chooses the store size by. 0x800C stands for a
// pointer, and 0 for types that cannot be assigned as an integer, such as enumerations and
// functions.
int value_class(const eval_value* v) {
    eval_value copy = *v;
    const u32 r = type_basic(&copy);
    if (r & BT_POINTER) return (r & BT_BASIC) ? 0 : 0x800C;
    if (r == TK_FUNCTION || r == TK_ENUM) return 0;
    return basic_class(r & BT_ROW);
}

bool value_read_real(const eval_value* v, int float_kind, u8* d) { return read_real_at(v, float_kind, d); }

int value_float_kind(const eval_value* v) {
    if (err()) return 0;
    eval_value copy = *v;
    const u32 r = type_basic(&copy);
    if (r & BT_POINTER) return 0;
    // Classes 14 and 15 are float and double, and are returned as they are; everything else gives
    // 0, as does a pending error.
    const int cls = basic_rows[r & BT_ROW].cls;
    return cls == 14 || cls == 15 ? cls : 0;
}

// Gives the absolute address of a frame, static or memory variable. A register has none: the
// result is 0 and its value goes out through the second argument, read from the frame's save slot
// when there is one.
u32 var_address(const eval_value* v, u32* reg_value_out) {
    switch (kind_of(v)) {
    case SK_FRAME: return eval_frame_base() + v->location;
    case SK_REGISTER: {
        u32 value = reg_value(v->location);
        if (u32 slot = unwind_save_addr(static_cast<int>(v->location)); slot != 0 && v->location < 32)
            value = memory->read_word(slot);
        if (reg_value_out) *reg_value_out = value;
        return 0;
    }
    default: return v->location;
    }
}

// Returns 0 when stored and 1 when refused or failed. dst->value is set to the converted value, so
// an assignment yields what the variable now holds.
int value_assign(eval_value* dst, const eval_value* src) {
    const int cls = value_class(dst);
    u32 regv = 0;
    const u32 place = var_address(dst, &regv);
    u32 val = src->value;
    if (dst->bitfield) {
        const u32 width = dst->bitfield >> 8, pos = dst->bitfield & 0xFF;
        if (width == 0 || width + pos > 32) return 1;
        // A shift by 32 is undefined on the host, so a full-width field gets its mask directly.
        const u32 mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        const u32 mv = val & mask;
        const bool sgn = cls == 2 || cls == 4 || cls == 6;
        // Assigning 5 to a signed field of three bits keeps 101 in binary. Its top bit is set, so
        // the value of the expression becomes -3, as a later read would show.
        dst->value = (sgn && width < 32 && (mv >> (width - 1)) & 1) ? (mv | ~mask) : mv;
        if (kind_of(dst) == SK_REGISTER) {
            const u32 word = (regv & ~(mask << pos)) | (mv << pos);
            return write_reg(dst->location, 4, word) ? 0 : 1;
        }
        // The field is changed by reading and rewriting its aligned word. For a place of 0x1002
        // and position 1 the base is 0x1000 and the shift 17. A field that would cross the word's
        // end is refused.
        const u32 base = place & ~3u, shift = pos + 8 * (place & 3);
        if (shift + width > 32) return 1;
        const u32 word = (memory->read_word(base) & ~(mask << shift)) | (mv << shift);
        return write_mem(base, 4, word) ? 0 : 1;
    }
    int size;
    switch (cls) {
    case 2: val = narrow_to(val, BT_CHAR); size = 1; break;
    case 8: val &= 0xFF; size = 1; break;
    case 4: val = narrow_to(val, BT_SHORT); size = 2; break;
    case 10: val &= 0xFFFF; size = 2; break;
    case 6:
    case 12:
    case 0x800C: size = 4; break;
    // Reals, structures and enumerations have no integer store; the caller turns this into an
    // error.
    default: return 1;
    }
    dst->value = val;
    return store_place(dst, place, size, val) ? 0 : 1;
}

// ---------------------------------------------------------------- line references

const char* line_ref_file() { return own.ref_file; }

// Accepts "20" for the file on display, "main.c:20", or a symbol with an optional offset in lines.
// *pos moves just on success, so a caller can try the text another way.
int line_ref_parse(const char** pos, u32* line) {
    const char* p = *pos;
    own.ref_file[0] = 0;
    u32 n = 0;
    auto copy_file = [](const char* from, size_t len) {
        if (len >= sizeof own.ref_file) return false;
        std::memcpy(own.ref_file, from, len);
        own.ref_file[len] = 0;
        return true;
    };
    auto decimal = [&p]() {
        u32 v = 0;
        while (is_digit(static_cast<uc>(*p))) v = v * 10 + static_cast<u32>(*p++ - '0');
        return v;
    };
    auto offset = [&](int base) -> bool {
        int l = base;
        if (*p == '+' || *p == '-') {
            const char sign = *p++;
            if (!is_digit(static_cast<uc>(*p))) return false;
            const int k = static_cast<int>(decimal());
            l = sign == '+' ? l + k : l - k;
        }
        n = l < 0 ? 0 : static_cast<u32>(l);
        return true;
    };
    if (*p == ':') return 0;
    if (is_digit(static_cast<uc>(*p))) {
        const char* shown = code_source_name();
        if (!shown || !copy_file(shown, std::strlen(shown))) return 0;
        n = decimal();
    } else {
        // Dots are let through so that a file name with an extension stays in one piece; the other
        // delimiters end it.
        const char* q = p;
        while (*q && (*q == '.' || !std::strchr("+-*/&|!^<>=:()[],% ", *q))) ++q;
        if (*q == ':') {
            if (!copy_file(p, static_cast<size_t>(q - p))) return 0;
            p = q + 1;
            n = decimal();
        } else {
            u32 addr = reg_copy.gpr[REG_PC];
            if (q > p) {
                const std::string name(p, q);
                if (!sym_value_by_name(name.c_str(), &addr)) return 0;
                p = q;
            }
            int found = 0;
            const char* file = src_addr_line(addr, &found);
            if (!file || found < 0 || !copy_file(file, std::strlen(file))) return 0;
            if (!offset(found)) return 0;
            // After a symbol the reference must end at a blank, a tab, a ")" or the end of the
            // text, so "main*2" is not taken for a line reference.
            if (q > *pos && *p && !std::strchr(" \t)", *p)) return 0;
        }
    }
    *pos = p;
    if (line) *line = n;
    return 1;
}
