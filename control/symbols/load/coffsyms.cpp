// The COFF reader: symbols, types and line numbers.
#include "control/symbols/load/coff.h"
#include "control/symbols/load/objload.h"

int coff_symbols_read() { return LOAD_NO_DEBUG; }

int coff_type_chain(u32 type, const u8* aux, u32* chain) {
    *chain = 0;
    return 0;
}
