// The MIPS disassembler and its next-PC mode, driven by op_table.
//
// Text form of an instruction: the mnemonic in upper case, a TAB, then the
// operands without blanks. Every register is "r" and its number; values
// are upper-case hex without prefix or leading zeros, negative ("-X") only
// on rows of kind 0; branch and jump targets are absolute. Symbol names
// follow as " name " between the screen writer's ESC_HIGHLIGHT and
// ESC_NORMAL (screen.h).
//
// The next-PC mode tells stepping where a control-flow instruction goes:
// the caller sets insn_word and insn_addr and calls dis_decode(DIS_NEXT_PC).
#pragma once
#include "control/core/qztypes.h"
#include "control/target/disasm/optable.h"

constexpr int DIS_TEXT_SIZE = 128;      // an instruction text, NUL included
constexpr int DIS_TEXT_COLUMN = 21;     // where the text starts in a listing line
constexpr int DIS_LINE_SIZE = DIS_TEXT_COLUMN + DIS_TEXT_SIZE;
constexpr int DIS_NAME_MAX = 28;        // a name text longer than this is cut

// dis_decode modes.
constexpr int DIS_TEXT = 0;
constexpr int DIS_NEXT_PC = 1;

struct dis_state {
    u32 insn_word = 0;                 // the word being decoded
    u32 insn_addr = 0;                 // its address (branch targets, scoped look-ups)
    u32 dis_addr = 0;                  // the disassembly position of U, UX and the code window
    u32 next_pc = 0;                   // where the control-flow instruction goes (next-PC mode)
    int next_pc_mode = 0;              // the decode under way is in next-PC mode
    int row = -1;                      // the record that fitted, -1 none
    u16 format = 0;                    // its format
    u16 kind = 0;                      // and its kind (with KIND_UNSIGNED)
    u32 slots[4] = {};                 // the operands, s0..s3
    int fetch_error = 0;               // the access-error state of the last dis_fetch's own read
    bool operator==(const dis_state&) const = default;
};
extern dis_state dis;

// Decodes dis.insn_word. Clears prs.cmd_err; returns the kind without
// KIND_UNSIGNED. Text mode searches every row and sets prs.cmd_err when
// none fits; next-PC mode searches the control-flow rows only and answers
// NPC_OTHER, without error, for any other word.
int dis_decode(int mode);

// The next-PC kind of the first control-flow row that fits the word
// (without KIND_UNSIGNED), NPC_OTHER for any other word; nothing else is
// decoded.
u16 next_pc_kind(u32 word);

// The text of the instruction dis.insn_word at the address ("????" when no
// row fits) into text (DIS_TEXT_SIZE bytes). Returns 1.
int dis_line(u32 address, char* text);

// Reads the word at the address into dis.insn_word. The access-error state
// is cleared for the read; the state it had before is ORed back afterwards.
void dis_fetch(u32 address);

// dis_fetch and dis_line; "???" when this read failed (and the access-error
// state is then cleared).
void disasm_at(u32 address, char* text);

// The listing line for dis.dis_addr into line (DIS_LINE_SIZE bytes):
// "%08X %08X    " and the text of disasm_at. dis_addr advances by 4;
// unless format_only, the line goes to the console (no line feed).
void disasm_line(int format_only, char* line);

// The listing line of the word already in dis.insn_word at the address,
// as disasm_line builds it after a successful read.
void dis_listing(u32 address, char* line);

// A line feed on the console and, when the symbol store names the address
// (its exact start; with nearest, also the nearest lower global and the
// offset), that name and ":". Returns 1 when a name was written.
int show_sym_label(u32 address, int nearest);

// The two-letter ABI register name at the text: its number 2..31, or -1.
int reg_byname(const char* text);
int is_asm_ident(int c);
char hex_digit(u32 n);
void to_hex4(char* text, u32 v);         // four upper-case hex digits and a NUL
char* hex_trim(char* text, u32 v);       // hex without leading zeros; returns the end (no NUL)
char* dis_reg_text(char* text, char letter, u32 n);   // letter and 0..39 in decimal; returns the end

void disasm_defaults();
