// The register commands: R (general registers, PC, LO, HI), CP0 (with the
// field decode of Status and Cause), TLB and FPU, on the register copy.
#include "control/target/regs_cmd.h"
#include "common/bytes.h"
#include "common/mips_regs.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/symbols/expr/reals.h"
#include "control/target/config.h"
#include "control/target/memcmd.h"
#include "control/target/target.h"
#include <bit>
#include <cstring>
#include <strings.h>

// Shows and edits the target's registers through prs.arg_cursor, the cursor that the handlers and
// their parsing helpers advance together. R, CP0 and FPU work on reg_copy: a handler refreshes its
// part with lohi_get, cp0_get or fpu_get, formats or changes it, and hands an edit of LO, HI, a
// CP0 or an FPU register on with the matching put call. TLB bypasses the copy and works entry by
// entry with tlb_read and tlb_write. Expression errors arrive in prs.cmd_err, which is cleared
// before a value is parsed and, in the CP0, TLB and FPU edits, again once the error is reported.
const char* const gpr_names[35] = {
    "R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",  "R8",  "R9",  "R10", "R11",
    "R12", "R13", "R14", "R15", "R16", "R17", "R18", "R19", "R20", "R21", "R22", "R23",
    "R24", "R25", "R26", "R27", "R28", "R29", "R30", "R31", "PC",  "LO",  "HI",
};

const char* const cp0_names[32] = {
    "INDEX",  "RANDOM", "ENTRYLO0", "ENTRYLO1", "CONTEXT",  "PAGEMASK", "WIRED", "CACHE",
    "BADVA",  "COUNT",  "ENTRYHI",  "COMPARE",  "STATUS",   "CAUSE",    "EPC",   "PRID",
    "CONFIG", "LLADDR", "WATCHLO",  "WATCHHI",  "XCONTEXT", "",         "",      "",
    "",       "",       "ECC",      "CACHEERR", "TAGLO",    "TAGHI",    "EEPC",  "",
};

namespace {
// CPU-family bits of each CP0 register: bit 0 the R4000 class, bit 7 the R3000 class.
constexpr u8 FAMILY_R4000 = 0x01, FAMILY_R3000 = 0x80;
// Indexed by register number, in step with cp0_names. 0x81 marks a register of both classes;
// number 7 (CACHE) has the R3000 bit alone, number 3 (ENTRYLO1) the R4000 bit alone, and 0 belongs
// to neither.
const u8 cp0_family[32] = {
    0x81, 0x81, 0x81, 0x01, 0x81, 0x01, 0x01, FAMILY_R3000, 0x81, 0x01, 0x81, 0x01, 0x81, 0x81, 0x81, 0x81,
    0x01, 0x01, 0x01, 0x01, 0x01, 0,    0,    0,            0,    0,    0x01, 0x01, 0x01, 0x01, 0x01, 0,
};

// Indexed by exception code; the "----" entries keep later names in place, so that WAT stays at 23
// and VCED at 31.
const char* const exc_names[32] = {
    "Int",  "Mod",  "TLBL", "TLBS", "AdEL", "AdES", "IBE",  "DBE",  "Sys",  "Bp",   "RI",
    "CpU",  "Ov",   "Tr",   "VCEI", "FPE",  "----", "----", "----", "----", "----", "----",
    "----", "WAT",  "----", "----", "----", "----", "----", "----", "----", "VCED",
};

// Takes any int, also the -1 of index_before_eq: the range is tested before the tables are
// indexed. A class other than CPU_R4000 counts as R3000.
bool cp0_exists(int n) {
    u8 bit = tcfg.cpu_class == CPU_R4000 ? FAMILY_R4000 : FAMILY_R3000;
    return n >= 0 && n < 32 && (cp0_family[n] & bit) && cp0_names[n][0];
}

int bit(u32 v, int n) { return static_cast<int>((v >> n) & 1); }

// A general register named at p: the ABI names first, then the table from
// HI back to R0, so that R31 is found before R3. Sets *len.
int reg_lookup(const char* p, int* len) {
    // Matching is by prefix, and an ABI name is compared on two characters. What follows the name
    // is left to the caller, which finds it at p[*len].
    for (const abi_reg_name& r : abi_reg_names)
        if (strncasecmp(p, r.name, 2) == 0) {
            *len = 2;
            return r.number;
        }
    for (int i = REG_HI; i >= 0; --i) {
        int n = static_cast<int>(std::strlen(gpr_names[i]));
        if (strncasecmp(p, gpr_names[i], static_cast<size_t>(n)) == 0) {
            *len = n;
            return i;
        }
    }
    return -1;
}

// The next input line of a register walk into the command buffer:
// 0 none (the walk ends), else 1 with the cursor on it, blanks skipped.
int walk_line() {
    if (!next_command_line(1)) return 0;
    // The new line overwrites con.cmd_buf, so a pointer kept into the old command text is stale
    // after this call. reg_edit and cmd_cp0 resolve their register before the walk or prompt
    // starts.
    copy_bounded(con.cmd_buf, con.input_line, sizeof con.cmd_buf);
    prs.arg_cursor = con.cmd_buf;
    skip_blanks();
    return 1;
}

bool target_running_refused() {
    if (tgt.run_state != TGT_RUNNING) return false;
    error_msg(MSG_TARGET_RUNNING);
    return true;
}

void label_of(int number, char* out, int size) { buf_format(out, size, "%s(%d)", cp0_names[number], number); }

// The cast to u8 keeps a character above 127 from reaching to_upper as a negative value.
char upper(char c) { return static_cast<char>(to_upper(static_cast<u8>(c))); }
}  // namespace

// The mask keeps the index inside the table: code 33 reads entry 1, "Mod".
const char* exc_name(int code) { return exc_names[code & 31]; }

// ---------------------------------------------------------------- R

int reg_show_edit(int index, int assign) {
    u32 v = reg_copy.gpr[index];
    if (!assign) {
        put_format("\n%-4s=", gpr_names[index]);
        if (index == REG_LO || index == REG_HI)
            put_format(" (hex)%08lx", v);
        else
            put_format("(dec)%11ld  (hex)%08lx", v, v);
        con_putc('\t');
        // An empty line keeps the value and goes on to the next register; a '.' or the lack of a
        // line ends the walk.
        if (!walk_line()) return 0;
        if (*prs.arg_cursor == 0) return 1;
        if (*prs.arg_cursor == '.') return 0;
    }
    // parse_expr returns just a value, so a flag left from earlier would make a good value look
    // bad.
    prs.cmd_err = 0;
    v = parse_expr();
    if (prs.cmd_err) return -1;
    // R0 is hard-wired to zero on MIPS. The message is given here and the result is 0, not -1, so
    // that reg_edit does not report the error again.
    if (index == 0) {
        error_msg(MSG_ILLEGAL_DATA);
        return 0;
    }
    // Instructions are word aligned: a PC ending in 2 gives v & 3 = 2 and is refused, one ending
    // in 4 passes.
    if (index == REG_PC && (v & 3)) {
        error_msg(MSG_ILLEGAL_ADDRESS_BOUNDARY);
        return 0;
    }
    // The copy changes after the checks, so a refused value leaves the register as it was. LO and
    // HI need lohi_put as well, the counterpart of the lohi_get in reg_edit.
    reg_copy.gpr[index] = v;
    if (index == REG_PC) code_show_pc();
    if (index == REG_LO || index == REG_HI) lohi_put();
    pane_redraw();
    return assign ? 0 : 1;
}

int reg_edit(int assign) {
    // LO and HI are fetched before any path below can show or change them.
    lohi_get();
    skip_blanks();
    char* p = prs.arg_cursor;
    if (assign) {
        if (*p != '_') {
            prs.cmd_err = 1;
            return 0;
        }
        ++p;
    }
    int len = 0;
    int index = *p ? reg_lookup(p, &len) : -1;
    if (assign) {
        // The '=' must follow the name directly. "_R33=1" matches R3 with len 2, finds '3' at p[2]
        // and is refused.
        if (index < 0 || p[len] != '=') {
            prs.cmd_err = 1;
            return 0;
        }
        prs.arg_cursor = p + len + 1;
        if (reg_show_edit(index, 1) < 0) {
            // A value that does not evaluate, reported as the walk reports it.
            prs.cmd_err = 0;
            error_msg(MSG_ILLEGAL_DATA);
            return 0;
        }
        return !prs.cmd_err;
    }
    // No name, or an unknown one, lists the registers. This precedes the running test, so the list
    // is also given while the target runs; the editing walk is not.
    if (index < 0) {
        reg_show_all();
        return 1;
    }
    if (target_running_refused()) return 0;
    // The walk follows the copy's slot order, R0 to R31, then PC, LO and HI; started at PC it
    // visits three registers.
    for (; index <= REG_HI; ++index) {
        int r = reg_show_edit(index, 0);
        if (r < 0) {
            prs.cmd_err = 0;
            error_msg(MSG_ILLEGAL_DATA);
            return 0;
        }
        if (r == 0) break;
    }
    return !prs.cmd_err;
}

int reg_edit_assign() {
    skip_blanks();
    const char* p = prs.arg_cursor;
    int len = 0;
    // The whole "_name=" shape is tested before reg_edit parses it again. The lookup starts at p +
    // 1, past the '_', so the '=' of "_PC=" is at p[1 + 2].
    if (*p != '_' || !p[1] || reg_lookup(p + 1, &len) < 0 || p[1 + len] != '=') {
        prs.cmd_err = 1;
        return 0;
    }
    reg_edit(1);
    return 1;
}

void cmd_reg() { reg_edit(0); }

void reg_show_all() {
    lohi_get();
    const u32* r = reg_copy.gpr;
    put_format("\n       R0 / R8  R1 / R9  R2 /R10  R3 /R11  R4 /R12  R5 /R13  R6 /R14  R7 /R15");
    put_format("\n       R16/R24  R17/R25  R18/R26  R19/R27  R20/R28  R21/R29  R22/R30  R23/R31");
    // Column k of a row is register 8 * row + k: row 2 is labelled R16-23 and prints slots 16 to
    // 23, under the second heading line.
    for (int row = 0; row < 4; ++row) {
        put_format("\nR%2d-%2d:", 8 * row, 8 * row + 7);
        for (int k = 0; k < 8; ++k) put_format(k ? " %08lx" : "%08lx", r[8 * row + k]);
    }
    put_format("\nPC    :%08lx", r[REG_PC]);
    put_format(" (LO:%08lx HI:%08lx)", r[REG_LO], r[REG_HI]);
}

// ---------------------------------------------------------------- CP0

void status_decode(int parts) {
    // Decodes the copy as it stands; cmd_cp0 refreshes it with cp0_get beforehand.
    u32 s = reg_copy.cp0[C0_STATUS];
    if (parts & 1) {
        put_format("  C:%d%d%d%d FR:%d RE:%d ", bit(s, 31), bit(s, 30), bit(s, 29), bit(s, 28), bit(s, 26), bit(s, 25));
        put_format("BEV:%d TS:%d SR:%d CH:%d ", bit(s, 22), bit(s, 21), bit(s, 20), bit(s, 18));
        put_format("CE:%d DE:%d", bit(s, 17), bit(s, 16));
    }
    if (parts & 2) {
        put_format("\n\t\t\t ");
        // The dash parts the six upper mask bits from the two software interrupts, bits 9 and 8. A
        // status of 0000FF01 shows IM:111111-11, zeros for the mode and level bits, and IE:1.
        put_format("IM:%d%d%d%d%d%d-%d%d ", bit(s, 15), bit(s, 14), bit(s, 13), bit(s, 12), bit(s, 11), bit(s, 10),
                   bit(s, 9), bit(s, 8));
        put_format("KX:%d SX:%d UX:%d KSU:%d%d ", bit(s, 7), bit(s, 6), bit(s, 5), bit(s, 4), bit(s, 3));
        put_format("ERL:%d EXL:%d IE:%d", bit(s, 2), bit(s, 1), bit(s, 0));
    }
}

void cause_decode() {
    u32 c = reg_copy.cp0[C0_CAUSE];
    int exc = exc_code(c);
    // CE is a two-bit field, the number of the coprocessor that an unusable-coprocessor exception
    // (code 11, CpU) refers to.
    put_format("  BD:%d CE:%d ", bit(c, 31), static_cast<int>((c >> 28) & 3));
    put_format("IP:%d%d%d%d%d%d SW:%d%d EXC:%d(%s)", bit(c, 15), bit(c, 14), bit(c, 13), bit(c, 12), bit(c, 11),
               bit(c, 10), bit(c, 9), bit(c, 8), exc, exc_name(exc));
}

void cp0_line(int number, int position) {
    char label[24];
    label_of(number, label, sizeof label);
    // Three registers share a line: positions 0, 3 and 6 start a new one. Position 0 therefore
    // always puts a register on a fresh line.
    con_puts(position % 3 == 0 ? "\n " : "   ");
    put_format("%-12s= %08lx", label, reg_copy.cp0[number]);
    if (number == C0_STATUS) status_decode(3);
    if (number == C0_CAUSE) cause_decode();
}

void cp0_edit(int number, int assign) {
    // Tested before the prompt, so no value is asked for that could not be stored.
    if (target_running_refused()) return;
    if (!assign) {
        char label[24];
        label_of(number, label, sizeof label);
        put_format("\n %-12s= %08lx", label, reg_copy.cp0[number]);
        con_putc('\t');
        if (!walk_line() || *prs.arg_cursor == 0 || *prs.arg_cursor == '.') return;
    } else {
        // The caller must have left the cursor on the '=', as cmd_cp0 does.
        ++prs.arg_cursor;                  // the '='
    }
    prs.cmd_err = 0;
    u32 v = parse_expr();
    // Text left over after the expression spoils the whole edit; the copy is not touched until
    // this test has passed.
    if (prs.cmd_err || !at_end_or_dot()) {
        prs.cmd_err = 0;
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    reg_copy.cp0[number] = v;
    cp0_put();
}

int index_before_eq() {
    skip_blanks();
    char* p = prs.arg_cursor;
    if (!is_digit(*p)) return -1;
    int v = 0;
    while (is_digit(*p)) {
        // Further digits are consumed but no longer added once v reaches 100000, so it cannot
        // overflow: "1234567" gives 123456, still far outside the register numbers.
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    prs.arg_cursor = p;
    skip_blanks();
    return v;
}

void cmd_cp0() {
    cp0_get();
    skip_blanks();
    if (*prs.arg_cursor == 0) {
        int position = 0;
        // STATUS and CAUSE are held back because their decoded fields need lines of their own. The
        // position advances for printed registers alone, so skipped numbers leave no gap in the
        // columns.
        for (int n = 0; n < 32; ++n)
            if (cp0_exists(n) && n != C0_STATUS && n != C0_CAUSE) cp0_line(n, position++);
        cp0_line(C0_STATUS, 0);
        cp0_line(C0_CAUSE, 0);
        return;
    }
    int number = -1;
    if (is_digit(*prs.arg_cursor)) {
        number = index_before_eq();
        if (!cp0_exists(number)) number = -1;
    } else {
        char* p = prs.arg_cursor;
        // The typed length must equal the name's, so "TAG" does not select TAGLO. With n = 0, as
        // for a lone '=', nothing matches, because cp0_exists rejects the unnamed numbers.
        size_t n = 0;
        while (p[n] && p[n] != '=' && p[n] != ' ' && p[n] != '\t') ++n;
        for (int i = 0; i < 32 && number < 0; ++i)
            if (cp0_exists(i) && std::strlen(cp0_names[i]) == n && strncasecmp(p, cp0_names[i], n) == 0) number = i;
        if (number >= 0) {
            prs.arg_cursor = p + n;
            skip_blanks();
        }
    }
    if (number < 0 || (*prs.arg_cursor != 0 && *prs.arg_cursor != '=')) {
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    cp0_edit(number, *prs.arg_cursor == '=');
}

// ---------------------------------------------------------------- TLB

namespace {
struct regs_cmd_private {
    int tlb_next = -1;                 // the TLB entry after the last one shown, -1 none
};
regs_cmd_private own;

// Down at the end of the console shows the entry after the last one shown.
int tlb_more() { return own.tlb_next >= 0 && own.tlb_next < tcfg.tlb_entries && tgt.run_state != TGT_RUNNING; }
// Showing an entry moves tlb_next on, so each call steps one further. tlb_more must have confirmed
// that the index is in range.
void tlb_next_entry() { tlb_show_entry(own.tlb_next); }
}  // namespace

void regs_cmd_defaults() { own = {}; }

void tlb_show_entry(int index) {
    tlb_entry e;
    e.index = static_cast<u32>(index);
    tlb_read(e);
    put_format("\n %2d", index);
    // Shifting out the six low flag bits leaves the page frame number, and the printed "000" turns
    // it into a physical address in 4 KB units: L0 00010007 shows (000400000).
    put_format(" M:%08lx HI:%08lx L0:%08lx(%06lx000) L1:%08lx(%06lx000)", e.pagemask, e.hi, e.lo0, e.lo0 >> 6, e.lo1,
               e.lo1 >> 6);
    own.tlb_next = index + 1;
    if (scr.cur_win == 0) console_listing_set(tlb_more, tlb_next_entry);
}

void cmd_tlb() {
    if (target_running_refused()) return;
    int last = tcfg.tlb_entries - 1;
    skip_blanks();
    if (*prs.arg_cursor == 0) {
        for (int i = 0; i <= last; ++i) tlb_show_entry(i);
        return;
    }
    int n = index_before_eq();
    if (n < 0 || n > last) {
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    char c = *prs.arg_cursor;
    if (c == 0) {
        tlb_show_entry(n);
        return;
    }
    if (c == ',') {
        ++prs.arg_cursor;
        int m = index_before_eq();
        if (m < 0 || *prs.arg_cursor != 0) {
            error_msg(MSG_ILLEGAL_DATA);
            return;
        }
        // A start beyond the last entry is an error, but an end beyond it is cut: with 48 entries,
        // 40,60 shows 40 to 47. An end below the start shows nothing.
        if (m > last) m = last;
        for (int i = n; i <= m; ++i) tlb_show_entry(i);
        return;
    }
    if (c != '=') {
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    ++prs.arg_cursor;
    tlb_entry e;
    e.index = static_cast<u32>(n);
    // The entry is read first so that fields left out of the assignment keep their present values.
    tlb_read(e);
    u32* fields[4] = {&e.pagemask, &e.hi, &e.lo0, &e.lo1};
    prs.cmd_err = 0;
    // Fields come in the order page mask, HI, L0, L1, and an empty one is skipped: "5=,v" passes
    // the page mask by and changes HI alone. The end of the line may come after any field.
    for (int i = 0; i < 4; ++i) {
        skip_blanks();
        if (*prs.arg_cursor == 0) break;
        if (*prs.arg_cursor != ',') {
            u32 v = parse_expr();
            if (prs.cmd_err) break;
            *fields[i] = v;
            skip_blanks();
            if (*prs.arg_cursor == 0) break;
            if (*prs.arg_cursor != ',') {
                prs.cmd_err = 1;
                break;
            }
        }
        if (i == 3) {
            prs.cmd_err = 1;                // a fifth field
            break;
        }
        ++prs.arg_cursor;
    }
    if (prs.cmd_err) {
        prs.cmd_err = 0;
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    // Reached only when the whole list parsed, so a bad field writes nothing. The display then
    // reads the entry back from the target.
    tlb_write(e);
    tlb_show_entry(n);
}

// ---------------------------------------------------------------- FPU

void fpu_show(int number, int slot, int dbl) {
    if (number == 32) {
        u32 f = reg_copy.fcr31;
        // Prints five bits downwards from top as V, Z, O, U, I, with '_' for a clear bit. The
        // calls cover the cause, enable and flag groups: 00008020 gives _Z___ _____ _Z___.
        auto letters = [f](int top) {
            const char* vzoui = "VZOUI";
            for (int i = 0; i < 5; ++i) con_putc(bit(f, top - i) ? vzoui[i] : '_');
            con_putc(' ');
        };
        put_format("FCR31=");
        put_format(" %08lx  FS:%d C:%d %c", f, bit(f, 24), bit(f, 23), bit(f, 17) ? 'E' : '_');
        letters(16);
        letters(11);
        letters(6);
        put_format("RM=%d%d", bit(f, 1), bit(f, 0));
        return;
    }
    char text[real_text_size(15)];
    // A single uses the low 32 bits of its slot. For a paired double, low words of 0 in slot 2 and
    // 3FF00000 in slot 3 join to 3FF0000000000000, which is 1.0.
    u64 v = reg_copy.fpr[slot];
    // With 16 registers a double is the even-odd pair: the odd register's
    // copy holds the high half.
    if (dbl && !(reg_copy.cp0[C0_STATUS] & SR_FR) && slot < 31)
        v = (reg_copy.fpr[slot + 1] << 32) | (v & 0xFFFFFFFFull);
    put_format("F%-2d=", number);
    if (dbl) {
        double_to_text(v, text, 15);
        put_format("%23s", text);
    } else {
        double_to_text(single_to_double(static_cast<u32>(v)), text, 6);
        put_format("%13s", text);
    }
}

void cmd_fpu() {
    int n = fpu_get();
    skip_blanks();
    int dbl = 0;
    char c = upper(*prs.arg_cursor);
    // S or D followed by a digit is not taken as the size: "DF4" selects F4 as a double, while
    // "D4" falls through to the number test and is refused.
    if ((c == 'S' || c == 'D') && !is_digit(prs.arg_cursor[1])) {
        dbl = c == 'D';
        ++prs.arg_cursor;
        skip_blanks();
    }
    if (*prs.arg_cursor == 0) {
        con_putc('\n');
        fpu_show(32, 0, 0);
        int per_line = dbl ? 2 : 4, shown = 0;
        for (int r = 0; r < 32; ++r) {
            // With 16 registers the odd ones hold the high halves of doubles, already shown as
            // part of the even register before them.
            if (dbl && n == 16 && (r & 1)) continue;
            con_puts(shown++ % per_line == 0 ? "\n" : "  ");
            fpu_show(r, r, dbl);
        }
        return;
    }
    int number;
    if (keyword_prefix("CR31", prs.arg_cursor)) {
        // 32 lies just past the real registers and stands for FCR31 from here on, also in
        // fpu_show.
        number = 32;
        prs.arg_cursor += 4;
        skip_blanks();
    } else {
        if (upper(*prs.arg_cursor) == 'F') ++prs.arg_cursor;
        number = index_before_eq();
        if (number < 0 || number > 31 || (dbl && n == 16 && (number & 1))) {
            error_msg(MSG_ILLEGAL_DATA);
            return;
        }
    }
    if (*prs.arg_cursor == '=') {
        // Only an assignment is refused while the target runs; the display paths do not come here.
        if (target_running_refused()) return;
        ++prs.arg_cursor;
        prs.cmd_err = 0;
        if (number == 32) {
            u32 v = parse_expr();
            if (!prs.cmd_err) reg_copy.fcr31 = v;
        } else {
            double d = 0;
            parse_float(&d);
            skip_blanks();
            if (*prs.arg_cursor) prs.cmd_err = 1;
            if (!prs.cmd_err) {
                u64 bits = std::bit_cast<u64>(d);
                // An odd number was refused above for doubles with 16 registers, so number is at
                // most 30 there and number + 1 stays in the array. Storing 1.5 (3FF8000000000000)
                // puts 3FF80000 into the low word of the odd slot and keeps that slot's upper
                // word.
                u64& slot = reg_copy.fpr[number];
                if (dbl) {
                    slot = bits;
                    // With 16 registers the odd register's copy carries the high half.
                    if (n == 16) reg_copy.fpr[number + 1] = (reg_copy.fpr[number + 1] & ~0xFFFFFFFFull) | (bits >> 32);
                } else {
                    // The conversion works on little-endian byte arrays, hence put_le and get_le32
                    // around it. Only the low word is replaced, with 3FC00000 for 1.5, and the
                    // slot's upper half survives.
                    u8 db[8], fb[4];
                    put_le(db, bits, 8);
                    dbl_to_flt(db, fb);
                    slot = (slot & ~0xFFFFFFFFull) | get_le32(fb);
                }
            }
        }
        if (prs.cmd_err) {
            prs.cmd_err = 0;
            error_msg(MSG_ILLEGAL_DATA);
            return;
        }
        fpu_put();
        return;
    }
    if (*prs.arg_cursor) return;
    con_putc('\n');
    fpu_show(number, number, dbl);
}
