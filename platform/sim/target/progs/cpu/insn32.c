/* 32-bit integer instructions (o32) over seeded operands, one hash per
   instruction class. The results must agree on every MIPS that runs it. */
#include "qzrt.h"

#define N 2000

/* volatile keeps each instruction in place even where the compiler could merge or drop equal ones. */
#define RR(ins, a, b) ({ u32 r_; __asm__ volatile(ins " %0,%1,%2" : "=r"(r_) : "r"(a), "r"(b)); r_; })
/* The immediate is pasted into the instruction text, so it must be a literal, not a variable. */
#define RI(ins, a, imm) ({ u32 r_; __asm__ volatile(ins " %0,%1," #imm : "=r"(r_) : "r"(a)); r_; })
/* HI and LO are read in the same asm statement, so no compiler-generated code can change them in
   between. The first instruction has read both inputs before %0 is written, so no early clobber is
   needed. */
#define HL(ins, a, b) do { u32 h_, l_; \
    __asm__ volatile(ins " %2,%3\n\tmfhi %0\n\tmflo %1" : "=r"(h_), "=r"(l_) : "r"(a), "r"(b) : "hi", "lo"); \
    mix(h_); mix(l_); } while (0)
/* A branch with ADDIU 1 in its delay slot and ADDIU 2 after it: taken
   gives 1, not taken 3 (2 for a likely branch). */
#define BR2(ins, a, b) ({ u32 r_; __asm__ volatile(".set push\n\t.set noreorder\n\tmove %0,$0\n\t" \
    ins " %1,%2,1f\n\taddiu %0,%0,1\n\taddiu %0,%0,2\n1:\n\t.set pop" : "=&r"(r_) : "r"(a), "r"(b)); r_; })
/* The early clobber on the result is needed because the MOVE writes it before the branch reads its
   operand; in a shared register the branch would test 0. noreorder keeps the first ADDIU in the
   delay slot. */
#define BR1(ins, a) ({ u32 r_; __asm__ volatile(".set push\n\t.set noreorder\n\tmove %0,$0\n\t" \
    ins " %1,1f\n\taddiu %0,%0,1\n\taddiu %0,%0,2\n1:\n\t.set pop" : "=&r"(r_) : "r"(a)); r_; })
/* The AL forms: also whether RA holds the address after the delay slot. */
#define BRAL(ins, a) ({ u32 r_, d_, l_; __asm__ volatile(".set push\n\t.set noreorder\n\tmove %0,$0\n\t" \
    "move $31,$0\n\t" ins " %3,1f\n\taddiu %0,%0,1\n2:\taddiu %0,%0,2\n1:\tla %2,2b\n\tsubu %1,$31,%2\n\t.set pop" \
    : "=&r"(r_), "=&r"(d_), "=&r"(l_) : "r"(a) : "$31"); r_ * 2 + (d_ == 0); })

static void alu(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        u32 a = (u32)operand(), b = (u32)operand();
        /* ADD, SUB and ADDI trap on signed overflow. Shifting right by 2 keeps the operands within
           -2^29 to 2^29 - 1, so no sum or difference can overflow. */
        s32 ha = (s32)a >> 2, hb = (s32)b >> 2;
        mix(RR("addu", a, b)); mix(RR("subu", a, b)); mix(RR("add", ha, hb)); mix(RR("sub", ha, hb));
        mix(RR("and", a, b)); mix(RR("or", a, b)); mix(RR("xor", a, b)); mix(RR("nor", a, b));
        mix(RR("slt", a, b)); mix(RR("sltu", a, b));
        mix(RI("addiu", a, 1)); mix(RI("addiu", a, -32768)); mix(RI("addiu", a, 32767));
        mix(RI("addi", ha, -5)); mix(RI("slti", a, -1)); mix(RI("slti", a, 100));
        /* SLTIU sign-extends its immediate and then compares unsigned: -1 stands for 0xFFFFFFFF,
           so the result is 1 for every a but that value. ANDI, ORI and XORI zero-extend theirs. */
        mix(RI("sltiu", a, -1)); mix(RI("sltiu", a, 0x7fff)); mix(RI("andi", a, 0xffff));
        mix(RI("ori", a, 0x8000)); mix(RI("xori", a, 0x5a5a));
        { u32 r; __asm__ volatile("lui %0,0x8001" : "=r"(r)); mix(r ^ a); }
    }
    out_line("alu", qz_hash);
}

static void shift(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        u32 a = (u32)operand(), b = (u32)operand();
        /* Variable shifts use only the low five bits of the count: b = 33 shifts by 1. */
        mix(RR("sllv", a, b)); mix(RR("srlv", a, b)); mix(RR("srav", a, b));
        mix(RI("sll", a, 0)); mix(RI("sll", a, 1)); mix(RI("sll", a, 17)); mix(RI("sll", a, 31));
        mix(RI("srl", a, 0)); mix(RI("srl", a, 1)); mix(RI("srl", a, 17)); mix(RI("srl", a, 31));
        mix(RI("sra", a, 0)); mix(RI("sra", a, 1)); mix(RI("sra", a, 17)); mix(RI("sra", a, 31));
    }
    out_line("shift", qz_hash);
}

static void muldiv(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        u32 a = (u32)operand(), b = (u32)operand();
        HL("mult", a, b);
        HL("multu", a, b);
        /* MIPS leaves HI and LO undefined after a division by zero, so hashing them would not give
           the same result on every CPU. */
        if (b != 0) {
            /* With $0 as the destination the assembler emits the bare divide, without its own
               checks for zero and overflow. */
            HL("div $0,", a, b);
            HL("divu $0,", a, b);
        }
        { u32 h, l; __asm__ volatile("mthi %2\n\tmtlo %3\n\tmfhi %0\n\tmflo %1" : "=r"(h), "=r"(l) : "r"(a), "r"(b) : "hi", "lo"); mix(h); mix(l); }
    }
    out_line("muldiv", qz_hash);
}

/* Offsets go up to 63 and the unaligned pairs reach 3 bytes further, to byte 66, so 72 bytes cover
   every access. */
static u8 buf[72] __attribute__((aligned(8)));

static void mem(void) {
    int i, k;
    hash_begin();
    for (k = 0; k < 72; ++k) buf[k] = (u8)rnd();
    for (i = 0; i < N; ++i) {
        u32 off = (u32)rnd() % 64, x = (u32)operand(), v;
        u8* p = buf + off;
        /* Word accesses need an aligned address, or they trap: offset 31 gives word 28, and
           halfword 30 in the lines below. */
        u8* w = buf + (off & ~3u);
        __asm__ volatile("lb %0,0(%1)" : "=r"(v) : "r"(p)); mix(v);
        __asm__ volatile("lbu %0,0(%1)" : "=r"(v) : "r"(p)); mix(v);
        __asm__ volatile("lh %0,0(%1)" : "=r"(v) : "r"(buf + (off & ~1u))); mix(v);
        __asm__ volatile("lhu %0,0(%1)" : "=r"(v) : "r"(buf + (off & ~1u))); mix(v);
        __asm__ volatile("lw %0,0(%1)" : "=r"(v) : "r"(w)); mix(v);
        /* LWL and LWR replace only some bytes of the register, so it is preset with x and passed
           as read and written; the kept bytes enter the hash too. */
        v = x; __asm__ volatile("lwl %0,0(%1)" : "+r"(v) : "r"(p)); mix(v);
        v = x; __asm__ volatile("lwr %0,0(%1)" : "+r"(v) : "r"(p)); mix(v);
        v = x; __asm__ volatile("lwl %0,0(%1)\n\tlwr %0,3(%1)" : "+r"(v) : "r"(p)); mix(v);
        /* The operand's low three bits choose the store; 5, 6 and 7 all fall to SW. */
        switch (x & 7) {
        case 0: __asm__ volatile("swl %0,0(%1)" : : "r"(x), "r"(p) : "memory"); break;
        case 1: __asm__ volatile("swr %0,0(%1)" : : "r"(x), "r"(p) : "memory"); break;
        case 2: __asm__ volatile("swl %0,0(%1)\n\tswr %0,3(%1)" : : "r"(x), "r"(p) : "memory"); break;
        case 3: __asm__ volatile("sb %0,0(%1)" : : "r"(x), "r"(p) : "memory"); break;
        case 4: __asm__ volatile("sh %0,0(%1)" : : "r"(x), "r"(buf + (off & ~1u)) : "memory"); break;
        default: __asm__ volatile("sw %0,0(%1)" : : "r"(x), "r"(w) : "memory"); break;
        }
        {
            u32 r, ok;
            /* SC overwrites its register with 1 for success or 0 for failure, and that flag is
               what ok receives. The stored sum reaches the hash through later loads and the buffer
               dumps. r is early-clobbered because LL writes it before the address and x are last
               used. */
            __asm__ volatile("ll %0,0(%2)\n\taddu %0,%0,%3\n\tsc %0,0(%2)\n\tmove %1,%0"
                             : "=&r"(r), "=r"(ok) : "r"(w), "r"(x) : "memory");
            mix(ok);
        }
        /* Hashes the whole buffer every 64 rounds, so a wrong store is seen before later ones can
           cover it. The last dump in the loop is at i = 1983; the one after it takes in the
           remaining 16 rounds. */
        if ((i & 63) == 63)
            for (k = 0; k < 72; k += 4) mix(*(u32*)(buf + k));
    }
    for (k = 0; k < 72; k += 4) mix(*(u32*)(buf + k));
    out_line("mem", qz_hash);
}

static void branch(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        /* Random operands are seldom equal, so every fourth round compares a with itself. BEQ then
           gives 1, BNE 3, BEQL 1 and BNEL 2. */
        u32 a = (u32)operand(), b = (i & 3) ? (u32)operand() : a;
        mix(BR2("beq", a, b)); mix(BR2("bne", a, b)); mix(BR2("beql", a, b)); mix(BR2("bnel", a, b));
        mix(BR1("blez", a)); mix(BR1("bgtz", a)); mix(BR1("bltz", a)); mix(BR1("bgez", a));
        mix(BR1("blezl", a)); mix(BR1("bgtzl", a)); mix(BR1("bltzl", a)); mix(BR1("bgezl", a));
        /* These link whether or not they branch. With RA correct, a taken branch yields 1 * 2 + 1
           = 3, an untaken one 7, and an untaken likely one 5. */
        mix(BRAL("bltzal", a)); mix(BRAL("bgezal", a)); mix(BRAL("bltzall", a)); mix(BRAL("bgezall", a));
    }
    out_line("branch", qz_hash);
}

void prog(void) {
    alu();
    shift();
    muldiv();
    mem();
    branch();
}
