/* Big-integer arithmetic in base 10000 with 32-bit words: factorials,
   Fibonacci numbers, powers of two and a long product, in decimal. */
#include "qzrt.h"

/* Capacity in base-10000 digits, so 2800 decimal digits. The largest number made here, 300!, has
   615 digits and takes 154 limbs. */
#define LIMBS 700
typedef struct { u32 n; u32 d[LIMBS]; } big;   /* d[0] least significant */

static big x, y, z;

static void set(big* a, u32 v) {
    a->n = 0;
    /* The body runs at least once, so zero is stored as one limb of 0 and n is never 0; print
       relies on that when it reads d[n - 1]. */
    do { a->d[a->n++] = v % 10000; v /= 10000; } while (v);
}

static void mul_small(big* a, u32 m) {
    u32 i, carry = 0;
    for (i = 0; i < a->n; ++i) {
        /* Must fit 32 bits: with m = 300 the largest value is 9999 * 300 + 299, far below the
           limit. */
        u32 t = a->d[i] * m + carry;
        a->d[i] = t % 10000;
        carry = t / 10000;
    }
    while (carry && a->n < LIMBS) { a->d[a->n++] = carry % 10000; carry /= 10000; }
}

static void add(big* r, const big* a, const big* b) {
    u32 i, carry = 0, n = a->n > b->n ? a->n : b->n;
    for (i = 0; i < n; ++i) {
        /* The shorter number is read as if padded with zeros. Both limbs are read before r->d[i]
           is written and r->n is set after the loop, so r may be the same object as a or b. */
        u32 t = (i < a->n ? a->d[i] : 0) + (i < b->n ? b->d[i] : 0) + carry;
        r->d[i] = t % 10000;
        carry = t / 10000;
    }
    r->n = n;
    if (carry && n < LIMBS) r->d[r->n++] = carry;
}

/* Schoolbook multiplication into acc, copied to r at the end, so r may also be an operand. Digits
   at or above LIMBS are dropped. */
static void mul(big* r, const big* a, const big* b) {
    u32 i, j;
    static u32 acc[LIMBS];
    for (i = 0; i < LIMBS; ++i) acc[i] = 0;
    for (i = 0; i < a->n; ++i) {
        u32 carry = 0;
        for (j = 0; j < b->n && i + j < LIMBS; ++j) {
            /* Cannot overflow: 9999 + 9999 * 9999 + 9999 is 99999999, which leaves limb 9999 and
               carry 9999, again within the bounds assumed here. */
            u32 t = acc[i + j] + a->d[i] * b->d[j] + carry;
            acc[i + j] = t % 10000;
            carry = t / 10000;
        }
        for (j = i + b->n; carry && j < LIMBS; ++j) {
            u32 t = acc[j] + carry;
            acc[j] = t % 10000;
            carry = t / 10000;
        }
    }
    /* The sum of the lengths is an upper bound; the loop below strips leading zero limbs but keeps
       one. The product in prog starts at 76 + 53 = 129 limbs and ends with 128. */
    r->n = a->n + b->n < LIMBS ? a->n + b->n : LIMBS;
    for (i = 0; i < r->n; ++i) r->d[i] = acc[i];
    while (r->n > 1 && r->d[r->n - 1] == 0) --r->n;
}

static void print(const char* name, const big* a) {
    u32 i, sum = 0;
    out_str(name);
    out_char(' ');
    out_dec(a->d[a->n - 1]);
    /* The lower limbs need all four digits: 42 prints as 0042. The sum leaves out the top limb,
       which is printed before the loop. */
    for (i = a->n - 1; i-- > 0;) {
        u32 v = a->d[i];
        out_char((char)('0' + v / 1000));
        out_char((char)('0' + v / 100 % 10));
        out_char((char)('0' + v / 10 % 10));
        out_char((char)('0' + v % 10));
        sum += v;
    }
    out_str(" limbs ");
    out_dec(a->n);
    out_str(" sum ");
    out_dec(sum);
    out_char('\n');
}

void prog(void) {
    u32 i;
    set(&x, 1);
    for (i = 2; i <= 300; ++i) mul_small(&x, i);
    print("300!", &x);
    set(&x, 0);
    set(&y, 1);
    /* Starts from 0 and 1, so after k rounds y holds Fibonacci number k + 1. It is kept for the
       product below. */
    for (i = 0; i < 1000; ++i) { add(&z, &x, &y); x = y; y = z; }
    print("fib1001", &y);
    set(&x, 1);
    for (i = 0; i < 1000; ++i) mul_small(&x, 2);
    print("2^1000", &x);
    mul(&z, &x, &y);
    print("product", &z);
}
