// Breakpoints and the hardware break against the booted simulated target:
// the table commands, planting and restoring in target memory, the pass
// counts, and the watchpoint registers as they travel through the mailbox.
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/symbols/store.h"
#include "control/target/bpoint.h"
#include "control/target/hwbrk.h"
#include "control/target/memaccess.h"
#include "tests/support/target_fixture.h"
#include "tests/support/store_fixture.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/tlb.h"
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr u32 CODE = 0x80300000;       // a little program image in RDRAM

class BpTest : public TargetTest {
protected:
    std::vector<u32> image;

    void TearDown() override {
        store_tear_down();
        TargetTest::TearDown();
    }

    void SetUp() override {
        begin();
        boot();
        cmdloop.line_seen = 1;
        store_bring_up(Blocks::dos);
        // Distinct words, as a program's instructions would be.
        for (u32 i = 0; i < 64; ++i) image.push_back(0x24020000u + i * 0x10001u);
        for (u32 i = 0; i < image.size(); ++i) tgt_write_word(CODE + 4 * i, image[i]);
        ASSERT_EQ(tgt.access_error, ACC_OK);
    }
    // Runs one command line with its handler; name_len letters are the
    // command's name. The console text it printed, or the message that
    // abandoned it (the shared message buffer keeps the last one fetched).
    std::string run(const char* line, void (*handler)(), size_t name_len = 2) {
        std::snprintf(con.cmd_buf, sizeof con.cmd_buf, "%s", line);
        prs.arg_cursor = con.cmd_buf + name_len;
        prs.cmd_err = 0;
        char* shared = const_cast<char*>(msg_get(MSG_ILLEGAL_DATA));
        shared[0] = 0;
        static char out[512];
        out[0] = 0;
        {
            capture_scope cap(out, sizeof out);
            try {
                handler();
            } catch (const CommandAbort&) {
                return shared;
            }
        }
        return out;
    }
    std::string bp(const char* line) { return run(line, cmd_bp); }
    std::string edc(const char* line) { return run(line, cmd_bp_edc); }
    std::string bh(const char* line) { return run(line, cmd_bh); }
    static std::string msg(msg_no n) { return english(n); }

    u32 word(u32 a) {
        u8 b[4];
        qzsim::sim_peek(qzsim::MEM_RDRAM, a & 0x1FFFFFFF, b, 4);
        return u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3];
    }
    void expect_image() {
        for (u32 i = 0; i < image.size(); ++i) EXPECT_EQ(word(CODE + 4 * i), image[i]) << std::hex << CODE + 4 * i;
    }
    std::vector<u32> addrs() {
        std::vector<u32> v;
        for (int i = 0; i < ::bp.count; ++i) v.push_back(::bp.e[i].address);
        return v;
    }
    std::string cmd_of(int n) {
        char buf[128] = "";
        if (::bp.e[n].cmd) mix_get_string(::bp.e[n].cmd, buf, sizeof buf);
        return buf;
    }
};

}  // namespace

// ---------------------------------------------------------------- BP

TEST_F(BpTest, SetParsesPassCountsAndCommandStrings) {
    const struct {
        const char* line;
        u32 addr;
        u16 pass;
        const char* cmd;
    } cases[] = {
        {"BP 80300000", CODE, 1, ""},
        {"BP 80300004,3", CODE + 4, 3, ""},
        {"BP 80300008,,D 80300000", CODE + 8, 1, "D 80300000"},
        {"BP 8030000C,12,  R", CODE + 12, 12, "R"},          // decimal count; blanks before the text go
        {"BP 80300010,$10", CODE + 16, 16, ""},              // a radix prefix
        {"BP 80300014 , 2", CODE + 20, 2, ""},
        {"BP 80300018,2,  ", CODE + 24, 2, ""},              // an empty command string is none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bp(c.line), "") << c.line;
        ASSERT_GT(::bp.count, 0);
        const bp_entry& e = ::bp.e[::bp.count - 1];
        EXPECT_EQ(e.address, c.addr) << c.line;
        EXPECT_EQ(e.pass, c.pass) << c.line;
        EXPECT_EQ(e.state, BPS_ENABLED) << c.line;
        EXPECT_EQ(e.file, BP_NO_FILE) << c.line;
        EXPECT_EQ(cmd_of(::bp.count - 1), c.cmd) << c.line;
    }
    EXPECT_EQ(::bp.count, 7);
    EXPECT_EQ(::bp.e[6].cmd, 0u);
}

TEST_F(BpTest, BadAddressesAndDataChangeNothing) {
    bp("BP 80300000,2");
    const bp_state before = ::bp;
    const struct {
        const char* line;
        msg_no m;
    } cases[] = {
        {"BP 80300002", MSG_ILLEGAL_ADDRESS},     // not an instruction word
        {"BP 80300001,3", MSG_ILLEGAL_ADDRESS},
        {"BP (1", MSG_ILLEGAL_ADDRESS},
        {"BP nosuchname", MSG_ILLEGAL_ADDRESS},
        {"BP 80300004,nosuchname", MSG_ILLEGAL_DATA},
        {"BP 80300004,70000", MSG_ILLEGAL_DATA},
        {"BP 80300004 9", MSG_ILLEGAL_DATA},
        {"BP 80300004,2 9", MSG_ILLEGAL_DATA},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bp(c.line), msg(c.m)) << c.line;
        EXPECT_TRUE(::bp == before) << c.line;
    }
}

TEST_F(BpTest, ReaddMovesToTheEndAndCountZeroRemoves) {
    bp("BP 80300000");
    bp("BP 80300004");
    bp("BP 80300008");
    EXPECT_EQ(bp("BP 80300000,5,R"), "");
    EXPECT_EQ(addrs(), (std::vector<u32>{CODE + 4, CODE + 8, CODE}));
    EXPECT_EQ(::bp.e[2].pass, 5);
    EXPECT_EQ(bp("BP 80300004,0"), "");
    EXPECT_EQ(addrs(), (std::vector<u32>{CODE + 8, CODE}));
    EXPECT_EQ(bp("BP 80300100,0"), "");             // none there: no complaint
    EXPECT_EQ(addrs(), (std::vector<u32>{CODE + 8, CODE}));
}

TEST_F(BpTest, FullTableTakesAnExistingAddressOnly) {
    for (u32 i = 0; i < 15; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "BP %08X", CODE + 4 * i);
        EXPECT_EQ(bp(line), "");
    }
    EXPECT_EQ(::bp.count, 15);
    EXPECT_EQ(bp("BP 80300010,7"), "");
    EXPECT_EQ(::bp.count, 15);
    EXPECT_EQ(::bp.e[14].address, CODE + 16);
    EXPECT_EQ(::bp.e[14].pass, 7);
    EXPECT_EQ(bp("BP 80300100"), msg(MSG_NO_MORE_BREAK_POINTS));
    EXPECT_EQ(::bp.count, 15);
    // A run's temporary entry still finds the 16th place.
    EXPECT_EQ(bp_temp_add(CODE + 0x100), 0);
    EXPECT_EQ(::bp.count, 16);
    EXPECT_EQ(bp_temp_remove(), 0);
    EXPECT_EQ(::bp.count, 15);
}

TEST_F(BpTest, FullNamePoolKeepsTheEntryWithoutItsCommand) {
    int n = 0;
    for (size_t len : {100, 40, 16, 8, 5}) {
        const std::string filler(len, 'x');
        while (n < 400000 && mix_put_string(filler.c_str()) != 0) ++n;
    }
    ASSERT_LT(n, 400000);
    EXPECT_EQ(bp("BP 80300000,2,D 80300000"), msg(MSG_DEBUG_INFO_FULL));
    ASSERT_EQ(::bp.count, 1);
    EXPECT_EQ(::bp.e[0].pass, 2);
    EXPECT_EQ(::bp.e[0].cmd, 0u);
    EXPECT_EQ(bh("BH 80300100,/C D 80300000"), msg(MSG_DEBUG_INFO_FULL));
    EXPECT_EQ(hw_break.set, 1);
    EXPECT_EQ(hw_break.cmd, 0u);
}

TEST_F(BpTest, RefusedWhileRunningButListed) {
    tgt.run_state = TGT_RUNNING;
    EXPECT_EQ(bp("BP 80300000"), msg(MSG_TARGET_RUNNING));
    EXPECT_EQ(edc("BC *"), msg(MSG_TARGET_RUNNING));
    EXPECT_EQ(bh("BH 80300000"), msg(MSG_TARGET_RUNNING));
    EXPECT_EQ(bh("BHC"), msg(MSG_TARGET_RUNNING));
    EXPECT_EQ(::bp.count, 0);
    EXPECT_NE(bp("BP").find("NO E/D"), std::string::npos);
    tgt.run_state = TGT_STOPPED;
}

// ---------------------------------------------------------------- BE BD BC

TEST_F(BpTest, EnableDisableClearByNumbers) {
    const struct {
        const char* line;
        std::vector<u32> addrs;     // offsets from CODE after the command
        std::vector<int> states;
        std::string out;
    } cases[] = {
        {"BC 2,4", {0, 8}, {1, 1}, ""},
        {"BC ,4,2", {0, 8}, {1, 1}, ""},
        {"BD 1,3", {0, 4, 8, 12}, {0, 1, 0, 1}, ""},
        {"BD *", {0, 4, 8, 12}, {0, 0, 0, 0}, ""},
        {"BE 2", {0, 4, 8, 12}, {0, 1, 0, 0}, ""},
        {"BC *", {}, {}, ""},
        {"BE 1,5", {0, 4, 8, 12}, {1, 1, 1, 1}, english(MSG_NOT_FOUND)},   // 5 of 4: nothing changes
        {"BC 0", {0, 4, 8, 12}, {1, 1, 1, 1}, english(MSG_NOT_FOUND)},
        {"BC 1,x", {0, 4, 8, 12}, {1, 1, 1, 1}, english(MSG_NOT_FOUND)},
        {"BC", {0, 4, 8, 12}, {1, 1, 1, 1}, english(MSG_NOT_FOUND)},
        {"BC 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", {0, 4, 8, 12}, {1, 1, 1, 1}, english(MSG_NOT_FOUND)},
        {"BC 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", {4, 8, 12}, {1, 1, 1}, ""},
    };
    for (const auto& c : cases) {
        bp_clear_all();
        for (u32 i = 0; i < 4; ++i) bp_add(CODE + 4 * i, 1, 0);
        if (c.line == std::string("BE 2")) edc("BD *");
        EXPECT_EQ(edc(c.line), c.out) << c.line;
        std::vector<u32> want;
        for (u32 a : c.addrs) want.push_back(CODE + a);
        EXPECT_EQ(addrs(), want) << c.line;
        for (size_t i = 0; i < c.states.size() && i < size_t(::bp.count); ++i)
            EXPECT_EQ(::bp.e[i].state, c.states[i]) << c.line << " entry " << i + 1;
    }
}

// ---------------------------------------------------------------- planting

TEST_F(BpTest, ArmPlantsOnceAndDisarmRestoresEveryWord) {
    bp_add(CODE + 8, 1, 0);
    bp_add(CODE + 16, 1, 0);
    bp_add(CODE + 24, 1, 0);
    bp_add(CODE + 32, 1, 0);
    edc("BD 4");
    reg_copy.gpr[REG_PC] = CODE + 16;      // the run starts at a breakpoint
    bp_arm();
    EXPECT_EQ(::bp.step_over, SO_BP_AT_PC);
    EXPECT_EQ(word(CODE + 8), INSN_BREAK);
    EXPECT_EQ(word(CODE + 16), image[4]);  // left out at the PC
    EXPECT_EQ(word(CODE + 24), INSN_BREAK);
    EXPECT_EQ(word(CODE + 32), image[8]);  // disabled
    // A second arm during the same run saves no break instruction.
    bp_arm();
    // Stepping off the PC plants the entry left out there.
    bp_plant_at(CODE + 16);
    EXPECT_EQ(word(CODE + 16), INSN_BREAK);
    reg_copy.gpr[REG_PC] = CODE + 24;
    ::bp.stop_code = 0;
    EXPECT_EQ(bp_disarm(), 0);
    EXPECT_EQ(cmdloop.stop_bp_no, 3);
    expect_image();
    for (int i = 0; i < ::bp.count; ++i) EXPECT_EQ(::bp.e[i].planted, 0);
    // A disarm without an arm writes nothing.
    EXPECT_EQ(bp_disarm(), 0);
    expect_image();
}

TEST_F(BpTest, AnUnreadableAddressIsNeverPlantedOver) {
    bp_add(CODE + 4, 1, 0);
    bp_add(0x00001000, 1, 0);              // mapped, no TLB entry: unreadable
    bp_add(CODE + 12, 1, 0);
    reg_copy.gpr[REG_PC] = CODE;
    tgt.access_error = ACC_OK;
    bp_arm();
    EXPECT_NE(tgt.access_error, ACC_OK);        // the run does not start
    EXPECT_EQ(word(CODE + 4), INSN_BREAK);
    EXPECT_EQ(word(CODE + 12), INSN_BREAK);
    EXPECT_EQ(::bp.e[1].planted, 0);
    EXPECT_EQ(bp_disarm(), 0);
    EXPECT_EQ(tgt.access_error, ACC_OK);
    expect_image();
}

TEST_F(BpTest, RemovingAPlantedEntryRestoresItsWord) {
    bp_add(CODE + 4, 1, 0);
    bp_add(CODE + 8, 1, 0);
    reg_copy.gpr[REG_PC] = CODE;
    bp_arm();
    bp_clear_all();
    expect_image();
}

TEST_F(BpTest, EntriesSharingAnAddressKeepTheProgramsWord) {
    bp_add(CODE + 8, 1, 0);
    ASSERT_EQ(bp_temp_add(CODE + 8), 0);
    reg_copy.gpr[REG_PC] = CODE;
    bp_arm();
    EXPECT_EQ(word(CODE + 8), INSN_BREAK);
    EXPECT_EQ(::bp.e[1].saved, image[2]);
    // Whichever goes first, the program's word comes back.
    bp_remove_at(0);
    bp_temp_remove();
    expect_image();
}

TEST_F(BpTest, PlantsInTheEmulationRom) {
    const u32 rom = 0xB0001000;
    tgt_write_word(rom, 0x3C1D8040);
    bp_add(rom, 1, 0);
    reg_copy.gpr[REG_PC] = CODE;
    bp_arm();
    u8 b[4];
    qzsim::sim_peek(qzsim::MEM_EMU, 0x1000, b, 4);
    EXPECT_EQ(u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3], INSN_BREAK);
    EXPECT_EQ(bp_disarm(), 0);
    EXPECT_EQ(tgt_read_word(rom), 0x3C1D8040u);
    EXPECT_EQ(tgt.access_error, ACC_OK);
}

TEST_F(BpTest, PassCountsCountDownAndTheFirstEntryDecides) {
    bp_add(CODE + 8, 3, 0);
    reg_copy.gpr[REG_PC] = CODE;
    ::bp.stop_code = 0;
    for (int arrival = 1; arrival <= 3; ++arrival) {
        bp_arm();
        reg_copy.gpr[REG_PC] = CODE + 8;   // stopped at the break instruction
        const int again = bp_disarm();
        EXPECT_EQ(again, arrival < 3 ? 1 : 0) << arrival;
        expect_image();
        ::bp.step_over = SO_NONE;
        reg_copy.gpr[REG_PC] = CODE;
    }
    EXPECT_EQ(cmdloop.stop_bp_no, 1);
    EXPECT_EQ(::bp.e[0].pass, 1);
}

TEST_F(BpTest, TemporaryEntryBesideAUserEntry) {
    bp_add(CODE + 8, 1, 0);
    reg_copy.gpr[REG_PC] = CODE;
    // The temporary entry alone is the hit: its number goes with it.
    ASSERT_EQ(bp_temp_add(CODE + 16), 0);
    bp_arm();
    reg_copy.gpr[REG_PC] = CODE + 16;
    EXPECT_EQ(bp_disarm(), 0);
    EXPECT_EQ(cmdloop.stop_bp_no, 2);
    EXPECT_EQ(bp_temp_remove(), 1);
    EXPECT_EQ(cmdloop.stop_bp_no, STOP_NO_NONE);
    EXPECT_EQ(::bp.count, 1);
    // A user entry at the same address is reported instead.
    reg_copy.gpr[REG_PC] = CODE;
    ASSERT_EQ(bp_temp_add(CODE + 8), 0);
    bp_arm();
    reg_copy.gpr[REG_PC] = CODE + 8;
    EXPECT_EQ(bp_disarm(), 0);
    EXPECT_EQ(cmdloop.stop_bp_no, 1);
    EXPECT_EQ(bp_temp_remove(), 0);
    EXPECT_EQ(cmdloop.stop_bp_no, 1);
    expect_image();
    // A user entry set while a temporary one stands goes before it.
    ASSERT_EQ(bp_temp_add(CODE + 40), 0);
    bp_add(CODE + 44, 1, 0);
    EXPECT_EQ(addrs(), (std::vector<u32>{CODE + 8, CODE + 44, CODE + 40}));
    bp_temp_remove();
    EXPECT_EQ(addrs(), (std::vector<u32>{CODE + 8, CODE + 44}));
}

TEST_F(BpTest, CommandStringsReachTheCommandLoop) {
    bp("BP 80300000,,D 80300000");
    bp("BP 80300004");
    EXPECT_STREQ(bp_command(1), "D 80300000");
    EXPECT_EQ(bp_command(2), nullptr);
    EXPECT_EQ(bp_command(3), nullptr);
    EXPECT_EQ(bp_command(17), nullptr);
    bh("BH 80300100,/C R");
    EXPECT_STREQ(bp_command(17), "R");
}

// ---------------------------------------------------------------- hardware break

namespace {
// The WatchLo values sent with the CP0 write of bank 2 (registers 16-23).
std::vector<u32> watchlo_writes() {
    std::vector<u32> v;
    u32 half = 0;
    for (const qzsim::MbxTxn& t : qzsim::sim_txn_log) {
        if (t.cmd == 2 && !t.data_in.empty()) half = t.data_in[0];
        if (t.cmd == 93 && half == 0) v.push_back(t.params[2]);
    }
    return v;
}
u32 cpu_watchlo() { return static_cast<u32>(qzsim::cp0_read(qzsim::CP0_WATCHLO)); }
}  // namespace

TEST_F(BpTest, WatchLoValuesThroughTheMailbox) {
    const struct {
        const char* line;
        u32 watchlo;
    } cases[] = {
        {"BH 80300104", 0x00300102},          // reads by default, bits 0-2 cleared
        {"BH 80300104,MW", 0x00300101},
        {"BH A0300100,MR", 0x00300102},
        {"BH 80300100,EXT", 0x00300100},
        {"BH 80300100,EXT,@1X1", 0x00300105},   // the pattern reads as 101
        {"BH 80300100,EXT,3", 0x00300103},
        {"BH 00400000", 0x00400002},          // mapped, no TLB entry: kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bh(c.line), "") << c.line;
        qzsim::sim_txn_log.clear();
        hwbrk_apply();
        EXPECT_EQ(watchlo_writes(), std::vector<u32>{c.watchlo}) << c.line;
        EXPECT_EQ(cpu_watchlo(), c.watchlo & ~4u) << c.line;   // the CPU keeps no bit 2
        EXPECT_EQ(reg_copy.cp0[18], c.watchlo) << c.line;
        // Applied once: a second apply sends nothing.
        qzsim::sim_txn_log.clear();
        hwbrk_apply();
        EXPECT_TRUE(watchlo_writes().empty()) << c.line;
        // Taken out after a stop, the request kept.
        hwbrk_enable(HWB_TAKE_OUT);
        EXPECT_EQ(cpu_watchlo(), 0u) << c.line;
        EXPECT_EQ(hw_break.requested, 1) << c.line;
    }
}

TEST_F(BpTest, MappedAddressIsTranslatedThroughTheTlb) {
    // Index 5: virtual 0x00400000 (even page) to physical 0x00200000, the odd page to 0x00280000.
    qzsim::tlb_store(5, (0x00200000 >> 12) << 6 | 0x7, (0x00280000 >> 12) << 6 | 0x7, 0, 0x00400000);
    EXPECT_EQ(bh("BH 00400124,MW"), "");
    EXPECT_EQ(hw_break.phys, 0x00200120u);
    EXPECT_EQ(hw_break.virt, 0x00400124u);
    EXPECT_EQ(bh("BH 00401008"), "");
    EXPECT_EQ(hw_break.phys, 0x00280008u);
    // An entry whose page is not valid leaves the address as typed.
    qzsim::tlb_store(5, (0x00200000 >> 12) << 6 | 0x5, 1, 0, 0x00400000);
    EXPECT_EQ(bh("BH 00400010"), "");
    EXPECT_EQ(hw_break.phys, 0x00400010u);
}

TEST_F(BpTest, BhFieldsAndErrors) {
    EXPECT_EQ(bh("BH 80300100,MR,@1X,/3,/C D 0"), "");
    EXPECT_EQ(hw_break.pass, 3);
    EXPECT_EQ(hw_break.mask, 2);               // the named condition replaces the pattern's bits
    EXPECT_EQ(hw_break.value, 2);
    const hw_break_state good = hw_break;
    const struct {
        const char* line;
        msg_no m;
    } cases[] = {
        {"BH nosuchname", MSG_ILLEGAL_ADDRESS},
        {"BH 80300100,INTA", MSG_ILLEGAL_DATA},    // a condition without a mask
        {"BH 80300100,/3,MR", MSG_ILLEGAL_DATA},   // out of order
        {"BH 80300100,@12", MSG_ILLEGAL_DATA},
        {"BH 80300100,@11111111111111111", MSG_ILLEGAL_DATA},
        {"BH 80300100,/x", MSG_ILLEGAL_DATA},
        {"BH 80300100 junk", MSG_ILLEGAL_DATA},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bh(c.line), msg(c.m)) << c.line;
        EXPECT_TRUE(hw_break == good) << c.line;
    }
}

TEST_F(BpTest, DisableEnableRestoresEverythingAndCancelClears) {
    bh("BH 80300104,MW,/5");
    hwbrk_apply();
    const hw_break_state set = hw_break;
    bh("BHD");
    EXPECT_EQ(hw_break.disabled, 1);
    EXPECT_EQ(hw_break.set, 0);
    EXPECT_EQ(hw_break.requested, 0);
    EXPECT_EQ(cpu_watchlo(), 0u);
    hwbrk_apply();
    EXPECT_EQ(cpu_watchlo(), 0u);
    bh("BHE");
    EXPECT_EQ(hw_break.set, 1);
    EXPECT_EQ(hw_break.disabled, 0);
    EXPECT_EQ(hw_break.phys, set.phys);
    EXPECT_EQ(hw_break.virt, set.virt);
    EXPECT_EQ(hw_break.mask, set.mask);
    EXPECT_EQ(hw_break.value, set.value);
    EXPECT_EQ(hw_break.pass, set.pass);
    hwbrk_apply();
    EXPECT_EQ(cpu_watchlo(), 0x00300101u);
    hwbrk_enable(HWB_TAKE_OUT);
    EXPECT_EQ(bh("BH CAN"), "");
    EXPECT_EQ(bh("BH"), "\n Not Used\n");
    qzsim::sim_txn_log.clear();
    hwbrk_apply();
    EXPECT_TRUE(watchlo_writes().empty());
    EXPECT_EQ(cpu_watchlo(), 0u);
    // BHD with nothing set keeps "Not Used", and BHE then sets nothing.
    EXPECT_EQ(bh("BHD"), "\n Not Used\n");
    EXPECT_EQ(bh("BHE"), "\n Not Used\n");
    hwbrk_apply();
    EXPECT_EQ(cpu_watchlo(), 0u);
    // BHC while applied takes the watchpoint out of the target.
    bh("BH 80300104");
    hwbrk_apply();
    EXPECT_EQ(bh("BHC"), "");
    EXPECT_EQ(cpu_watchlo(), 0u);
    EXPECT_EQ(bh("BH"), "\n Not Used\n");
}

TEST_F(BpTest, OnlyWatchStopsCountTheHardwarePassCount) {
    bh("BH 80300104,MW,/3");
    bp_add(CODE + 8, 1, 0);
    reg_copy.gpr[REG_PC] = CODE + 12;
    // An address error while the hardware break is set is its own stop.
    ::bp.stop_code = 4;
    bp_arm();
    EXPECT_EQ(bp_disarm(), 0);
    EXPECT_EQ(hw_break.pass, 3);
    EXPECT_EQ(cmdloop.stop_bp_no, STOP_NO_NONE);
    // Watch stops: two run on, the third stops with number 17.
    ::bp.stop_code = 23;
    for (int hit = 1; hit <= 3; ++hit) {
        ::bp.step_over = SO_NONE;
        bp_arm();
        EXPECT_EQ(::bp.step_over, SO_WATCH);        // the watched instruction is stepped first
        EXPECT_EQ(bp_disarm(), hit < 3 ? 1 : 0) << hit;
    }
    EXPECT_EQ(cmdloop.stop_bp_no, STOP_NO_HW);
    EXPECT_EQ(hw_break.pass, 1);
    expect_image();
    EXPECT_EQ(hwbrk_pass(1), 0);
}

// A real program's code (the fixture ELF's .text at 0x80000400, file
// offset 0x400, 0xC00 bytes): fifteen breakpoints over it, a run from one
// of them, a second arm, and every word is the program's again.
TEST_F(BpTest, RealProgramCodeIsWholeAfterEveryRun) {
#ifndef QZ_MIPS_FIXTURE_DIR
    GTEST_SKIP() << "no MIPS fixtures";
#else
    std::ifstream f(std::string(QZ_MIPS_FIXTURE_DIR) + "/prog/prog-md.elf", std::ios::binary);
    if (!f) GTEST_SKIP() << "no MIPS fixtures";
    std::vector<u8> elf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(elf.size(), 0x1000u);
    const u32 text = 0x80000400, size = 0xC00;
    ASSERT_EQ(qzsim::sim_poke(qzsim::MEM_RDRAM, 0x400, elf.data() + 0x400, size), size);
    auto program_word = [&](u32 a) {
        const u8* b = elf.data() + (a - text) + 0x400;
        return u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3];
    };
    for (u32 i = 0; i < 15; ++i) bp_add(text + i * (size / 16) + 4 * i, static_cast<u16>(1 + i % 3), 0);
    for (int run = 0; run < 3; ++run) {
        reg_copy.gpr[REG_PC] = ::bp.e[run * 5].address;
        ::bp.step_over = SO_NONE;
        bp_arm();
        EXPECT_EQ(::bp.step_over, SO_BP_AT_PC);
        bp_arm();
        for (int i = 0; i < ::bp.count; ++i)
            EXPECT_EQ(word(::bp.e[i].address), i == run * 5 ? program_word(::bp.e[i].address) : INSN_BREAK);
        bp_plant_at(reg_copy.gpr[REG_PC]);
        reg_copy.gpr[REG_PC] = ::bp.e[run * 5 + 1].address;
        bp_disarm();
        for (u32 a = text; a < text + size; a += 4) ASSERT_EQ(word(a), program_word(a)) << std::hex << a;
    }
#endif
}
