/* Output and start-up for the CPU check programs. One source builds three
   ways:
     QZ_SIM   for the simulated console (linked by cpu.ld at 0x80000400):
              the text collects in qz_out; the program ends with BREAK and
              the test reads qz_out and qz_out_len from memory;
     QZ_QEMU  a static Linux program for qemu-user: the text goes to
              standard output through write, then exit (o32 or n32 calls);
     neither  a host program (C-defined programs only).
   A program defines void prog(void) and prints with the out_* calls. */
#ifndef QZRT_H
#define QZRT_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

char qz_out[32768];
u32 qz_out_len;

static void out_char(char c) {
    if (qz_out_len < sizeof qz_out) qz_out[qz_out_len++] = c;
}
static void out_str(const char* s) {
    while (*s) out_char(*s++);
}
static void out_hex(u64 v, int digits) {
    int i;
    for (i = digits - 1; i >= 0; --i) out_char("0123456789abcdef"[(v >> (4 * i)) & 15]);
}
static void out_dec(u32 v) {
    char b[12];
    int n = 0;
    do { b[n++] = (char)('0' + v % 10); v /= 10; } while (v);
    while (n) out_char(b[--n]);
}
static void out_line(const char* name, u64 v) {
    out_str(name);
    out_char(' ');
    out_hex(v, 16);
    out_char('\n');
}

void prog(void);

#if defined(QZ_SIM) || defined(QZ_QEMU)
/* The compiler calls memcpy for structure copies even when freestanding. */
void* memcpy(void* d, const void* s, unsigned long n) {
    u8* dp = (u8*)d;
    const u8* sp = (const u8*)s;
    while (n--) *dp++ = *sp++;
    return d;
}
#endif

#if defined(QZ_SIM)
/* The stack's top, upper half: kseg0 0x80200000 unless the build says
   otherwise (a program run in mapped space). */
#ifndef QZ_STACK_HI
#define QZ_STACK_HI "0x8020"
#endif
void qz_entry(void) { prog(); }
__asm__(
    "    .section .text.start, \"ax\", @progbits\n"
    "    .globl _start\n"
    "    .set push\n"
    "    .set noreorder\n"
    "_start:\n"
    "    lui   $sp, " QZ_STACK_HI "\n"
    "    jal   qz_entry\n"
    "    nop\n"
    "    break\n"
    "1:  b     1b\n"
    "    nop\n"
    "    .set pop\n"
    "    .text\n");
#elif defined(QZ_QEMU)
#if _MIPS_SIM == _ABIN32
#define QZ_SYS_WRITE 6001
#define QZ_SYS_EXIT 6058
#else
#define QZ_SYS_WRITE 4004
#define QZ_SYS_EXIT 4001
#endif
static long qz_syscall3(long n, long a, long b, long c) {
    register long v0 __asm__("$2") = n;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3), "+r"(a0), "+r"(a1), "+r"(a2)
                     :
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo", "memory");
    return v0;
}
void qz_entry(void) {
    prog();
    qz_syscall3(QZ_SYS_WRITE, 1, (long)qz_out, (long)qz_out_len);
    qz_syscall3(QZ_SYS_EXIT, 0, 0, 0);
    for (;;) {}
}
__asm__(
    "    .text\n"
    "    .globl __start\n"
    "    .set push\n"
    "    .set noreorder\n"
    "__start:\n"
    "    jal   qz_entry\n"
    "    nop\n"
    "    .set pop\n");
#else
#include <stdio.h>
int main(void) {
    prog();
    fwrite(qz_out, 1, qz_out_len, stdout);
    return 0;
}
#endif

/* Seeded operands: xorshift64, with the interesting values mixed in. */
static u64 qz_seed = 0x243F6A8885A308D3ull;
static u64 rnd(void) {
    qz_seed ^= qz_seed << 13;
    qz_seed ^= qz_seed >> 7;
    qz_seed ^= qz_seed << 17;
    return qz_seed;
}
static const u64 qz_special[] = {
    0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
    0xFFFFFFFF80000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
    0x100000000ull, 0xFFFFFFFF7FFFFFFFull,
};
static u64 operand(void) {
    u64 r = rnd();
    switch (r & 7) {
    case 0: return qz_special[(u32)(r >> 8) % (u32)(sizeof qz_special / sizeof qz_special[0])];
    case 1: return rnd() >> (r >> 8 & 63);
    case 2: return (u64)(s64)(s32)rnd();
    default: return rnd();
    }
}

/* Result hash: FNV-1a over the 8 bytes of each value. */
static u64 qz_hash;
static void hash_begin(void) { qz_hash = 0xCBF29CE484222325ull; }
static void mix(u64 v) {
    int i;
    for (i = 0; i < 8; ++i) {
        qz_hash ^= (v >> (8 * i)) & 0xFF;
        qz_hash *= 0x100000001B3ull;
    }
}

#endif
