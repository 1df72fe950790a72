// The target power test of every command line, and its refusal while the
// power is off.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/target/board.h"

namespace {
int power_off_seen = 0;
}

// Before the board was started there is nothing to test.
int target_power_on() { return brd.started ? !power_off() : 1; }

void offline_defaults() { power_off_seen = 0; }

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
