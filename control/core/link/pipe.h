// The console pipe (a copy of the console output for the workstation's
// standard output, and its standard input as keys) and the local-client
// service: the records that a program on the workstation hands the
// terminal, fetched, served against the target and answered on the link.
#pragma once
#include "common/fifo.h"
#include "control/core/qztypes.h"

// Where piped characters go; the link installs it. Null: nothing is sent.
using pipe_sink_fn = void (*)(int c);

struct pipe_state {
    int pipe_mode = 0;                 // console pipe mode, off at start
    int pipe_service = 0;              // 1 while the running target program holds the pipe service
    int exchanging = 0;                // a record exchange is on the link (a client's abort waits for its end)
    // The text of a kind 5 record: the line editor's pending typed input
    // while it lasts. The line, its line end and a NUL.
    char line[FIFO_LINE_MAX + 2] = {};
    // Piped characters written while an exchange has the link: sent after
    // its acknowledgement (beyond the room, dropped).
    u8 held[1024] = {};
    int held_n = 0;
    pipe_sink_fn sink = nullptr;       // wiring, not state: the reset keeps it
    bool operator==(const pipe_state&) const = default;
};
extern pipe_state cpipe;

// Passes BS, TAB, LF and 20h..FFh (low byte) to the sink; drops the rest.
// While a record exchange is on the link they wait for its end.
void pipe_putc(int c);

// Serves the waiting record, if one may be served now: the key wait calls
// it while the program is idle, the target-service loop while the target
// program holds the pipe service. Answers the kind served; 0 when none was
// served, or when a data kind (3, 4) was refused before it reached the
// program (the program then still waits in its pipe service).
int pipe_serve();

// n bytes as ceil(n / 4) words to or from the target program through the
// mailbox, in the target's byte order (buffer byte 0 is the word's most
// significant byte, as the big-endian target holds it).
void pipe_get_words(u8* buf, u32 n);
void pipe_put_words(const u8* buf, u32 n);

// A break that abandons the command in the middle of a record exchange
// (a mailbox wait) calls this before it touches the link: the exchange is
// finished on the link first (the answer padded, status 1, the
// acknowledgement read). Nothing when no exchange is on the link.
void pipe_exchange_end();

// A local client's abort (KEY_FIFO_BREAK) waits here until no exchange is
// on the link: then the host-link re-initialisation (which abandons the
// command). Called where a command may be abandoned: the key wait, the
// stop polls, the pipe-service loop.
void pipe_break_check();

void pipe_defaults();
