// Target control entry points of the core whose full forms come with run
// control: the target is stopped.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/memaccess.h"
#include "control/target/memcmd.h"
#include "control/target/memfile.h"

int run_state = 0;
int access_error = 0;
u32 monitor_area = 0;
u32 monitor_size = 0;
int emu_ram_mb = 0;

namespace {
int power_off_seen = 0;
}

// Before the board was started there is nothing to test.
int target_power_on() { return brd.started ? !power_off() : 1; }
void stop_done() {}
void run_poll() {}
void cpu_stop() {}
void cpu_resume() {}
int esc_pressed() { return 0; }

void target_defaults() {
    for (u32& r : reg_copy_gpr) r = 0;
    power_off_seen = 0;
    run_state = 0;
    access_error = 0;
    monitor_area = 0;
    monitor_size = 0;
    emu_ram_mb = 0;
    board_defaults();
    mailbox_defaults();
    config_program_defaults();
    monboot_defaults();
    memaccess_defaults();
    memcmd_defaults();
    memfile_defaults();
}

// The first line after the target power was found off is refused; the
// refusal is armed again once the power is back.
void stop_poll() {
    if (!target_power_on()) {
        if (!power_off_seen) {
            power_off_seen = 1;
            cmd_error(MSG_CHECK_TARGET_POWER);
        }
    } else {
        power_off_seen = 0;
    }
}
