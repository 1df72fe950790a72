// THREAD on the thread list's program (tests/fixtures/mips/threads, built
// by the MIPS cross compiler) stopped in thread_stop: the threads shown
// and hidden, the names, states and queues, the code addresses of the
// waiting threads; the walk's ends (a cycle, a misaligned or unreadable
// next pointer, 1024 threads); a missing OS symbol; a running target; the
// name a queue takes when several globals start there. The listing
// against nm and the DWARF twin's lines, in each of the program's
// variants, is tests/e2e/thread_list.py.
#include "tests/support/program_fixture.h"
#include "common/bytes.h"
#include "control/symbols/chains.h"
#include "control/symbols/store.h"
#include "control/target/go.h"
#include "control/target/runstate.h"
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr u32 ENTRY = 0x80000400;
constexpr u32 THREAD_SIZE = 432;
constexpr u32 OFF_NEXT = 0x0C, OFF_QUEUE = 0x08, OFF_STATE = 0x10, OFF_ID = 0x14;

class ThreadList : public ProgramTest {
protected:
    void SetUp() override {
        if (!load_program("threads", "thr")) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_EQ(prs.cmd_err, 0);
        char go_to[40];
        std::snprintf(go_to, sizeof go_to, "G =%X,%X", ENTRY, sym("thread_stop"));
        command(cmd_go, go_to);
        ASSERT_EQ(reg_copy.gpr[REG_PC], sym("thread_stop"));
    }
    static u32 sym(const char* name) {
        u32 v = 0;
        EXPECT_TRUE(sym_value_by_name(name, &v)) << name;
        return v;
    }
    static void poke(u32 va, u32 value) {
        u8 b[4];
        put_be32(b, value);
        qzsim::sim_poke(qzsim::MEM_RDRAM, va & 0x1FFFFFFF, b, 4);
    }
    static void poke16(u32 va, u16 value) {
        u8 b[2];
        put_be16(b, value);
        qzsim::sim_poke(qzsim::MEM_RDRAM, va & 0x1FFFFFFF, b, 2);
    }
    // The listing's lines after its header (the header is checked once).
    std::vector<std::string> thread(const char* line) {
        abandoned = command_to_file(cmd_thread, line);
        std::vector<std::string> v;
        std::istringstream in(said);
        std::string l;
        while (std::getline(in, l)) v.push_back(l);
        if (!v.empty() && v[0].empty()) v.erase(v.begin());
        if (!v.empty()) {
            EXPECT_EQ(v[0], " PID Pri Thread\t\t      Status   Queue\t\t   Address");
            v.erase(v.begin());
        }
        return v;
    }
    bool abandoned = false;            // the last THREAD was abandoned (its message printed)
    static std::string hex_place(u32 a) {
        char t[32];
        std::snprintf(t, sizeof t, "%08X      ", a);
        return t;
    }
};

// Without ALL the idle thread (id 0) and the 64DD's (&LEO...) are left out.
// The running thread is where the PC is; the waiting ones show their queue,
// "(E)" waiting for a message, "(F)" for room, and where they called the OS
// function; a record that no global names shows its address, a state
// without a known bit "????????".
TEST_F(ThreadList, ShownAndHiddenThreadsWithTheirStatesQueuesAndPlaces) {
    const std::string place = R"(thr_main\.c:\d+ +)";
    const std::vector<std::string> shown = {
        "   1  10 &mainThread          RUNNING                      " + place,
        "   2  20 &waitThread          WAITING  __osPiMesgQueue\\(E\\)  " + place,
        "   3  15 &sendThread          WAITING  mq\\(F\\)               " + place,
        "   7   1 80001188             \\?{8}                     " + hex_place(sym("idle_loop") + 8),
    };
    const auto v = thread("THREAD");
    ASSERT_EQ(v.size(), shown.size()) << said;
    for (size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(std::regex_match(v[i], std::regex(shown[i]))) << v[i];
    EXPECT_EQ(sym("pool") + THREAD_SIZE, 0x80001188u);

    const auto all = thread("PS ALL");
    ASSERT_EQ(all.size(), 6u) << said;
    EXPECT_EQ(all[3].substr(0, 47), "   0   0 &idleThread          RUNNABLE         ");
    EXPECT_EQ(all[4].substr(0, 47), "   5 150 &LEOcmdThread        STOPPED          ");
    EXPECT_EQ(all[5], v[3]);
    // The running thread is where the PC is.
    int line = -1;
    ASSERT_NE(src_addr_line(reg_copy.gpr[REG_PC], &line), nullptr);
    EXPECT_NE(v[0].find("thr_main.c:" + std::to_string(line) + " "), std::string::npos) << v[0];
}

// The walk ends with message 34 at a thread seen before, at a next pointer
// that is not word-aligned, at a record that cannot be read; the threads
// before that are listed.
TEST_F(ThreadList, CyclesAndBadPointersEndTheWalkWithMessage34) {
    const u32 send = sym("sendThread");
    const struct {
        u32 next;
        const char* what;
    } cases[] = {
        {sym("waitThread"), "a thread seen before"},
        {sym("idleThread") + 2, "a misaligned next pointer"},
        {0x00400000, "an address no TLB entry maps"},
        {0xA5000000, "no device there"},
    };
    for (const auto& c : cases) {
        poke(send + OFF_NEXT, c.next);
        const auto v = thread("THREAD");
        ASSERT_EQ(v.size(), 4u) << c.what << "\n" << said;
        EXPECT_NE(v[2].find("&sendThread"), std::string::npos) << c.what;
        EXPECT_EQ(v[3], english(MSG_COMMAND_ERROR).substr(1)) << c.what;
        EXPECT_TRUE(abandoned) << c.what;
    }
}

// 1024 threads are listed; a 1025th ends the walk with message 34.
TEST_F(ThreadList, AThousandAndTwentyFourThreadsAtMost) {
    constexpr u32 CHAIN = 0x80300000;
    const u32 tail = sym("__osThreadTail");
    for (u32 i = 0; i < 1025; ++i) {
        const u32 rec = CHAIN + i * THREAD_SIZE;
        poke(rec + OFF_NEXT, i == 1023 ? tail : rec + THREAD_SIZE);
        poke16(rec + OFF_STATE, 2);
        poke(rec + OFF_ID, 100 + i);
    }
    poke(CHAIN + 1024 * THREAD_SIZE + OFF_NEXT, tail);
    poke(sym("__osActiveQueue"), CHAIN);
    auto v = thread("THREAD");
    ASSERT_EQ(v.size(), 1024u);
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(v.back().substr(0, 5), "1123 ");
    poke(CHAIN + 1023 * THREAD_SIZE + OFF_NEXT, CHAIN + 1024 * THREAD_SIZE);
    v = thread("THREAD");
    ASSERT_EQ(v.size(), 1025u);
    EXPECT_EQ(v.back(), english(MSG_COMMAND_ERROR).substr(1));
}

// A missing OS name gives message 34 and lists nothing; a running target
// message 125.
TEST_F(ThreadList, AMissingOsSymbolAndARunningTarget) {
    for (const char* name : {"___osThreadTail", "_osSendMesg"}) {
        SCOPED_TRACE(name);
        sym_clear_all();
        command(load_cmd, "LX thr");
        ASSERT_EQ(sym_delete(name), 0);
        EXPECT_TRUE(command_to_file(cmd_thread, "THREAD"));
        EXPECT_EQ(said, english(MSG_COMMAND_ERROR));
    }
    sym_clear_all();
    command(load_cmd, "LX thr");
    command(cmd_go, "G =80000400");
    ASSERT_EQ(tgt.run_state, 1);
    EXPECT_TRUE(command_to_file(cmd_thread, "THREAD"));
    EXPECT_EQ(said, english(MSG_TARGET_RUNNING));
    command(cmd_esc, "ESC");
    while (tgt.run_state == 1) stop_check();
    stop_done();
}

// A queue that no global names shows no name. Of several globals at its
// address the queue takes the name K and the disassembler give the
// address: a typed one before an untyped one, any before a section's, then
// the first in character order; a name that begins with "__" is not passed
// over.
TEST_F(ThreadList, QueueNamesByTheRuleOfTheAddressName) {
    const u32 q = sym("pool") + 0x40;              // inside a record: no global starts here
    const u32 wait = sym("waitThread"), send = sym("sendThread");
    poke(wait + OFF_QUEUE, q);
    poke(send + OFF_QUEUE, q + 4);
    auto queues = [&] {
        const auto v = thread("THREAD");
        EXPECT_EQ(v.size(), 4u) << said;
        return v.size() < 3 ? std::pair<std::string, std::string>{} : std::pair{v[1].substr(38, 20), v[2].substr(38, 20)};
    };
    auto both = [](const char* name) {
        char e[24], f[24];
        std::snprintf(e, sizeof e, " %s(E)", name);
        std::snprintf(f, sizeof f, " %s(F)", name);
        return std::pair<std::string, std::string>{std::string(e) + std::string(20 - std::strlen(e), ' '),
                                                   std::string(f) + std::string(20 - std::strlen(f), ' ')};
    };
    EXPECT_EQ(queues(), (std::pair<std::string, std::string>{std::string(20, ' '), std::string(20, ' ')}));
    const u32 typed = sym_record(static_cast<u32>(ser_global("_mq", SER_EVAL) - 1)).type;
    ASSERT_NE(typed, CHAIN_NONE);
    // Each row adds a global at the queue's address; the name shown after it.
    const struct {
        const char* global;
        u32 type;
        const char* shown;
    } steps[] = {
        {"_.bss", CHAIN_NONE, ".bss"},                      // a section's name alone
        {"_zq", CHAIN_NONE, "zq"},                          // any name before a section's
        {"___bss_start", CHAIN_NONE, "__bss_start"},        // then the first in character order
        {"___osEventQueue", typed, "__osEventQueue"},       // a typed name before untyped ones
        {"_events", typed, "__osEventQueue"},               // "__" is not passed over
        {"__events", CHAIN_UNTYPED, "__osEventQueue"},
    };
    for (const auto& st : steps) {
        ASSERT_EQ(sym_insert_sorted(st.global, q, st.type), 0) << st.global;
        EXPECT_EQ(queues(), both(st.shown)) << st.global;
    }
}

}  // namespace
