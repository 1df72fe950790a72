// EUC-JP to Shift-JIS, one byte at a time, for source files read with
// -EUC: the screen, the messages and the character classes work in
// Shift-JIS. A double-byte character stays two bytes wide, so a line keeps
// its columns.
#pragma once
#include "control/core/qztypes.h"

struct euc_state {
    u8 lead = 0;                       // the first byte of a sequence still waiting for its second, 0 none
    bool placed = false;               // its blank placeholder was written (there was room)
    bool skip = false;                 // the third byte of a JIS X 0212 sequence is still to be dropped
    bool operator==(const euc_state&) const = default;
};
extern euc_state euc;

// At the start of each line: nothing pending.
void euc_reset();

// Takes the input byte c. out points at the next free byte of the output
// line, room bytes of which may be written (0 when the line is full); the
// byte before out is the last one written. The answer is the advance of
// the output position: 0 or 1. A pair goes out as its lead's placeholder
// blank (advance 1 at the lead) overwritten with the two Shift-JIS bytes
// (advance 1 at the second byte).
int euc_byte(u8 c, u8* out, int room);

// A byte below 0x80 that the caller handles itself (a TAB it expands):
// true when it stands for itself (a sequence waiting for its second byte
// is given up, its placeholder kept), false when it is the dropped third
// byte of a JIS X 0212 sequence.
bool euc_plain(u8 c);

// The Shift-JIS pair of an EUC-JP pair (both bytes 0xA1-0xFE): lead in the
// high byte.
u16 euc_pair_to_sjis(u8 b1, u8 b2);

void euc_defaults();
