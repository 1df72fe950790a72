// The board FPGA's configuration model, driven through board register 160.
// It does not interpret a real bitstream: it counts the configuration
// stream of the project's own sequence file and checks its header and CRC.
//
// Sequence file (written by the generator in tools/):
//   0        4 x 0xFF
//   4        magic "SQ01"
//   8        payload length L (u32 big-endian)
//   12       design version (u32 big-endian)
//   16       L payload bytes
//   16 + L   sim_crc32 of bytes 4 .. 15 + L (u32 big-endian; common/checks.h)
//
// States on register 160 (write bit 0 data, bit 1 PROG; read bit 1 ready,
// bit 2 done):
//   UNCONF    ready 0, done 0
//   CLEARING  after a write with PROG = 1: the board state is reset (mailbox
//             latches cleared, monitor RAM filled with 0xFF, not configured)
//   INIT_WAIT after the next write with PROG = 0 (not a data clock); READY
//             1 ms of target time later
//   READY     ready 1; each write with PROG = 0 shifts bit 0 in, least
//             significant bit of each byte first
//   STARTUP   the whole file (header length + CRC) received and good; done
//             after 8 more clocks
//   CONFIGURED ready 1, done 1; register 32 shows the signature; extra
//             clocks are ignored
//   ERROR     bad magic or CRC: ready 0, done 0 (the host reports it)
#pragma once
#include "platform/sim/common/simtypes.h"

namespace qzsim {

enum FpgaPhase : u8 {
    FPGA_UNCONF = 0, FPGA_CLEARING, FPGA_INIT_WAIT, FPGA_READY, FPGA_STARTUP,
    FPGA_CONFIGURED, FPGA_ERROR,
};

// Faults the settings can inject.
enum FpgaFault : u8 {
    FPGA_FAULT_NONE = 0,
    FPGA_FAULT_NEVER_READY = 1,     // stays in INIT_WAIT
    FPGA_FAULT_NO_DONE = 2,         // accepts the stream, never reaches done
};

struct FpgaState {
    FpgaPhase phase;
    u64 ready_at;                   // INIT_WAIT: target time of READY
    u8 shift;                       // bits of the current byte
    int nbits;
    u32 received;                   // whole bytes received since READY
    u8 header[16];                  // bytes 0-15 of the stream
    u32 crc;                        // running CRC-32 from byte 4
    u32 crc_in;                     // the CRC word as received
    u32 startup_clocks;
    FpgaFault fault;
};

constexpr char FPGA_MAGIC[5] = "SQ01";
constexpr u32 FPGA_INIT_WAIT_US = 1000;

u8 fpga_read();                     // register 160 read
void fpga_write(u8 v);              // register 160 write
bool fpga_configured();

}  // namespace qzsim
