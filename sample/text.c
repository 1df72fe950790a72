/* Console output of the sample program, through the service calls of the
   simulated console's runtime. */
#include "sample.h"
#include "platform/sim/target/svc.h"

void put_text(const char *s)
{
    svc_puts(s);
}

void put_int(int v)
{
    char digits[12];
    int n = 0;
    unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
    do {
        digits[sizeof digits - 1 - n] = (char)('0' + u % 10u);
        n++;
        u /= 10u;
    } while (u);
    if (v < 0) {
        digits[sizeof digits - 1 - n] = '-';
        n++;
    }
    svc_write(&digits[sizeof digits - n], (unsigned)n);
}

/* A number with two decimals, rounded. */
void put_fixed(float v)
{
    int cents;
    if (v < 0.0f) {
        put_text("-");
        v = -v;
    }
    cents = (int)(v * 100.0f + 0.5f);
    put_int(cents / 100);
    put_text(".");
    if (cents % 100 < 10)
        put_text("0");
    put_int(cents % 100);
}

void put_line(const char *label, float v)
{
    put_text(label);
    put_text(": ");
    put_fixed(v);
    put_text("\n");
}
