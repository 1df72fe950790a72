/* 64-bit integer instructions (n32: 64-bit registers) over seeded
   operands, one hash per instruction class; also the sign extension of
   the 32-bit operations' results. */
#include "qzrt.h"

#define N 2000

/* The result is held in 64 bits, so errors in the upper half change the hash as well. */
#define RR(ins, a, b) ({ u64 r_; __asm__ volatile(ins " %0,%1,%2" : "=r"(r_) : "r"(a), "r"(b)); r_; })
#define RI(ins, a, imm) ({ u64 r_; __asm__ volatile(ins " %0,%1," #imm : "=r"(r_) : "r"(a)); r_; })
#define HL(ins, a, b) do { u64 h_, l_; \
    __asm__ volatile(ins " %2,%3\n\tmfhi %0\n\tmflo %1" : "=r"(h_), "=r"(l_) : "r"(a), "r"(b) : "hi", "lo"); \
    mix(h_); mix(l_); } while (0)
/* The likely forms cancel the delay slot when not taken, which is what separates result 2 from 3.
   The early clobber keeps the result out of the operands' registers, as it is zeroed before they
   are compared. */
#define BR2(ins, a, b) ({ u64 r_; __asm__ volatile(".set push\n\t.set noreorder\n\tmove %0,$0\n\t" \
    ins " %1,%2,1f\n\taddiu %0,%0,1\n\taddiu %0,%0,2\n1:\n\t.set pop" : "=&r"(r_) : "r"(a), "r"(b)); r_; })
#define BR1(ins, a) ({ u64 r_; __asm__ volatile(".set push\n\t.set noreorder\n\tmove %0,$0\n\t" \
    ins " %1,1f\n\taddiu %0,%0,1\n\taddiu %0,%0,2\n1:\n\t.set pop" : "=&r"(r_) : "r"(a)); r_; })

/* Copies bit 31 into the upper half: 0x80000000 becomes 0xFFFFFFFF80000000. */
static u64 sx(u64 v) { return (u64)(s64)(s32)v; }

static void alu64(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        u64 a = operand(), b = operand();
        /* Keeps the operands within -2^61 to 2^61 - 1, so the trapping forms DADD, DSUB and DADDI
           cannot overflow. */
        s64 ha = (s64)a >> 2, hb = (s64)b >> 2;
        mix(RR("daddu", a, b)); mix(RR("dsubu", a, b)); mix(RR("dadd", ha, hb)); mix(RR("dsub", ha, hb));
        mix(RR("and", a, b)); mix(RR("or", a, b)); mix(RR("xor", a, b)); mix(RR("nor", a, b));
        mix(RR("slt", a, b)); mix(RR("sltu", a, b));
        mix(RI("daddiu", a, 1)); mix(RI("daddiu", a, -32768)); mix(RI("daddi", ha, 77));
        mix(RI("slti", a, -1)); mix(RI("sltiu", a, -1)); mix(RI("sltiu", a, 5));
        mix(RI("andi", a, 0xffff)); mix(RI("ori", a, 0x8000)); mix(RI("xori", a, 0xa5a5));
    }
    out_line("alu64", qz_hash);
}

static void ext32(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        /* Most 32-bit operations on a 64-bit MIPS have defined results only for sign-extended
           inputs, so raw 64-bit operands may not be used here. */
        u64 a = sx(operand()), b = sx(operand());
        mix(RR("addu", a, b)); mix(RR("subu", a, b));
        mix(RR("sllv", a, b)); mix(RR("srlv", a, b)); mix(RR("srav", a, b));
        /* Even a shift by 0 sign-extends the 32-bit result: SRL by 0 of 0x80000000 gives
           0xFFFFFFFF80000000, while SRL by 1 gives 0x40000000 with a clear upper half. */
        mix(RI("sll", a, 0)); mix(RI("sll", a, 31)); mix(RI("srl", a, 0)); mix(RI("srl", a, 1));
        mix(RI("sra", a, 31)); mix(RI("addiu", a, 32767)); mix(RI("addiu", a, -1));
        HL("mult", a, b);
        HL("multu", a, b);
        if ((u32)b != 0) {
            HL("div $0,", a, b);
            HL("divu $0,", a, b);
        }
        { u64 r; __asm__ volatile("lui %0,0xfedc" : "=r"(r)); mix(r); }
    }
    out_line("ext32", qz_hash);
}

static void shift64(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        u64 a = operand(), b = operand();
        /* The 64-bit variable shifts take the low six bits of the count, so 65 shifts by 1. */
        mix(RR("dsllv", a, b)); mix(RR("dsrlv", a, b)); mix(RR("dsrav", a, b));
        mix(RI("dsll", a, 0)); mix(RI("dsll", a, 1)); mix(RI("dsll", a, 31));
        mix(RI("dsrl", a, 0)); mix(RI("dsrl", a, 17)); mix(RI("dsrl", a, 31));
        mix(RI("dsra", a, 0)); mix(RI("dsra", a, 5)); mix(RI("dsra", a, 31));
        /* The count field holds only 0 to 31; the forms ending in 32 add 32 to it, so these lines
           test shifts by 32 and by 63. */
        mix(RI("dsll32", a, 0)); mix(RI("dsll32", a, 31)); mix(RI("dsrl32", a, 0));
        mix(RI("dsrl32", a, 31)); mix(RI("dsra32", a, 0)); mix(RI("dsra32", a, 31));
    }
    out_line("shift64", qz_hash);
}

static void muldiv64(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        u64 a = operand(), b = operand();
        /* The product has 128 bits: HI gets the upper 64 and LO the lower 64. */
        HL("dmult", a, b);
        HL("dmultu", a, b);
        /* As with the 32-bit divides, a zero divisor leaves HI and LO undefined and is skipped. */
        if (b != 0) {
            HL("ddiv $0,", a, b);
            HL("ddivu $0,", a, b);
        }
    }
    out_line("muldiv64", qz_hash);
}

/* The doubleword pairs reach 7 bytes past an offset of at most 63, so byte 70 is the last one
   touched. The alignment is what makes clearing the low three bits of an offset enough for LD, SD
   and LLD. */
static u8 buf[80] __attribute__((aligned(8)));

static void mem64(void) {
    int i, k;
    hash_begin();
    for (k = 0; k < 80; ++k) buf[k] = (u8)rnd();
    for (i = 0; i < N; ++i) {
        u32 off = (u32)rnd() % 64;
        u64 x = operand(), v;
        u8* p = buf + off;
        u8* d = buf + (off & ~7u);
        __asm__ volatile("ld %0,0(%1)" : "=r"(v) : "r"(d)); mix(v);
        /* LWU clears the upper half and LW on the next line sign-extends the same word, so the two
           differ whenever its bit 31 is set. */
        __asm__ volatile("lwu %0,0(%1)" : "=r"(v) : "r"(buf + (off & ~3u))); mix(v);
        __asm__ volatile("lw %0,0(%1)" : "=r"(v) : "r"(buf + (off & ~3u))); mix(v);
        v = x; __asm__ volatile("ldl %0,0(%1)" : "+r"(v) : "r"(p)); mix(v);
        v = x; __asm__ volatile("ldr %0,0(%1)" : "+r"(v) : "r"(p)); mix(v);
        /* In big-endian byte order this pair loads the whole unaligned doubleword, so nothing of x
           remains. */
        v = x; __asm__ volatile("ldl %0,0(%1)\n\tldr %0,7(%1)" : "+r"(v) : "r"(p)); mix(v);
        v = x; __asm__ volatile("lwl %0,0(%1)\n\tlwr %0,3(%1)" : "+r"(v) : "r"(p)); mix(v);
        /* A lone LWL keeps some low bytes of the old register, so it starts from a properly
           sign-extended word. */
        v = sx(x); __asm__ volatile("lwl %0,0(%1)" : "+r"(v) : "r"(p)); mix(v);
        v = x; __asm__ volatile("lwr %0,0(%1)" : "+r"(v) : "r"(p)); mix(v);
        /* Values 3 to 7 all take SD, so most rounds replace a whole doubleword and the rest only
           part of one. */
        switch (x & 7) {
        case 0: __asm__ volatile("sdl %0,0(%1)" : : "r"(x), "r"(p) : "memory"); break;
        case 1: __asm__ volatile("sdr %0,0(%1)" : : "r"(x), "r"(p) : "memory"); break;
        case 2: __asm__ volatile("sdl %0,0(%1)\n\tsdr %0,7(%1)" : : "r"(x), "r"(p) : "memory"); break;
        default: __asm__ volatile("sd %0,0(%1)" : : "r"(x), "r"(d) : "memory"); break;
        }
        {
            u64 r, ok;
            /* The doubleword form of the load-linked sequence: ok gets the success flag of SCD,
               not the sum, which stays in the buffer for later loads to hash. */
            __asm__ volatile("lld %0,0(%2)\n\tdaddu %0,%0,%3\n\tscd %0,0(%2)\n\tmove %1,%0"
                             : "=&r"(r), "=r"(ok) : "r"(d), "r"(x) : "memory");
            mix(ok);
        }
        /* Dumps the buffer regularly so that a bad partial store is caught before an SD overwrites
           it. */
        if ((i & 63) == 63)
            for (k = 0; k < 80; k += 8) mix(*(u64*)(buf + k));
    }
    for (k = 0; k < 80; k += 8) mix(*(u64*)(buf + k));
    out_line("mem64", qz_hash);
}

static void branch64(void) {
    int i;
    hash_begin();
    for (i = 0; i < N; ++i) {
        /* Every fourth round b is a, or a with only bit 32 flipped: i = 8 gives equal operands, i
           = 4 gives 4 << 30 = 2^32. In the second case a comparison of the low words alone would
           wrongly find them equal. */
        u64 a = operand(), b = (i & 3) ? operand() : a ^ ((u64)(i & 4) << 30);
        mix(BR2("beq", a, b)); mix(BR2("bne", a, b)); mix(BR2("beql", a, b)); mix(BR2("bnel", a, b));
        /* The sign is bit 63, not bit 31: for 0x80000000 BGTZ branches and BLTZ does not. */
        mix(BR1("blez", a)); mix(BR1("bgtz", a)); mix(BR1("bltz", a)); mix(BR1("bgez", a));
        mix(BR1("blezl", a)); mix(BR1("bgtzl", a)); mix(BR1("bltzl", a)); mix(BR1("bgezl", a));
    }
    out_line("branch64", qz_hash);
}

void prog(void) {
    /* Each class prints its own hash, so a wrong line points to the group of instructions at
       fault. */
    alu64();
    ext32();
    shift64();
    muldiv64();
    mem64();
    branch64();
}
