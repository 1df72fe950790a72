// The link to the workstation: set-up, hello, request framing, key
// datagrams and the type-ahead ring, the window mode, the end request and
// the fatal link exit.
#pragma once
#include "control/core/link/carrier.h"
#include "control/core/qztypes.h"

struct host_ops;

// The local-client record header (big-endian on the link); KEY_FIFO_REQ
// sets its command word, the fetch the whole header, the acknowledgement
// and KEY_FIFO_BREAK clear cmd.
struct fifo_head {
    s32 cmd = 0;                       // kind in the low 16 bits, bit 31 passed through; 0 none
    u32 par1 = 0, par2 = 0;
    u32 size = 0;                      // body bytes after the header
    bool operator==(const fifo_head&) const = default;
};

constexpr int LINK_BUF_SIZE = 1100;

struct link_state {
    int fix_count = 0;                 // nesting of fixed-window brackets
    char ws_dir[256] = {};             // the terminal's program directory (hello)

    // Key state: of the key taken from the type-ahead ring (each keeps its
    // datagram's), else of the newest datagram (see the keyboard).
    int key_char = 0;                  // the current key character
    int key_shift = 0;                 // shift state (low byte of word 3)
    int key_code = 0;                  // scan code (low byte of word 4)
    int esc_injected = 0;              // a forced ESC waits for the break test

    // Clicks: the last one seen while no command ran waits here for the
    // click handling; a popup that awaits a selection sets sel_state nonzero
    // and gets 100 (single) or 101 (double click) back.
    int click_col = 0, click_row = 0;
    u32 click_time = 0;
    int click_pending = 0;
    int sel_state = 0;

    fifo_head fifo_block;
    int fifo_break_pending = 0;        // a KEY_FIFO_BREAK waits for pipe_break_check

    int push_now = 0;                  // set by the soft cursor: the next screen request is pushed at once

    // The end request's offset field: 0 after a run, the exit code when the
    // program ends before its command loop (a start that failed: refused
    // options, no EMS for -BEMS), so that the terminal's status says so.
    int end_code = 0;

    u8 link_buf[LINK_BUF_SIZE] = {};   // request framing on the stream

    // Bytes of the current long read still in the stream; a request sent
    // before they are taken skips them first.
    s32 long_remainder = 0;

    bool operator==(const link_state&) const = default;
};
extern link_state lnk;

// Screen requests wait while a local client's memory request (kind 1 or 2,
// low 16 bits of cmd) or any local-client request during pipe service is
// pending: from the announcement until its acknowledgement clears cmd.
bool screen_held();
// The screen request's pieces: the bytes of the next piece of a run (at
// most 1024, never ending between the two bytes of a double-byte
// character), and a piece's conversion for the link in place.
int screen_piece_bytes(const u8* cells, int left);
void screen_convert_piece(u8* p, int bytes);
// A screen request of bytes (cells x 2) at offset: one header, then the
// cells in converted pieces, pushed when the cursor asks for it.
void screen_send_pieces(int offset, const u8* cells, int bytes);

void link_open();
void link_hello();
void link_close();
[[noreturn]] void term_exit();
void win_fixmode(int mode);

// The bracket around a running command: the terminal's window stays fixed
// while it lasts. A command abandoned inside it closes the host files it
// opened on the way out; the files of a command that ends are kept (they
// are the program's from then on, see win_fixmode).
class fixed_window {
public:
    fixed_window();
    ~fixed_window() noexcept(false);
    fixed_window(const fixed_window&) = delete;
    fixed_window& operator=(const fixed_window&) = delete;

private:
    int in_flight_;                    // exceptions in flight when the bracket opened
};

// Key datagrams and the type-ahead ring.
int link_keys();
int link_getkey();
void key_unget();
int key_esc_check();

// Request framing on the stream (only while the link carrier is in use).
bool link_active();
void link_send(const u8* data, int n);
void link_send_held(const u8* data, int n);
const link_carrier* link_carrier_in_use();   // null while a local table serves
void link_recv(u8* data, int n);
void link_skip(long n);
void link_push();
// Takes the rest of an unfinished long read off the stream (before a request).
void link_long_drain();
// Sends the header {flg, cnt, ofs} alone; the payload follows.
void link_head(u16 flg, u16 cnt, u16 ofs);
// Sends {flg, cnt, ofs} and cnt payload bytes as one request.
void link_request(u16 flg, u16 ofs, const u8* payload, int cnt);
void link_pipe_putc(int c);
void link_pipe_mode(int on);

// The hello and end requests of the link-backed table.
int link_hello_request(int* lines, int* columns, char* dir, int dir_size);
void link_end_request();

// The link-backed table of workstation services.
const host_ops* link_host_ops();
void link_host_defaults();

void link_defaults();
