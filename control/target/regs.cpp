// The register copy and the assignment form of the register edit
// (_NAME=value), until the register transfer with the target is in place.
#include "common/mips_regs.h"
#include "control/core/parse.h"
#include "control/target/target.h"
#include <cstring>
#include <strings.h>

namespace {
// Slot of a register name of exactly n characters, or -1.
int reg_slot(const char* name, size_t n) {
    if (n == 2 && strncasecmp(name, "PC", 2) == 0) return REG_PC;
    if (n == 2 && strncasecmp(name, "LO", 2) == 0) return REG_LO;
    if (n == 2 && strncasecmp(name, "HI", 2) == 0) return REG_HI;
    if ((name[0] == 'R' || name[0] == 'r') && n >= 2 && n <= 3) {
        int v = 0;
        for (size_t i = 1; i < n; ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            v = v * 10 + (name[i] - '0');
        }
        if (n == 3 && name[1] == '0') return -1;
        return v < 32 ? v : -1;
    }
    if (n == 2)
        for (const abi_reg_name& r : abi_reg_names)
            if (strncasecmp(name, r.name, 2) == 0) return r.number;
    return -1;
}
}  // namespace

void reg_edit_assign() {
    char* p = prs.arg_cursor;
    if (*p != '_') {
        prs.cmd_err = 1;
        return;
    }
    const char* name = p + 1;
    size_t n = 0;
    while (name[n] && name[n] != '=') ++n;
    int slot = reg_slot(name, n);
    if (slot < 0 || name[n] != '=') {
        prs.cmd_err = 1;
        return;
    }
    prs.arg_cursor = const_cast<char*>(name + n + 1);
    u32 v = parse_expr();
    if (prs.cmd_err) return;
    if (slot != 0) reg_copy.gpr[slot] = v;
}
