/* A program in pipe service for local clients: it takes a text (kind 2
   words, a client's kind 4 record), shows its length as a value and
   upper-cases it, then offers it back twice with its own count (kind 3
   words, a client's kind 3 record with bit 31): the client's count decides
   whether data move. It ends with "pipe done". */
#include "platform/sim/target/svc.h"

static unsigned char text[64];

int main(void) {
    unsigned n = 0, count = 0, i;
    svc_puts("pipe ready\n");
    svc_pipe(text, sizeof text, &n);
    if (n > sizeof text) n = sizeof text;
    svc_value(n);
    for (i = 0; i < n; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = (unsigned char)(text[i] - 'a' + 'A');
    svc_pipe_counted(text, sizeof text, n, &count);
    svc_pipe_counted(text, sizeof text, n, &count);
    svc_puts("pipe done\n");
    return 0;
}
