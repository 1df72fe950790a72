// The native monitor through the mailbox, one command family per test, with
// the transaction log as the oracle; entries, resume and service requests.
#include "platform/clock/clock.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/cpu/tlb.h"
#include "platform/sim/fpu/fpu.h"
#include "platform/sim/monitor/boot.h"
#include "platform/sim/tests/monitor_util.h"
#include <fstream>
#include <string>

using namespace qzsim;
using namespace qzsim::montest;

using MonitorTest = Booted;

namespace {

constexpr u32 DATA = 0x80140000;   // above the megabyte the boot copied

struct ElemCase {
    u8 cmd;             // 64-69
    u32 addr;
    u32 value;          // written (67-69) or expected (64-66)
    int reply;
};

}  // namespace

TEST_F(MonitorTest, ElementReadsAndWrites) {
    poke_words(DATA, {0x11223344, 0x55667788});
    const ElemCase cases[] = {
        {66, DATA, 0x11223344, 0},
        {65, DATA + 2, 0x3344, 0},
        {64, DATA + 5, 0x66, 0},
        {66, DATA + 2, 0, 3},             // misaligned
        {65, DATA + 1, 0, 3},
        {66, 0x00001000, 0, 1},           // kuseg, no TLB entry
        {66, 0xA5000000, 0, 2},           // no device
        {69, DATA + 8, 0xCAFEF00D, 0},
        {68, DATA + 12, 0xBEEF, 0},
        {67, DATA + 15, 0x5A, 0},
        {69, DATA + 1, 0x1, 3},
        {69, 0xC0000000, 0x1, 1},         // kseg2, no TLB entry
    };
    for (const ElemCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.cmd) << " at " << std::hex << c.addr);
        const bool write = c.cmd >= 67;
        EXPECT_EQ(write ? call(c.cmd, {c.addr, c.value}) : call(c.cmd, {c.addr}), c.reply);
        const MbxTxn& t = last_txn(c.cmd);
        EXPECT_EQ(t.params[0], c.addr);
        EXPECT_EQ(t.reply, c.reply);
        if (!write && c.reply == 0) {
            u32 v = 0;
            if (c.cmd == 64) {
                u8 b = 0;
                ASSERT_TRUE(host_cmd(16, POLLS));
                ASSERT_TRUE(host_reply(b, POLLS));
                v = b;
            } else {
                v = word_cmd(c.cmd == 65 ? 17 : 18);
            }
            EXPECT_EQ(v, c.value);
        }
    }
    EXPECT_EQ(peek_word(DATA + 8), 0xCAFEF00Du);
    EXPECT_EQ(peek_word(DATA + 12), 0xBEEF005Au);
    // The cartridge bus gives the most significant byte for any byte read.
    EXPECT_EQ(call(64, {0xB0000002}), 0);
    ASSERT_TRUE(host_cmd(16, POLLS));
    u8 b = 0;
    ASSERT_TRUE(host_reply(b, POLLS));
    EXPECT_EQ(b, CART_DEFAULT_PI >> 24);
    // Unknown commands.
    EXPECT_EQ(call(1), 0x7F);
    EXPECT_EQ(call(200), 0x7F);
    EXPECT_EQ(sim_counters.mon_unknown_cmds, 2u);
}

TEST_F(MonitorTest, BlockTransfersKeepTheirDataPhaseOnFailure) {
    // 81: four words in memory order (the host sends them little-endian).
    ASSERT_TRUE(setparams({DATA, DATA + 16}));
    ASSERT_TRUE(host_cmd(81, POLLS));
    for (u32 w : {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du}) ASSERT_TRUE(host_put32le(w, POLLS));
    u8 r = 0xFF;
    ASSERT_TRUE(host_reply(r, POLLS));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(peek_word(DATA), 0x01020304u);
    EXPECT_EQ(last_txn(81).data_in.size(), 4u);

    // 80 reads them back, words before the reply.
    ASSERT_TRUE(setparams({DATA, DATA + 16}));
    ASSERT_TRUE(host_cmd(80, POLLS));
    for (u32 w : {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du}) {
        u32 v = 0;
        ASSERT_TRUE(host_get32le(v, POLLS));
        EXPECT_EQ(v, w);
    }
    ASSERT_TRUE(host_reply(r, POLLS));
    EXPECT_EQ(r, 0);

    // Failing ranges: 80 still sends every word (zeros), 81 takes them all.
    ASSERT_TRUE(setparams({0x00001000, 0x00001010}));
    ASSERT_TRUE(host_cmd(80, POLLS));
    for (int i = 0; i < 4; ++i) {
        u32 v = 1;
        ASSERT_TRUE(host_get32le(v, POLLS));
        EXPECT_EQ(v, 0u);
    }
    ASSERT_TRUE(host_reply(r, POLLS));
    EXPECT_EQ(r, 1);
    ASSERT_TRUE(setparams({0xA5000000, 0xA5000008}));
    ASSERT_TRUE(host_cmd(81, POLLS));
    ASSERT_TRUE(host_put32le(1, POLLS));
    ASSERT_TRUE(host_put32le(2, POLLS));
    ASSERT_TRUE(host_reply(r, POLLS));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(last_txn(81).data_in.size(), 2u);
    EXPECT_EQ(call(80, {DATA + 8, DATA}), 4);       // end below start
}

TEST_F(MonitorTest, FillCopyCacheAndChecks) {
    EXPECT_EQ(call(82, {DATA, DATA + 5, 0xAB}), 0);
    EXPECT_EQ(peek_word(DATA), 0xABABABABu);
    EXPECT_EQ(peek_word(DATA + 4) >> 24, 0xABu);
    EXPECT_EQ(call(83, {DATA + 8, DATA + 16, 0x1234}), 0);
    EXPECT_EQ(peek_word(DATA + 12), 0x12341234u);
    EXPECT_EQ(call(83, {DATA + 1, DATA + 5, 0x1234}), 3);

    poke_words(DATA + 0x40, {0x01020304, 0x05060708});
    EXPECT_EQ(call(85, {DATA + 0x40, DATA + 0x41, DATA + 0x40 + 6}), 0);   // overlapping, ascending
    EXPECT_EQ(peek_word(DATA + 0x40), 0x01010101u);
    poke_words(DATA + 0x80, {0x01020304, 0x05060708});
    EXPECT_EQ(call(86, {DATA + 0x83, DATA + 0x87, DATA + 0x7F}), 0);       // descending, 4 bytes
    EXPECT_EQ(peek_word(DATA + 0x84), 0x01020304u);
    EXPECT_EQ(call(85, {DATA, DATA, DATA - 1}), 4);

    EXPECT_EQ(call(70, {DATA, DATA + 0x20}), 0);
    EXPECT_EQ(last_txn(70).params[1], DATA + 0x20);
    EXPECT_EQ(call(70, {DATA + 4, DATA + 0x20}), 3);
    EXPECT_EQ(call(3), 0);
    EXPECT_EQ(call(4), 0);

    // 125: one word, the CRC-32 of the area, no reply byte.
    poke_words(DATA, {0x31323334, 0x35363738, 0x39000000});
    ASSERT_TRUE(setparams({DATA, 32, DATA + 9}));
    EXPECT_EQ(word_cmd(125), 0xCBF43926u);
    EXPECT_EQ(last_txn(125).reply, -1);

    // 127: the LCG sequence continues in P2; a mismatch leaves its address.
    u32 state = 7;
    std::vector<u8> seq(8);
    for (u8& b : seq) {
        state = state * 214013u + 2531011u;
        b = static_cast<u8>(state >> 24);
    }
    sim_poke(MEM_RDRAM, DATA & 0x1FFFFFFF, seq.data(), 8);
    EXPECT_EQ(call(127, {DATA, 4, 7}), 0);
    EXPECT_EQ(call(127, {DATA + 4, 4}), 0);          // P2 carries the state on
    seq[6] ^= 1;
    sim_poke(MEM_RDRAM, DATA & 0x1FFFFFFF, seq.data(), 8);
    EXPECT_NE(call(127, {DATA, 8, 7}), 0);
    EXPECT_EQ(word_cmd(18), DATA + 6);
}

TEST_F(MonitorTest, TlbReadWriteAndProbe) {
    // Entry 5 maps virtual 0x00400000 (even page) to physical 0x00100000.
    const u32 lo0 = (0x00100000 >> 12) << 6 | 0x1E;    // C = 3, D, V
    const u32 hi = 0x00400000 | 0x00;
    EXPECT_EQ(call(7, {lo0, 0x01, 0, hi, 5}), 0);
    EXPECT_EQ(call(6, {5}), 0);
    u32 a = 0, b = 0;
    get_pair(0, a, b);
    EXPECT_EQ(a, lo0);
    get_pair(1, a, b);
    EXPECT_EQ(b & 0xFFFFE000u, hi);
    EXPECT_EQ(call(6, {32}), 4);
    EXPECT_EQ(call(7, {0, 0, 0, 0, 40}), 4);

    EXPECT_EQ(call(71, {0x00400010}), 0);
    EXPECT_EQ(word_cmd(18), 5u);
    EXPECT_EQ(call(71, {0x00800000}), 0);
    EXPECT_EQ(word_cmd(18), 0x80000000u);

    // The mapping serves the monitor's memory commands.
    EXPECT_EQ(call(69, {0x00400008, 0x600DF00D}), 0);
    EXPECT_EQ(peek_word(0x80100008), 0x600DF00Du);
}

TEST_F(MonitorTest, Cp0BanksWriteBackOnlyChangedRegisters) {
    u32 fetched[32];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(call_data(2, i & 1), 0);
        ASSERT_EQ(call(i < 2 ? 90 : 91), 0);
        for (int j = 0; j < 4; ++j) get_pair(j, fetched[8 * i + 2 * j], fetched[8 * i + 2 * j + 1]);
    }
    EXPECT_EQ(fetched[CP0_STATUS], BOOT_STATUS);
    EXPECT_EQ(fetched[CP0_PRID], CP0_PRID_VALUE);
    EXPECT_EQ(fetched[CP0_EPC], ENTRY);

    // Count moves on behind the host's back; Compare and WatchLo are edited.
    cp0_write(CP0_COUNT, 0x777);
    cpu.cp0[CP0_ENTRYHI] = 0xFFFFFFFF80000000ull | (fetched[CP0_ENTRYHI] & 0xFF);
    fetched[CP0_COMPARE] = 0x1000;
    fetched[CP0_WATCHLO] = 0x00100003;
    for (int i = 0; i < 4; ++i) {
        const u32* v = &fetched[8 * i];
        ASSERT_TRUE(setparams({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]}));
        ASSERT_EQ(call_data(2, i & 1), 0);
        ASSERT_EQ(call(i < 2 ? 92 : 93), 0);
    }
    EXPECT_EQ(cp0_read(CP0_COUNT), 0x777u);          // not rewritten
    EXPECT_EQ(cp0_read(CP0_COMPARE), 0x1000u);
    EXPECT_EQ(static_cast<u32>(cp0_read(CP0_WATCHLO)), 0x00100003u);
    EXPECT_EQ(word_cmd(88), BOOT_STATUS);
}

TEST_F(MonitorTest, HiLoAndGprsKeepUpperHalvesWhenTheLowWordIsUnchanged) {
    cpu.hi = 0x1111111122222222ull;
    cpu.lo = 0x3333333344444444ull;
    cpu.gpr[8] = 0x123456789ABCDEF0ull;
    cpu.gpr[9] = 0x0000000100000002ull;
    ASSERT_EQ(call(94), 0);
    u32 hi = 0, lo = 0;
    get_pair(0, hi, lo);
    EXPECT_EQ(hi, 0x22222222u);
    EXPECT_EQ(lo, 0x44444444u);
    ASSERT_EQ(call(95, {0x22222222, 0x80000000}), 0);
    EXPECT_EQ(cpu.hi, 0x1111111122222222ull);
    EXPECT_EQ(cpu.lo, 0xFFFFFFFF80000000ull);

    // Read-back of bank 3 (R8-R15), then an upload that changes only R9.
    ASSERT_EQ(call(112), 0);
    u32 r8 = 0, r9 = 0;
    get_pair(0, r8, r9);
    EXPECT_EQ(r8, 0x9ABCDEF0u);
    u32 regs[32] = {};
    regs[8] = 0x9ABCDEF0;
    regs[9] = 0x7;
    resume(regs, ENTRY, ENTRY, BOOT_SAVED_AREA + 0x100, nullptr);
    sim_run_us(10);
    EXPECT_EQ(cpu.gpr[8], 0x123456789ABCDEF0ull);
    EXPECT_EQ(cpu.gpr[9], 7u);
    EXPECT_EQ(cpu.gpr[29], sext32(BOOT_SAVED_AREA + 0x100));
}

TEST_F(MonitorTest, ErlResumeTakesErrorEpcFromTheR29Slot) {
    // Boot context: ERL set. PC slot → EPC, R29 slot → ErrorEPC, ERET → ErrorEPC.
    u32 regs[32] = {};
    resume(regs, 0x80000500, ENTRY, 0x80180000, nullptr);
    sim_run_us(10);
    ASSERT_EQ(sim_resume_log.size(), 1u);
    EXPECT_EQ(sim_resume_log.back().pc, sext32(ENTRY));
    EXPECT_EQ(cp0_read(CP0_EPC), sext32(0x80000500));
    EXPECT_FALSE(cp0_read(CP0_STATUS) & ST_ERL);
    EXPECT_EQ(mon.phase, MON_PASSIVE);
    EXPECT_EQ(sim_counters.mon_missing_banks, 0u);
    EXPECT_EQ(last_txn(104).reply, -1);
    EXPECT_TRUE(board.rtc_running);
}

TEST_F(MonitorTest, ReadBackAfterABreakAndTheFpuFrame) {
    // Program: FR = 0, t0 = 5, break.
    poke_words(ENTRY, {0x24080005, 0x0000000D, 0x1000FFFF, 0});
    u32 regs[32] = {};
    regs[7] = 0x70;
    regs[31] = 0x1F;
    const u32 status = 0x30400000;
    const u32 sp = 0x80180000;
    resume(regs, ENTRY, 0, sp, &status);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(sim_counters.mon_entries, 1u);

    ASSERT_EQ(call(112), 0);
    u32 r8 = 0, r9 = 0;
    get_pair(0, r8, r9);
    EXPECT_EQ(r8, 5u);
    ASSERT_EQ(call(113), 0);
    u32 a = 0, b = 0;
    get_pair(2, a, b);                   // R28, R29
    EXPECT_EQ(b, sp - 0x60);             // the host adds 0x60
    get_pair(3, a, b);                   // R30, R31
    EXPECT_EQ(b, 0x1Fu);
    ASSERT_EQ(call(115), 0);
    get_pair(3, a, b);                   // R7, PC
    EXPECT_EQ(a, 0x70u);
    EXPECT_EQ(b, ENTRY + 4);
    ASSERT_EQ(call(116), 0);
    get_pair(1, a, b);                   // Cause, Config
    EXPECT_EQ((a & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT, EXC_BP);
    EXPECT_TRUE(b & CONFIG_BE);
    EXPECT_EQ(word_cmd(117), static_cast<u32>(cpu.gpr[26]));   // BEV entry: the real k0
    EXPECT_EQ(call(118), 0);

    // FPU frame at SP - 0x60 (SP as the host knows it), FCR31 at SP - 0x20.
    ASSERT_EQ(call_data(87, sp), 0);
    fpr_write64(2, 0x4000000000000000ull);
    cpu.fcr31 = 0x01000003;
    ASSERT_EQ(call_data(2, 0), 0);
    ASSERT_EQ(call(56), 0);
    EXPECT_EQ(peek_word(sp - 0x60 + 8), 0x40000000u);
    EXPECT_EQ(peek_word(sp - 0x20), 0x01000003u);
    poke_words(sp - 0x60 + 8, {0x3FF00000, 0});
    poke_words(sp - 0x20, {0x00000002});
    ASSERT_EQ(call(58), 0);
    EXPECT_EQ(fpr_read64(2), 0x3FF0000000000000ull);
    EXPECT_EQ(cpu.fcr31 & 3u, 2u);
    EXPECT_EQ(call_data(2, 2), 4);
}

TEST_F(MonitorTest, TrampolineEntryReportsTheLoweredSpAndTheSavedK0) {
    // Program: save a k0 marker below SP as the trampoline does, then jump
    // to the monitor entry with SP lowered by 0x60.
    poke_words(ENTRY, {0x3C084B30, 0xAFA8FFF0, 0x3C1ABFF0, 0x375A0100, 0x03400008, 0x27BDFFA0});
    u32 regs[32] = {};
    const u32 status = 0x30400000;
    const u32 sp = 0x80180000;
    resume(regs, ENTRY, 0, sp, &status);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(mon.entry, MON_ENTRY_TRAMPOLINE);
    EXPECT_EQ(word_cmd(117), 0x4B300000u);
    ASSERT_EQ(call(113), 0);
    u32 a = 0, b = 0;
    get_pair(2, a, b);
    EXPECT_EQ(b, sp - 0x60);
    // Another address in monitor RAM is a bad entry served the same way.
    resume(regs, ENTRY + 8, 0, sp, nullptr);
    poke_words(ENTRY + 12, {0x375A0104});
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(mon.entry, MON_ENTRY_BAD);
    EXPECT_EQ(sim_counters.mon_bad_entries, 1u);
}

namespace {

// The program runs from ENTRY (Status with BEV, interrupts off until it
// enables them) for 20 us; then the host pulses a sample request and reads
// the PC that answers it. False when no answer came.
bool sample_while_running(std::initializer_list<u32> program, u32& pc) {
    poke_words(ENTRY, program);
    u32 regs[32] = {};
    const u32 status = 0x30400000;
    resume(regs, ENTRY, 0, 0x80180000, &status);
    sim_run_us(20);
    host_put_reg(BR_CTRL, CTRL_RUN | CTRL_SAMPLE);
    host_put_reg(BR_CTRL, CTRL_RUN);
    return host_get32(pc, POLLS);
}

}  // namespace

TEST_F(MonitorTest, SampleWithBevSetIsAnsweredWithoutAStop) {
    // Idle loop with IE | IM6 enabled.
    u32 epc = 0;
    ASSERT_TRUE(sample_while_running({0x40086000, 0x35084001, 0x40886000, 0x1000FFFF, 0}, epc));
    EXPECT_TRUE(epc == ENTRY + 12 || epc == ENTRY + 16) << std::hex << epc;
    EXPECT_EQ(sim_counters.mon_native_samples, 1u);
    EXPECT_EQ(mon.phase, MON_PASSIVE);
    // A break stops it.
    host_put_reg(BR_CTRL, CTRL_RUN | CTRL_BREAK);
    host_put_reg(BR_CTRL, CTRL_RUN);
    ASSERT_TRUE(wait_stop());
    EXPECT_FALSE(board.break_latch);
}

// A program with interrupts off cannot take a sample request; when it
// stops (its BREAK) before the request is withdrawn, the monitor answers
// the request first, with the PC where it stopped, and then reports the
// stop.
TEST_F(MonitorTest, ASampleRequestPendingAtAStopIsAnsweredBeforeTheStop) {
    // A loop of 2000 rounds with interrupts off, then BREAK.
    u32 pc = 0;
    ASSERT_TRUE(sample_while_running({0x3C080000, 0x350807D0, 0x1500FFFF, 0x2508FFFF, 0x0000000D, 0}, pc));
    EXPECT_EQ(pc, ENTRY + 16);
    EXPECT_TRUE(wait_stop());
    EXPECT_EQ(sim_counters.sample_answers, 1u);
    EXPECT_EQ(sim_counters.sample_withdrawn, 0u);
    EXPECT_EQ(sim_counters.mon_native_samples, 0u);
}

TEST(MonitorFaults, SilentAndFloodingMonitors) {
    SimSettings s = sim_test_settings();
    s.fault_mon = MON_FAULT_SILENT;
    sim_test_begin(s);
    load_cartridge({IDLE_LOOP[0], IDLE_LOOP[1]});
    EXPECT_FALSE(start_target());
    EXPECT_TRUE(monitor_holds_cpu());
    sim_test_end();

    s.fault_mon = MON_FAULT_FLOOD;
    s.fault_mon_flood = 20;
    sim_test_begin(s);
    load_cartridge({IDLE_LOOP[0], IDLE_LOOP[1]});
    EXPECT_TRUE(start_target());
    int stale = 0;
    u8 r = 0;
    while (host_reply(r, 200)) ++stale;
    EXPECT_EQ(stale, 20);
    EXPECT_EQ(call(0), 0);
    sim_test_end();

    s.fault_mon = MON_FAULT_IGNORE_CMD0;
    sim_test_begin(s);
    load_cartridge({IDLE_LOOP[0], IDLE_LOOP[1]});
    EXPECT_TRUE(start_target());
    ASSERT_TRUE(host_cmd(0, POLLS));
    EXPECT_FALSE(host_reply(r, 2000));
    sim_test_end();
}

TEST(MonitorServices, RunningProgramRequests) {
    const std::string rom = std::string(QZ_TARGET_ROM_DIR) + "/svc_demo.n64";
    if (!std::ifstream(rom)) GTEST_SKIP() << "no MIPS cross tools: " << rom << " not built";
    sim_test_begin(sim_test_settings());
    ASSERT_TRUE(sim_load_emu(rom, 0));
    ASSERT_TRUE(start_target());
    u32 regs[32] = {};
    const u32 status = 0x30400000;
    resume(regs, ENTRY, 0, BOOT_SAVED_AREA + 0x100, &status);

    u8 r = 0;
    ASSERT_TRUE(host_reply(r, POLLS));
    ASSERT_EQ(r, 5);                                  // text: six characters
    std::string text;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(host_reply(r, POLLS));
        text += static_cast<char>(r);
    }
    EXPECT_EQ(text, "hello\n");
    ASSERT_TRUE(host_reply(r, POLLS));
    ASSERT_EQ(r, SB_VALUE);
    EXPECT_EQ(get_word(), 0x12345678u);
    ASSERT_TRUE(host_reply(r, POLLS));
    ASSERT_EQ(r, SB_KEY);
    ASSERT_TRUE(host_cmd('k', POLLS));                 // the key answer
    ASSERT_TRUE(host_reply(r, POLLS));
    ASSERT_EQ(r, SB_VALUE);
    EXPECT_EQ(get_word(), u32{'k'});

    // Pipe: the host gives 6 bytes, then takes 8 back.
    ASSERT_TRUE(host_reply(r, POLLS));
    ASSERT_EQ(r, SB_PIPE);
    ASSERT_TRUE(host_put32(2, POLLS));   // the program takes data
    ASSERT_TRUE(host_put32(6, POLLS));
    ASSERT_TRUE(host_put32le(0x64636261, POLLS));      // "abcd"
    ASSERT_TRUE(host_put32le(0x00006665, POLLS));      // "ef"
    ASSERT_TRUE(host_reply(r, POLLS));
    ASSERT_EQ(r, SB_PIPE);
    ASSERT_TRUE(host_put32(3, POLLS));
    ASSERT_TRUE(host_put32(8, POLLS));
    u32 w = 0;
    ASSERT_TRUE(host_get32le(w, POLLS));
    EXPECT_EQ(w, 0x64636261u);
    ASSERT_TRUE(host_get32le(w, POLLS));
    EXPECT_EQ(w & 0xFFFF, 0x6665u);

    // main returns: the start-up code's BREAK is a stop.
    EXPECT_TRUE(wait_stop());
    sim_test_end();
}

// The control program sets the simulation up without the test interface:
// nothing it does may make the monitor's logs grow.
TEST(MonitorLogs, TheControlProgramsSetUpKeepsNone) {
    VirtualClock clock;
    Clock& saved = clock_get();
    clock_set(&clock);
    struct Restore {
        Clock& c;
        ~Restore() {
            sim_shutdown();
            clock_set(&c);
        }
    } restore{saved};
    sim_setup(sim_test_settings());
    load_cartridge({IDLE_LOOP[0], IDLE_LOOP[1]});
    ASSERT_TRUE(start_target());
    poke_words(DATA, {0x11223344});
    for (int i = 0; i < 200; ++i) ASSERT_EQ(call(66, {DATA}), 0);
    EXPECT_EQ(word_cmd(18), 0x11223344u);
    EXPECT_TRUE(sim_txn_log.empty()) << sim_txn_log.size() << " transactions kept";
    EXPECT_TRUE(sim_stop_log.empty());
}
