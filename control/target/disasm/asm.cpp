// The MIPS assemblers: the line assembler on op_table, the interactive A
// command and one pass of monitor-assemble mode's batch assembler.
//
// Notes on behaviour chosen here:
// - An immediate must have a 16-bit signed or unsigned form (-32768 to
//   65535); a branch target's distance must be a multiple of 4; a cofun
//   value must fit its 25 bits; BREAK n puts n (0-1023) at bit 16 and
//   SYSCALL n puts n (0-0xFFFFF) at bit 6. Anything else is refused
//   rather than cut to its field.
// - A DD line advances the address by 4 for every value it wrote.
// - END ends a pass only as a whole word (followed by the end of the line,
//   a blank, a control character or a comment start), so a label ENDLOOP:
//   is a label.
// - Leading blanks are skipped before END, '#', ORG and DD are looked for.
// - A label or a name before '=' is one word: with a blank inside, the
//   line is no label (and so an instruction line, which fails) or a bad
//   assignment. The value after '=' is the whole rest of the line (its
//   comment cut), evaluated as one expression; an ORG address likewise.
// - The batch reader ends a line at CR, LF or CR LF, keeps TAB and drops
//   other control characters; a line longer than 127 characters is an
//   error. An instruction, DD value or ORG beyond the 64 KB image is an
//   error too, since the image saved is 64 KB at most.
// - Any message reported during a pass (bad DD data, a full symbol store,
//   a verify error) fails the assembly: no image, and the exit code shows
//   it. A verify error of a DD line ends the command or pass as one of an
//   instruction does; so does a write that fails outright.
#include "control/target/disasm/asm.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/link/hostio.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "control/target/disasm/disasm.h"
#include "control/target/memaccess.h"
#include "control/target/memcmd.h"
#include "control/target/target_state.h"

#include <cstring>
#include <strings.h>

asm_state assembler;

namespace {

struct asm_private {
    int line_no = 0;                   // lines read in the batch pass
    bool after_cr = false;             // the batch reader's last line ended with CR
};
asm_private own;

constexpr int SYNTAX_SIZE = TEMPLATE_SIZE;
constexpr int SLOT_COUNT = 4;

bool is_blank(u8 c) { return c != 0 && c <= ' '; }

// ---------------------------------------------------------------- encoders

// Operand fields: rs 21-25, rt 16-20, rd 11-15, sa 6-10; on floating-point
// rows fr = rs, ft = rt, fs = rd, fd = sa.
void put_rs(u32 v) { dis.insn_word |= (v & 31) << 21; }
void put_rt(u32 v) { dis.insn_word |= (v & 31) << 16; }
void put_rd(u32 v) { dis.insn_word |= (v & 31) << 11; }
void put_sa(u32 v) { dis.insn_word |= (v & 31) << 6; }

bool put_imm(u32 v) {
    const s32 s = static_cast<s32>(v);
    if (s < -32768 || s > 65535) return false;
    dis.insn_word |= v & 0xFFFF;
    return true;
}
bool put_5bits(u32 v, void (*put)(u32)) {
    if (v > 31) return false;
    put(v);
    return true;
}
bool put_cc18(u32 v) {
    if (v > 7) return false;
    dis.insn_word |= v << 18;
    return true;
}
bool put_cc8(u32 v) {
    if (v > 7) return false;
    dis.insn_word |= v << 8;
    return true;
}
bool put_branch(u32 target) {
    const s32 d = static_cast<s32>(target - (dis.insn_addr + 4));
    if (d < -0x20000 || d > 0x1FFFF || (d & 3) != 0) return false;
    dis.insn_word |= static_cast<u32>(d >> 2) & 0xFFFF;
    return true;
}
bool put_jump(u32 target) {
    if ((target & 3) != 0 || (target & 0xF0000000) != ((dis.insn_addr + 4) & 0xF0000000)) return false;
    dis.insn_word |= target >> 2 & 0x03FFFFFF;
    return true;
}

using encoder_fn = bool (*)(const u32* s, u16 format);

bool e_none(const u32*, u16) { return true; }
// BREAK and SYSCALL with a code (their one-operand rows).
bool e_code(const u32* s, u16 format) {
    if (format != FMT_V) return true;
    const bool is_break = (dis.insn_word & 0x3F) == (INSN_BREAK & 0x3F);
    const u32 limit = is_break ? 1023 : 0xFFFFF;
    if (s[0] > limit) return false;
    dis.insn_word |= s[0] << (is_break ? 16 : 6);
    return true;
}
bool e_rd(const u32* s, u16) { return put_rd(s[0]), true; }
bool e_rs(const u32* s, u16) { return put_rs(s[0]), true; }
bool e_rs_rt(const u32* s, u16) {
    put_rs(s[0]);
    put_rt(s[1]);
    return true;
}
bool e_rd_rs_rt(const u32* s, u16) {
    put_rd(s[0]);
    put_rs(s[1]);
    put_rt(s[2]);
    return true;
}
// rd (on PREFX the hint, a value), rt, rs.
bool e_rd_rt_rs(const u32* s, u16) {
    put_rt(s[1]);
    put_rs(s[2]);
    return put_5bits(s[0], put_rd);
}
bool e_rs_imm(const u32* s, u16) {
    put_rs(s[0]);
    return put_imm(s[1]);
}
bool e_rt_imm(const u32* s, u16) {
    put_rt(s[0]);
    return put_imm(s[1]);
}
bool e_rd_rt_sa(const u32* s, u16) {
    put_rd(s[0]);
    put_rt(s[1]);
    return put_5bits(s[2], put_sa);
}
bool e_rt_rs_imm(const u32* s, u16) {
    put_rt(s[0]);
    put_rs(s[1]);
    return put_imm(s[2]);
}
bool e_rs_branch(const u32* s, u16) {
    put_rs(s[0]);
    return put_branch(s[1]);
}
bool e_rs_rt_branch(const u32* s, u16) {
    put_rs(s[0]);
    put_rt(s[1]);
    return put_branch(s[2]);
}
bool e_rt_imm_rs(const u32* s, u16) {
    put_rt(s[0]);
    put_rs(s[2]);
    return put_imm(s[1]);
}
// The cache operation or prefetch hint, an offset, the base.
bool e_op_imm_rs(const u32* s, u16) {
    put_rs(s[2]);
    return put_5bits(s[0], put_rt) && put_imm(s[1]);
}
bool e_jump(const u32* s, u16) { return put_jump(s[0]); }
bool e_rd_rs(const u32* s, u16) {
    put_rd(s[0]);
    put_rs(s[1]);
    return true;
}
bool e_branch(const u32* s, u16) { return put_branch(s[0]); }
bool e_rt_rd(const u32* s, u16) {
    put_rt(s[0]);
    put_rd(s[1]);
    return true;
}
bool e_fd_fs(const u32* s, u16) {
    put_sa(s[0]);
    put_rd(s[1]);
    return true;
}
bool e_fd_fs_ft(const u32* s, u16) {
    put_sa(s[0]);
    put_rd(s[1]);
    put_rt(s[2]);
    return true;
}
bool e_fs_ft(const u32* s, u16) {
    put_rd(s[0]);
    put_rt(s[1]);
    return true;
}
bool e_cofun(const u32* s, u16) {
    if (s[0] > 0x01FFFFFF) return false;
    dis.insn_word |= s[0];
    return true;
}
bool e_cc_branch(const u32* s, u16) { return put_cc18(s[0]) && put_branch(s[1]); }
bool e_cc8_fs_ft(const u32* s, u16) {
    put_rd(s[1]);
    put_rt(s[2]);
    return put_cc8(s[0]);
}
bool e_fd_index_base(const u32* s, u16) {
    put_sa(s[0]);
    put_rt(s[1]);
    put_rs(s[2]);
    return true;
}
bool e_fs_index_base(const u32* s, u16) {
    put_rd(s[0]);
    put_rt(s[1]);
    put_rs(s[2]);
    return true;
}
bool e_fd_fr_fs_ft(const u32* s, u16) {
    put_sa(s[0]);
    put_rs(s[1]);
    put_rd(s[2]);
    put_rt(s[3]);
    return true;
}
bool e_rd_rs_cc(const u32* s, u16) {
    put_rd(s[0]);
    put_rs(s[1]);
    return put_cc18(s[2]);
}
bool e_fd_fs_cc(const u32* s, u16) {
    put_sa(s[0]);
    put_rd(s[1]);
    return put_cc18(s[2]);
}

// Indexed by the row's decoder number: each encoder puts the operands into
// the fields its decoder reads them from, in the same order.
constexpr encoder_fn op_encoders[DECODER_COUNT + 1] = {
    nullptr,        e_none,        e_code,          e_rd,            e_rs,          e_rs_rt,
    e_rd_rs_rt,     e_rd_rt_rs,    e_rs_imm,        e_rt_imm,        e_rd_rt_sa,    e_rt_rs_imm,
    e_rs_branch,    e_rs_rt_branch, e_rt_imm_rs,    e_op_imm_rs,     e_jump,        e_rd_rs,
    e_branch,       e_rt_rd,       e_fd_fs,         e_fd_fs_ft,      e_fs_ft,       e_cofun,
    e_cc_branch,    e_cc8_fs_ft,   e_fd_index_base, e_fs_index_base, e_fd_fr_fs_ft, e_rd_rs_cc,
    e_fd_fs_cc,     e_fd_fs_ft,
};

// ---------------------------------------------------------------- operands

// A register number: a digit, "1" or "2" and a digit (10-29), "3" and 0 or
// 1 (30, 31). Its length, 0 when none.
int asm_regnum(const char* p, u32* n) {
    if (!is_digit(static_cast<u8>(p[0]))) return 0;
    const u32 first = static_cast<u32>(p[0] - '0');
    if ((first == 1 || first == 2) && is_digit(static_cast<u8>(p[1]))) {
        *n = first * 10 + static_cast<u32>(p[1] - '0');
        return 2;
    }
    if (first == 3 && (p[1] == '0' || p[1] == '1')) {
        *n = 30 + static_cast<u32>(p[1] - '0');
        return 2;
    }
    *n = first;
    return 1;
}

// A pattern that ends between two identifier characters does not fit.
bool ends_at_boundary(const char* last, const char* next) {
    return !(is_asm_ident(static_cast<u8>(*last)) && is_asm_ident(static_cast<u8>(*next)));
}

// The register of "r" or "$" and a register number at p; its length, 0 none.
int register_token(const char* p, u32* n) {
    if (to_lower(static_cast<u8>(p[0])) != 'r' && p[0] != '$') return 0;
    const int len = asm_regnum(p + 1, n);
    if (len == 0 || !ends_at_boundary(p + len, p + len + 1)) return 0;
    return len + 1;
}

// A whole expression (blanks around it allowed); false when it does not evaluate.
bool eval_all(const char* text, u32* value) {
    prs.cmd_err = 0;
    const char* q = skip_blanks_at(text);
    if (!*q) return false;
    *value = eval_number_at(&q);
    q = skip_blanks_at(q);
    const bool ok = prs.cmd_err == 0 && *q == 0;
    prs.cmd_err = 0;
    return ok;
}

// An expression runs to the next ',', to the end, or to a '(' right after
// an identifier character. Its length and value; 0 when it does not evaluate.
int value_token(const char* p, u32* value, bool* at_bracket) {
    int len = 0;
    while (p[len] && p[len] != ',' && !(p[len] == '(' && len > 0 && is_asm_ident(static_cast<u8>(p[len - 1])))) ++len;
    char piece[LINE_SIZE];
    if (len >= LINE_SIZE) return 0;
    std::memcpy(piece, p, static_cast<size_t>(len));
    piece[len] = 0;
    if (!eval_all(piece, value)) return 0;
    *at_bracket = p[len] == '(';
    return len;
}

// The first template of formats 1 to 13 equal to the syntax string, -1 none.
int format_of(const u8* syntax) {
    for (int f = FMT_V; f < FORMAT_COUNT; ++f)
        if (std::memcmp(op_templates[static_cast<size_t>(f)].data(), syntax, SYNTAX_SIZE) == 0) return f;
    return -1;
}

// ---------------------------------------------------------------- lines

bool comment_at(const char* start, const char* p) {
    if (p != start && !is_blank(static_cast<u8>(p[-1]))) return false;
    return (p[0] == '-' && p[1] == '-') || p[0] == '#' || p[0] == ';' || p[0] == '*' || (p[0] == '/' && p[1] == '/');
}

void trim_end(char* p) {
    size_t n = std::strlen(p);
    while (n > 0 && is_blank(static_cast<u8>(p[n - 1]))) --n;
    p[n] = 0;
}

// Cuts a comment from the text and the blanks before it.
void cut_comment(char* text) {
    for (char* p = text; *p; ++p) {
        if (comment_at(text, p)) {
            *p = 0;
            break;
        }
    }
    trim_end(text);
}

bool one_word(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (is_blank(static_cast<u8>(*p))) return false;
    return true;
}

enum line_kind { LINE_EMPTY, LINE_LABEL, LINE_ASSIGN, LINE_CODE };

struct scanned_line {
    line_kind kind = LINE_EMPTY;
    char* text = nullptr;              // the code, the label or the name
    char* value = nullptr;             // the expression of an assignment
};

// The forms of a line, scanned left to right: a ':' that is its last
// character (a label), a '=' (an assignment), a comment start (the line
// is cut there). The line is changed in place.
scanned_line scan_line(char* line) {
    scanned_line s;
    char* p = skip_blanks_at(line);
    s.text = p;
    for (char* q = p; *q; ++q) {
        if (*q == ':' && q[1] == 0) {
            char* end = q;
            while (end > p && is_blank(static_cast<u8>(end[-1]))) --end;
            const char saved = *end;
            *end = 0;
            if (one_word(p)) {
                s.kind = LINE_LABEL;
                return s;
            }
            *end = saved;                  // no label: an instruction line
            break;
        }
        if (*q == '=') {
            *q = 0;
            trim_end(p);
            s.kind = LINE_ASSIGN;
            s.value = q + 1;
            cut_comment(s.value);
            return s;
        }
        if (comment_at(p, q)) {
            *q = 0;
            break;
        }
    }
    trim_end(p);
    s.kind = *p ? LINE_CODE : LINE_EMPTY;
    return s;
}

// The rest of an ORG or "/" line, or null.
const char* org_rest(const char* text) {
    if (text[0] == '/') return text + 1;
    return keyword_prefix("ORG", text);
}

// The value list of a DD line (DD, then a blank or TAB), or null.
char* dd_rest(char* text) {
    const char* after = keyword_prefix("DD", text);
    if (!after || (*after != ' ' && *after != '\t')) return nullptr;
    return text + (after - text);
}

// A label or an assignment into the symbol store. replace: an existing
// symbol of the name goes first. 0 stored, 1 a bad assignment; a full
// store is reported (message 45) and counts as stored.
int enter_symbol(const scanned_line& s, bool replace, int* reported) {
    u32 value = dis.insn_addr;
    if (s.kind == LINE_ASSIGN && (!one_word(s.text) || !eval_all(s.value, &value))) return 1;
    if (replace) sym_delete(s.text);
    if (sym_insert_sorted(s.text, value, CHAIN_NONE) != 0) {
        error_msg(MSG_DEBUG_INFO_FULL);
        *reported = 1;
    }
    return 0;
}

// Writes the word at the address with read-back; a write that fails
// outright is a verify error too. 0 done, 1 a verify error (not reported).
int write_code(u32 addr, u32 word) {
    prs.cmd_err = 0;
    tgt.access_error = ACC_OK;
    write_word_verify(addr, word);
    const bool failed = prs.cmd_err != 0 || tgt.access_error != ACC_OK;
    prs.cmd_err = 0;
    tgt.access_error = ACC_OK;
    if (failed) return 1;
    mon_cacheflush();
    return 0;
}

// ---------------------------------------------------------------- interactive A

void assemble_interactive(u32 addr) {
    char line[LINE_SIZE];
    for (;;) {
        assembler.asm_addr = addr;
        put_format("\n%08lx \t\t\t", addr);
        const bool quiet = mac.macro_fd != 0 || macro_running();
        if (!next_command_line(1)) break;
        copy_bounded(line, con.input_line, sizeof line);
        if (line[0] == 0 || line[0] == '.') {
            if (!quiet) code_redraw();
            break;
        }
        dis.insn_addr = addr;
        const scanned_line s = scan_line(line);
        int bad = 0, reported = 0;
        if (s.kind == LINE_LABEL || s.kind == LINE_ASSIGN) {
            bad = enter_symbol(s, true, &reported);
        } else if (s.kind == LINE_CODE) {
            if (const char* rest = org_rest(s.text)) {
                u32 to = 0;
                if (!eval_all(rest, &to) || (to & 3) != 0) cmd_error(MSG_ILLEGAL_ADDRESS);
                addr = to;
            } else if (char* values = dd_rest(s.text)) {
                int failure = 0;
                prs.arg_cursor = values;
                addr = enter_values_write('D', addr, &failure);
                prs.cmd_err = 0;
                if (failure == MSG_VERIFY_ERROR) cmd_error(MSG_VERIFY_ERROR);
                if (failure) error_msg(MSG_ILLEGAL_DATA);
            } else if (asm_line(s.text) != 0) {
                bad = 1;
            } else {
                // Verified: the word read back is the word written.
                const u32 word = dis.insn_word;
                if (write_code(addr, word) != 0) cmd_error(MSG_VERIFY_ERROR);
                put_format("\r%08lx %08lx", addr, word);
                addr += 4;
            }
        }
        prs.cmd_err = 0;
        if (bad) con_puts("\n?");
        if (!quiet) code_redraw();
    }
    assembler.asm_addr = addr;
}

// ---------------------------------------------------------------- batch pass

// The next source line into out (at most size - 1 characters). 0 at the
// end of the file; *too_long when the line did not fit.
int read_source_line(char* out, int size, bool* too_long) {
    int n = 0;
    bool any = false;
    *too_long = false;
    while (mac.macro_fd != 0) {
        const int c = macro_file_getc();
        if (mac.macro_fd == 0 && c == 0) break;   // the end of the file
        if (c == '\n' && own.after_cr && !any) {
            own.after_cr = false;
            continue;
        }
        own.after_cr = false;
        any = true;
        if (c == '\r' || c == '\n') {
            own.after_cr = c == '\r';
            break;
        }
        if (c < ' ' && c != '\t') continue;
        if (n < size - 1)
            out[n++] = static_cast<char>(c);
        else
            *too_long = true;
    }
    out[n] = 0;
    return any ? 1 : 0;
}

void send_line(const char* head, const char* line, const char* tail) {
    char text[2 * LINE_SIZE];
    copy_bounded(text, head, sizeof text);
    const size_t n = std::strlen(text);
    copy_bounded(text + n, line, sizeof text - n);
    const size_t m = std::strlen(text);
    copy_bounded(text + m, tail, sizeof text - m);
    h_message(text);
}

void error_line(int pass, const char* line) {
    char head[64];
    // The line counter takes all its bits: a source may run past 32,767 lines.
    buf_format(head, sizeof head, "\r\n !!Error!! Pass=%d Line=%ld :", pass, own.line_no);
    send_line(head, line, "");
}

// END as a whole word at the text.
bool is_end(const char* text) {
    const char* after = keyword_prefix("END", text);
    if (!after) return false;
    const u8 c = static_cast<u8>(*after);
    return c <= ' ' || c == ';' || c == '#' || c == '*' || (c == '-' && after[1] == '-') ||
           (c == '/' && after[1] == '/');
}

// One pass over the source file open as the macro input file. The result
// is left in prs.cmd_err (1 when the pass failed).
void assemble_pass() {
    const u16 listing = settings.asm_mode & ASM_LISTING;
    const int pass = (settings.asm_mode & ASM_PASS_MASK) == ASM_BEFORE_PASSES ? 1 : 2;
    settings.asm_mode = static_cast<u16>(listing | pass);
    settings.input_radix = 10;
    mac.con_output_on = 0;
    own = {};
    u32 addr = 0;
    int failed = mac.macro_fd == 0 ? 1 : 0;   // the source did not open (reported)
    const bool list = listing && pass == 2;
    char line[LINE_SIZE], copy[LINE_SIZE];
    bool too_long = false;
    auto listed = [&](const char* text) {
        if (list) send_line("\t\t\t", text, "\n");
    };
    auto listed_word = [&](u32 at, const char* text) {
        if (!list) return;
        char head[32];
        tgt.access_error = ACC_OK;
        buf_format(head, sizeof head, "%08lx %08lx\t", at, tgt_read_word(at));
        tgt.access_error = ACC_OK;
        send_line(head, text, "\n");
    };
    while (read_source_line(line, sizeof line, &too_long)) {
        ++own.line_no;
        assembler.asm_addr = addr;
        dis.insn_addr = addr;
        copy_bounded(copy, line, sizeof copy);
        if (too_long) {
            error_line(pass, copy);
            failed = 1;
            break;
        }
        const char* start = skip_blanks_at(line);
        if (is_end(start)) break;
        if (*start == 0 || *start == '#') {
            listed(copy);
            continue;
        }
        const scanned_line s = scan_line(line);
        if (s.kind == LINE_LABEL || s.kind == LINE_ASSIGN) {
            if (pass == 1 && enter_symbol(s, false, &failed) != 0) {
                error_line(pass, copy);
                failed = 1;
                break;
            }
            listed(copy);
            continue;
        }
        if (s.kind == LINE_EMPTY) continue;
        if (const char* rest = org_rest(s.text)) {
            u32 to = 0;
            if (!eval_all(rest, &to) || to < addr || to > ASM_IMAGE_LIMIT) {
                error_line(pass, copy);
                failed = 1;
                break;
            }
            if ((to & 3) != 0) {
                error_msg(MSG_ILLEGAL_ADDRESS);
                failed = 1;
                break;
            }
            addr = to;
            listed(copy);
            continue;
        }
        if (char* values = dd_rest(s.text)) {
            int failure = 0;
            prs.arg_cursor = values;
            const u32 next = enter_values_write('D', addr, &failure);
            prs.cmd_err = 0;
            if (failure) {
                error_msg(static_cast<msg_no>(failure));
                failed = 1;
                if (failure == MSG_VERIFY_ERROR) break;
                continue;
            }
            if (next > ASM_IMAGE_LIMIT) {
                error_line(pass, copy);
                failed = 1;
                break;
            }
            listed_word(addr, copy);
            addr = next;
            continue;
        }
        if (asm_line(s.text) != 0 || addr >= ASM_IMAGE_LIMIT) {
            error_line(pass, copy);
            failed = 1;
            break;
        }
        if (write_code(addr, dis.insn_word) != 0) {
            error_msg(MSG_VERIFY_ERROR);
            failed = 1;
            break;
        }
        listed_word(addr, copy);
        addr += 4;
    }
    assembler.asm_addr = addr;
    macro_file_close();
    settings.input_radix = 16;
    prs.cmd_err = failed;
}

}  // namespace

// ---------------------------------------------------------------- interfaces

int asm_scan_operands(const char* text, u8* syntax, u32* slots) {
    std::memset(syntax, 0, SYNTAX_SIZE);
    int n = 0, nslots = 0;
    bool value_at_bracket = false;
    auto push = [&](u8 code, u32 value) {
        if (n == SYNTAX_SIZE) return false;
        syntax[n++] = code;
        if (code == TPL_REG || code == TPL_VALUE) {
            if (nslots == SLOT_COUNT) return false;
            slots[nslots++] = value;
        }
        return true;
    };
    const char* p = text;
    while (n < SYNTAX_SIZE) {
        p = skip_blanks_at(p);
        if (!*p) break;
        const char* name = p[0] == '$' ? p + 1 : p;
        const int abi = reg_byname(name);
        u32 value = 0;
        bool fits = true;
        if (abi >= 0) {
            fits = push(TPL_REG, static_cast<u32>(abi));
            p = name + 2;
        } else if (*p == ',') {
            fits = push(TPL_COMMA, 0);
            ++p;
        } else if (*p == '(') {
            // lw r1,(r2) is lw r1,0(r2).
            if (!value_at_bracket && n > 0 && syntax[n - 1] != TPL_REG) fits = push(TPL_VALUE, 0);
            fits = fits && push(TPL_OPEN, 0);
            ++p;
        } else if (*p == ')') {
            fits = push(TPL_CLOSE, 0);
            ++p;
        } else if (int reg_len = register_token(p, &value)) {
            fits = push(TPL_REG, value);
            p += reg_len;
        } else {
            bool at_bracket = false;
            const int len = value_token(p, &value, &at_bracket);
            if (len == 0) return 1;
            if (at_bracket) value_at_bracket = true;
            fits = push(TPL_VALUE, value);
            p += len;
        }
        if (!fits) return 1;
    }
    return 0;
}

int asm_line(char* text) {
    prs.cmd_err = 1;
    char* p = skip_blanks_at(text);
    char* mnemonic = p;
    for (; static_cast<u8>(*p) >= 0x21 && static_cast<u8>(*p) <= 0x7F; ++p) *p = static_cast<char>(to_lower(static_cast<u8>(*p)));
    if (p == mnemonic) return prs.cmd_err;
    const char* q = skip_blanks_at(p);
    int form = FMT_NONE;
    u8 syntax[SYNTAX_SIZE];
    u32 slots[SLOT_COUNT] = {};
    if (*q) {
        if (asm_scan_operands(p, syntax, slots) != 0) return prs.cmd_err = 1;
        form = format_of(syntax);
        if (form < 0) return prs.cmd_err = 1;
    }
    *p = 0;
    for (int r = 0; r < OP_ROWS; ++r) {
        const op_entry& e = op_table[static_cast<size_t>(r)];
        if (e.format != form || strcasecmp(e.name, mnemonic) != 0) continue;
        dis.insn_word = e.match;
        prs.cmd_err = op_encoders[e.decoder](slots, e.format) ? 0 : 1;
        return prs.cmd_err;
    }
    return prs.cmd_err = 1;
}

int asm_forward_value(u32* value) {
    if ((settings.asm_mode & ASM_PASS_MASK) != 1) return 0;
    *value = dis.insn_addr;
    return 1;
}

void cmd_assemble() {
    if (settings.asm_mode) {
        assemble_pass();
        return;
    }
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    skip_blanks();
    u32 addr = assembler.asm_addr;
    if (*prs.arg_cursor) {
        addr = parse_addr();
        if (prs.cmd_err || *skip_blanks_at(prs.arg_cursor)) cmd_error(MSG_ILLEGAL_ADDRESS);
    }
    if ((addr & 3) != 0) cmd_error(MSG_ILLEGAL_ADDRESS);
    assemble_interactive(addr);
}

void asm_defaults() {
    assembler = {};
    own = {};
}
