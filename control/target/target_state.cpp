// The target's state and the register copy.
#include "control/target/target_state.h"

target_state tgt;
reg_copy_state reg_copy;

void target_defaults() {
    tgt = {};
    reg_copy = {};
}
