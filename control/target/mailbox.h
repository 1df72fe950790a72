// The host side of the monitor mailbox: command bytes, data words, replies,
// parameter slots, result fetches and the drain of stale replies.
#pragma once
#include "control/core/qztypes.h"

// Monitor commands.
enum mon_cmd : u8 {
    MC_ALIVE = 0,           // alive test after a reset
    MC_BANK_HALF = 2,       // data: which half of a register bank
    MC_CACHE_SETUP1 = 3,
    MC_CACHE_SETUP2 = 4,
    MC_TLB_READ = 6,        // P0 index; pairs 0 and 1
    MC_TLB_WRITE = 7,       // P0-P3 entry, P4 index
    MC_SETPARAM = 8,        // 8 to 15: parameter slot 0 to 7
    MC_GET8 = 16,           // the reply byte is the value
    MC_GET16 = 17,
    MC_GET32 = 18,
    MC_GETPAIR = 19,        // 19 to 22: result pair 0 to 3
    MC_FPR_STORE = 56,      // 56, 57
    MC_FPR_LOAD = 58,       // 58, 59
    MC_READ8 = 64,
    MC_READ16 = 65,
    MC_READ32 = 66,
    MC_WRITE8 = 67,
    MC_WRITE16 = 68,
    MC_WRITE32 = 69,
    MC_CACHE_RANGE = 70,    // P0 start, P1 end, multiples of 16
    MC_TLB_PROBE = 71,      // P0 virtual address; result: index, bit 31 when none
    MC_REGS_AREA = 72,      // one word, no reply
    MC_BLOCK_READ = 80,     // P0 start, P1 end; words (little-endian fetch), then reply
    MC_BLOCK_WRITE = 81,
    MC_FILL8 = 82,
    MC_FILL16 = 83,
    MC_MOVE_UP = 85,
    MC_MOVE_DOWN = 86,
    MC_SET_SP = 87,         // data: SP
    MC_GET_STATUS = 88,     // one word, no reply
    MC_SET_STATUS = 89,     // data: Status
    MC_CP0_READ = 90,       // 90, 91
    MC_CP0_WRITE = 92,      // 92, 93
    MC_HILO_READ = 94,
    MC_HILO_WRITE = 95,
    MC_UPLOAD_BEGIN = 96,
    MC_UPLOAD_BANK = 97,    // 97 to 100: bank 0 to 3
    MC_GO = 104,
    MC_READBACK_BEGIN = 112,
    MC_READBACK_BANK = 113, // 113, 114, 115: banks 2, 1, 0
    MC_READBACK_EXC = 116,
    MC_GET_K0 = 117,        // one word
    MC_READBACK_END = 118,
    MC_ENTRY = 120,         // one word: the monitor entry address
    MC_CHECKSUM = 125,
    MC_HEADER_SUM = 126,    // reply, then pair 0
    MC_COMPARE = 127,
};

void mbx_tick();                        // one wait step; abandons the command on a break key
[[noreturn]] void mbx_abandon();        // a break in a wait: the command abandoned, the target stopped
void mbx_cmd(int code);
void mbx_put32(u32 v);
void mbx_put32le(u32 v);
int mbx_reply();                        // 0 done, else failed
u32 mbx_get32();
u32 mbx_get32le();
u32 mbx_get16();
int mbx_reply_ready();
int mbx_setparam(int n, u32 v);         // the reply
int mbx_cmd_status();                   // command 16: the byte result
u32 mbx_cmd_get16();
u32 mbx_cmd_get32();
void mbx_cmd_get64(int n, u32* first, u32* second);   // command 19 + n
// mbx_drain is in target.h.

// The waits' break-key test is break_key (keyboard.h).

void mailbox_defaults();
