// Test fixture of the monitor and boot tests: a simulated target with the
// stand-in monitor image in monitor RAM and a signed cartridge in emulation
// memory, booted through the mailbox as the control program does it.
#pragma once
#include "platform/sim/board/board.h"
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/simtest.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/monitor/monimage.h"
#include "platform/sim/monitor/monitor.h"
#include "platform/sim/tests/hostside.h"
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qzsim::montest {

constexpr u32 POLLS = 200000;
constexpr u32 ENTRY = 0x80000400;
constexpr u32 IDLE_LOOP[2] = {0x1000FFFF, 0x00000000};   // b . ; nop
constexpr u32 DEBUG_PARAM = 0xB0FFB000;

inline std::vector<u8> monitor_image(u8 enable) {
    std::vector<u8> img(MONIMAGE_SIZE, 0);
    img[MI_ENABLE] = enable;
    std::memcpy(&img[MI_MAGIC], MI_MAGIC_TEXT, 7);
    put_be32(&img[MI_ENTRY], MI_DEFAULT_ENTRY);
    img[MI_VARIANT] = 'R';
    put_be32(&img[MI_DEBUG_PARAM], DEBUG_PARAM);
    put_be32(&img[MI_DEFAULT_ENTRY], IDLE_LOOP[0]);
    put_be32(&img[MI_CRC], sim_crc32(0, &img[MI_CRC_FROM], MONIMAGE_SIZE - MI_CRC_FROM));
    return img;
}

// A cartridge with the program words at 0x1000 and correct check words
// (unless bad_check), signed unless plain.
inline void load_cartridge(const std::vector<u32>& prog, bool plain = false, bool bad_check = false) {
    std::vector<u8> rom(CART_PROGRAM + CART_COPY_SIZE, 0xFF);
    std::memset(rom.data(), 0, CART_PROGRAM);
    put_be32(&rom[CART_PI_WORD], CART_DEFAULT_PI);
    put_be32(&rom[CART_ENTRY], ENTRY);
    if (!plain) std::memcpy(&rom[CART_BOOT], CART_BOOT_SIGNATURE, 16);
    for (std::size_t i = 0; i < prog.size(); ++i) put_be32(&rom[CART_PROGRAM + 4 * i], prog[i]);
    u32 w1 = 0, w2 = 0;
    sim_checksum(&rom[CART_PROGRAM], CART_COPY_SIZE, w1, w2);
    put_be32(&rom[CART_CHECK1], w1 + (bad_check ? 1 : 0));
    put_be32(&rom[CART_CHECK2], w2);
    sim_poke(MEM_EMU, 0, rom.data(), static_cast<u32>(rom.size()));
}

// Starts the target: monitor RAM and the window given to the target, the
// monitor usable, the reset line released. True when the announcement came.
inline bool start_target(u8 enable = 1) {
    const std::vector<u8> img = monitor_image(enable);
    sim_poke(MEM_MONRAM, 0, img.data(), static_cast<u32>(img.size()));
    host_put_reg(BR_WIN_A3, BR_OWNER_TARGET);
    host_put_reg(BR_MON_A1, BR_OWNER_TARGET);
    host_put_reg(BR_MODE, MODE_MONITOR);
    return host_boot(POLLS);
}

inline bool setparams(std::initializer_list<u32> ps) {
    int n = 0;
    for (u32 p : ps)
        if (!host_setparam(n++, p, POLLS)) return false;
    return true;
}

// Parameters, the command byte, an optional data word, then the reply.
inline int call(u8 cmd, std::initializer_list<u32> ps = {}) {
    if (!setparams(ps) || !host_cmd(cmd, POLLS)) return -1;
    u8 r = 0;
    return host_reply(r, POLLS) ? r : -1;
}

inline int call_data(u8 cmd, u32 data) {
    u8 r = 0;
    if (!host_cmd(cmd, POLLS) || !host_put32(data, POLLS) || !host_reply(r, POLLS)) return -1;
    return r;
}

inline u32 get_word() {
    u32 v = 0xDEADBEEF;
    EXPECT_TRUE(host_get32(v, POLLS));
    return v;
}

// Result pair n (command 19 + n).
inline void get_pair(int n, u32& a, u32& b) {
    ASSERT_TRUE(host_cmd(static_cast<u8>(19 + n), POLLS));
    a = get_word();
    b = get_word();
}

inline u32 word_cmd(u8 cmd) {
    EXPECT_TRUE(host_cmd(cmd, POLLS));
    return get_word();
}

inline const MbxTxn& last_txn(u8 cmd) {
    for (auto it = sim_txn_log.rbegin(); it != sim_txn_log.rend(); ++it)
        if (it->cmd == cmd) return *it;
    static const MbxTxn none{};
    ADD_FAILURE() << "no transaction of command " << int(cmd);
    return none;
}

// The resume as the control program sends it: SP, Status, the four banks
// (regs[n] for R1-R31, pc in the bank 0 PC slot, r29slot in the R29 slot).
inline void resume(const u32 regs[32], u32 pc, u32 r29slot, u32 sp, const u32* status) {
    ASSERT_EQ(call_data(87, sp), 0);
    if (status) {
        ASSERT_EQ(call_data(89, *status), 0);
    }
    ASSERT_EQ(call(96), 0);
    static const int first[4] = {1, 16, 24, 8};
    for (int b = 0; b < 4; ++b) {
        u32 v[8];
        for (int i = 0; i < 8; ++i) v[i] = regs[first[b] + i];
        if (b == 0) v[7] = pc;
        if (b == 2) v[5] = r29slot;
        ASSERT_EQ(call(static_cast<u8>(97 + b), {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]}), 0);
    }
    ASSERT_TRUE(host_cmd(104, POLLS));
}

// Waits for the stop byte 0xFF after a resume.
inline bool wait_stop() {
    u8 r = 0;
    return host_reply(r, POLLS) && r == SB_STOPPED;
}

inline void poke_words(u32 vaddr, std::initializer_list<u32> words) {
    u32 pa = vaddr & 0x1FFFFFFF;
    for (u32 w : words) {
        u8 b[4];
        put_be32(b, w);
        sim_poke(MEM_RDRAM, pa, b, 4);
        pa += 4;
    }
}

inline u32 peek_word(u32 vaddr) {
    u8 b[4] = {0, 0, 0, 0};
    sim_peek(MEM_RDRAM, vaddr & 0x1FFFFFFF, b, 4);
    return get_be32(b);
}

// A target booted into the monitor with the idle loop at the entry.
class Booted : public ::testing::Test {
protected:
    void SetUp() override {
        sim_test_begin(sim_test_settings());
        load_cartridge({IDLE_LOOP[0], IDLE_LOOP[1]});
        ASSERT_TRUE(start_target());
        ASSERT_TRUE(monitor_holds_cpu());
    }
    void TearDown() override { sim_test_end(); }
};

}  // namespace qzsim::montest
