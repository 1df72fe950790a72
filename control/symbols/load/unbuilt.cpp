// Readers that are not in place yet: each gives its "illegal debug
// information" result, so that a load of such a file says so. The comment
// above each names the file that replaces it.
#include "control/core/hostio.h"
#include "control/symbols/load/objload.h"

// The .mdebug/ECOFF reader: mdebug.cpp.
int exf_opt_header() { return 0; }
int exf_ecoff() { return LOAD_ILLEGAL; }
