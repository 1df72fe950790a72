// The memory commands (D, E, M, F, S, C, H, PI, PO) and the pieces other
// parts share: the dump line, the display character of a byte, 64-bit
// values in target memory and their text.
#pragma once
#include "control/core/qztypes.h"

// Dump radix index: hexadecimal 0, decimal 3, octal 6.
constexpr int RADIX_HEX = 0;
constexpr int RADIX_DEC = 3;
constexpr int RADIX_OCT = 6;

// A parsed D request (kept as the continuation state of the next D).
struct dump_request {
    char kind = 'B';        // A B W D S L
    u32 start = 0, end = 0; // end inclusive
    int count = 16;         // elements per line
    int radix = RADIX_HEX;  // radix index
};

// D at prs.arg_cursor; with watch 1 the watch form ([start][,count][,/O
// |,/D|,/H], one element and hexadecimal unless said) is parsed into *out
// and nothing is shown or kept.
void dump_parse(int watch, dump_request* out = nullptr);
void dump_range();
void dump_line(u32 addr, char kind, int count, int radix);
// The dump format (an entry of the format table) a radix index and an
// element kind select.
int dump_format(int radix, char kind);
void dump_char(char* text, int pos, u8 b);   // text[pos] (and text[pos-1] for a pair)
void dump_char_reset();

// 64-bit values: the word at the lower address holds the high half (in
// the target's word order). Bits of the IEEE double in PC order.
u64 read_double(u32 addr);
void write_double(u32 addr, u64 bits);        // with read-back (prs.cmd_err)
void double_to_text(u64 bits, char* text, int digits);   // text: real_text_size(digits)
// The double of the IEEE single with these bits.
u64 single_to_double(u32 bits);

// Writes the value list at prs.arg_cursor at addr as elements of the kind
// (B W D S L), each with read-back; the address after the last value
// written. A bad list writes nothing; a verify error stops at the element
// that failed. Each is reported (message 1 or 8) unless failure is given,
// which then receives the message number (0 when all went well).
u32 enter_values_write(char kind, u32 addr, int* failure = nullptr);

void memcmd_body(int mode);            // 0 M, 1 F, 2 S, 3 C
void hex_show_value(const char* label, u32 v);
void bits_text(u32 v, int bytes, char* out);   // out: at least 45 bytes

void memcmd_defaults();
