// Readers that are not in place yet: each gives its "illegal debug
// information" result, so that a load of such a file says so.
#include "control/core/hostio.h"
#include "control/symbols/load/objload.h"

int exf_opt_header() { return 0; }
int exf_ecoff() { return LOAD_ILLEGAL; }
