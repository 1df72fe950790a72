// The boot stand-in: cartridge header, PI timing, checksum, the program
// copy, then the monitor boot or the plain boot.
#include "platform/sim/monitor/boot.h"
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/settings.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/drive/drive.h"
#include "platform/sim/monitor/monimage.h"
#include "platform/sim/monitor/monitor.h"
#include <cstring>
#include <vector>

namespace qzsim {

namespace {

// The cartridge as the CPU sees it, read as words (the cartridge bus
// answers 32-bit reads only). false while the PC owns the memory.
bool cart_read(u32 off, u8* out, u32 n) {
    for (u32 i = 0; i < n; i += 4) {
        u32 w = 0;
        const BusStatus st = board_cart_read32(PA_CART + off + i, w, WHO_MONITOR);
        if (st == BUS_STALL) return false;
        u8 b[4];
        put_be32(b, st == BUS_OK ? w : 0xFFFFFFFF);
        for (u32 k = 0; k < 4 && i + k < n; ++k) out[i + k] = b[k];
    }
    return true;
}

void write_words(u32 vaddr, const u32* w, u32 n) {
    for (u32 i = 0; i < n; ++i) bus_write32((vaddr & 0x1FFFFFFF) + 4 * i, w[i], WHO_MONITOR);
}

// Copies the program to the entry's physical address.
void copy_program(u32 entry, const std::vector<u8>& prog) {
    const u32 pa = entry & 0x1FFFFFFF;
    const u32 n = static_cast<u32>(prog.size());
    if (static_cast<u64>(pa) + n <= bus.rdram.size()) {
        std::memcpy(bus.rdram.data() + pa, prog.data(), n);
        cpu_mem_written(pa, n);
        return;
    }
    for (u32 i = 0; i + 4 <= n; i += 4) bus_write32(pa + i, get_be32(prog.data() + i), WHO_MONITOR);
}

// The monitor image in monitor RAM is usable: enabled, ours, intact, and
// monitor RAM is on the target bus and given back by the PC.
bool monitor_usable() {
    if (!(board.mode & MODE_MONITOR) || !board.mon_target) return false;
    const u8* img = board.monram;
    if (img[MI_ENABLE] == 0) return false;
    if (std::memcmp(img + MI_MAGIC, MI_MAGIC_TEXT, 7) != 0) return false;
    return sim_crc32(0, img + MI_CRC_FROM, MONIMAGE_SIZE - MI_CRC_FROM) == get_be32(img + MI_CRC);
}

void apply_pi_word(u32 w) {
    bus_write32(PA_PI + PI_DOM1_LAT, w & 0xFF, WHO_MONITOR);
    bus_write32(PA_PI + PI_DOM1_PWD, (w >> 8) & 0xFF, WHO_MONITOR);
    bus_write32(PA_PI + PI_DOM1_PGS, (w >> 16) & 0x0F, WHO_MONITOR);
    bus_write32(PA_PI + PI_DOM1_RLS, (w >> 20) & 0x0F, WHO_MONITOR);
}

void monitor_boot(u32 entry) {
    const u32 mon_entry = MONITOR_ENTRY_BASE + (get_be32(board.monram + MI_ENTRY) & (MONRAM_SIZE - 1));

    // Default vector block: an OS-style stub to the default handler, which
    // goes to the monitor entry as the exception trampoline does.
    u32 block[10] = {0x3C1A8000, 0x275A0000 | (BOOT_DEFAULT_HANDLER & 0xFFFF), 0x03400008, 0};
    write_words(BOOT_VECTOR_BLOCK, block, 10);
    const u32 handler[4] = {0x3C1A0000 | (mon_entry >> 16), 0x375A0000 | (mon_entry & 0xFFFF),
                            0x03400008, 0x27BDFFA0};
    write_words(BOOT_DEFAULT_HANDLER, handler, 4);

    // The context: R4 = the debug parameter word, SP above the saved area,
    // RA = EPC = the entry; Status BEV | ERL.
    for (u64& r : cpu.gpr) r = 0;
    cpu.gpr[4] = sext32(get_be32(board.monram + MI_DEBUG_PARAM));
    cpu.gpr[29] = sext32(BOOT_SAVED_AREA + 0x100);
    cpu.gpr[31] = sext32(entry);
    cp0_write(CP0_STATUS, BOOT_STATUS);
    cp0_write(CP0_EPC, sext32(entry));
    cpu_set_pc(sext32(entry));

    u32 area[64];
    for (int i = 0; i < 32; ++i) area[i] = static_cast<u32>(cpu.gpr[i]);
    for (int i = 0; i < 32; ++i) area[32 + i] = static_cast<u32>(cp0_read(i));
    write_words(BOOT_SAVED_AREA, area, 64);

    ++sim_counters.boot_cold;
    monitor_booted(BOOT_SAVED_AREA);
}

}  // namespace

void boot_run(bool soft) {
    // While the PC holds the memory the reads stall and the fetch comes
    // again, at every step: the header's read tells so before the program's
    // megabyte is taken.
    u8 hdr[CART_BOOT_END];
    if (!cart_read(0, hdr, CART_BOOT_END)) return;
    std::vector<u8> prog(CART_COPY_SIZE);
    if (!cart_read(CART_PROGRAM, prog.data(), CART_COPY_SIZE)) return;

    apply_pi_word(get_be32(hdr + CART_PI_WORD));
    const u32 entry = get_be32(hdr + CART_ENTRY);
    if (sim_cfg.boot_checksum) {
        u32 w1 = 0, w2 = 0;
        sim_checksum(prog.data(), CART_COPY_SIZE, w1, w2);
        if (w1 != get_be32(hdr + CART_CHECK1) || w2 != get_be32(hdr + CART_CHECK2)) {
            ++sim_counters.boot_checksum_bad;
            cpu_set_pc(sext32(BOOT_SPIN));
            return;
        }
    }
    copy_program(entry, prog);

    // The 64DD drive program: its idle loop runs, the drive program serves
    // the mailbox; the monitor stays down.
    const bool drive_cart =
        std::memcmp(prog.data() + (CART_DRIVE_MARK - CART_PROGRAM), CART_DRIVE_MARK_TEXT, 16) == 0;
    if (!soft && drive_cart) {
        ++sim_counters.boot_drive;
        cp0_write(CP0_STATUS, cp0_read(CP0_STATUS) & ~u64{ST_ERL});
        cpu_set_pc(sext32(entry));
        monitor_down();
        drive_start();
        return;
    }

    const bool signed_cart = std::memcmp(hdr + CART_BOOT, CART_BOOT_SIGNATURE, 16) == 0;
    const bool usable = monitor_usable();
    if (!soft && signed_cart && usable) {
        monitor_boot(entry);
        return;
    }

    // Plain boot: run from the entry, ERL cleared (BEV kept, so that
    // exceptions reach the monitor when there is one).
    if (soft) ++sim_counters.boot_soft;
    else ++sim_counters.boot_plain;
    cp0_write(CP0_STATUS, cp0_read(CP0_STATUS) & ~u64{ST_ERL});
    cpu_set_pc(sext32(entry));
    // The monitor (when there is one) waits passively for the program to
    // reach it; a soft reset keeps it so.
    monitor_down();
    if (usable) mon.phase = MON_PASSIVE;
}

}  // namespace qzsim
