/* Integer work for the CPU benchmark: CRC-32, sorting and base-10000
   multiplication, repeated; prints a checksum so that the work counts. */
#include "qzrt.h"

#ifndef ROUNDS
#define ROUNDS 60
#endif
#define COUNT 2048

/* Filled at the start of prog; crc depends on it, so that loop has to run before the first
   checksum. */
static u32 table[256];
static u8 data[8192];
static s32 v[COUNT];
static u32 limbs[400];

static u32 crc(const u8* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

/* Sorts a[lo..hi], both ends included. It recurses only into the shorter part and loops on the
   longer one, so each nested call gets at most about half the range and 2048 elements need only
   about 11 levels of stack. */
static void quick(s32* a, int lo, int hi) {
    while (lo < hi) {
        s32 p = a[(lo + hi) / 2], t;
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < p) ++i;
            while (a[j] > p) --j;
            /* Elements equal to the pivot are swapped too, so both indexes move on and the inner
               scans stop inside the range. */
            if (i <= j) { t = a[i]; a[i] = a[j]; a[j] = t; ++i; --j; }
        }
        if (j - lo < hi - i) { quick(a, lo, j); lo = i; }
        else { quick(a, i, hi); hi = j; }
    }
}

/* Returns a hash of the base-10000 digits of n!, not the number. The largest n used here is 199:
   373 decimal digits, 94 limbs of the 400. */
static u32 factorial(u32 n) {
    u32 len = 1, i, k, sum = 0;
    limbs[0] = 1;
    for (i = 2; i <= n; ++i) {
        u32 carry = 0;
        for (k = 0; k < len; ++k) {
            u32 t = limbs[k] * i + carry;
            limbs[k] = t % 10000;
            carry = t / 10000;
        }
        while (carry && len < 400) { limbs[len++] = carry % 10000; carry /= 10000; }
    }
    for (k = 0; k < len; ++k) sum = sum * 31 + limbs[k];
    return sum;
}

void prog(void) {
    u32 i, k, c, s = 1, check = 0;
    int r;
    for (i = 0; i < 256; ++i) {
        c = i;
        for (k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    for (r = 0; r < ROUNDS; ++r) {
        /* The bytes come from bits 16 to 23 because the low bits of such a generator repeat after
           short periods. */
        for (i = 0; i < sizeof data; ++i) { s = s * 1103515245u + 12345u; data[i] = (u8)(s >> 16); }
        check ^= crc(data, sizeof data);
        for (i = 0; i < COUNT; ++i) { s ^= s << 13; s ^= s >> 17; s ^= s << 5; v[i] = (s32)s; }
        quick(v, 0, COUNT - 1);
        check += (u32)v[COUNT / 2];
        /* n runs from 150 to 199 and starts over: round 50 computes 150! again. */
        check ^= factorial(150 + (u32)r % 50);
    }
    out_str("check ");
    out_hex(check, 8);
    out_char('\n');
}
