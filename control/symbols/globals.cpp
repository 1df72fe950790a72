// User globals and the work areas until the symbol store is in place:
// user globals are kept by name in a small table of their own.
#include "control/symbols/symbols.h"
#include <map>
#include <string>

namespace {
std::map<std::string, u32> user_globals;
}

void mem_init() {}
void blk_multi_off() {}
void sym_sort() {}

int sym_define_global(const char* name, u32 value) {
    if (!name || !*name) return 1;
    user_globals[name] = value;
    return 0;
}

int sym_delete_global(const char* name) {
    return name && user_globals.erase(name) ? 0 : 1;
}

void symbols_defaults() { user_globals.clear(); }
