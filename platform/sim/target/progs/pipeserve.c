/* A program that stays in pipe service, pipebench's partner: record after
   record, what a client's kind 4 record gives goes into its 1 MB buffer
   (kind 2 words), and a kind 3 record gets the buffer back (kind 3 words).
   It says "pipeserve ready" once, before its first service. */
#include "platform/sim/target/svc.h"

#define PIPESERVE_BYTES (1u << 20)

static unsigned char buf[PIPESERVE_BYTES];

int main(void) {
    unsigned n;
    svc_puts("pipeserve ready\n");
    for (;;) svc_pipe(buf, sizeof buf, &n);
    return 0;
}
