// The 64DD disk: a file named in the settings (dd_disk), made when it is
// missing, that holds a header of our own and then 4292 blocks of one
// size (dd_block_size). Block b lies at DISK_HEADER + b * block size.
//
// Header (big-endian words):
//   0   "QZ64DISK"
//   8   block size
//   12  block count (4292)
//   16  disk type (0 until a write records one)
//   20  load address
//   24  IPL number
//   28  byte: 1 formatted, 0 not
//   32  the 32-byte disk ID record
// A file whose header does not match the settings' block size is no disk,
// and so is anything at the name other than a regular file (said once on
// standard error, the service's log). The file is opened once, without
// waiting, and checked on its descriptor; every access goes through that
// descriptor.
#pragma once
#include "platform/sim/common/simtypes.h"
#include <string>

namespace qzsim {

struct SimSettings;

constexpr u32 DISK_BLOCKS = 4292;
constexpr u32 DISK_HEADER = 64;
constexpr u32 DISK_ID_SIZE = 32;
constexpr char DISK_MAGIC[9] = "QZ64DISK";
constexpr u32 DH_BLOCK_SIZE = 8, DH_BLOCKS = 12, DH_TYPE = 16, DH_ADDR = 20, DH_IPL = 24,
              DH_FORMATTED = 28, DH_ID = 32;

struct DiskState {
    bool usable;                    // the file is there and is a disk
    std::string path;
    int fd = -1;                    // the file, while the simulation is set up
    u32 block_size;
    u64 inserted_at;                // target time from which the disk is in the drive
    u32 type, addr, ipl;
    bool formatted;
    u8 id[DISK_ID_SIZE];
};

inline DiskState disk{};

// Opens the settings' disk file, making it when it is missing.
void disk_setup(const SimSettings& s);
// Closes it (the simulation's end).
void disk_close();
// The disk is in the drive at target time now.
bool disk_present(u64 now);
// Zeroes every block and marks the disk formatted.
void disk_format();
// Bytes from a byte offset of the block area; false when the file fails.
bool disk_write(u64 off, const u8* p, u32 n);
bool disk_read(u64 off, u8* p, u32 n);
// The header (type, address, IPL, formatted flag, ID record) to the file.
void disk_header_save();

}  // namespace qzsim
