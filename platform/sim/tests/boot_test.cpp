// The boot stand-in: the monitor boot's context, vectors and answers, and
// the cases that boot plainly or not at all.
#include "platform/sim/bus/bus.h"
#include "platform/sim/monitor/boot.h"
#include "platform/sim/tests/monitor_util.h"

using namespace qzsim;
using namespace qzsim::montest;

using BootTest = Booted;

TEST_F(BootTest, MonitorBootBuildsTheContextAndAnswers) {
    EXPECT_EQ(mon.entry, MON_ENTRY_BOOT);
    EXPECT_EQ(sim_counters.boot_cold, 1u);

    // Command 72: the saved-register area, R0-R31 then CP0 0-31.
    EXPECT_EQ(word_cmd(72), BOOT_SAVED_AREA);
    EXPECT_EQ(last_txn(72).reply, -1);
    EXPECT_EQ(peek_word(BOOT_SAVED_AREA + 4 * 4), DEBUG_PARAM);
    EXPECT_EQ(peek_word(BOOT_SAVED_AREA + 4 * 29), BOOT_SAVED_AREA + 0x100);
    EXPECT_EQ(peek_word(BOOT_SAVED_AREA + 4 * 31), ENTRY);
    EXPECT_EQ(peek_word(BOOT_SAVED_AREA + 4 * 2), 0u);
    EXPECT_EQ(peek_word(BOOT_SAVED_AREA + 0x80 + 4 * CP0_STATUS), BOOT_STATUS);
    EXPECT_EQ(peek_word(BOOT_SAVED_AREA + 0x80 + 4 * CP0_EPC), ENTRY);
    EXPECT_EQ(peek_word(BOOT_SAVED_AREA + 0x80 + 4 * CP0_PRID), CP0_PRID_VALUE);

    // The program was copied, the vector block and handler written.
    EXPECT_EQ(peek_word(ENTRY), IDLE_LOOP[0]);
    EXPECT_EQ(peek_word(BOOT_VECTOR_BLOCK), 0x3C1A8000u);
    EXPECT_EQ(peek_word(BOOT_VECTOR_BLOCK + 4), 0x275A0260u);
    EXPECT_EQ(peek_word(BOOT_DEFAULT_HANDLER), 0x3C1ABFF0u);
    EXPECT_EQ(peek_word(BOOT_DEFAULT_HANDLER + 4), 0x375A0100u);
    EXPECT_EQ(peek_word(BOOT_DEFAULT_HANDLER + 12), 0x27BDFFA0u);

    // The header's PI word went to DOM1.
    u8 pi[4];
    sim_peek(MEM_PI, PI_DOM1_LAT, pi, 4);
    EXPECT_EQ(get_be32(pi), CART_DEFAULT_PI & 0xFF);

    // 120: the entry; 88: Status; 126: the check words of the header.
    EXPECT_EQ(word_cmd(120), MONITOR_ENTRY_BASE + MI_DEFAULT_ENTRY);
    EXPECT_EQ(word_cmd(88), BOOT_STATUS);
    EXPECT_EQ(call(126), 0);
    u32 w1 = 0, w2 = 0;
    get_pair(0, w1, w2);
    u8 hdr[8];
    sim_peek(MEM_EMU, CART_CHECK1, hdr, 8);
    EXPECT_EQ(w1, get_be32(hdr));
    EXPECT_EQ(w2, get_be32(hdr + 4));
    EXPECT_EQ(call(0), 0);
}

TEST_F(BootTest, FirstResumeRunsTheEntryAndABreakStopsThere) {
    // Program: t0 = 0x1234, break, then the idle loop.
    poke_words(ENTRY, {0x24081234, 0x0000000D, 0x1000FFFF, 0});
    u32 regs[32] = {};
    const u32 status = 0x30400000;   // as the control program's first Status write
    resume(regs, ENTRY, 0, BOOT_SAVED_AREA + 0x100, &status);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(mon.entry, MON_ENTRY_NATIVE_VECTOR);
    ASSERT_EQ(sim_stop_log.size(), 2u);
    EXPECT_EQ(sim_stop_log.back().epc, sext32(ENTRY + 4));
    EXPECT_EQ(sim_stop_log.back().gpr[8], 0x1234u);
}

struct BootCase {
    const char* name;
    bool plain;         // no boot signature
    u8 enable;          // image byte 0
    bool bad_check;
    bool announces;
    u64 SimCounters::*counter;
    MonPhase phase;
};

class BootCases : public ::testing::TestWithParam<BootCase> {
protected:
    void TearDown() override { sim_test_end(); }
};

TEST_P(BootCases, Outcome) {
    const BootCase& c = GetParam();
    sim_test_begin(sim_test_settings());
    load_cartridge({IDLE_LOOP[0], IDLE_LOOP[1]}, c.plain, c.bad_check);
    EXPECT_EQ(start_target(c.enable), c.announces);
    EXPECT_EQ(sim_counters.*c.counter, 1u);
    EXPECT_EQ(mon.phase, c.phase);
    if (c.bad_check) {
        EXPECT_EQ(cpu.pc, sext32(BOOT_SPIN));
    }
    if (!c.announces && !c.bad_check) {
        EXPECT_GE(cpu.pc, sext32(ENTRY));   // running the idle loop
        EXPECT_LE(cpu.pc, sext32(ENTRY + 4));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boot, BootCases,
    ::testing::Values(BootCase{"signed", false, 1, false, true, &SimCounters::boot_cold, MON_STOPPED},
                      BootCase{"unsigned", true, 1, false, false, &SimCounters::boot_plain, MON_PASSIVE},
                      BootCase{"offline", false, 0, false, false, &SimCounters::boot_plain, MON_DOWN},
                      BootCase{"badcheck", false, 1, true, false, &SimCounters::boot_checksum_bad, MON_DOWN}),
    [](const ::testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

TEST(BootChecks, CrcAndChecksum) {
    const u8 text[] = "123456789";
    EXPECT_EQ(sim_crc32(0, text, 9), 0xCBF43926u);
    EXPECT_EQ(sim_crc32(sim_crc32(0, text, 4), text + 4, 5), 0xCBF43926u);
    const u8 bytes[] = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x12};
    u32 w1 = 0, w2 = 0;
    sim_checksum(bytes, 9, w1, w2);
    EXPECT_EQ(w1, 0x12000000u);     // 1 + 0xFFFFFFFF + 0x12000000 (tail padded)
    EXPECT_EQ(w2, sim_crc32(0, bytes, 9));
}
