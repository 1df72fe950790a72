// Target control as seen from the core before the board and the monitor are
// reachable: the target is powered and stopped.
#include "control/target/target.h"
#include "control/core/cmdloop.h"

int run_state = 0;
int access_error = 0;
u32 monitor_area = 0;
u32 monitor_size = 0;
int emu_ram_mb = 0;

namespace {
int power_on = 1;
int power_off_seen = 0;
}

void target_set_power(int on) { power_on = on; }

int target_power_on() { return power_on; }
void mbx_drain() {}
void stop_done() {}
void run_poll() {}
void cpu_stop() {}
void cpu_resume() {}
int esc_pressed() { return 0; }
void cfg_step() {}
void monitor_boot() {}

void target_defaults() {
    for (u32& r : reg_copy_gpr) r = 0;
    power_off_seen = 0;
    run_state = 0;
    access_error = 0;
    monitor_area = 0;
    monitor_size = 0;
    emu_ram_mb = 0;
}

// The first line after the target power was found off is refused; the
// refusal is armed again once the power is back.
void stop_poll() {
    if (!target_power_on()) {
        if (!power_off_seen) {
            power_off_seen = 1;
            cmd_error(67);
        }
    } else {
        power_off_seen = 0;
    }
}
