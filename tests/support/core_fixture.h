// The control program's core in-process, without a session: every module
// at its defaults, the symbol store in plain DOS memory (no EMS), the local
// workstation on a sandbox folder, the screen with its function-key bar;
// and keys typed whenever the program waits for one.
#pragma once
#include <string>
#include <vector>

void core_setup(const std::string& sandbox);
void core_teardown();

// At each wait for a key: at_wait() runs (it may look at the screen), then
// the next of the texts is typed (key_events, tests/support/keys.h); when
// they are used up, the wait ends the run (LocalInputEnd).
void keys_at_waits(std::vector<std::string> texts, void (*at_wait)());
