// The two-letter ABI names of the MIPS general registers 2 to 31, the one
// table behind every place that reads or shows a register by that name.
// Registers 0 and 1 have no entry: "zero" and "at" are not names here.
#pragma once
#include "common/types.h"

struct abi_reg_name {
    char name[3];                      // two lower-case letters and a NUL
    u8 number;
};

inline constexpr abi_reg_name abi_reg_names[30] = {
    {"v0", 2},  {"v1", 3},  {"a0", 4},  {"a1", 5},  {"a2", 6},  {"a3", 7},  {"t0", 8},  {"t1", 9},
    {"t2", 10}, {"t3", 11}, {"t4", 12}, {"t5", 13}, {"t6", 14}, {"t7", 15}, {"s0", 16}, {"s1", 17},
    {"s2", 18}, {"s3", 19}, {"s4", 20}, {"s5", 21}, {"s6", 22}, {"s7", 23}, {"t8", 24}, {"t9", 25},
    {"k0", 26}, {"k1", 27}, {"gp", 28}, {"sp", 29}, {"fp", 30}, {"ra", 31},
};
