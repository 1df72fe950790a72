// Memory files: RD and WR, raw bytes or Motorola S-records, and the raw
// file reader that the program loader and the disk-drive commands share.
#pragma once
#include "control/core/qztypes.h"
#include <string>

// Result of a memory-file transfer.
constexpr int MF_OK = 0;
constexpr int MF_BAD_RECORD = 1;       // bad record, checksum or hex digit
constexpr int MF_FILE_END = 2;         // the file ended before an end record
constexpr int MF_TARGET_FAILED = 3;    // a target write failed
constexpr int MF_WRITE_FAILED = 4;     // a host write was short
constexpr int MF_STOPPED = 5;          // Esc or a break key stopped the transfer
constexpr int MF_READ_FAILED = 6;      // the host file could not be read

struct memfile_state {
    host_fd fd = 0;         // the open host file
    int quiet = 0;          // set by mem_setfile: mem_readfile prints nothing
    int limit_on = 0;       // the end-address limit is in force
    u32 limit = 0;          // mem_readfile writes nothing at or above it
    int err = MF_OK;        // MF_*
    int pos = 0, left = 0;  // S-record input: position and bytes left in con.file_buf
    u16 sum = 0;            // record checksum
    u32 rec_addr = 0;       // address of the record being read
    u32 done = 0;           // bytes the last mem_readfile wrote
    bool operator==(const memfile_state&) const = default;
};
extern memfile_state mfile;

// The file-name argument at prs.arg_cursor up to ',' or the end (blanks before
// it skipped, Shift-JIS pairs whole). Returns its extension: the text after
// the last '.', empty when there is none.
std::string fname_arg(std::string& name);
bool srec_name(const std::string& ext);

void mem_setfile(host_fd h);
// Ends at the end of the file, at a failed target write (the memory map's
// end, the top of the address space), at the limit, or on Esc and the
// break keys; mfile.err tells which.
u32 mem_readfile(u32 addr);            // the count of the last piece
// mem_readfile run once, quietly: the file from its position to target
// memory from addr, below the limit when limit_on. The MF_* result;
// mfile.done holds the bytes written.
int mem_copyfile(host_fd h, u32 addr, int limit_on, u32 limit);
void srec_read();
void mem_writefile(u32 start, u32 end);
void srec_write(u32 start, u32 end, u32 offset);

void memfile_defaults();
