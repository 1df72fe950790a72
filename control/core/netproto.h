// The link's wire formats: channel ports, request codes, the request
// header and the key datagram. Every field is big-endian on the wire and
// is moved only through the accessors of common/bytes.h.
#pragma once
#include "common/bytes.h"
#include "control/core/qztypes.h"

// Channels.
constexpr u16 CRT_PORT = 2761;         // request stream (TCP), the terminal connects
constexpr u16 KEY_PORT = 2762;         // key datagrams (UDP), bound here
constexpr u16 ACK_PORT = 2763;         // acknowledgements until the hello names another

// Request codes (`flg` of `net_head`).
enum : u16 {
    CRT_VRAM = 0,
    CRT_OPEN = 1,
    CRT_READ = 2,
    CRT_CLOSE = 3,
    CRT_LSEEK = 4,
    CRT_CREAT = 5,
    CRT_RENAME = 6,
    CRT_UNLINK = 7,
    CRT_WRITE = 8,
    CRT_STAT = 9,
    CRT_READ_LONG = 11,
    CRT_GETENV = 20,
    CRT_MESSAGE = 21,
    CRT_BELL = 22,
    CRT_PIPE_PUTC = 23,
    CRT_PIPE_MODE = 24,
    CRT_SCREEN_INFO = 25,
    CRT_TIME = 26,
    CRT_FIFO_XFER = 27,
    CRT_RESIZE_MODE = 30,
    CRT_END = 100,
    CRT_ABORT = 101,
};

// Key datagram types (word 1).
enum : u16 {
    KEY_SHIFT = 0,
    KEY_CHAR = 1,
    KEY_RESIZE = 2,
    KEY_CLICK = 4,
    KEY_RESET = 5,
    KEY_FIFO_REQ = 7,
    KEY_FIFO_BREAK = 10,
};

// The request header: {flg, cnt, ofs}, 6 bytes.
constexpr int NET_HEAD_SIZE = 6;
struct net_head {
    u16 flg = 0;                       // request code
    u16 cnt = 0;                       // payload bytes after the header
    u16 ofs = 0;                       // the request's argument
};
inline void net_head_put(u8* p, const net_head& h) {
    put_be16(p, h.flg);
    put_be16(p + 2, h.cnt);
    put_be16(p + 4, h.ofs);
}
inline net_head net_head_get(const u8* p) { return net_head{get_be16(p), get_be16(p + 2), get_be16(p + 4)}; }

// Key datagram `key_send`: big-endian words. Up to 18 bytes are taken.
constexpr int KEY_DGRAM_MAX = 18;
constexpr int KEY_DGRAM_MIN = 10;      // words 0-4; anything shorter is dropped
enum : int {
    KW_SEQ = 0,                        // `seq_no`; 0x8000 and above: no acknowledgement
    KW_TYPE = 2,
    KW_CHAR = 4,
    KW_SHIFT = 6,
    KW_CODE = 8,
    KW_PAR1 = 10,
    KW_PAR2 = 12,
    KW_TIME_HI = 14,
    KW_TIME_LO = 16,
};
constexpr u16 SEQ_NO_ACK = 0x8000;

// The hello reply: lines, columns, acknowledgement port (network order),
// the terminal program's directory.
constexpr int HELLO_REPLY_SIZE = 518;
constexpr int HELLO_DIR_SIZE = 512;

// Geometry the control program accepts from the terminal.
constexpr int LINK_LINES_MIN = 22, LINK_LINES_MAX = 79;
constexpr int LINK_COLS_MIN = 80, LINK_COLS_MAX = 150;
