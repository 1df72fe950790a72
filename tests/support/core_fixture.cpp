// The core in-process without a session (core_fixture.h).
#include "tests/support/core_fixture.h"
#include "control/core/ui/fnbar.h"
#include "control/core/link/hostio.h"
#include "control/core/resets.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/symbols.h"
#include "platform/dosmem/dosmem.h"
#include "tests/support/keys.h"
#include "tests/support/localhost.h"

namespace {
std::vector<std::string> texts;
size_t next = 0;
void (*hook)() = nullptr;

// The key queue's refill function. The hook runs even at the wait that finds no text left; false
// then leaves the queue empty, and lh_getkey ends the run with LocalInputEnd.
bool type_next() {
    if (hook) hook();
    if (next >= texts.size()) return false;
    for (const key_event& ev : key_events(texts[next++])) localhost_key(ev);
    return true;
}
}  // namespace

void core_setup(const std::string& sandbox) {
    all_defaults();
    dosmem_defaults();
    settings.ems_flags = 0;
    settings.sym_dos_paras = 0x1000;
    mem_areas_init();
    syminit();
    localhost_setup(sandbox);
    screen_init();
    fkey_bar();
}

void core_teardown() {
    // Drops type_next before the host table goes.
    localhost_on_empty(nullptr);
    all_defaults();
    dosmem_defaults();
    host_install(nullptr);
}

// Call it after core_setup, because localhost_setup drops the refill function. An empty text types
// nothing, so that wait returns without a key.
void keys_at_waits(std::vector<std::string> t, void (*at_wait)()) {
    texts = std::move(t);
    next = 0;
    hook = at_wait;
    localhost_on_empty(type_next);
}
