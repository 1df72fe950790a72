/* Service requests in order: text, a value, a key, the pipe both ways. */
#include "platform/sim/target/svc.h"

static char pipe_buf[16];

int main(void) {
    unsigned count = 0;
    int key;
    svc_puts("hello\n");
    svc_value(0x12345678u);
    key = svc_key();
    svc_value((unsigned)key);
    svc_pipe(pipe_buf, sizeof pipe_buf, &count);   /* the host gives data */
    svc_pipe(pipe_buf, sizeof pipe_buf, &count);   /* and takes it back */
    return 0;
}
