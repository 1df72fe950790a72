// Readers that are not in place yet: each gives its "illegal debug
// information" result, so that a load of such a file says so. The comment
// above each names the file that replaces it.
#include "control/core/hostio.h"
#include "control/symbols/load/objload.h"

// The ELF loader: elf.cpp (with its DWARF 1 reader, dwarf1.cpp).
int elf_load(char* name, int flags) { return LOAD_ILLEGAL; }

// The .mdebug/ECOFF reader: mdebug.cpp.
int exf_opt_header() { return 0; }
int exf_ecoff() { return LOAD_ILLEGAL; }
