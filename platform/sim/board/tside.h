/* The board's target-side registers and the status bytes that travel
   through them. Shared by the board, the native monitor and the target
   runtime (MIPS C code), so it is written in C that C++ also accepts.

   The registers are 32-bit only, at physical 0x1FF08000 (kseg1 0xBFF08000):

   +0x0 W  post a 32-bit word to the host (host registers 16-19, "ready"
           set); while a sample request is pending the word is its answer
           (the exception path stores the sampled EPC here), which clears
           the request
   +0x4 R  status, bits below
   +0x8 W  post one reply byte (the low byte, host register 19; "ready" set)
   +0xC R  take the host's message (big-endian word of host registers
           16-19; for a command or key byte the low byte counts); empties
           the host-to-target latch, so the host sees "free" again

   A post while the host has not yet taken the previous item overwrites it
   (counted as an overrun). While a sample request is open, and while its
   answer waits for the host, a post waits in the board (one item; the
   status then shows the latch not empty) and reaches the host after the
   answer, or when the request is given up. */
#ifndef QZ_SIM_TSIDE_H
#define QZ_SIM_TSIDE_H

enum {
    TSIDE_BASE_PA = 0x1FF08000,
    TSIDE_POST_WORD = 0x0,
    TSIDE_STATUS = 0x4,
    TSIDE_POST_BYTE = 0x8,
    TSIDE_TAKE = 0xC,

    /* status bits */
    TS_RX_FULL = 1 << 0,      /* a host-to-target message is waiting */
    TS_TX_EMPTY = 1 << 1,     /* the target-to-host latch is empty */
    TS_BREAK = 1 << 2,        /* break request pending */
    TS_SAMPLE = 1 << 3,       /* sample request pending (fixed by the exception path) */
    TS_TRAP = 1 << 4,         /* ROM trap pending */

    /* status bytes of a running program, and of the monitor */
    SB_TEXT_LAST = 0x7F,      /* 0x00-0x7F: n - 1, then n characters as reply bytes */
    SB_KEY = 0x80,            /* wants a key: the host answers with one byte on register 19 */
    SB_VALUE = 0x81,          /* then one word to show */
    SB_PIPE = 0x82,           /* pipe service: word streams follow */
    SB_ANNOUNCE = 0xA5,       /* the monitor is up after a boot (ignored by a running host) */
    SB_STOPPED = 0xFF         /* the monitor was entered: the program is stopped */
};

#endif
