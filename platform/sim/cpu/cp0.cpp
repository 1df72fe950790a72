// CP0 registers as MFC0/MTC0 and the monitor see them: write masks,
// read-only fields, Count/Compare and Random derived from the instruction
// count.
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu_private.h"

namespace qzsim {

namespace {

// Gives MTC0, MFC0 and the monitor their view of CP0 and keeps the state derived from it in step.
// Reads work out Random, Count and Cause on the spot, since the stored copies can lag behind a
// run. Writes mask the bits and then refresh what hangs on the register. Code that changes Status
// in cpu.cp0 directly must call cpu_derive itself, as exception entry and ERET do.
constexpr u32 STATUS_MASK = 0xFF57FFFFu;    // bits 19, 21 (TS) and 23 fixed at 0
constexpr u32 CAUSE_SW_MASK = 3u << CAUSE_IP_SHIFT;

bool is_64bit_reg(int reg) {
    switch (reg) {
    case CP0_ENTRYLO0: case CP0_ENTRYLO1: case CP0_CONTEXT: case CP0_BADVADDR:
    case CP0_ENTRYHI: case CP0_EPC: case CP0_XCONTEXT: case CP0_ERROREPC:
        return true;
    default:
        return false;
    }
}

// Also rejects numbers outside 0 to 31, so that the callers can index cpu.cp0 without a check of
// their own.
bool is_reserved(int reg) {
    return reg == 7 || (reg >= 21 && reg <= 25) || reg == 31 || reg < 0 || reg > 31;
}

}  // namespace

void cpu_derive() {
    const u32 st = static_cast<u32>(cpu.cp0[CP0_STATUS]);
    cpu.x_kernel = (st & (ST_EXL | ST_ERL)) || (st & ST_KSU_MASK) == 0;
    // All ones never equals an address with its low three bits cleared, so data_addr finds no
    // match while no watch is armed.
    cpu.x_watch_r = cpu.x_watch_w = ~0u;
    const u32 wl = static_cast<u32>(cpu.cp0[CP0_WATCHLO]);
    // Watches rest while EXL or ERL is set. A WatchLo of 0x1003 arms both loads and stores for the
    // doubleword at 0x1000.
    if (!(st & (ST_EXL | ST_ERL)) && (cpu.cp0[CP0_WATCHHI] & 0xF) == 0) {
        if (wl & 2) cpu.x_watch_r = wl & ~7u;
        if (wl & 1) cpu.x_watch_w = wl & ~7u;
    }
    cpu_fetch_flush();
    // Makes cpu_run leave its inner loop, which holds the fetch page in locals and does not look
    // at interrupts.
    cpu.x_recheck = true;
}

u64 cp0_read(int reg) {
    if (is_reserved(reg)) return 0;
    switch (reg) {
    case CP0_RANDOM: return cpu_random_now();
    case CP0_COUNT: return sext32(cpu_count_now());
    case CP0_CAUSE: return sext32(static_cast<u32>(cpu.cp0[CP0_CAUSE]) | cpu.ip_lines);
    default: break;
    }
    if (is_64bit_reg(reg)) return cpu.cp0[reg];
    return sext32(static_cast<u32>(cpu.cp0[reg]));
}

void cp0_write(int reg, u64 v) {
    if (is_reserved(reg)) return;
    u64& r = cpu.cp0[reg];
    const u32 v32 = static_cast<u32>(v);
    switch (reg) {
    case CP0_INDEX: r = (r & 0x80000000u) | (v32 & 0x3F); break;
    case CP0_RANDOM: case CP0_BADVADDR: case CP0_PRID: case CP0_CACHEERR: break;
    case CP0_ENTRYLO0: case CP0_ENTRYLO1: r = v & 0x3FFFFFFFull; break;
    // The low 23 bits stay as they are: cpu_raise_tlb fills in the page number there.
    case CP0_CONTEXT: r = (r & 0x7FFFFFull) | (v & ~0x7FFFFFull); break;
    case CP0_XCONTEXT: r = (r & 0x1FFFFFFFFull) | (v & ~0x1FFFFFFFFull); break;
    case CP0_PAGEMASK: r = v32 & 0x01FFE000u; break;
    case CP0_WIRED:
        r = v32 & 0x3F;
        cpu.x_random_base = cpu.retired;
        break;
    case CP0_COUNT: cpu_count_set(v32); break;
    case CP0_ENTRYHI:
        r = v & 0xC00000FFFFFFE0FFull;
        // The ASID may have changed, and with it the mapping of the page being fetched from.
        cpu_fetch_flush();
        break;
    case CP0_COMPARE:
        r = v32;
        cpu.cp0[CP0_CAUSE] &= ~u64{CAUSE_IP7};
        cpu_compare_schedule();
        break;
    case CP0_STATUS:
        r = v32 & STATUS_MASK;
        cpu_derive();
        break;
    case CP0_CAUSE:
        // Software can set or clear IP0 and IP1 alone; the recheck lets such an interrupt be taken
        // before the next instruction.
        r = (r & ~u64{CAUSE_SW_MASK}) | (v32 & CAUSE_SW_MASK);
        cpu.x_recheck = true;
        break;
    case CP0_CONFIG: r = (r & ~u64{0xF}) | (v32 & 0xF); break;
    case CP0_LLADDR: r = v32; break;
    case CP0_WATCHLO:
        r = v32 & 0xFFFFFFFBu;
        cpu_derive();
        break;
    case CP0_WATCHHI:
        r = v32 & 0xF;
        cpu_derive();
        break;
    case CP0_PERR: r = v32 & 0xFF; break;
    case CP0_TAGLO: r = v32 & 0x0FFFFFC0u; break;
    case CP0_TAGHI: r = 0; break;
    case CP0_EPC: case CP0_ERROREPC: r = v; break;
    default: r = v32; break;
    }
}

}  // namespace qzsim
