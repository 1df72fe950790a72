// Memos and the state file.
#pragma once

void state_load();
void state_save();
const char* memo_text(int n);          // memo n (1-10), null when unset
void state_defaults();
