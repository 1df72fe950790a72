// The register copy's transfers through the monitor: CP0 by banks, the
// floating-point registers through the area below the monitor's SP, HI and
// LO, TLB entries, the Status write and the context of a monitor start.
// The general registers and the PC travel with the resume and the stop
// read-back (monrun.cpp).
#include "control/core/ui/keyboard.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/memaccess.h"
#include "control/target/memcmd.h"
#include "control/target/target.h"

namespace {
bool cp0_blocked() { return settings.offline_mode || tgt.mon_side_running; }
bool regs_blocked() { return settings.offline_mode || (tgt.run_state == TGT_RUNNING); }

// Command 2 with its data word: which half of a register bank comes next.
void bank_half(int half) {
    mbx_cmd(MC_BANK_HALF);
    mbx_put32(static_cast<u32>(half));
    mbx_reply();
}

void bev_rule() {
    if (tcfg.bev_clear) reg_copy.cp0[C0_STATUS] &= ~SR_BEV;
}

int fpu_count() { return (reg_copy.cp0[C0_STATUS] & SR_FR) ? 32 : 16; }

// The register that slot k of group g holds: groups 0 and 1 the even
// registers of each half, groups 2 and 3 the odd ones.
int fpu_reg(int g, int k) { return (g & 1) * 16 + 2 * k + (g >> 1); }
}  // namespace

void cp0_get() {
    if (cp0_blocked() || (reg_copy.fetched & FETCHED_CP0)) return;
    reg_copy.fetched |= FETCHED_CP0;
    u32 status = reg_copy.cp0[C0_STATUS], epc = reg_copy.cp0[C0_EPC];
    for (int i = 0; i < 4; ++i) {
        bank_half(i & 1);
        mbx_cmd(i < 2 ? MC_CP0_READ : MC_CP0_READ + 1);
        mbx_reply();
        for (int j = 0; j < 4; ++j) mbx_cmd_get64(j, &reg_copy.cp0[8 * i + 2 * j], &reg_copy.cp0[8 * i + 2 * j + 1]);
    }
    // The stop's mode bits and EPC stand: the monitor's own entry changed them.
    reg_copy.cp0[C0_STATUS] = (reg_copy.cp0[C0_STATUS] & ~0x1Fu) | (status & 0x1F);
    reg_copy.cp0[C0_EPC] = epc;
    bev_rule();
}

void cp0_put() {
    if (cp0_blocked()) return;
    u32 kept = reg_copy.cp0[C0_STATUS];
    reg_copy.cp0[C0_STATUS] = (kept & ~0x1Fu) | (reg_copy.status_sent & 0x1F);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 8; ++k) mbx_setparam(k, reg_copy.cp0[8 * i + k]);
        bank_half(i & 1);
        mbx_cmd(i < 2 ? MC_CP0_WRITE : MC_CP0_WRITE + 1);
        mbx_reply();
    }
    mbx_cmd(MC_GET_STATUS);
    u32 read = mbx_get32();
    reg_copy.cp0[C0_STATUS] = (read & ~0x1Fu) | (kept & 0x1F);
    bev_rule();
    reg_copy.fetched &= ~FETCHED_CP0;
}

int fpu_get() {
    int n = fpu_count();
    if (regs_blocked() || !(reg_copy.cp0[C0_STATUS] & SR_CU1) || (reg_copy.fetched & FETCHED_FPU)) return n;
    reg_copy.fetched |= FETCHED_FPU;
    u32 base = reg_copy.mon_sp - 0x60;
    for (int g = 0; g < n / 8; ++g) {
        bank_half(g & 1);
        mbx_cmd(g < 2 ? MC_FPR_STORE : MC_FPR_STORE + 1);
        mbx_reply();
        for (int k = 0; k < 8; ++k) reg_copy.fpr[fpu_reg(g, k)] = read_double(base + 8 * static_cast<u32>(k));
    }
    if (n == 16)
        for (int e = 0; e < 32; e += 2)
            reg_copy.fpr[e + 1] = (reg_copy.fpr[e + 1] & 0xFFFFFFFF00000000ull) | (reg_copy.fpr[e] >> 32);
    reg_copy.fcr31 = tgt_read_word(reg_copy.mon_sp - 0x20);
    return n;
}

void fpu_put() {
    if (regs_blocked() || prs.cmd_err || !(reg_copy.cp0[C0_STATUS] & SR_CU1)) return;
    int n = fpu_count();
    if (n == 16)
        for (int e = 0; e < 32; e += 2)
            reg_copy.fpr[e] = (reg_copy.fpr[e] & 0xFFFFFFFFull) | (reg_copy.fpr[e + 1] << 32);
    u32 base = reg_copy.mon_sp - 0x60;
    tgt_write_word(reg_copy.mon_sp - 0x20, reg_copy.fcr31);
    for (int g = 0; g < n / 8; ++g) {
        for (int k = 0; k < 8; ++k) write_double(base + 8 * static_cast<u32>(k), reg_copy.fpr[fpu_reg(g, k)]);
        bank_half(g & 1);
        mbx_cmd(g < 2 ? MC_FPR_LOAD : MC_FPR_LOAD + 1);
        mbx_reply();
    }
    reg_copy.fetched &= ~FETCHED_FPU;
}

void lohi_get() {
    if (regs_blocked() || (reg_copy.fetched & FETCHED_LOHI)) return;
    reg_copy.fetched |= FETCHED_LOHI;
    mbx_cmd(MC_HILO_READ);
    mbx_reply();
    mbx_cmd_get64(0, &reg_copy.gpr[REG_HI], &reg_copy.gpr[REG_LO]);
}

void lohi_put() {
    if (regs_blocked()) return;
    mbx_setparam(0, reg_copy.gpr[REG_HI]);
    mbx_setparam(1, reg_copy.gpr[REG_LO]);
    mbx_cmd(MC_HILO_WRITE);
    mbx_reply();
    reg_copy.fetched &= ~FETCHED_LOHI;
}

void tlb_read(tlb_entry& e) {
    if (regs_blocked()) return;
    mbx_setparam(0, e.index);
    mbx_cmd(MC_TLB_READ);
    mbx_reply();
    mbx_cmd_get64(0, &e.lo0, &e.lo1);
    mbx_cmd_get64(1, &e.pagemask, &e.hi);
}

void tlb_write(const tlb_entry& e) {
    if (regs_blocked()) return;
    mbx_setparam(0, e.lo0);
    mbx_setparam(1, e.lo1);
    mbx_setparam(2, e.pagemask);
    mbx_setparam(3, e.hi);
    mbx_setparam(4, e.index);
    mbx_cmd(MC_TLB_WRITE);
    mbx_reply();
}

void status_put(u32 v) {
    if (settings.offline_mode) return;
    v &= ~0x1Eu;
    reg_copy.status_sent = v;
    mbx_cmd(MC_SET_STATUS);
    mbx_put32(v);
    mbx_reply();
}

// The registers of the program that the monitor started. A saved-register
// area that cannot be read leaves no access error behind (the first run
// would not start): message 108 is shown once instead.
void os_context_init(u32 sp) {
    if (settings.offline_mode) return;
    mbx_cmd(MC_REGS_AREA);
    u32 a = mbx_get32();
    tgt.access_error = ACC_OK;
    for (int i = 0; i < 32; ++i) reg_copy.gpr[i] = mon_rd_word(a + 4 * static_cast<u32>(i));
    for (int i = 0; i < 32; ++i) reg_copy.cp0[i] = mon_rd_word(a + 0x80 + 4 * static_cast<u32>(i));
    if (tgt.access_error) kbd.key_notice_pending = 1;
    tgt.access_error = ACC_OK;
    sp = a + 0x100;
    reg_copy.gpr[29] = sp;
    reg_copy.gpr[REG_PC] = reg_copy.gpr[31];
    mbx_cmd(MC_SET_SP);
    mbx_put32(sp);
    mbx_reply();
    reg_copy.mon_sp = sp;
    mbx_cmd(MC_GET_STATUS);
    u32 st = mbx_get32();
    reg_copy.cp0[C0_STATUS] = (st & 0x0C400000u) | 0x30000004u;
    bev_rule();
    status_put(reg_copy.cp0[C0_STATUS]);
}
