// The mailbox against the simulated monitor, with its transaction log as
// the oracle; INIT and RESET.
#include "tests/support/target_fixture.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "platform/clock/clock.h"
#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// The simulator logs the transactions that the mailbox calls cause, and the tests compare the part
// of the log that their own calls added. Booting makes entries too, so a test marks its place in
// the log before it acts.
class MailboxTest : public TargetTest {
protected:
    // The transactions made by op.
    std::vector<qzsim::MbxTxn> txns(const std::function<void()>& op) {
        // An index stays right while op makes the log grow; the iterators are taken only after op
        // has run.
        size_t from = qzsim::sim_txn_log.size();
        op();
        return {qzsim::sim_txn_log.begin() + static_cast<long>(from), qzsim::sim_txn_log.end()};
    }
    static std::vector<int> codes(const std::vector<qzsim::MbxTxn>& t) {
        std::vector<int> v;
        for (const auto& x : t) v.push_back(x.cmd);
        return v;
    }
};

TEST_F(MailboxTest, CommandFamiliesInTheirByteOrder) {
    begin();
    boot();
    // Eight different bytes, so a wrong address, width or byte order shows in the value read.
    // Offset 0x1000 of RDRAM is what the monitor reads at 0x80001000.
    const u8 words[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    qzsim::sim_poke(qzsim::MEM_RDRAM, 0x1000, words, 8);

    u32 v = 0;
    auto t = txns([&] {
        EXPECT_EQ(mbx_setparam(0, 0x80001000), 0);
        mbx_cmd(MC_READ32);
        EXPECT_EQ(mbx_reply(), 0);
        v = mbx_cmd_get32();
    });
    EXPECT_EQ(v, 0x11223344u);
    // A read takes three transactions: parameter 0 (8), the read itself (66), and the fetch of its
    // result (18). ASSERT, because the next lines index t[0] to t[2].
    ASSERT_EQ(codes(t), (std::vector<int>{8, 66, 18}));
    EXPECT_EQ(t[0].data_in, std::vector<u32>{0x80001000});
    EXPECT_EQ(t[0].reply, 0);
    EXPECT_EQ(t[1].params[0], 0x80001000u);
    // -1 marks a transaction logged without a reply: the fetch delivers only data, so mbx_reply
    // belongs before it and not after.
    EXPECT_EQ(t[2].reply, -1);

    t = txns([&] {
        mbx_setparam(0, 0x80001002);
        mbx_cmd(MC_READ16);
        mbx_reply();
        v = mbx_cmd_get16();
    });
    EXPECT_EQ(v, 0x3344u);
    t = txns([&] {
        mbx_setparam(0, 0x80001005);
        mbx_cmd(MC_READ8);
        mbx_reply();
        v = static_cast<u32>(mbx_cmd_status());
    });
    // Address 0x80001005 is the sixth byte poked, 0x66. A byte result comes through
    // mbx_cmd_status, which is command 16.
    EXPECT_EQ(v, 0x66u);
    EXPECT_EQ(codes(t), (std::vector<int>{8, 64, 16}));

    // Words with the command byte come before the reply.
    t = txns([&] {
        mbx_cmd(MC_SET_SP);
        mbx_put32(0x801FFF00);
        EXPECT_EQ(mbx_reply(), 0);
    });
    ASSERT_EQ(codes(t), (std::vector<int>{87}));
    EXPECT_EQ(t[0].data_in, std::vector<u32>{0x801FFF00});

    // A block read: the words, then the reply.
    u32 got[2] = {};
    t = txns([&] {
        mbx_setparam(0, 0x80001000);
        // Parameter 1 is the end address, not included: 0x80001008 - 0x80001000 is 8 bytes, so
        // exactly two words are fetched before the reply is read.
        mbx_setparam(1, 0x80001008);
        mbx_cmd(MC_BLOCK_READ);
        got[0] = mbx_get32le();
        got[1] = mbx_get32le();
        EXPECT_EQ(mbx_reply(), 0);
    });
    EXPECT_EQ(got[0], 0x44332211u);    // little-endian fetch of the bytes in memory order
    EXPECT_EQ(got[1], 0x88776655u);
    ASSERT_EQ(codes(t), (std::vector<int>{8, 9, 80}));
    EXPECT_EQ(t[2].words_out.size(), 2u);

    // A block write sends its words first.
    t = txns([&] {
        mbx_setparam(0, 0x80002000);
        mbx_setparam(1, 0x80002004);
        mbx_cmd(MC_BLOCK_WRITE);
        // The low byte goes first, so 0xDDCCBBAA lands in memory as AA BB CC DD.
        mbx_put32le(0xDDCCBBAA);
        EXPECT_EQ(mbx_reply(), 0);
    });
    u8 back[4] = {};
    qzsim::sim_peek(qzsim::MEM_RDRAM, 0x2000, back, 4);
    EXPECT_EQ(std::vector<u8>(back, back + 4), (std::vector<u8>{0xAA, 0xBB, 0xCC, 0xDD}));

    // Result pairs: command 19 + n.
    for (int n = 0; n < 4; ++n) {
        u32 a, b;
        // Only the command number is tested here; what arrives in a and b depends on earlier
        // commands and is not compared.
        t = txns([&] { mbx_cmd_get64(n, &a, &b); });
        ASSERT_EQ(codes(t), std::vector<int>{19 + n});
    }

    // A failing access answers a nonzero reply.
    t = txns([&] {
        // A word read needs an address divisible by 4. After the nonzero reply no result is
        // fetched.
        mbx_setparam(0, 0x80001001);
        mbx_cmd(MC_READ32);
        EXPECT_NE(mbx_reply(), 0);
    });

    // The entry address: one word, no reply.
    t = txns([&] {
        mbx_cmd(MC_ENTRY);
        v = mbx_get32();
    });
    EXPECT_EQ(v, tcfg.mon_entry);
    EXPECT_EQ(t[0].reply, -1);
}

TEST_F(MailboxTest, Register19IsWrittenAndReadLast) {
    begin();
    boot();
    trace_on();
    mbx_cmd(MC_ENTRY);
    mbx_get32();
    auto t = ports_of(trace_off());
    std::vector<u16> selected;
    // Kind 1 on port 0x302 selects a board register, so this keeps the order in which registers
    // were selected.
    for (const auto& p : t)
        if (p.kind == 1 && p.port == 0x302) selected.push_back(p.value);
    // The tail below starts four entries before the end, which needs at least four entries.
    ASSERT_GE(selected.size(), 4u);
    std::vector<u16> tail(selected.end() - 4, selected.end());
    EXPECT_EQ(tail, (std::vector<u16>{16, 17, 18, 19}));
    EXPECT_EQ(t.back().kind, 0);
    // The last two port accesses are the selection of register 19 and then a read, so nothing
    // touches the board after the word's last byte is taken.
    EXPECT_EQ(t[t.size() - 2], (Port{1, 0x302, 19}));
    trace_on();
    mbx_put32le(0);                    // a stray word the monitor drops as an unknown command's data
    t = ports_of(trace_off());
    // A single 16-bit write carries both parts: 0x13 in the low byte is register 19, and the high
    // byte is the data, here 0.
    EXPECT_EQ(t.back(), (Port{2, 0x302, 0x0013}));
    mbx_drain();
}

TEST_F(MailboxTest, DrainDropsAtMost1000StaleReplies) {
    // The board is brought up by hand instead of with boot(), since the count at the end holds
    // only if nothing has read a reply before the drain under test.
    begin([](qzsim::SimSettings& s) { s.fault_mon = qzsim::MON_FAULT_FLOOD; });
    start_board();
    // The monitor image and the cartridge in place, the CPU released.
    std::ifstream f(sb.dir() + "/mon_n64.kqz", std::ios::binary);
    std::vector<u8> file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The image file has two parts: its first 0x2000 bytes go to monitor RAM, and everything from
    // 0x4000 on is the cartridge's content, filled up with 0xFF to 2305 blocks of 512 bytes.
    qzsim::sim_poke(qzsim::MEM_MONRAM, 0, file.data(), 0x2000);
    std::vector<u8> rom(file.begin() + 0x4000, file.end());
    rom.resize(2305 * 512, 0xFF);
    qzsim::sim_poke(qzsim::MEM_EMU, 0, rom.data(), static_cast<u32>(rom.size()));
    board_monitor_mode(1);
    brd_setbits(BR_MRAM_HI, 0x80, 0x80);
    cpu_reset(5);
    qzsim::sim_run_us(100000);
    ASSERT_TRUE(mbx_reply_ready());
    mbx_drain();
    int left = 0;
    // One empty poll does not prove that the flood is over, as the next reply may still be on its
    // way. Counting ends after 100 empty polls in a row, and each reply starts that count again.
    for (int quiet = 0; quiet < 100;) {
        if (mbx_reply_ready()) {
            mbx_reply();
            ++left;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    EXPECT_EQ(left, 501);              // the announcement and 1500 stale replies, less 1000
    // Nothing off-line or while the target runs.
    settings.offline_mode = 1;
    // One trace spans both drains, and each condition is set alone, so an empty trace shows that
    // either one is enough to keep the drain off the ports.
    trace_on();
    mbx_drain();
    settings.offline_mode = 0;
    tgt.run_state = TGT_RUNNING;
    mbx_drain();
    tgt.run_state = TGT_STOPPED;
    EXPECT_TRUE(trace_off().empty());
}

TEST_F(MailboxTest, BreakKeysAbandonALongWait) {
    for (int running : {0, 1}) {
        SCOPED_TRACE(running);
        // Slower words make a single wait long enough for the mailbox's break test to act; short
        // waits end before it.
        begin([](qzsim::SimSettings& s) { s.mon_word_us = 400; });
        boot();
        cmdloop.line_seen = 1;
        // Taken after boot(), whose own start must not count. With mon_side_running 1 the break
        // has to start the monitor once more, with 0 not at all.
        u64 boots = qzsim::sim_counters.boot_cold;
        tgt.mon_side_running = running;
        tgt.run_state = TGT_RUNNING;
        localhost_key(key_event{0, 0, 0x11});   // SHIFT+CTRL pressed...
        localhost_key(key_event{0, 0, 0});      // ...and released
        size_t from = qzsim::sim_txn_log.size();
        trace_on();
        bool abandoned = false;
        try {
            mbx_setparam(0, 0x80000000);
            mbx_setparam(1, 0x80010000);
            mbx_cmd(MC_BLOCK_READ);
            // 0x4000 words are the whole 0x10000-byte range, so without the break the loop would
            // simply finish and abandoned would stay false.
            for (int i = 0; i < 0x4000; ++i) mbx_get32le();
        } catch (const CommandAbort&) {
            abandoned = true;
        }
        auto t = trace_off();
        EXPECT_TRUE(abandoned);
        EXPECT_EQ(tgt.run_state, TGT_STOPPED);
        EXPECT_EQ(tgt.initialised, 0);
        EXPECT_EQ(qzsim::sim_counters.boot_cold, boots + static_cast<u64>(running));
        if (!running) {
            // Within 100 polls of the first wait that takes that long.
            EXPECT_LE(qzsim::sim_txn_log.size(), from + 3);
            size_t status_reads = 0;
            // A status read is a read straight after the selection of BR_CTRL, hence the look at
            // the entry before and the start at 1.
            for (size_t i = 1; i < t.size(); ++i)
                status_reads += t[i].kind == 0 && t[i - 1].kind == 1 && t[i - 1].value == BR_CTRL;
            EXPECT_LE(status_reads, 110u);
        }
        cmdloop.line_seen = 0;
        // Each pass begins its own simulation, so it also ends it here and clears begun before the
        // next begin().
        qzsim::sim_test_end();
        begun = false;
    }
}

TEST_F(MailboxTest, InitWithCSendsOnlyTheCacheCommands) {
    begin();
    boot();
    for (const char* arg : {"C", " c"}) {
        size_t from = qzsim::sim_txn_log.size();
        std::snprintf(con.cmd_buf, sizeof con.cmd_buf, "%s", arg);
        // The buffer holds only the argument, without a command name, so the cursor starts at its
        // first character. The second case checks that a leading blank and lower case are
        // accepted.
        prs.arg_cursor = con.cmd_buf;
        cmd_init();
        std::vector<int> got;
        for (size_t i = from; i < qzsim::sim_txn_log.size(); ++i) got.push_back(qzsim::sim_txn_log[i].cmd);
        EXPECT_EQ(got, (std::vector<int>{3, 4}));
        EXPECT_EQ(tgt.initialised, 1);
    }
}

TEST_F(MailboxTest, InitStartsTheMonitorAgain) {
    begin();
    boot();
    u64 boots = qzsim::sim_counters.boot_cold;
    // Any value but 16 would do: it makes visible that INIT without an argument puts the radix
    // back.
    settings.input_radix = 10;
    con.cmd_buf[0] = 0;
    prs.arg_cursor = con.cmd_buf;
    auto t = txns([] { cmd_init(); });
    EXPECT_EQ(qzsim::sim_counters.boot_cold, boots + 1);
    EXPECT_EQ(tgt.initialised, 1);
    EXPECT_EQ(settings.input_radix, 16);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].cmd, 0);            // the alive test first
}

TEST_F(MailboxTest, ResetWhileRunningPulsesTheResetRequest) {
    begin();
    boot();
    tgt.run_state = TGT_RUNNING;
    con.cmd_buf[0] = 0;
    prs.arg_cursor = con.cmd_buf;
    trace_on();
    cmd_reset();
    auto t = trace_off();
    ASSERT_EQ(t.size(), 2u);
    // The low byte 0x15 is the register and bit 0x100 the request, set here and cleared by the
    // second write at least 100 ms later. The mask leaves the other data bits of the first write
    // open.
    EXPECT_EQ(t[0].value & 0x01FF, 0x0115);
    EXPECT_EQ(t[1].value, 0x0015);
    EXPECT_GE(t[1].t_us - t[0].t_us, 100000u);
    tgt.run_state = TGT_STOPPED;
}

TEST_F(MailboxTest, ResetRewritesTheHeaderAndStartsTheMonitor) {
    begin();
    boot();
    std::vector<u8> before(0x1000);
    qzsim::sim_peek(qzsim::MEM_EMU, 0, before.data(), 0x1000);
    std::vector<u8> junk(0x1000, 0xEE);
    // The header is destroyed first, so its return shows that the reset takes it from somewhere
    // other than the cartridge memory.
    qzsim::sim_poke(qzsim::MEM_EMU, 0, junk.data(), 0x1000);
    u64 boots = qzsim::sim_counters.boot_cold;
    con.cmd_buf[0] = 0;
    prs.arg_cursor = con.cmd_buf;
    auto t = txns([] { cmd_reset(); });
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(t[0].cmd, 126);
    // Command 19 fetches result pair 0. Its two words belong big-endian at 0x10 and 0x14 of the
    // header, which is why the comparison with the old content starts at 0x18.
    ASSERT_EQ(t[1].cmd, 19);
    std::vector<u8> after(0x1000);
    qzsim::sim_peek(qzsim::MEM_EMU, 0, after.data(), 0x1000);
    EXPECT_EQ(std::vector<u8>(after.begin() + 0x18, after.end()), std::vector<u8>(before.begin() + 0x18, before.end()));
    EXPECT_EQ(get_be32(&after[0x10]), t[1].words_out.at(0));
    EXPECT_EQ(get_be32(&after[0x14]), t[1].words_out.at(1));
    EXPECT_EQ(qzsim::sim_counters.boot_cold, boots + 1);
    // With two kept words the monitor is not asked.
    // With two kept words the monitor is not asked; bytes 0-0x0F stay.
    qzsim::sim_poke(qzsim::MEM_EMU, 0, junk.data(), 0x1000);
    u32 cache[2] = {0x01020304, 0x05060708};
    t = txns([&] { boot_header_set(cache); });
    EXPECT_TRUE(t.empty());
    qzsim::sim_peek(qzsim::MEM_EMU, 0, after.data(), 0x1000);
    EXPECT_EQ(std::vector<u8>(after.begin(), after.begin() + 0x10), std::vector<u8>(0x10, 0xEE));
    EXPECT_EQ(get_be32(&after[0x10]), 0x01020304u);
    EXPECT_EQ(get_be32(&after[0x14]), 0x05060708u);
    EXPECT_EQ(std::vector<u8>(after.begin() + 0x18, after.end()), std::vector<u8>(before.begin() + 0x18, before.end()));
}

}  // namespace

namespace {

// The reset vector jumps to the known monitor entry while the monitor
// starts, when it lies in a window area; the bytes come back afterwards.
TEST_F(MailboxTest, ResetVectorPatchInAWindowArea) {
    begin();
    boot();
    const u8 orig[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The list is built before the loop changes tcfg.mon_entry, so the first pass uses the real
    // entry and the second 0, meaning unknown, where no jump may be written.
    for (u32 entry : {tcfg.mon_entry, 0u}) {
        SCOPED_TRACE(entry);
        tcfg.mon_entry = entry;
        qzsim::sim_poke(qzsim::MEM_EMU, 0x200000, orig, 8);   // beyond the checked part of the cartridge
        tcfg.area2_start = 0x1FC00000 - 0x200000;            // 0xBFC00000 at window offset 0x200000
        tcfg.area2_end = 0x1FC0FFFF;
        trace_on();
        monitor_boot_at(1);
        auto t = ports_of(trace_off());
        // A MIPS J instruction: opcode 2 in the top six bits, then the target address divided by
        // 4. For 0xBFF00100 that gives 0x0BFC0040.
        u32 jump = 0x08000000u | ((0xBFF00100u >> 2) & 0x3FFFFFF);
        // The board takes the bytes in memory order, the first in the low half of a 16-bit write:
        // 0B FC becomes 0xFC0B.
        Port first{2, 0x304, static_cast<u16>((jump >> 24) | ((jump >> 8) & 0xFF00))};
        EXPECT_EQ(std::count(t.begin(), t.end(), first), entry ? 1 : 0);
        u8 back[8];
        qzsim::sim_peek(qzsim::MEM_EMU, 0x200000, back, 8);
        // Holds in both passes: the patch is undone after the start, and without a known entry the
        // bytes end up unchanged as well.
        EXPECT_EQ(std::vector<u8>(back, back + 8), std::vector<u8>(orig, orig + 8));
        EXPECT_EQ(tgt.initialised, 1);
    }
}

}  // namespace
