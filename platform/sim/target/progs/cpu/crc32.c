/* CRC-32 (the reflected 0xEDB88320 polynomial) of generated data, by table
   and bit by bit, over lengths and offsets that walk every alignment. */
#include "qzrt.h"

/* Indexed by the low byte of the running CRC; make_table must run before crc_table. */
static u32 table[256];
static u8 data[4096];

static void make_table(void) {
    u32 i, k, c;
    for (i = 0; i < 256; ++i) {
        c = i;
        for (k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
}

static u32 crc_table(const u8* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

static u32 crc_bits(const u8* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    int k;
    while (n--) {
        c ^= *p++;
        /* 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
           applied without a branch. */
        for (k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void prog(void) {
    u32 i, s = 12345, all = 0;
    const char* check = "123456789";
    make_table();
    out_str("check ");
    /* The standard check string; a correct CRC-32 gives CBF43926. */
    out_hex(crc_table((const u8*)check, 9), 8);
    out_char('\n');
    for (i = 0; i < sizeof data; ++i) {
        s = s * 1103515245u + 12345u;
        data[i] = (u8)(s >> 16);
    }
    for (i = 0; i < 40; ++i) {
        /* Offset and length stay inside data: at most 6 + 1499 + 39 bytes. Round 0 has length 0,
           for which both functions return 0; round 39 has offset 4 and length 783 + 39 = 822. */
        u32 off = i % 7, len = (i * 97) % 1500 + i;
        u32 a = crc_table(data + off, len), b = crc_bits(data + off, len);
        out_dec(off);
        out_char(' ');
        out_dec(len);
        out_char(' ');
        out_hex(a, 8);
        out_str(a == b ? "\n" : " mismatch\n");
        /* Folds in the table results only; a difference from the bitwise version shows in the
           mismatch text. */
        all ^= a;
    }
    out_str("all ");
    out_hex(crc_table(data, sizeof data) ^ all, 8);
    out_char('\n');
}
