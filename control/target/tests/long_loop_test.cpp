// The long loops over target memory and host files stop on the break
// keys (SHIFT+CTRL held, then let go) between two blocks. The keys wait in
// the queue when the command starts, as they would when pressed during it;
// element reads and writes wait too briefly for the mailbox's own break
// test, so the loops' test is what stops them. Commands whose block
// transfers drain the mailbox may be abandoned by that drain's test
// instead; either way they end early.
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/target/memaccess.h"
#include "tests/support/target_fixture.h"
#include "platform/clock/clock.h"
#include <cstring>
#include <fstream>

namespace {

class LongLoopTest : public TargetTest {
protected:
    bool abandoned = false;
    // Runs the command line after a press and release of SHIFT+CTRL; the
    // virtual time it took in ms.
    u64 run_after_break(const char* line, void (*handler)()) {
        localhost_key(key_event{0, 0, 0x11});
        localhost_key(key_event{0, 0, 0});
        std::snprintf(con.cmd_buf, sizeof con.cmd_buf, "%s", line);
        prs.arg_cursor = con.cmd_buf + std::strcspn(con.cmd_buf, " ");   // behind the command's name
        abandoned = false;
        u64 from = clock_get().now_us();
        try {
            handler();
        } catch (const CommandAbort&) {
            abandoned = true;
        }
        return (clock_get().now_us() - from) / 1000;
    }
    std::vector<u8> memory(u32 a, u32 n) {
        std::vector<u8> v(n);
        tgt_read_block(v.data(), a, n);
        return v;
    }
};

}  // namespace

TEST_F(LongLoopTest, BreakKeysStopTheLoopsBetweenBlocks) {
    begin();
    boot();
    cmdloop.line_seen = 1;
    {
        std::ofstream f(sb.dir() + "/big.bin", std::ios::binary);
        for (int i = 0; i < 0x40000; ++i) f.put(static_cast<char>(0x5A ^ (i & 0x7F)));
    }
    const std::vector<u8> far = memory(0x80020000, 16);
    const struct {
        const char* line;
        void (*handler)();
        bool element_loop;          // no mailbox drain inside: only the loop's test can stop it
    } cases[] = {
        {"S 80000000,803FFFFF,12,34,56", cmd_set, true},
        {"SD 80000000,803FFFFF,12345678", cmd_set, true},
        {"FB 80000000,803FFFFF,1,2", cmd_fill, true},
        {"FD 80000000,803FFFFF,1,2", cmd_fill, true},
        {"D 80000000,803FFFFF", cmd_dump, true},
        {"RD big.bin,80000000", cmd_rd, true},
        {"C 80000000,803FFFFF,80000000", cmd_compare, false},
        {"M 80000000,803FFFFF,B0100000", cmd_move, false},
        {"WR out.bin,80000000,803FFFFF", cmd_wr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        u64 ms = run_after_break(c.line, c.handler);
        // The whole range takes tens of seconds of target time.
        EXPECT_LT(ms, 1000u);
        if (c.element_loop) {
            EXPECT_FALSE(abandoned);
        }
        EXPECT_EQ(memory(0x80020000, 16), far);
        EXPECT_FALSE(std::filesystem::exists(sb.dir() + "/out.bin"));
        tgt.run_state = TGT_STOPPED;
    }
}
