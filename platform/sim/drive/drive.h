// The 64DD drive program, native like the monitor: what dd64.drv does on
// the target once a cold boot has started it (boot.h). The CPU runs the
// cartridge's idle loop meanwhile; the drive program serves the mailbox
// from the target side, through the same latches as the monitor, and
// drives the disk of disk.h.
//
// The exchange, in the host's order:
//   after the boot: the first answer, 0 (0xFFFFFFFF when the settings have
//   no drive, after which every word is taken and ignored);
//   per request: the six request words (type, start block, byte count,
//   load address, end block, flags 0x01 read, 0x02 format, 0x04 disk
//   information, 0x08 ID file), then
//   - information: the waits, the type, the load address, the IPL number
//     and the ID record as eight words;
//   - read and write: the ID record as eight words, the waits, then the
//     type, the IPL number, the load address, the disk's space from the
//     start block on (bytes) and the number of blocks;
//       write rounds: n (the rest of the transfer when at most 1 MB, else
//       the whole blocks within 1 MB; 0 when all is written), the staging
//       address from the host, n bytes read from the bus there (stalling
//       while the PC owns the memory), written to the disk, one
//       acknowledgement word (0);
//       read rounds: n (one block), the block as ceil(n / 4) words; 0 at
//       the end;
//   - a failure in place of the type: 0xFFFFFFFF, status, sense, kind
//     and, for kind 2, the space and the size.
// The waits: 0xFFFFFFFE while no disk is in the drive, 0xFFFFFFFD while
// it is not formatted (unless the request formats it), one every
// dd_wait_us. Words of the ID record and of the blocks carry the bytes in
// memory order (register 16 the first). A write covers ceil(count / block
// size) blocks from the start block, the last padded with zeros; it
// records a type other than -1 and a load address other than 0 (a new
// disk has type 0: the type never reads as the error answer), and the
// host's ID record whole with flag 0x08, else its bytes 8 to 23. A read
// covers the start block to the end block (ceil(count / block size) blocks
// when the end lies below the start). The settings' injected error
// replaces the answer of the nth request since set-up.
//
// Every word, both ways, goes into the transaction log (MbxTxn.drive).
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/drive/disk.h"
#include <deque>

namespace qzsim {

struct SimSettings;

constexpr u32 DRIVE_WAIT_NO_DISK = 0xFFFFFFFE;
constexpr u32 DRIVE_WAIT_FORMAT = 0xFFFFFFFD;
constexpr u32 DRIVE_ERROR = 0xFFFFFFFF;
constexpr u32 DRIVE_FLAG_READ = 0x01, DRIVE_FLAG_FORMAT = 0x02, DRIVE_FLAG_INFO = 0x04, DRIVE_FLAG_ID = 0x08;
constexpr u32 DRIVE_ROUND_MAX = 0x100000;       // bytes staged per write round at most
constexpr u32 DRIVE_START_US = 1000;            // from the boot to the first answer
// Status, sense and kind of a read beyond the last block.
constexpr u32 DRIVE_RANGE_STATUS = 0x02, DRIVE_RANGE_SENSE = 0x21, DRIVE_RANGE_KIND = 1;
constexpr u32 DRIVE_KIND_TOO_LARGE = 2;

enum DrivePhase : u8 {
    DRV_DOWN = 0,           // not started (or reset since)
    DRV_BOOTING,            // the first answer is due at ready_at
    DRV_NO_DRIVE,           // there is no drive: words are taken and ignored
    DRV_REQUEST,            // taking the request words
    DRV_ID,                 // taking the ID record's words
    DRV_WAIT,               // waiting for a disk it can use
    DRV_WRITE_ROUND,        // the next write round (or the end)
    DRV_WRITE_ADDR,         // taking the staging address
    DRV_WRITE_COPY,         // reading the staging area
    DRV_READ,               // sending blocks
};

struct DriveState {
    DrivePhase phase;
    std::deque<u32> out;            // words waiting to be posted
    u64 busy_until;
    u64 ready_at;
    u64 next_wait_at;
    u32 req[6];
    u32 req_taken;
    u8 id[DISK_ID_SIZE];
    u32 id_taken;
    u32 requests;                   // requests taken since set-up
    u32 start, blocks, next_block;  // the transfer's blocks
    u64 total, done;                // a write's bytes
    u32 round;                      // bytes of the write round
    u32 stage_addr;
    bool txn_open;                  // words go to the last transaction of sim_txn_log
};

inline DriveState drive{};

// Fresh drive (down) and disk from the settings.
void drive_setup(const SimSettings& s);
// The boot found the drive program in the cartridge.
void drive_start();
// A reset or the power: the drive program stops.
void drive_down();
// Serves what is due up to target time now; the time it next has
// something to do by itself (SIM_NEVER: only a host word wakes it).
u64 drive_run(u64 now_us);

}  // namespace qzsim
