// Test support for the evaluator and the value display: a simulated
// big-endian target memory (a byte map; reads from `sim_hole` on fail as
// an access error) and a fixture base that brings the symbol store up
// with the evaluator reading that memory, hex input and a clean register
// copy, and puts it all back afterwards. Each test file gets its own copy.
#pragma once

#include "tests/support/store_fixture.h"
#include "control/core/cmdloop.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/symbols/expr/eval.h"
#include "control/target/target_state.h"
#include <gtest/gtest.h>
#include <map>

namespace {

std::map<u32, u8> sim_mem;
u32 sim_hole = 0xFFFFFFFF;   // reads at and above fail; none by default
u32 sim_reads = 0;
int sim_writes = 0;

u8 rb(u32 a) {
    ++sim_reads;
    if (a >= sim_hole) {
        tgt.access_error = ACC_FAILED;
        return 0xEE;
    }
    auto it = sim_mem.find(a);
    return it == sim_mem.end() ? 0 : it->second;
}
u16 rh(u32 a) { return static_cast<u16>(rb(a) << 8 | rb(a + 1)); }
u32 rw(u32 a) { return u32{rh(a)} << 16 | rh(a + 2); }
void wb(u32 a, u8 v) {
    sim_mem[a] = v;
    ++sim_writes;
}
void wh(u32 a, u16 v) {
    wb(a, static_cast<u8>(v >> 8));
    wb(a + 1, static_cast<u8>(v));
}
void ww(u32 a, u32 v) {
    wh(a, static_cast<u16>(v >> 16));
    wh(a + 2, static_cast<u16>(v));
}
constexpr eval_memory sim_memory{rb, rh, rw, wb, wh, ww};

class SimEvalTest : public ::testing::Test {
protected:
    void bring_up() {
        cmdloop.line_seen = 1;
        store_bring_up(Blocks::dos, 0, static_cast<u16>(DOSMEM_DEFAULT_PARAS - 0x1000));
        eval_set_memory(&sim_memory);
        reg_copy = {};
        reg_copy.fetched = 4;
        prs.cmd_err = 0;
        saved_radix = settings.input_radix;
        settings.input_radix = 16;
    }
    void tear_down_first() {
        eval_set_memory(nullptr);
        settings.input_radix = saved_radix;
        prs.cmd_err = 0;
        expr = {};
    }
    void tear_down_last() {
        reg_copy = {};
        store_tear_down();
        cmdloop.line_seen = 0;
    }
    int saved_radix = 16;
};

}  // namespace
