// Readers that are not in place yet: each gives its "illegal debug
// information" result, so that a load of such a file says so.
#include "control/core/hostio.h"
#include "control/symbols/load/objload.h"

int elf_load(char* name, int flags) { return LOAD_ILLEGAL; }
