// The MIPS assemblers: the line assembler, which reads op_table the other
// way round (operand text -> syntax string -> format, then mnemonic and
// format -> row, whose encoder builds the word), the interactive A command,
// and the two-pass batch assembler of monitor-assemble mode (-M, -ML).
//
// The word being built and its address are the disassembler's insn_word
// and insn_addr (dis, disasm.h); branch offsets and the J region are
// computed from insn_addr, which the caller sets before asm_line.
#pragma once
#include "control/core/qztypes.h"

// settings.asm_mode in monitor-assemble mode: bit 15 asks for the listing
// (-ML), the low four bits hold the pass (0xF before the first one).
constexpr u16 ASM_LISTING = 0x8000;
constexpr u16 ASM_PASS_MASK = 0x000F;
constexpr u16 ASM_BEFORE_PASSES = 0x000F;

// In monitor-assemble mode the image lies in target memory below this.
constexpr u32 ASM_IMAGE_LIMIT = 0x10000;

struct asm_state {
    // Where the next A line is assembled (it survives between A commands);
    // in monitor-assemble mode the location counter, and after the second
    // pass the end of the image.
    u32 asm_addr = 0;
    bool operator==(const asm_state&) const = default;
};
extern asm_state assembler;

// Assembles one line (mnemonic and operands; the mnemonic is lower-cased
// in place) into dis.insn_word at dis.insn_addr. Returns prs.cmd_err: 0
// on success, 1 on any error (errors are not told apart).
int asm_line(char* text);

// Scans operand text into a syntax string of template codes (8 bytes,
// zero-filled) and up to four operand values in token order. 0 on
// success, 1 when a token fits no pattern.
int asm_scan_operands(const char* text, u8* syntax, u32* slots);

// The first pass's rule for names the evaluator does not know: during
// pass 1 of monitor-assemble mode it answers 1 with the address of the
// instruction being assembled, so that forward references assemble.
int asm_forward_value(u32* value);

void asm_defaults();
