// The sample program of the first session (sample/, built with the MIPS
// cross tools into the bin folder) runs on the simulated console from its
// ROM image: its console text arrives through the service requests and
// main's return ends in the start-up code's BREAK, a stop.
#include "platform/clock/clock.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/monitor/boot.h"
#include "platform/sim/tests/monitor_util.h"
#include <fstream>
#include <string>

using namespace qzsim;
using namespace qzsim::montest;

TEST(SampleProgram, RunsFromItsRomImage) {
    const std::string rom = std::string(QZ_SAMPLE_DIR) + "/sample.n64";
    if (!std::ifstream(rom)) GTEST_SKIP() << "no MIPS cross tools: " << rom << " not built";
    sim_test_begin(sim_test_settings());
    ASSERT_TRUE(sim_load_emu(rom, 0));
    ASSERT_TRUE(start_target());
    u32 regs[32] = {};
    const u32 status = 0x30400000;
    resume(regs, ENTRY, 0, BOOT_SAVED_AREA + 0x100, &status);

    std::string text;
    u8 r = 0;
    bool stopped = false;
    while (!stopped && text.size() < 4096) {
        ASSERT_TRUE(host_reply(r, POLLS)) << "so far: " << text;
        if (r == SB_STOPPED) {
            stopped = true;
        } else {
            ASSERT_LE(r, SB_TEXT_LAST) << "unexpected request " << int(r) << " after: " << text;
            for (int n = r + 1; n > 0; --n) {
                ASSERT_TRUE(host_reply(r, POLLS));
                text += static_cast<char>(r);
            }
        }
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(text,
              "sample: building the list\n"
              "shapes: 4\n"
              "total area: 58.32\n"
              "largest: big\n"
              "first x: 10.50\n"
              "done\n");
    sim_test_end();
}
