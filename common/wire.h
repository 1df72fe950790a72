// The link between the control program and the terminal: channel ports,
// the request stream (`net_head` and the request codes), the key datagram
// `key_send`, the hello and the fixed replies, the wire attributes of a
// screen cell, key codes and shift bits, and the screen geometry both
// sides accept. Every field on the link is big-endian and goes through the
// accessors of common/bytes.h.
#pragma once
#include "common/bytes.h"
#include "common/types.h"
#include <cstdlib>

// ---- channels ------------------------------------------------------------
constexpr u16 CRT_PORT = 2761;         // request stream (TCP): the terminal connects
constexpr u16 KEY_PORT = 2762;         // key datagrams (UDP), bound by the control program
constexpr u16 ACK_PORT = 2763;         // acknowledgements until the hello names another

// The ports in force. Unset (or empty), the environment variable
// PORT_BASE_ENV leaves the three fixed ports; for tests, which run many
// sessions side by side on one machine, it gives a base: the stream on
// the base, the keys on base + 1, acknowledgements from base + 2 on. The
// control program, the terminals and the download service all read it
// here; false when its value is not a whole number from 1 to
// PORT_BASE_MAX (the caller names the fault and ends).
constexpr const char* PORT_BASE_ENV = "QZ_PORT_BASE";
constexpr u16 PORT_BASE_MAX = 65533;
struct link_ports {
    u16 crt = CRT_PORT;
    u16 key = KEY_PORT;
    u16 ack = ACK_PORT;
};
inline bool link_ports_get(link_ports& p) {
    p = link_ports{};
    const char* v = std::getenv(PORT_BASE_ENV);
    if (!v || !*v) return true;
    unsigned long base = 0;
    for (const char* c = v; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        base = base * 10 + static_cast<unsigned long>(*c - '0');
        if (base > PORT_BASE_MAX) return false;
    }
    if (base == 0) return false;
    p.crt = static_cast<u16>(base);
    p.key = static_cast<u16>(base + 1);
    p.ack = static_cast<u16>(base + 2);
    return true;
}

// ---- request stream ------------------------------------------------------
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

// The request header: {flg, cnt, ofs}, 6 bytes, then `cnt` payload bytes.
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

// The hello reply (CRT_SCREEN_INFO): lines, columns, acknowledgement port
// (network order), the terminal program's directory.
constexpr int HELLO_REPLY_SIZE = 518;
constexpr int HELLO_DIR_SIZE = 512;
// Fixed replies: CRT_STAT, CRT_TIME; the local-client record header
// (cmd, par1, par2, size) of CRT_FIFO_XFER.
constexpr int STAT_REPLY_SIZE = 32;
constexpr int TIME_REPLY_SIZE = 16;
constexpr int FIFO_HEAD_SIZE = 16;
constexpr u16 BAD_HANDLE = 0xFFFF;     // the control program's failed file handle
// CRT_CREAT's argument: 0 creates or truncates what the path names;
// CREAT_FRESH removes the old name first and makes a new file there
// (exclusive, owner only, a link at the name never followed).
constexpr u16 CREAT_FRESH = 1;
constexpr int NET_FILES = 30;          // the terminal's open files: handles 1..NET_FILES

// ---- key datagrams -------------------------------------------------------
// Types (word 1).
enum : u16 {
    KEY_SHIFT = 0,
    KEY_CHAR = 1,
    KEY_RESIZE = 2,
    KEY_CLICK = 4,
    KEY_RESET = 5,
    KEY_FIFO_REQ = 7,
    KEY_FIFO_BREAK = 10,
};

// `key_send`: big-endian words. The long form (words 0-8) carries types
// 0, 1, 2, 4 and 7, the short form (words 0-6) types 5 and 10; the control
// program takes up to the long form and drops anything shorter than words 0-4.
constexpr int KEY_SEND_LONG = 18;
constexpr int KEY_SEND_SHORT = 14;
constexpr int KEY_SEND_MIN = 10;
// Byte offsets of the words.
enum : int {
    KW_SEQ = 0,                        // `seq_no`
    KW_TYPE = 2,
    KW_CHAR = 4,
    KW_SHIFT = 6,
    KW_CODE = 8,
    KW_PAR1 = 10,
    KW_PAR2 = 12,
    KW_TIME_HI = 14,
    KW_TIME_LO = 16,
};
constexpr u16 SEQ_NO_ACK = 0x8000;     // `seq_no` from here up: never acknowledged

// Shift-state bits (the low byte of word 3).
constexpr u8 KS_SHIFT = 0x01, KS_CAPS = 0x02, KS_GRPH = 0x08, KS_CTRL = 0x10;

// Key codes (the low byte of word 4): the cursor keys, f1-f10 plain, with
// Shift (the terminal's F11-F20 arrive so) and with Ctrl, a second Home.
constexpr u8 KC_PGDN = 0x36, KC_PGUP = 0x37, KC_INS = 0x38, KC_DEL = 0x39, KC_UP = 0x3A,
             KC_LEFT = 0x3B, KC_RIGHT = 0x3C, KC_DOWN = 0x3D, KC_HOME = 0x3E, KC_END = 0x3F,
             KC_F1 = 0x62, KC_SHIFT_F1 = 0x82, KC_CTRL_F1 = 0x92, KC_HOME2 = 0xAE;

// ---- screen cells --------------------------------------------------------
// Wire attribute bits of a cell; the two top bits mark the halves of a
// double-byte (JIS X 0208) character.
constexpr u8 ATR_REVERSE = 0x01;
constexpr u8 ATR_BLUE = 0x02;
constexpr u8 ATR_GREEN = 0x04;
constexpr u8 ATR_YELLOW = 0x08;
constexpr u8 ATR_RED = 0x10;
constexpr u8 ATR_ULINE = 0x20;
constexpr u8 ATR_KANJI1 = 0x80;
constexpr u8 ATR_KANJI2 = 0xC0;
constexpr u8 ATR_KANJI_MASK = 0xC0;

// The control program's cell attributes (PC text attributes) that have a
// wire code of their own; any other attribute goes as its low six bits.
// The first row of a wire code is the attribute that code stands for.
struct attr_wire_pair {
    u8 attr, wire;
};
constexpr attr_wire_pair ATTR_WIRE_CODES[] = {
    {0x07, 0x00},                      // normal text
    {0xF0, 0x00},                      // the soft cursor on a blank cell
    {0x70, ATR_REVERSE},
    {0x03, ATR_BLUE},
    {0x02, ATR_GREEN},
    {0x06, ATR_YELLOW},
    {0x30, ATR_REVERSE | ATR_BLUE},
    {0x20, ATR_REVERSE | ATR_GREEN},
    {0x60, ATR_REVERSE | ATR_YELLOW},
    {0x0F, ATR_ULINE},
};
constexpr u8 attr_to_wire(u8 attr) {
    for (const attr_wire_pair& p : ATTR_WIRE_CODES)
        if (p.attr == attr) return p.wire;
    return attr & 0x3F;                // the top two bits carry the double-byte marks
}
// The attribute a wire code stands for (the double-byte marks ignored).
constexpr u8 attr_from_wire(u8 wire) {
    wire &= static_cast<u8>(~ATR_KANJI_MASK);
    for (const attr_wire_pair& p : ATTR_WIRE_CODES)
        if (p.wire == wire) return p.attr;
    return wire;
}

// ---- download handshake --------------------------------------------------
// Answers of the download service to the options, and the piece size of
// the program file.
constexpr int DOWN_MAIN = 0;
constexpr int DOWN_ALT = 1;
constexpr int DOWN_ALT_TCP = 2;
constexpr int DOWN_CREAT_ERR = -1;
constexpr int DOWN_PIECE = 1024;
// The download service's status after the program file: 0 runs the
// program, anything else is a refusal.
constexpr int DOWN_ST_OK = 0;
constexpr int DOWN_ST_TRANSFER = 1;       // the transfer failed or was cut short
constexpr int DOWN_ST_UNTRUSTED = 2;      // not a program the service runs
constexpr int DOWN_ST_TOO_LARGE = 3;      // above the service's size limit
constexpr int DOWN_ST_STORE = 4;          // the service could not store the file

// ---- screen geometry -----------------------------------------------------
// Lines exclude the function-key row below them: the image holds lines + 1
// rows. The control program assumes the default until the hello reply.
constexpr int LINES_DEFAULT = 55, COLS_DEFAULT = 80;
constexpr int LINES_MIN = 23;          // the terminal's window
constexpr int RESIZE_LINES_MIN = 22;   // after a user resize: the window's 23 rows less the bar
constexpr int LINES_MAX = 79;
constexpr int COLS_MIN = 80;
constexpr int COLS_MAX = 150;
constexpr int MAX_CELLS = (LINES_MAX + 1) * COLS_MAX;   // 12000
