// The state file is not kept yet: start-up and exit find nothing to load or save.
#include "control/core/state.h"

void state_load() {}
void state_save() {}
void state_defaults() {}
