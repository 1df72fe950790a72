// The PC's CMOS RAM as the control program sees it through the port layer:
// 128 registers, an index written to port 0x70 and the data moved through
// port 0x71. The registers are kept in a file (nothing reaches the
// machine's own CMOS or clock): CMOS_FILE_ENV names it, by default
// qzdebug/cmos.ram in the user's state directory ($XDG_STATE_HOME, or
// ~/.local/state). A missing file, or anything at the name that is not a
// regular file, reads as zeros (opened without waiting: a named pipe never
// holds the program); a missing file is created at the first write, and
// every write replaces the file through a temporary file. A write that
// cannot be made (a folder or a pipe at the name, a file that cannot be
// replaced) leaves the registers as they were, said on the program's
// standard error.
#pragma once
#include "common/types.h"
#include <string>

constexpr u16 CMOS_INDEX_PORT = 0x70;
constexpr u16 CMOS_DATA_PORT = 0x71;
constexpr int CMOS_REGS = 128;
constexpr const char* CMOS_FILE_ENV = "QZ_CMOS_FILE";

struct cmos_state {
    u8 index = 0;                      // the register that port 0x71 reaches
    bool operator==(const cmos_state&) const = default;
};
extern cmos_state cmos;

bool cmos_port(u16 port);              // 0x70 or 0x71
u8 cmos_in8(u16 port);
void cmos_out8(u16 port, u8 v);

// The file that holds the registers (empty when no directory is known).
std::string cmos_path();

void cmos_defaults();
