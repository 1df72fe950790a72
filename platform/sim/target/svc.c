/* Service requests of test programs, through the board's target-side
   registers: each item waits until the host has taken the previous one. */
#include "platform/sim/target/svc.h"
#include "platform/sim/board/tside.h"

/* 0xA0000000 selects kseg1, the uncached segment, and volatile makes each poll read the register
   again. */
#define TS_REG(off) (*(volatile unsigned*)(0xA0000000u | TSIDE_BASE_PA | (off)))

static void wait_tx(void) {
    while (!(TS_REG(TSIDE_STATUS) & TS_TX_EMPTY)) {
    }
}

static void post_byte(unsigned b) {
    wait_tx();
    TS_REG(TSIDE_POST_BYTE) = b;
}

static void post_word(unsigned w) {
    wait_tx();
    TS_REG(TSIDE_POST_WORD) = w;
}

/* Blocks without a timeout until the host has sent a word; reading the take register also frees
   the mailbox for the host's next one. */
static unsigned take(void) {
    while (!(TS_REG(TSIDE_STATUS) & TS_RX_FULL)) {
    }
    return TS_REG(TSIDE_TAKE);
}

void svc_write(const char* s, unsigned n) {
    while (n > 0) {
        unsigned chunk = n > 128 ? 128 : n;
        unsigned i;
        /* The length goes out as chunk - 1: 300 characters give headers 127, 127 and 43. With n =
           0 nothing is sent. */
        post_byte(chunk - 1);
        /* The cast keeps characters from 0x80 up from being sign-extended. */
        for (i = 0; i < chunk; ++i) post_byte((unsigned char)s[i]);
        s += chunk;
        n -= chunk;
    }
}

void svc_puts(const char* s) {
    unsigned n = 0;
    while (s[n]) ++n;
    svc_write(s, n);
}

int svc_key(void) {
    post_byte(SB_KEY);
    return (int)(take() & 0xFF);
}

void svc_value(unsigned v) {
    post_byte(SB_VALUE);
    post_word(v);
}

/* The host's count alone sets how many words move, even past size, so both sides stay in step;
   *count may therefore exceed size and callers must clamp it. */
int svc_pipe(void* buf, unsigned size, unsigned* count) {
    unsigned char* p = (unsigned char*)buf;
    unsigned kind, n, words, i, k;
    post_byte(SB_PIPE);
    kind = take();
    n = take();
    *count = n;
    /* Rounds up to whole words: a count of 5 moves 2 words, and the 3 padding bytes are also read
       from or stored in buf where size allows. */
    words = (n + 3) / 4;
    for (i = 0; i < words; ++i) {
        unsigned w = 0;
        if (kind == 3) {
            for (k = 0; k < 4; ++k) {
                unsigned at = 4 * i + k;
                w = w << 8 | (at < size ? p[at] : 0);
            }
            post_word(w);
        } else if (kind == 2) {
            w = take();
            for (k = 0; k < 4; ++k) {
                unsigned at = 4 * i + k;
                /* The first byte comes from the top: 0x11223344 stores 0x11 at k = 0. Bytes past
                   size are dropped. */
                if (at < size) p[at] = (unsigned char)(w >> (24 - 8 * k));
            }
        }
    }
    return (int)kind;
}
