// Layouts the native monitor and the boot stand-in read, shared with the
// tools that write them (the monitor-file generator and the ELF-to-ROM
// packer): the monitor file, the monitor image in monitor RAM and the
// cartridge header. The checksums are in platform/sim/common/checks.h.
#pragma once
#include "platform/sim/common/simtypes.h"

namespace qzsim {

// Monitor file mon_n64.kqz.
constexpr u32 MONFILE_ROM_IMAGE = 0x0000;      // image for MONITOR AREA ROM
constexpr u32 MONFILE_RAM_IMAGE = 0x2000;      // image for MONITOR AREA RAM
constexpr u32 MONFILE_ROM_AREA = 0x4000;       // ROM-area image (a cartridge)
constexpr u32 MONIMAGE_SIZE = 0x2000;

// Monitor image (as downloaded to monitor RAM offset 0).
constexpr u32 MI_ENABLE = 0x00;                // byte: 1; 0 = off-line (no monitor boot)
constexpr u32 MI_MAGIC = 0x01;                 // 7 bytes
constexpr char MI_MAGIC_TEXT[8] = "QZMON01";
constexpr u32 MI_ENTRY = 0x08;                 // u32 BE: entry offset in monitor RAM
constexpr u32 MI_VARIANT = 0x0C;               // byte: 'R' or 'M'
constexpr u32 MI_DEBUG_PARAM = 0x10;           // u32 BE: the DEBUG PARAMATER address (host patches it)
constexpr u32 MI_CRC = 0x14;                   // u32 BE: sim_crc32 over 0x20-0x1FFF
constexpr u32 MI_CRC_FROM = 0x20;
constexpr u32 MI_SLOT = 0x80, MI_SLOT_END = 0x90;  // reserved slot (reads as 0 on the host side)
constexpr u32 MI_DEFAULT_ENTRY = 0x100;
constexpr u32 MONITOR_ENTRY_BASE = 0xBFF00000;  // command 120: this + the entry offset

// Cartridge header (emulation memory offset 0).
constexpr u32 CART_PI_WORD = 0x00;             // PI timing, bit layout as DOM1 LAT/PWD/PGS/RLS
constexpr u32 CART_ENTRY = 0x08;
constexpr u32 CART_CHECK1 = 0x10, CART_CHECK2 = 0x14;
constexpr u32 CART_NAME = 0x20;                // 20 bytes
constexpr u32 CART_BOOT = 0x40, CART_BOOT_END = 0x1000;   // boot-code area
constexpr u32 CART_PROGRAM = 0x1000;           // the program copied at boot
constexpr u32 CART_COPY_SIZE = 0x100000;       // 1 MB copied to the entry address
constexpr u32 CART_DEFAULT_PI = 0x80371240;

// Debugger boot signature, at CART_BOOT. A cartridge that carries it boots
// into the monitor (when the monitor is usable); others boot plainly.
constexpr char CART_BOOT_SIGNATURE[17] = "QZDEBUG-BOOT-V1 ";

// The 64DD drive program's mark (the stand-in dd64.drv carries it after its
// idle loop): a cold boot of a cartridge with the mark at this offset runs
// the idle loop and starts the drive program (platform/sim/drive), whatever
// the boot signature says.
constexpr u32 CART_DRIVE_MARK = 0x1010;
constexpr char CART_DRIVE_MARK_TEXT[17] = "QZ64DD-DRIVE-V1 ";

}  // namespace qzsim
