// The hardware break: the CPU's data watchpoint (CP0 WatchLo and WatchHi),
// its request and application around runs, the pass count, the physical
// address of the watched location and the settings display.
//
// Only a watch stop (exception code 23) consumes the pass count: any other
// stop is reported as what it is, even while a hardware break is set.
#include "control/target/hwbrk.h"

#include "control/core/cmdloop.h"
#include "control/core/format.h"
#include "control/core/settings.h"
#include "control/target/bpoint.h"
#include "control/target/mailbox.h"
#include "control/target/target.h"

hw_break_state hw_break;

const char* const hwb_cond_names[HWB_NAMED] = {"INTA", "CF", "MR", "MW", "IR", "IW", "MEM", "IO"};

namespace {
void watch_write(u32 lo) {
    cp0_get();
    reg_copy.cp0[C0_WATCHLO] = lo;
    reg_copy.cp0[C0_WATCHHI] = 0;
    cp0_put();
}
}  // namespace

void hwbrk_enable(hwb_enable state) {
    if ((state == HWB_WITHDRAW || state == HWB_TAKE_OUT) && hw_break.applied) {
        watch_write(0);
        hw_break.applied = 0;
    }
    if (state != HWB_TAKE_OUT) hw_break.requested = static_cast<u16>(state);
}

void hwbrk_apply() {
    if (hw_break.requested == hw_break.applied || hw_break.requested == 0) return;
    hw_break.applied = hw_break.requested;
    watch_write((hw_break.phys & ~7u) | (hw_break.value & 7u));
}

int hwbrk_pass(int test_only) {
    if (test_only) return 0;
    if (!hw_break.set || bp.stop_code != EXC_WATCH) return 1;
    if (hw_break.pass < 2) {
        cmdloop.stop_bp_no = STOP_NO_HW;
        return 1;
    }
    hw_break.pass--;
    return 0;
}

u32 hwbrk_physical(u32 a) {
    if (a >= 0x80000000 && a < 0xA0000000) return a - 0x80000000;
    if (a >= 0xA0000000 && a < 0xC0000000) return a - 0xA0000000;
    if (settings.offline_mode) return a;
    mbx_setparam(0, a);
    mbx_cmd(MC_TLB_PROBE);
    mbx_reply();
    const u32 index = mbx_cmd_get32();
    if (index & 0x80000000) return a;
    tlb_entry e;
    e.index = index;
    tlb_read(e);
    const u32 odd_bit = ((e.pagemask | 0x1FFF) + 1) / 2;
    const u32 lo = (a & odd_bit) ? e.lo1 : e.lo0;
    if (!(lo & 2)) return a;             // not valid: kept as for a miss
    return ((lo << 6) & 0xFFFFF000) | (a & (odd_bit - 1));
}

void hwbrk_show(int) {
    const hw_break_state& h = hw_break;
    if (!h.set && !h.disabled) {
        put_format("\n Not Used\n");
        return;
    }
    const bool d = h.disabled != 0;
    const u32 virt = d ? h.virt_saved : h.virt;
    const u16 mask = d ? h.mask_saved : h.mask;
    const u16 value = d ? h.value_saved : h.value;
    put_format("\nE/D Address (Physical)  Pass Stat  Symbol");
    put_format("\n %c  %08lx(%08lx)%6u", d ? 'D' : 'E', virt, d ? h.phys_saved : h.phys,
               d ? h.pass_saved : h.pass);
    const char* name = "";
    for (int i = 0; i < HWB_NAMED; ++i) {
        const hw_cond& c = h.cond[i];
        if (c.mask && (c.mask & mask) == c.mask && (value & c.mask) == c.value) {
            name = hwb_cond_names[i];
            break;
        }
    }
    put_format("%4s ", name);
    put_format("  ");
    bp_print_sym_cmd(virt, h.cmd);
}

void hwbrk_defaults() { hw_break = {}; }
