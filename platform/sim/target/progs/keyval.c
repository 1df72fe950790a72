/* A running program's key and value requests: it asks the host for a key
   until one comes (0: none yet), shows that key as a value, then shows
   100000 / 7 and ends. */
#include "platform/sim/target/svc.h"

int main(void) {
    int key;
    svc_puts("press a key\n");
    do
        key = svc_key();
    while (key == 0);
    svc_value((unsigned)key);
    svc_value(100000u / 7u);
    svc_puts("keyval done\n");
    return 0;
}
