// The FPGA configuration model: counts the configuration stream of the
// sequence file and checks its header and CRC.
#include "platform/sim/board/fpga.h"
#include "platform/sim/board/board.h"
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/sim.h"

namespace qzsim {

namespace {

// A length beyond this cannot be a sequence file of ours.
constexpr u32 FPGA_MAX_PAYLOAD = 16u << 20;
constexpr u32 FPGA_STARTUP_CLOCKS = 8;

FpgaState& F() { return board.fpga; }

// INIT_WAIT ends by itself once its time has come.
void settle() {
    if (F().phase == FPGA_INIT_WAIT && F().fault != FPGA_FAULT_NEVER_READY && sim_now() >= F().ready_at)
        F().phase = FPGA_READY;
}

void take_byte(u8 b) {
    FpgaState& f = F();
    const u32 i = f.received++;
    if (i < 16) f.header[i] = b;
    if (i == 7) {
        for (int k = 0; k < 4; ++k)
            if (f.header[4 + k] != static_cast<u8>(FPGA_MAGIC[k])) f.phase = FPGA_ERROR;
    }
    if (i == 11 && get_be32(f.header + 8) > FPGA_MAX_PAYLOAD) f.phase = FPGA_ERROR;
    if (i < 4 || f.phase == FPGA_ERROR) return;
    if (i < 16 || i < 16 + get_be32(f.header + 8)) {
        f.crc = sim_crc32(f.crc, &b, 1);
        return;
    }
    // The CRC word follows the payload, most significant byte first.
    f.crc_in = f.crc_in << 8 | b;
    if (i == 16 + get_be32(f.header + 8) + 3) f.phase = f.crc_in == f.crc ? FPGA_STARTUP : FPGA_ERROR;
}

}  // namespace

u8 fpga_read() {
    settle();
    switch (F().phase) {
    case FPGA_READY:
    case FPGA_STARTUP:
        return 0x02;
    case FPGA_CONFIGURED:
        return 0x06;
    default:
        return 0x00;
    }
}

void fpga_write(u8 v) {
    settle();
    FpgaState& f = F();
    if (v & 0x02) {
        if (f.phase != FPGA_CLEARING) {
            const FpgaFault fault = f.fault;
            f = FpgaState{};
            f.fault = fault;
            f.phase = FPGA_CLEARING;
            board_unconfigure();
        }
        return;
    }
    switch (f.phase) {
    case FPGA_CLEARING:
        f.phase = FPGA_INIT_WAIT;
        f.ready_at = sim_now() + FPGA_INIT_WAIT_US;
        break;
    case FPGA_READY:
        f.shift = static_cast<u8>(f.shift | (v & 1) << f.nbits);
        if (++f.nbits == 8) {
            const u8 b = f.shift;
            f.shift = 0;
            f.nbits = 0;
            take_byte(b);
        }
        break;
    case FPGA_STARTUP:
        if (f.fault == FPGA_FAULT_NO_DONE) break;
        if (++f.startup_clocks >= FPGA_STARTUP_CLOCKS) {
            f.phase = FPGA_CONFIGURED;
            ++sim_counters.fpga_loads;
        }
        break;
    default:
        break;      // not ready, configured or failed: the clock does nothing
    }
}

bool fpga_configured() { return F().phase == FPGA_CONFIGURED; }

}  // namespace qzsim
