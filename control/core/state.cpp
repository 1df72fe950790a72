// The state file and the memos are not kept yet: start-up and exit find
// nothing to load or save, and no memo is set.
#include "control/core/state.h"

void state_load() {}
void state_save() {}
const char* memo_text(int) { return nullptr; }
void state_defaults() {}
