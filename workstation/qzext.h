// The terminal's view of the link: ports, request codes, key datagram
// layout, wire attributes and download answers. Every field on the link
// is big-endian and goes through the accessors of common/bytes.h.
#pragma once
#include "common/bytes.h"

// Ports on the server. The key datagrams go to KEY_PORT; the ack socket
// binds ACK_PORT, or the next free port up to ACK_PORT_LAST.
constexpr int CRT_PORT = 2761;
constexpr int KEY_PORT = 2762;
constexpr int ACK_PORT = 2763;
constexpr int ACK_PORT_LAST = 5001;

// Request codes (net_head.flg).
enum : std::uint16_t {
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

constexpr int NET_HEAD_SIZE = 6;          // flg, cnt, ofs
constexpr int HELLO_SIZE = 518;           // lines, columns, ack port, 512-byte directory
constexpr int HELLO_DIR_SIZE = 512;
constexpr int STAT_REPLY_SIZE = 32;
constexpr int TIME_REPLY_SIZE = 16;
constexpr int FIFO_HEAD_SIZE = 16;        // cmd, par1, par2, size
constexpr std::uint16_t BAD_HANDLE = 0xFFFF;  // the control program's failed handle

// Key datagram types (word 1).
enum : std::uint16_t {
    KEY_SHIFT = 0,
    KEY_CHAR = 1,
    KEY_RESIZE = 2,
    KEY_CLICK = 4,
    KEY_RESET = 5,
    KEY_FIFO_REQ = 7,
    KEY_FIFO_BREAK = 10,
};

constexpr int KEY_SEND_LONG = 18;         // words 0..8: types 0, 1, 2, 4, 7
constexpr int KEY_SEND_SHORT = 14;        // words 0..6: types 5, 10
constexpr std::uint16_t SEQ_NOACK = 0x8000;

// Shift bits of shift_stat.
constexpr std::uint8_t KS_SHIFT = 0x01;
constexpr std::uint8_t KS_GRPH = 0x08;
constexpr std::uint8_t KS_CTRL = 0x10;

// Key codes of the mapped special keys.
constexpr std::uint8_t KC_PGDN = 0x36;
constexpr std::uint8_t KC_PGUP = 0x37;
constexpr std::uint8_t KC_INS = 0x38;
constexpr std::uint8_t KC_DEL = 0x39;
constexpr std::uint8_t KC_UP = 0x3A;
constexpr std::uint8_t KC_LEFT = 0x3B;
constexpr std::uint8_t KC_RIGHT = 0x3C;
constexpr std::uint8_t KC_DOWN = 0x3D;
constexpr std::uint8_t KC_HOME = 0x3E;
constexpr std::uint8_t KC_END = 0x3F;
constexpr std::uint8_t KC_F1 = 0x62;      // F1..F10: 0x62..0x6B
constexpr std::uint8_t KC_F11 = 0x82;     // F11..F20: 0x82..0x8B

// Wire attribute bits of a screen cell.
constexpr std::uint8_t ATR_REVERSE = 0x01;
constexpr std::uint8_t ATR_BLUE = 0x02;
constexpr std::uint8_t ATR_GREEN = 0x04;
constexpr std::uint8_t ATR_YELLOW = 0x08;
constexpr std::uint8_t ATR_RED = 0x10;
constexpr std::uint8_t ATR_ULINE = 0x20;
constexpr std::uint8_t ATR_KANJI1 = 0x80;
constexpr std::uint8_t ATR_KANJI2 = 0xC0;
constexpr std::uint8_t ATR_KANJI_MASK = 0xC0;

// Answers of the download service.
constexpr int DOWN_MAIN = 0;
constexpr int DOWN_ALT = 1;
constexpr int DOWN_ALT_TCP = 2;
constexpr int DOWN_CREAT_ERR = -1;
constexpr int DOWN_PIECE = 1024;

// Screen limits.
constexpr int LINES_MIN = 23;            // the -height option
constexpr int RESIZE_LINES_MIN = 22;     // a user resize: the window's 23 rows less the bar
constexpr int LINES_MAX = 79;
constexpr int COLS_MIN = 80;
constexpr int COLS_MAX = 150;
