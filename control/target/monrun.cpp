// The monitor's run operations: resume, stop poll and read-back, the
// status bytes of a running program, and the cache maintenance.
#include "control/target/monrun.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/startup.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/hwbrk.h"
#include "control/target/mailbox.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"
#include "platform/clock/clock.h"

namespace {
pipe_server_fn pipe_server = nullptr;

// The banks of general registers in transfer order; slot 7 of bank 0 is the PC.
constexpr int bank_regs[4][8] = {
    {1, 2, 3, 4, 5, 6, 7, REG_PC},
    {16, 17, 18, 19, 20, 21, 22, 23},
    {24, 25, 26, 27, 28, 29, 30, 31},
    {8, 9, 10, 11, 12, 13, 14, 15},
};

// The break after an ESC that a running program's request saw.
void esc_break() {
    delay(10);
    cpu_break_pulse(PULSE_BREAK);
    delay(10);
}

// A 0xFF where a character was awaited is the monitor's stop byte when the
// program stands still (the board's real-time counter runs only while it
// runs) and nothing follows it: a stopped monitor posts nothing more,
// while a character 0xFF of a program that stopped just after it is
// followed by the next character or by the stop byte.
bool stop_byte() {
    u32 before = rtc_read();
    delay(1);
    return rtc_read() == before && !mbx_reply_ready();
}

// One byte of a request; ESC meanwhile breaks the program (whose stop
// byte then ends the wait), the break keys leave the command.
int svc_byte() {
    while (!mbx_reply_ready()) {
        if (esc_pressed()) esc_break();
        mbx_tick();
    }
    return mbx_reply();
}

// The characters of the text request still owed. The monitor's stop byte
// (0xFF) can stand where a character was awaited; whether it is one is told
// by the counter. Such a stop leaves the rest owed for when the program
// runs on.
void text_take() {
    cursor_blink_off();
    while (tgt.text_owed > 0) {
        int c = svc_byte();
        if (c == 0xFF && stop_byte()) {
            tgt.svc_stopped = 1;
            break;
        }
        --tgt.text_owed;
        if (c != 0) con_putc(c);
    }
    dirty_flush();
}

void readback_bank(int cmd, int bank) {
    mbx_cmd(cmd);
    mbx_reply();
    for (int j = 0; j < 4; ++j) mbx_cmd_get64(j, &reg_copy.gpr[bank_regs[bank][2 * j]], &reg_copy.gpr[bank_regs[bank][2 * j + 1]]);
}
}  // namespace

void mon_pipe_server_set(pipe_server_fn f) { pipe_server = f; }

void run_resume(int flag) {
    if (tgt.access_error != ACC_OK) return;
    // Text owed by a program that now starts elsewhere never comes.
    if (reg_copy.gpr[REG_PC] != tgt.text_pc) tgt.text_owed = 0;
    tgt.svc_stopped = 0;
    if (tcfg.rom_speed != brd.pi_word) pi_timing_set(tcfg.rom_speed);
    if (flag == 0) hwbrk_apply();
    reg_copy.fetched = 0;
    u32* r = reg_copy.gpr;
    u32* c0 = reg_copy.cp0;
    mbx_cmd(MC_SET_SP);
    mbx_put32(r[29]);
    mbx_reply();
    reg_copy.mon_sp = r[29];
    if (reg_copy.status_sent != c0[C0_STATUS]) {
        mbx_cmd(MC_SET_STATUS);
        mbx_put32(c0[C0_STATUS]);
        mbx_reply();
    }
    // The R29 slot carries ErrorEPC: after an ERL stop the old PC goes
    // there and the PC slot takes EPC, so that the return from the error
    // level lands where the user saw the program.
    if (c0[C0_STATUS] & SR_ERL) {
        r[29] = r[REG_PC];
        r[REG_PC] = c0[C0_EPC];
    } else {
        r[29] = c0[C0_ERROREPC];
    }
    mbx_cmd(MC_UPLOAD_BEGIN);
    mbx_reply();
    for (int bank = 0; bank < 4; ++bank) {
        for (int k = 0; k < 8; ++k) mbx_setparam(k, r[bank_regs[bank][k]]);
        mbx_cmd(MC_UPLOAD_BANK + bank);
        mbx_reply();
    }
    mbx_cmd(MC_GO);
    tgt.mon_side_running = 1;
}

int stop_readback() {
    if (!tgt.mon_side_running) return 1;
    for (;;) {
        if (tgt.svc_stopped) break;
        if (!mbx_reply_ready()) return 0;
        if (tgt.text_owed > 0) {
            text_take();
            continue;
        }
        int status = mbx_reply();
        if (status == 0xFF) break;
        if (!mon_service(status)) return 0;
    }
    readback_bank(MC_READBACK_BEGIN, 3);
    readback_bank(MC_READBACK_BANK, 2);
    readback_bank(MC_READBACK_BANK + 1, 1);
    readback_bank(MC_READBACK_BANK + 2, 0);
    u32* c0 = reg_copy.cp0;
    mbx_cmd(MC_READBACK_EXC);
    mbx_reply();
    mbx_cmd_get64(0, &c0[C0_ERROREPC], &c0[C0_STATUS]);
    mbx_cmd_get64(1, &c0[C0_CAUSE], &c0[C0_CONFIG]);
    reg_copy.status_sent = c0[C0_STATUS];
    mbx_cmd(MC_READBACK_END);
    mbx_reply();
    u32* r = reg_copy.gpr;
    r[29] += 0x60;
    reg_copy.mon_sp = r[29];
    c0[C0_EPC] = r[REG_PC];
    if (c0[C0_STATUS] & SR_ERL) r[REG_PC] = c0[C0_ERROREPC];
    if (!(c0[C0_STATUS] & SR_BEV)) {
        mbx_cmd(MC_GET_K0);
        r[26] = mbx_get32();
    }
    if (tcfg.bev_clear) c0[C0_STATUS] &= ~SR_BEV;
    tgt.svc_stopped = 0;
    tgt.text_pc = r[REG_PC];
    tgt.mon_side_running = 0;
    hwbrk_enable(HWB_TAKE_OUT);
    return 1;
}

int mon_service(int status) {
    if (status <= 0x7F) {
        tgt.text_owed = status + 1;
        text_take();
        return 1;
    }
    switch (status) {
    case 0x80: {
        int k = esc_pressed() ? KEY_ESC : key_poll();
        mbx_cmd(k & 0xFF);
        if (k != KEY_ESC) return 0;
        esc_break();
        return 1;
    }
    case 0x81: {
        u32 v = mbx_get32();
        put_format("\nget val=%0ld(0x%lx)\n", static_cast<s32>(v), v);
        dirty_flush();
        return 1;
    }
    case 0x82:
        // Local-client requests are served until one of the data kinds
        // (3 and above) has exchanged its data with the program, or ESC
        // (or a held break combination) ends the service with a break.
        cpipe.pipe_service = 1;
        // Seen while a record exchange stops the target for its access:
        // the program waits in its service, which the key wait serves
        // once the exchange is over.
        if (cpipe.exchanging) return 0;
        for (;;) {
            pipe_break_check();
            int kind = pipe_server ? pipe_server() : pipe_serve();
            if (kind >= 3) return 0;
            if (kind == 0) {
                if (esc_pressed() || break_key()) {
                    esc_break();
                    return 1;
                }
                clock_sleep_ms(1);
            }
        }
    default:
        return 0;
    }
}

void mon_cacherange(u32 a, u32 n) {
    if (settings.offline_mode || n == 0) return;
    u32 end = ((a + n - 1) & ~0xFu) + 0x10;
    if (a >= 0xA0000000 && end <= 0xC0000000) return;   // the uncached segment
    mbx_setparam(0, a & ~0xFu);
    mbx_setparam(1, end);
    mbx_cmd(MC_CACHE_RANGE);
    mbx_reply();
}

// Only CPUs of the R3000 class need a flush after code changes.
void mon_cacheflush() {}
