/* The pipe service with the program's own count (svc.h), apart from svc.c
   so that the programs that do not use it (the sample) keep their code and
   debug information as they are. Its own accessors of the target-side
   registers, as svc.c has them. */
#include "platform/sim/target/svc.h"
#include "platform/sim/board/tside.h"

#define TS_REG(off) (*(volatile unsigned*)(0xA0000000u | TSIDE_BASE_PA | (off)))

static void post(unsigned off, unsigned v) {
    while (!(TS_REG(TSIDE_STATUS) & TS_TX_EMPTY)) {
    }
    TS_REG(off) = v;
}

static unsigned take(void) {
    while (!(TS_REG(TSIDE_STATUS) & TS_RX_FULL)) {
    }
    return TS_REG(TSIDE_TAKE);
}

int svc_pipe_counted(void* buf, unsigned size, unsigned own, unsigned* count) {
    unsigned char* p = (unsigned char*)buf;
    unsigned kind, n, words, i, k;
    post(TSIDE_POST_BYTE, SB_PIPE);
    kind = take();
    n = take();
    *count = n;
    post(TSIDE_POST_WORD, own);
    words = n == own ? (n + 3) / 4 : 0;
    for (i = 0; i < words; ++i) {
        unsigned w = 0;
        if (kind == 3) {
            for (k = 0; k < 4; ++k) {
                unsigned at = 4 * i + k;
                w = w << 8 | (at < size ? p[at] : 0);
            }
            post(TSIDE_POST_WORD, w);
        } else if (kind == 2) {
            w = take();
            for (k = 0; k < 4; ++k) {
                unsigned at = 4 * i + k;
                if (at < size) p[at] = (unsigned char)(w >> (24 - 8 * k));
            }
        }
    }
    return (int)kind;
}
