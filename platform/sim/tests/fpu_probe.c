/* FPU probe: runs every operation of fpu_probe_ops.h on seeded operands in
   every rounding mode and prints one record per case:
     op fs ft fd-before fcr31-before fcr31-after fd-after   (hex)
   Built freestanding for n32 (64-bit registers, FR = 1) and run under
   qemu-mipsn32; the FPU tests replay the records on the simulated FPU. */
#include "fpu_probe_ops.h"

typedef unsigned int u32;
typedef unsigned long long u64;

/* RUN reaches these fields by literal byte offsets, so a change of order or width here has to be
   made in its asm as well. */
struct probe {
    u64 fs, ft, fd;     /* offsets 0, 8, 16 */
    u32 in, out;        /* 24, 28 */
    u64 result;         /* 32 */
};

/* Needs a variable named p in scope. The control register is written after the operands are in
   place and read back before the result, so the flags belong to text alone. Preloading $f4 with fd
   shows what an operation leaves of its old destination. The last ctc1 puts back round-to-nearest
   and clears the flags for the next case. */
#define RUN(text)                                                         \
    asm volatile("ld $8,0(%0)\n\tdmtc1 $8,$f0\n\t"                        \
                 "ld $8,8(%0)\n\tdmtc1 $8,$f2\n\t"                        \
                 "ld $8,16(%0)\n\tdmtc1 $8,$f4\n\t"                       \
                 "lw $8,24(%0)\n\tctc1 $8,$31\n\tnop\n\tnop\n\t"           \
                 text "\n\tnop\n\tnop\n\t"                                \
                 "cfc1 $8,$31\n\tsw $8,28(%0)\n\t"                        \
                 "dmfc1 $8,$f4\n\tsd $8,32(%0)\n\t"                       \
                 "ctc1 $0,$31\n\tnop\n\tnop"                              \
                 : : "r"(p) : "$8", "$f0", "$f2", "$f4", "memory");

/* An asm template must be a string literal, so each operation gets its own branch. The counter i
   follows the list order, which is also the order of formats, so one op index serves both. */
static void run(int op, struct probe *p) {
    int i = 0;
#define CASE(text, fmt, funct) if (op == i) { RUN(text) return; } ++i;
    FPU_PROBE_OPS(CASE)
#undef CASE
}

static const int formats[] = {
#define FMT(text, fmt, funct) fmt,
    FPU_PROBE_OPS(FMT)
#undef FMT
};

static void sys_write(const char *buf, long n) {
    register long v0 asm("$2") = 6001;
    register long a0 asm("$4") = 1;
    register const char *a1 asm("$5") = buf;
    register long a2 asm("$6") = n;
    asm volatile("syscall" : "+r"(v0) : "r"(a0), "r"(a1), "r"(a2) : "$3", "$7", "memory");
}

/* Text gathers here until flush; whatever is still held at the end is lost unless flush runs
   before the exit. */
static char out[8192];
static int used;

static void flush(void) {
    sys_write(out, used);
    used = 0;
}

static void hex(u64 v, int digits, char end) {
    int k;
    /* The longest field is 16 digits and its end character, 17 bytes, so 20 free bytes are enough. */
    if (used + 20 > (int)sizeof out) flush();
    for (k = digits - 1; k >= 0; --k) out[used++] = "0123456789abcdef"[(v >> (4 * k)) & 15];
    out[used++] = end;
}

/* Xorshift state, which must never be zero, since zero would only yield zero again. An added or
   removed rnd call changes all later operands. */
static u64 seed = 0x2545F4914F6CDD1Dull;
static u64 rnd(void) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

static const u32 s_special[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x3FC00000, 0x40200000,
    0xC0200000, 0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x80800000, 0x7F800000, 0xFF800000,
    0x7F800001, 0x7FC00000, 0x00000001, 0x4B000000, 0x4EFFFFFF, 0x4F000000, 0xCF000000,
    0x5EFFFFFF, 0x5F000000, 0xDF000000, 0x3EAAAAAB, 0x01000000,
};
static const u64 d_special[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF0000000000000ull,
    0x3FE0000000000000ull, 0x3FF8000000000000ull, 0x4004000000000000ull, 0xC004000000000000ull,
    0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull, 0x0010000000000000ull, 0x8010000000000000ull,
    0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF0000000000001ull, 0x7FF8000000000000ull,
    0x0000000000000001ull, 0x41DFFFFFFFC00000ull, 0x41E0000000000000ull, 0xC1E0000000000000ull,
    0x43DFFFFFFFFFFFFFull, 0x43E0000000000000ull, 0xC3E0000000000000ull, 0x47EFFFFFE0000000ull,
    0x47EFFFFFF0000000ull, 0x3810000000000000ull, 0x3FD5555555555555ull,
};

/* An operand of the given format in a 64-bit register; singles and words
   get random upper halves. */
static u64 operand(int fmt) {
    u64 r = rnd(), hi = rnd() << 32;
    /* Bits 60 to 62 choose the kind, apart from bit 0, which serves as the sign. */
    int kind = (int)(r >> 60) & 7;
    if (fmt == 20) return hi | (u32)(rnd() >> (rnd() & 31));
    if (fmt == 21) {
        /* The shift of 0 to 63 spreads the magnitudes; a shift of 63 leaves just 0 or 1. */
        u64 v = rnd() >> (rnd() & 63);
        return (r & 1) ? (u64)0 - v : v;
    }
    if (fmt == 16) {
        if (kind <= 1) return hi | s_special[rnd() % (sizeof s_special / sizeof s_special[0])];
        if (kind == 2) return hi | (u32)rnd();
        if (kind == 3) { /* quarters and small integers: ties for the roundings */
            /* With e = 128 and k = 0x4000 the value is 1.25 * 2 = 2.5, a tie when rounded to an
               integer. */
            u32 k = (u32)(rnd() & 0xFFFF);
            u32 e = 126 + (u32)(rnd() % 14);
            return hi | ((u32)(r & 1) << 31) | e << 23 | (k << 7);
        }
        /* normal numbers across a middle and a full exponent range */
        return hi | ((u32)(r & 1) << 31) |
               (kind == 4 ? 1 + (u32)(rnd() % 254) : 100 + (u32)(rnd() % 60)) << 23 |
               ((u32)rnd() & 0x7FFFFF);
    }
    if (kind <= 1) return d_special[rnd() % (sizeof d_special / sizeof d_special[0])];
    if (kind == 2) return rnd();
    if (kind == 3) {
        u64 k = rnd() & 0xFFFF;
        u64 e = 1022 + rnd() % 40;
        return (r & 1) << 63 | e << 52 | k << 36;
    }
    /* Exponents 900 to 1149 stay within the normal range of a single, so conversions to single do
       not just overflow or vanish. */
    return (r & 1) << 63 |
           (kind == 4 ? 1 + rnd() % 2046 : 900 + rnd() % 250) << 52 | (rnd() & 0xFFFFFFFFFFFFFull);
}

void __start(void) {
    const int ops = (int)(sizeof formats / sizeof formats[0]);
    int op, n;
    struct probe p;
    for (op = 0; op < ops; ++op) {
        for (n = 0; n < 300; ++n) {
            p.fs = operand(formats[op]);
            switch (rnd() & 7) {
            case 0: p.ft = p.fs; break;
            case 1: p.ft = p.fs ^ 1; break;
            /* Nearly opposite operands make sums cancel: a single 0x3F800000 (1.0) is paired with
               0xBF800003, and their sum is -3 * 2^-23. */
            case 2: p.ft = p.fs ^ ((formats[op] == 16 ? 0x80000000ull : 0x8000000000000000ull) | 3); break;
            default: p.ft = operand(formats[op]); break;
            }
            p.fd = rnd();
            /* Only the rounding mode is drawn; the enable bits stay zero, so IEEE exceptions raise
               flags instead of trapping. */
            p.in = (u32)(rnd() & 3);
            run(op, &p);
            hex((u64)op, 2, ' ');
            hex(p.fs, 16, ' ');
            hex(p.ft, 16, ' ');
            hex(p.fd, 16, ' ');
            hex(p.in, 8, ' ');
            hex(p.out, 8, ' ');
            hex(p.result, 16, '\n');
        }
    }
    flush();
    {
        /* There is no C runtime to return to, so the program ends itself with the n32 exit call,
           status 0. */
        register long v0 asm("$2") = 6058;
        register long a0 asm("$4") = 0;
        asm volatile("syscall" : : "r"(v0), "r"(a0));
    }
    for (;;) {
    }
}
