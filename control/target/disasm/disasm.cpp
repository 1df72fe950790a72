// The MIPS disassembler: op_table's first fitting row, its operand decoder
// (fields of the word into four slots; in next-PC mode also the target)
// and its operand template (how the slots are printed).
#include "control/target/disasm/disasm.h"
#include "common/mips_regs.h"
#include "common/text.h"
#include "control/core/console.h"
#include "control/core/ui/screen.h"
#include "control/core/parse.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/target/memaccess.h"
#include "control/target/target_state.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Turns one MIPS instruction word into text, or into the address where control goes next. Both
// uses run through dis_decode: find_row picks a table row, the row's decoder unpacks the bit
// fields into dis.slots, and then either dis_operands prints the slots along the row's template or
// goes_to keeps the target in dis.next_pc. The steps share the global dis, so insn_word and
// insn_addr must be set before a decode, and the next decode overwrites its results. Register
// values come from reg_copy.
dis_state dis;

void disasm_defaults() { dis = {}; }

namespace {

// ---------------------------------------------------------------- fields


u32 f_rs(u32 w) { return w >> 21 & 31; }
u32 f_rt(u32 w) { return w >> 16 & 31; }
u32 f_rd(u32 w) { return w >> 11 & 31; }
u32 f_sa(u32 w) { return w >> 6 & 31; }
// The FP condition code sits in bits 20..18 of the conditional branches and moves, but in bits
// 10..8 of the compares, which use f_cc8.
u32 f_cc18(u32 w) { return w >> 18 & 7; }
u32 f_cc8(u32 w) { return w >> 8 & 7; }
// Reads dis.kind, so dis_decode must have stored the row's kind before the decoder runs. With
// 0xFFFF in the field, ADDIU (kind 0) gets 0xFFFFFFFF, later printed as -1, while ORI
// (KIND_UNSIGNED) gets 0xFFFF.
u32 f_imm(u32 w) {
    return (dis.kind & KIND_UNSIGNED) ? (w & 0xFFFF) : static_cast<u32>(static_cast<s32>(static_cast<s16>(w & 0xFFFF)));
}
// The offset counts words from the delay slot: at 0x80001000 a field of 0xFFFF means -1, so the
// target is 0x80001004 - 4, the branch itself. The shift is done on u32, where a negative offset
// simply wraps.
u32 branch_target(u32 w) {
    return dis.insn_addr + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(w & 0xFFFF))) << 2);
}
// The top four bits come from the delay slot's address, not the jump's own: a J at 0x8FFFFFFC
// lands in the region 0x90000000.
u32 jump_target(u32 w) { return (w & 0x03FFFFFF) << 2 | ((dis.insn_addr + 4) & 0xF0000000); }

// Sets all four slots, so that no operand of an earlier word stays behind in dis.
void slots(u32 a, u32 b = 0, u32 c = 0, u32 d = 0) {
    dis.slots[0] = a;
    dis.slots[1] = b;
    dis.slots[2] = c;
    dis.slots[3] = d;
}
// Lets one decoder serve both modes: in text mode next_pc keeps its value, so rows such as MTHI
// and MOVE can borrow a jump's decoder for its fields.
void goes_to(u32 target) {
    if (dis.next_pc_mode) dis.next_pc = target;
}

// ---------------------------------------------------------------- decoders

using decoder_fn = void (*)(u32 w);

// With ERL set in the status register the return address is ErrorEPC, otherwise EPC.
void d_eret(u32) {
    slots(0);
    const u32 status = reg_copy.cp0[C0_STATUS];
    goes_to(status & SR_ERL ? reg_copy.cp0[C0_ERROREPC] : reg_copy.cp0[C0_EPC]);
}
void d_none(u32) { slots(0); }
void d_rd(u32 w) { slots(f_rd(w)); }
void d_rs_jump(u32 w) {
    slots(f_rs(w));
    goes_to(reg_copy.gpr[f_rs(w)]);
}
void d_rs_rt(u32 w) { slots(f_rs(w), f_rt(w)); }
void d_rd_rs_rt(u32 w) { slots(f_rd(w), f_rs(w), f_rt(w)); }
void d_rd_rt_rs(u32 w) { slots(f_rd(w), f_rt(w), f_rs(w)); }
void d_rs_imm(u32 w) { slots(f_rs(w), f_imm(w)); }
void d_rt_uimm(u32 w) { slots(f_rt(w), w & 0xFFFF); }
void d_rd_rt_sa(u32 w) { slots(f_rd(w), f_rt(w), f_sa(w)); }
void d_rt_rs_imm(u32 w) { slots(f_rt(w), f_rs(w), f_imm(w)); }
// The target is stored without testing the condition; the caller learns from the returned kind
// that this is a branch and must decide itself whether it is taken.
void d_rs_branch(u32 w) {
    slots(f_rs(w), branch_target(w));
    goes_to(dis.slots[1]);
}
void d_rs_rt_branch(u32 w) {
    slots(f_rs(w), f_rt(w), branch_target(w));
    goes_to(dis.slots[2]);
}
void d_rt_imm_rs(u32 w) { slots(f_rt(w), f_imm(w), f_rs(w)); }
void d_jump(u32 w) {
    slots(jump_target(w));
    goes_to(dis.slots[0]);
}
void d_rd_rs_jump(u32 w) {
    slots(f_rd(w), f_rs(w));
    goes_to(reg_copy.gpr[f_rs(w)]);
}
void d_branch(u32 w) {
    slots(branch_target(w));
    goes_to(dis.slots[0]);
}
void d_rt_rd(u32 w) { slots(f_rt(w), f_rd(w)); }
// FP operands lie in other fields than their integer counterparts: fd in the sa field, fs in rd,
// ft in rt and, for the multiply-adds, fr in rs.
void d_fd_fs(u32 w) { slots(f_sa(w), f_rd(w)); }
void d_fd_fs_ft(u32 w) { slots(f_sa(w), f_rd(w), f_rt(w)); }
void d_fs_ft(u32 w) { slots(f_rd(w), f_rt(w)); }
void d_cofun(u32 w) { slots(w & 0x01FFFFFF); }
void d_cc_branch(u32 w) {
    slots(f_cc18(w), branch_target(w));
    goes_to(dis.slots[1]);
}
void d_cc8_fs_ft(u32 w) { slots(f_cc8(w), f_rd(w), f_rt(w)); }
void d_fd_index_base(u32 w) { slots(f_sa(w), f_rt(w), f_rs(w)); }
void d_fs_index_base(u32 w) { slots(f_rd(w), f_rt(w), f_rs(w)); }
void d_fd_fr_fs_ft(u32 w) { slots(f_sa(w), f_rs(w), f_rd(w), f_rt(w)); }
void d_rd_rs_cc(u32 w) { slots(f_rd(w), f_rs(w), f_cc18(w)); }
void d_fd_fs_cc(u32 w) { slots(f_sa(w), f_rd(w), f_cc18(w)); }

// Indexed by the row's decoder number.
constexpr decoder_fn decoders[DECODER_COUNT + 1] = {
    nullptr,        d_eret,      d_none,          d_rd,           d_rs_jump,      d_rs_rt,
    d_rd_rs_rt,     d_rd_rt_rs,  d_rs_imm,        d_rt_uimm,      d_rd_rt_sa,     d_rt_rs_imm,
    d_rs_branch,    d_rs_rt_branch, d_rt_imm_rs,  d_rt_imm_rs,    d_jump,         d_rd_rs_jump,
    d_branch,       d_rt_rd,     d_fd_fs,         d_fd_fs_ft,     d_fs_ft,        d_cofun,
    d_cc_branch,    d_cc8_fs_ft, d_fd_index_base, d_fs_index_base, d_fd_fr_fs_ft, d_rd_rs_cc,
    d_fd_fs_cc,     d_fd_fs_ft,
};

// ---------------------------------------------------------------- row search

// The rows that can fit a word of each primary opcode, in table order: the
// first fitting row among them is the first fitting row of the table.
struct opcode_index {
    std::vector<u16> rows[64];
    opcode_index() {
        for (int r = 0; r < OP_ROWS; ++r) {
            const op_entry& e = op_table[static_cast<size_t>(r)];
            // Compares the primary opcode bits only; fits() later checks the whole mask. Going
            // through r in ascending order is what keeps each list in table order.
            for (u32 op = 0; op < 64; ++op)
                if (((op << 26 ^ e.match) & e.mask & 0xFC000000) == 0) rows[op].push_back(static_cast<u16>(r));
        }
    }
};
// Built on the first call. op_table is constant-initialized, so it is complete even if that call
// comes during static initialization.
const opcode_index& index_of_rows() {
    static const opcode_index idx;
    return idx;
}

int find_row(u32 word, int last_row) {
    for (u16 r : index_of_rows().rows[word >> 26]) {
        // The lists ascend, so the first row past the limit ends the search. With NPC_LAST_ROW
        // this keeps the next-PC mode off the rows that follow the control-flow ones.
        if (r > last_row) break;
        if (op_table[r].fits(word)) return r;
    }
    return -1;
}

}  // namespace

u16 next_pc_kind(u32 word) {
    const int r = find_row(word, NPC_LAST_ROW);
    return r < 0 ? NPC_OTHER : static_cast<u16>(op_table[static_cast<size_t>(r)].kind & ~KIND_UNSIGNED);
}

namespace {

// ---------------------------------------------------------------- text

// A bounded text: what does not fit is dropped, the NUL always stays, and
// a text cut inside a highlighted name still ends the highlight.
struct text_out {
    char* p;
    char* end;                          // the NUL's place at the latest
    bool cut = false;
    bool highlight = false;
    // Once p reaches end the text stays as it is and only cut is noted. highlight follows the
    // stored bytes alone, so a dropped ESC_NORMAL leaves it set for finish().
    void put(char c) {
        if (p == end) {
            cut = true;
            return;
        }
        *p++ = c;
        if (c == static_cast<char>(ESC_HIGHLIGHT)) highlight = true;
        if (c == static_cast<char>(ESC_NORMAL)) highlight = false;
    }
    void puts(const char* s) {
        while (*s) put(*s++);
    }
    void finish() {
        // cut means that p stands at end, so the last stored character is given up to make room
        // for the highlight-off byte.
        if (cut && highlight) p[-1] = static_cast<char>(ESC_NORMAL);
        *p = 0;
    }
};

void put_hex(text_out& t, u32 v) {
    char buf[8];
    char* e = hex_trim(buf, v);
    for (char* q = buf; q < e; ++q) t.put(*q);
}

void put_decimal(text_out& t, u32 v) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%u", v);
    t.puts(buf);
}

// " text ": a text of more than DIS_NAME_MAX characters is cut after that
// many, closed with the highlight-off byte.
void dis_put_name(text_out& t, const char* text) {
    t.put(' ');
    const size_t n = std::strlen(text);
    if (n > DIS_NAME_MAX) {
        for (int i = 0; i < DIS_NAME_MAX; ++i) t.put(text[i]);
        t.put(static_cast<char>(ESC_NORMAL));
    } else {
        t.puts(text);
    }
    t.put(' ');
}

// The name of a value: the nearest of the global at or below it, the
// module's static at or below it and the scope's static at or below it
// (on equal distance in that order). exact: only a name that starts at
// the value.
void dis_sym_name(text_out& t, u32 value, bool exact) {
    u32 best = 0xFFFFFFFF, name = 0;
    bool found = false;
    // Search results are positions counted from 1, with 0 for nothing found, hence the pos - 1
    // here and the rec - 1 below.
    if (int pos = sym_search_addr(value)) {
        const g_symbol g = sym_record(sym_index(static_cast<u32>(pos - 1)));
        best = value - g.value;
        name = g.name;
        found = true;
    }
    auto consider = [&](int rec) {
        if (!rec) return;
        const l_symbol s = local_record(static_cast<u32>(rec - 1));
        const u32 d = value - s.value;
        // The strict comparison gives the earlier candidate the tie: a global 0x10 below the value
        // loses to a static 4 below it, but keeps its place against one also 0x10 below.
        if (!found || d < best) {
            best = d;
            name = s.name;
            found = true;
        }
    };
    consider(label_find_addr(dis.insn_addr, value));
    consider(local_find_addr(dis.insn_addr, value, LFA_STATIC));
    if (!found || (exact && best != 0)) return;
    dis_put_name(t, sym_format_addr(name, static_cast<s64>(best), 0, value));
}

// The format alone decides, so immediates and shift counts of these formats are looked up as well
// as branch targets; the exact match asked for by the caller keeps most plain numbers unnamed.
bool names_values(u16 format) { return format == FMT_V || format == FMT_RV || format == FMT_RRV || format == FMT_VV; }

void dis_operands(text_out& t) {
    t.put('\t');
    const auto& tpl = op_templates[dis.format];
    int slot = 0;
    for (int i = 0; i < TEMPLATE_SIZE && tpl[static_cast<size_t>(i)] != TPL_END; ++i) {
        switch (tpl[static_cast<size_t>(i)]) {
        case TPL_REG: {
            const u32 reg = dis.slots[slot++ & 3];
            t.put('r');
            put_decimal(t, reg);
            if (const char* text = local_label_text(dis.insn_addr, reg, static_cast<int>(reg))) dis_put_name(t, text);
            break;
        }
        case TPL_VALUE: {
            const u32 v = dis.slots[slot++ & 3];
            // Only kind 0 may print a minus. A branch target such as 0x80001000 also has bit 31
            // set, but its row's kind is not 0, so it stays absolute instead of becoming
            // -7FFFF000.
            if (static_cast<s32>(v) < 0 && dis.kind == 0) {
                t.put('-');
                put_hex(t, 0u - v);
            } else {
                put_hex(t, v);
            }
            if (names_values(dis.format)) dis_sym_name(t, v, true);
            break;
        }
        case TPL_COMMA: t.put(','); break;
        case TPL_OPEN: t.put('('); break;
        case TPL_CLOSE:
            t.put(')');
            // A gp-relative operand: the name of gp + offset. Only the
            // formats whose slot before the base is an offset (not an
            // index register) have one.
            if (slot >= 2 && dis.slots[slot - 1] == REG_GP && (dis.format == FMT_RVB || dis.format == FMT_VVB)) {
                // slot already points past the base, so slot - 2 is the offset. With gp =
                // 0x80108000 the field 0x8010 is -7FF0 and the address looked up is 0x80100010;
                // exact is false, so a name below it is accepted with an offset.
                const u32 off = static_cast<u32>(static_cast<s32>(static_cast<s16>(dis.slots[slot - 2] & 0xFFFF)));
                dis_sym_name(t, off + reg_copy.gpr[REG_GP], false);
            }
            break;
        default: break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- interfaces

int dis_decode(int mode) {
    prs.cmd_err = 0;
    dis.next_pc_mode = mode == DIS_NEXT_PC;
    const int r = find_row(dis.insn_word, dis.next_pc_mode ? NPC_LAST_ROW : OP_ROWS - 1);
    if (r < 0) {
        // On a miss only row is reset: format, kind, slots and next_pc still belong to the
        // previous decode.
        dis.row = -1;
        if (!dis.next_pc_mode) prs.cmd_err = 1;
        return NPC_OTHER;
    }
    const op_entry& e = op_table[static_cast<size_t>(r)];
    dis.row = r;
    dis.format = e.format;
    // Has to precede the decoder call, because f_imm chooses sign or zero extension by it.
    dis.kind = e.kind;
    decoders[e.decoder](dis.insn_word);
    return e.kind & ~KIND_UNSIGNED;
}

int dis_line(u32 address, char* text) {
    dis.insn_addr = address;
    dis_decode(DIS_TEXT);
    text_out t{text, text + DIS_TEXT_SIZE - 1};
    if (prs.cmd_err) {
        t.puts("????");
    } else {
        t.puts(op_table[static_cast<size_t>(dis.row)].name);
        if (dis.format != FMT_NONE) dis_operands(t);
    }
    t.finish();
    return 1;
}

void dis_fetch(u32 address) {
    dis.fetch_error = tgt_try_read(address, 4, &dis.insn_word);
    tgt.access_error |= dis.fetch_error;
}

void disasm_at(u32 address, char* text) {
    dis_fetch(address);
    // Only this read's own failure makes the word unreadable; an error
    // left from an earlier access does not.
    if (dis.fetch_error) {
        std::strcpy(text, "???");
        tgt.access_error = ACC_OK;
        return;
    }
    dis_line(address, text);
}

void dis_listing(u32 address, char* line) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        line[i] = digits[address >> (28 - 4 * i) & 15];
        line[9 + i] = digits[dis.insn_word >> (28 - 4 * i) & 15];
    }
    line[8] = ' ';
    std::memcpy(line + 17, "    ", 4);
    dis_line(address, line + DIS_TEXT_COLUMN);
}

void disasm_line(int format_only, char* line) {
    const u32 address = dis.dis_addr;
    char text[DIS_TEXT_SIZE];
    disasm_at(address, text);
    // The prefix is 8 + 1 + 8 + 4 = 21 characters, equal to DIS_TEXT_COLUMN, so this line and the
    // one from dis_listing must keep the same layout.
    std::snprintf(line, DIS_LINE_SIZE, "%08X %08X    %s", address, dis.insn_word, text);
    dis.dis_addr = address + 4;
    if (!format_only) con_puts(line);
}

int show_sym_label(u32 address, int nearest) {
    con_putc('\n');
    u32 a = address;
    const char* text = sym_addr_text(&a, nearest);
    if (!text) return 0;
    con_puts(text);
    con_putc(':');
    return 1;
}

int is_asm_ident(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\'';
}

// Both letters are tested for the NUL before text[2] is read. A third identifier character rejects
// the match, so "sp," gives a register and "spx" gives -1.
int reg_byname(const char* text) {
    if (!text[0] || !text[1] || is_asm_ident(static_cast<unsigned char>(text[2]))) return -1;
    const char a = static_cast<char>(to_lower(static_cast<u8>(text[0])));
    const char b = static_cast<char>(to_lower(static_cast<u8>(text[1])));
    for (const abi_reg_name& r : abi_reg_names)
        if (r.name[0] == a && r.name[1] == b) return r.number;
    return -1;
}

char hex_digit(u32 n) { return "0123456789ABCDEF"[n & 15]; }

void to_hex4(char* text, u32 v) {
    for (int i = 0; i < 4; ++i) text[i] = hex_digit(v >> (12 - 4 * i));
    text[4] = 0;
}

// Stopping at i = 0 leaves one digit for zero: 0 gives "0" and 0x1A0 gives "1A0". The buffer needs
// room for up to eight digits.
char* hex_trim(char* text, u32 v) {
    int i = 7;
    while (i > 0 && (v >> (4 * i) & 15) == 0) --i;
    for (; i >= 0; --i) *text++ = hex_digit(v >> (4 * i));
    return text;
}

char* dis_reg_text(char* text, char letter, u32 n) {
    *text++ = letter;
    if (n >= 30)
        *text++ = '3';
    else if (n >= 20)
        *text++ = '2';
    else if (n >= 10)
        *text++ = '1';
    *text++ = static_cast<char>('0' + n % 10);
    return text;
}
