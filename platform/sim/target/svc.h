/* Services for test programs that run on the simulated console, through
   the board's target-side registers (platform/sim/board/tside.h). Built
   with the MIPS cross compiler together with crt0.S and the linker script
   of this folder; not part of any host library.

   Each request waits, by polling the status register, until the host has
   taken the previous item. */
#ifndef QZ_SIM_SVC_H
#define QZ_SIM_SVC_H

/* Text: n characters (any n; sent in chunks of at most 128). */
void svc_write(const char* s, unsigned n);
void svc_puts(const char* s);
/* Key: the key waiting at the host's console, 0 when none, 27 for ESC. */
int svc_key(void);
/* Value: one word for the host to show. */
void svc_value(unsigned v);
/* Pipe service: takes the host's kind and count words, then moves the data
   as big-endian words: kind 3 sends up to size bytes of buf to the host
   (zeros past size), kind 2 stores what the host gives into buf (at most
   size bytes). Returns the kind; *count gets the host's count. */
int svc_pipe(void* buf, unsigned size, unsigned* count);
/* The same with the program's own count: after the host's words it posts
   own, and moves the data only when the host's count equals it (the host
   then moves none either). */
int svc_pipe_counted(void* buf, unsigned size, unsigned own, unsigned* count);

#endif
