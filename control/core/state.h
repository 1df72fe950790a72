// Memos and the state file.
#pragma once

void state_load();
void state_save();
void state_defaults();
