// Run control against the simulated target: the resume and the stop
// read-back in the monitor's transaction log, the running program's
// requests, the cache maintenance, the register transfers against the
// simulated CPU's state, and the stops on the virtual clock.
#include "tests/support/target_fixture.h"
#include "common/bytes.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "common/text.h"
#include "control/core/link/link.h"
#include "control/core/parse.h"
#include "control/target/bpoint.h"
#include "control/target/go.h"
#include "control/target/memaccess.h"
#include "control/target/monrun.h"
#include "control/target/runstate.h"
#include "platform/clock/clock.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/cpu/tlb.h"
#include "platform/sim/fpu/fpu.h"
#include "platform/sim/monitor/boot.h"
#include "platform/sim/monitor/monitor.h"
#include <algorithm>
#include <deque>
#include "tests/support/wirebytes.h"
#include "control/core/link/carrier.h"

namespace {

constexpr u32 CODE = 0x80100000;
constexpr u32 TABLE = 0x80110000;
constexpr u32 BREAK = 0x0000000D;
constexpr u32 LOOP[2] = {0x1000FFFF, 0};            // b . ; nop

// A program that works through a table of {kind, value} pairs at TABLE:
// kind 1 posts the value as a status byte, 2 as a word, 3 takes the
// host's next message into the value; kind 0 ends it with BREAK.
const std::vector<u32> TABLE_PROG = {
    0x3C08BFF0, 0x35088000, 0x3C0A8011,             // t0 = target-side registers, t2 = table
    0x8D4B0000, 0x8D4C0004, 0x11600016, 0x254A0008, // loop: kind, value; end at 0
    0x256DFFFD, 0x11A0000C, 0x00000000,             // kind 3: take
    0x8D090004, 0x31290002, 0x1120FFFD, 0x00000000, // wait until the host took the last item
    0x256DFFFF, 0x15A00003, 0x00000000,             // kind 2: a word
    0x1000FFF1, 0xAD0C0008,                         // a byte
    0x1000FFEF, 0xAD0C0000,                         // a word
    0x8D090004, 0x31290001, 0x1120FFFD, 0x00000000, // take: wait for a message
    0x8D09000C, 0x1000FFE8, 0xAD49FFFC,             // the message into the entry's value
    BREAK,      0x1000FFFE, 0x00000000,
};

std::vector<int> txn_codes() {
    std::vector<int> v;
    for (const auto& t : qzsim::sim_txn_log) v.push_back(t.cmd);
    return v;
}

// The transactions that are not parameter settings or result fetches.
std::vector<int> main_codes() {
    std::vector<int> v;
    for (int c : txn_codes())
        if (c < MC_SETPARAM || c > MC_GETPAIR + 3) v.push_back(c);
    return v;
}

const qzsim::MbxTxn* last_txn(int cmd) {
    for (auto it = qzsim::sim_txn_log.rbegin(); it != qzsim::sim_txn_log.rend(); ++it)
        if (it->cmd == cmd) return &*it;
    return nullptr;
}

class RunCtl : public TargetTest {
protected:
    void SetUp() override {
        begin([](qzsim::SimSettings& s) { s.force_break = false; });
        boot();
        cmdloop.line_seen = 1;
    }
    void poke(u32 va, const std::vector<u32>& words) {
        std::vector<u8> b(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) put_be32(&b[4 * i], words[i]);
        qzsim::sim_poke(qzsim::MEM_RDRAM, va & 0x1FFFFFFF, b.data(), static_cast<u32>(b.size()));
    }
    u32 peek(u32 va) {
        u8 b[4];
        qzsim::sim_peek(qzsim::MEM_RDRAM, va & 0x1FFFFFFF, b, 4);
        return get_be32(b);
    }
    // Starts the program at pc from the register copy.
    void run_at(u32 pc) {
        reg_copy.gpr[REG_PC] = pc;
        vectors_set(VEC_RUN);
        run_resume(0);
        ASSERT_EQ(tgt.mon_side_running, 1);
        tgt.run_state = TGT_RUNNING;
        qzsim::sim_run_us(50);             // the monitor takes the go command
    }
    // Polls until the stop read-back is done.
    bool wait_stop() {
        for (int i = 0; i < 200000; ++i)
            if (stop_readback()) {
                tgt.run_state = TGT_STOPPED;
                vectors_set(VEC_STOPPED);
                return true;
            }
        return false;
    }
    // Interrupts on with line 6, so that the break line reaches the monitor.
    void interrupts_on() { reg_copy.cp0[C0_STATUS] |= 0x4001; }
    std::string row(int r) {
        char t[200];
        scr_row_text(r, t, sizeof t);
        return t;
    }
};

// ------------------------------------------------------------ resume and read-back

TEST_F(RunCtl, ResumeAfterTheBootTakesTheErrorLevelRouteAndTheReadBackRefreshesTheCopy) {
    poke(CODE, {BREAK});
    for (int i = 1; i < 32; ++i) reg_copy.gpr[i] = 0x1000 + static_cast<u32>(i);
    reg_copy.gpr[29] = 0x80200000;
    reg_copy.cp0[C0_EPC] = 0x80004444;
    ASSERT_TRUE(reg_copy.cp0[C0_STATUS] & SR_ERL);              // the boot context
    ASSERT_NE(reg_copy.status_sent, reg_copy.cp0[C0_STATUS]);
    qzsim::sim_txn_log.clear();
    run_at(CODE);
    EXPECT_EQ(main_codes(), (std::vector<int>{MC_SET_SP, MC_SET_STATUS, MC_UPLOAD_BEGIN, MC_UPLOAD_BANK, MC_UPLOAD_BANK + 1,
                                              MC_UPLOAD_BANK + 2, MC_UPLOAD_BANK + 3, MC_GO}));
    EXPECT_EQ(last_txn(MC_SET_SP)->data_in, std::vector<u32>{0x80200000});
    EXPECT_EQ(last_txn(MC_SET_STATUS)->data_in, std::vector<u32>{reg_copy.cp0[C0_STATUS]});
    // Bank 0 carries EPC in the PC slot, bank 2 the old PC in the R29 slot.
    const u32* p0 = last_txn(MC_UPLOAD_BANK)->params;
    EXPECT_EQ(std::vector<u32>(p0, p0 + 8), (std::vector<u32>{0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x80004444}));
    EXPECT_EQ(last_txn(MC_UPLOAD_BANK + 1)->params[0], 0x1010u);
    EXPECT_EQ(last_txn(MC_UPLOAD_BANK + 2)->params[5], CODE);
    EXPECT_EQ(last_txn(MC_UPLOAD_BANK + 3)->params[7], 0x100Fu);
    // The program resumed where the user saw it.
    ASSERT_FALSE(qzsim::sim_resume_log.empty());
    EXPECT_EQ(static_cast<u32>(qzsim::sim_resume_log.back().pc), CODE);

    qzsim::sim_txn_log.clear();
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(main_codes(), (std::vector<int>{MC_READBACK_BEGIN, MC_READBACK_BANK, MC_READBACK_BANK + 1,
                                              MC_READBACK_BANK + 2, MC_READBACK_EXC, MC_READBACK_END}));
    EXPECT_EQ(txn_codes()[1], 19);                             // pairs after each bank command
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE);
    EXPECT_EQ(reg_copy.cp0[C0_EPC], CODE);
    EXPECT_EQ(reg_copy.gpr[29], 0x80200000u);                  // the monitor's SP + 0x60
    EXPECT_EQ(reg_copy.mon_sp, 0x80200000u);
    for (int i = 1; i < 32; ++i)
        if (i != 29) {
            EXPECT_EQ(reg_copy.gpr[i], static_cast<u32>(qzsim::cpu.gpr[i])) << i;
        }
    EXPECT_EQ(reg_copy.gpr[8], 0x1008u);
    EXPECT_EQ(reg_copy.status_sent, reg_copy.cp0[C0_STATUS]);
    EXPECT_EQ(reg_copy.cp0[C0_STATUS] & SR_ERL, 0u);
    EXPECT_EQ(break_cause(), 0);                               // a break instruction
    EXPECT_EQ(tgt.mon_side_running, 0);
}

TEST_F(RunCtl, ResumeWithoutTheErrorLevelSendsErrorEpcInTheR29Slot) {
    poke(CODE, {BREAK});
    run_at(CODE);
    ASSERT_TRUE(wait_stop());
    reg_copy.cp0[C0_ERROREPC] = 0x80123450;
    reg_copy.gpr[REG_PC] = CODE;
    qzsim::sim_txn_log.clear();
    run_at(CODE);
    // Status went with the last read-back: it is not sent again.
    EXPECT_EQ(main_codes(), (std::vector<int>{MC_SET_SP, MC_UPLOAD_BEGIN, MC_UPLOAD_BANK, MC_UPLOAD_BANK + 1,
                                              MC_UPLOAD_BANK + 2, MC_UPLOAD_BANK + 3, MC_GO}));
    EXPECT_EQ(last_txn(MC_UPLOAD_BANK)->params[7], CODE);
    EXPECT_EQ(last_txn(MC_UPLOAD_BANK + 2)->params[5], 0x80123450u);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(static_cast<u32>(qzsim::cp0_read(qzsim::CP0_ERROREPC)), 0x80123450u);
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE);
}

TEST_F(RunCtl, AStopThroughTheTrampolineFetchesK0AndTheLowVectorClearsBev) {
    poke(CODE, {BREAK});
    reg_copy.cp0[C0_STATUS] &= ~SR_BEV;        // exceptions through 0x80000180
    reg_copy.gpr[26] = 0xCAFE0000;
    tcfg.bev_clear = 1;
    run_at(CODE);
    qzsim::sim_txn_log.clear();
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(qzsim::sim_stop_log.back().entry_kind, qzsim::MON_ENTRY_TRAMPOLINE);
    EXPECT_EQ(main_codes(), (std::vector<int>{MC_READBACK_BEGIN, MC_READBACK_BANK, MC_READBACK_BANK + 1,
                                              MC_READBACK_BANK + 2, MC_READBACK_EXC, MC_READBACK_END, MC_GET_K0}));
    EXPECT_EQ(reg_copy.gpr[26], 0xCAFE0000u);
    EXPECT_EQ(reg_copy.gpr[29], 0x80200000u);
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE);
    EXPECT_EQ(reg_copy.cp0[C0_STATUS] & SR_BEV, 0u);
}

TEST_F(RunCtl, NothingStartsWhileAnAccessErrorStands) {
    tgt.access_error = ACC_FAILED;
    qzsim::sim_txn_log.clear();
    reg_copy.gpr[REG_PC] = CODE;
    run_resume(0);
    EXPECT_TRUE(qzsim::sim_txn_log.empty());
    EXPECT_EQ(tgt.mon_side_running, 0);
    EXPECT_EQ(stop_readback(), 1);
}

// ------------------------------------------------------------ the running program's requests

class Requests : public RunCtl {
protected:
    // Runs the table program on these entries; the poll's results by status byte.
    void start(const std::vector<u32>& entries) {
        std::vector<u32> t = entries;
        t.push_back(0);
        t.push_back(0);
        poke(CODE, TABLE_PROG);
        poke(TABLE, t);
        run_at(CODE);
    }
    // The next status byte of the program, served; its result.
    int serve_next(int* status = nullptr) {
        for (int i = 0; i < 200000; ++i)
            if (mbx_reply_ready()) {
                int s = mbx_reply();
                if (status) *status = s;
                return mon_service(s);
            }
        ADD_FAILURE() << "no request";
        return -1;
    }
};

TEST_F(Requests, TextSkipsZeroBytesAndValueShowsBothForms) {
    char out[200] = {};
    start({1, 5, 1, 'a', 1, 0, 1, 'b', 1, 'c', 1, 0, 1, 'd',   // 0x05: six bytes
           1, 0, 1, 'e',                                        // 0x00: one byte
           1, 0x81, 2, 0x12345678});
    {
        capture_scope cap(out, sizeof out);
        EXPECT_EQ(serve_next(), 1);
        EXPECT_EQ(serve_next(), 1);
        EXPECT_EQ(serve_next(), 1);
    }
    EXPECT_EQ(std::string(out), "abcde\nget val=305419896(0x12345678)\n");
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 4 * 28);
}

TEST_F(Requests, KeyRequestAnswersTheTypedKeyOrZero) {
    start({1, 0x80, 3, 0xFFFF, 1, 0x80, 3, 0xFFFF});
    localhost_type("k");
    EXPECT_EQ(serve_next(), 0);
    EXPECT_EQ(serve_next(), 0);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(peek(TABLE + 12), static_cast<u32>('k'));
    EXPECT_EQ(peek(TABLE + 28), 0u);
}

TEST_F(Requests, EscAsTheKeyBreaksTheProgram) {
    interrupts_on();
    start({1, 0x80, 3, 0xFFFF, 1, 0x0, 1, 'x'});
    localhost_type("\x1b");
    u64 breaks = qzsim::sim_counters.break_edges;
    EXPECT_EQ(serve_next(), 1);
    EXPECT_EQ(qzsim::sim_counters.break_edges, breaks + 1);
    EXPECT_EQ(peek(TABLE + 12), 27u);
}

// A pipe request seen while a record exchange stops the target for its
// access: the service is held for the key wait, the exchange not entered again.
TEST_F(Requests, APipeRequestDuringAnExchangeIsLeftToTheKeyWait) {
    static int calls;
    calls = 0;
    mon_pipe_server_set([]() -> int { return ++calls, 0; });
    start({1, 0x82, 1, 0x83});
    cpipe.exchanging = 1;
    EXPECT_EQ(serve_next(), 0);
    cpipe.exchanging = 0;
    mon_pipe_server_set(nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cpipe.pipe_service, 1);
    cpipe.pipe_service = 0;
}

TEST_F(Requests, PipeServiceLoopsOnKindsOneAndTwoAndEndsWithADataKind) {
    static std::vector<int> kinds;
    static u32 got;
    kinds = {0, 1, 0, 2, 3};
    got = 0;
    mon_pipe_server_set([]() -> int {
        int k = kinds.front();
        kinds.erase(kinds.begin());
        if (k == 3) {
            mbx_put32(3);            // the kind and count the program takes
            mbx_put32(4);
            got = mbx_get32();       // the program's data word
        }
        return k;
    });
    start({1, 0x82, 3, 0, 3, 0, 2, 0xBEEF0001, 1, 0x83});
    EXPECT_EQ(serve_next(), 0);
    mon_pipe_server_set(nullptr);
    EXPECT_TRUE(kinds.empty());
    EXPECT_EQ(cpipe.pipe_service, 1);
    EXPECT_EQ(got, 0xBEEF0001u);
    int status = 0;
    EXPECT_EQ(serve_next(&status), 0);                  // 0x83: ignored
    EXPECT_EQ(status, 0x83);
    ASSERT_TRUE(wait_stop());
}

// ------------------------------------------------------------ local-client records

// A terminal at the other end of the link that the test scripts: what the
// control program will read is queued before the call (hidden from its
// polls, as a terminal sends it only when asked), what it writes is kept,
// and key datagrams come from a queue.
struct ScriptedTerminal {
    bytes in;                          // the stream towards the control program
    std::size_t at = 0;
    bytes out;                         // what the control program wrote
    std::deque<bytes> dgrams;
    bool hello_done = false;
};
ScriptedTerminal* sterm = nullptr;
constexpr u32 TERM_ADDR = 0x7F000001;

int st_write(const u8* d, int n) {
    sterm->out.insert(sterm->out.end(), d, d + n);
    return n;
}
const link_carrier scripted_carrier = {
    st_write,
    st_write,
    []() { return 0; },
    [](u8* d, int n) -> int {
        std::size_t k = std::min(static_cast<std::size_t>(n), sterm->in.size() - sterm->at);
        std::copy_n(sterm->in.begin() + static_cast<long>(sterm->at), k, d);
        sterm->at += k;
        return static_cast<int>(k);
    },
    [](int* err) -> int {
        *err = 0;
        int r = sterm->dgrams.empty() ? 0 : LINK_KEY;
        if (!sterm->hello_done && sterm->at < sterm->in.size()) r |= LINK_DATA;
        return r;
    },
    [](u8* buf, int size, u32* sender) -> int {
        if (sterm->dgrams.empty()) return -1;
        bytes d = sterm->dgrams.front();
        sterm->dgrams.pop_front();
        std::fill_n(buf, size, 0);
        std::copy_n(d.begin(), std::min(d.size(), static_cast<std::size_t>(size)), buf);
        *sender = TERM_ADDR;
        return static_cast<int>(d.size());
    },
    [](u32, u16, const u8*) {},
    []() -> u32 { return TERM_ADDR; },
    [](int) {},
    nullptr,
    nullptr,
};

// The record as the terminal hands it over (header big-endian), and the
// answer as the control program sends it.
bytes record(u32 cmd, u32 par1, u32 par2, const bytes& body) {
    return cat({be32(cmd), be32(par1), be32(par2), be32(static_cast<u32>(body.size())), body});
}
bytes pattern(std::size_t n, unsigned seed) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<u8>(i * 31 + seed + (i >> 8));
    return b;
}

// The running program's requests and the key wait's records against the
// simulated target, the link played by a scripted terminal.
class LocalClient : public Requests {
protected:
    ScriptedTerminal st;
    const host_ops* local = nullptr;
    void SetUp() override {
        Requests::SetUp();
        sterm = &st;
        put_hello();
        local = host_current();
        host_install(nullptr);
        link_carrier_use([](u16, u16) { return &scripted_carrier; });
        link_open();
        st.hello_done = true;
        st.in.clear();
        st.at = 0;
        st.out.clear();
        scr.updates_on = 0;            // no screen requests between the records
        // RDRAM (4 MB, cached) and the emulation memory are in the map.
        tcfg.mem_range[0] = {0x80000000, 0x803FFFFF};
        tcfg.mem_range[1] = {0xB0000000, 0xB1FFFFFF};
        tcfg.mem_range_count = 2;
    }
    void TearDown() override {
        link_defaults();
        link_carrier_use(nullptr);
        pipe_defaults();
        sterm = nullptr;
        Requests::TearDown();
    }
    // The monitor started again (its file from the local table).
    void reboot() {
        host_install(local);
        boot();
        host_install(link_host_ops());
    }
    void put_hello() {
        bytes h = cat({be16(40), be16(100), be16(ACK_PORT)});
        h.resize(HELLO_REPLY_SIZE, 0);
        st.in = h;
    }
    // The record announced and queued with the acknowledgement after it.
    void announce(u32 cmd, const bytes& rec) {
        lnk.fifo_block.cmd = static_cast<s16>(cmd & FIFO_KIND_MASK);
        st.in = cat({rec, be16(0)});
        st.at = 0;
        st.out.clear();
    }
    // The exchange as the terminal saw it: request 27, then the answer.
    void expect_exchange(const bytes& answer) {
        EXPECT_EQ(st.out, cat({head(CRT_FIFO_XFER, 0, 0), answer}));
        EXPECT_EQ(st.at, st.in.size()) << "the record and the acknowledgement are taken whole";
        EXPECT_EQ(lnk.fifo_block.cmd, 0);
        EXPECT_EQ(cpipe.exchanging, 0);
    }
    bytes rdram(u32 va, u32 n) {
        bytes b(n);
        qzsim::sim_peek(qzsim::MEM_RDRAM, va & 0x1FFFFFFF, b.data(), n);
        return b;
    }
};

// Kind 1 from the key wait: the count in pieces, the status after them;
// after a failure the rest are zeros, never read.
TEST_F(LocalClient, MemoryReadsAnswerTheBytesAndTheStatus) {
    const bytes seed = pattern(10000, 1);
    qzsim::sim_poke(qzsim::MEM_RDRAM, 0x100000, seed.data(), static_cast<u32>(seed.size()));
    const bytes tail = rdram(0x803FF000, 4096);
    const u32 mon = 0xA0000000 | tcfg.monitor_area;
    struct Case {
        const char* what;
        u32 cmd, at, count;
        bytes data;
        u32 status;
    } cases[] = {
        {"10000 bytes", 1, 0x80100000, 10000, seed, 0},
        {"bit 31 passes through", 0x80000001u, 0x80100010, 3, bytes(seed.begin() + 16, seed.begin() + 19), 0},
        {"none", 1, 0x80100000, 0, {}, 0},
        {"the second piece outside the map", 1, 0x803FF000, 10000, cat({tail, bytes(4096, 0xFF), bytes(1808, 0)}), 3},
        {"the monitor's area", 1, mon - 16, 32, bytes(32, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        announce(c.cmd, record(c.cmd, c.at, c.count, {'x', 'y'}));
        EXPECT_EQ(pipe_serve(), 1);
        expect_exchange(cat({be32(c.cmd), be32(0), be32(0), be32(c.count + 4), c.data, be32(c.status)}));
        EXPECT_EQ(tgt.access_error, ACC_OK);
    }
}

// From 0xB0000000 up the read goes through the board's window, the monitor
// untouched, and the off-line flag and the run state are put back.
TEST_F(LocalClient, AReadInTheRomWindowGoesThroughTheBoard) {
    const bytes seed = pattern(6000, 2);
    qzsim::sim_poke(qzsim::MEM_EMU, 0x1000, seed.data(), static_cast<u32>(seed.size()));
    announce(1, record(1, 0xB0001000, 6000, {}));
    const std::size_t txns = qzsim::sim_txn_log.size();
    EXPECT_EQ(pipe_serve(), 1);
    expect_exchange(cat({be32(1), be32(0), be32(0), be32(6004), seed, be32(0)}));
    EXPECT_EQ(qzsim::sim_txn_log.size(), txns);
    EXPECT_EQ(settings.offline_mode, 0);
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
}

// Kind 2: every piece is written, also after one failed; the statuses add up.
TEST_F(LocalClient, MemoryWritesLandAndAnswerTheirStatus) {
    const bytes data = pattern(9000, 3);
    const bytes before = rdram(0x80200000, 16);
    struct Case {
        const char* what;
        u32 at;
        bytes body;
        u32 status;
    } cases[] = {
        {"9000 bytes", 0x80180000, data, 0},
        {"none", 0x80200000, {}, 0},
        {"past the map's end", 0x803FF000, data, 3},
        {"the monitor's area", (0xA0000000 | tcfg.monitor_area) - 16, bytes(32, 0x55), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        announce(2, record(2, c.at, 0, c.body));
        EXPECT_EQ(pipe_serve(), 2);
        expect_exchange(cat({be32(2), be32(c.status), be32(0), be32(0)}));
    }
    EXPECT_EQ(rdram(0x80180000, 9000), data);
    EXPECT_EQ(rdram(0x80200000, 16), before);
    EXPECT_EQ(rdram(0x803FF000, 4096), bytes(data.begin(), data.begin() + 4096));
}

// A break key in a mailbox wait abandons the command, but the exchange is
// finished on the link first: the answer padded with zeros and status 1,
// the rest of the body taken off the stream, the acknowledgement read.
// Only then does the restart of a running target's monitor ask the
// terminal for the monitor's file (which this terminal does not serve).
TEST_F(LocalClient, AnAbandonInTheMiddleFinishesTheExchange) {
    for (u32 kind : {1u, 4u}) {
        SCOPED_TRACE(kind);
        if (kind == 4) start({1, 0x82, 3, 0, 3, 0, 1, 0x83});   // takes the kind and count, no data
        // SHIFT+CTRL held, then let go.
        st.dgrams = {cat({be16(0x8000), be16(KEY_SHIFT), be16(0), be16(0x11), be16(0), be16(0), be16(0), be32(0)}),
                     cat({be16(0x8000), be16(KEY_SHIFT), be16(0), be16(0), be16(0), be16(0), be16(0), be32(0)})};
        if (kind == 1) {
            announce(1, record(1, 0x80100000, 6000, {}));
            EXPECT_THROW(pipe_serve(), CommandAbort);
            ASSERT_EQ(st.out.size(), 6u + 16 + 6000 + 4);
            EXPECT_EQ(bytes(st.out.begin() + 6, st.out.begin() + 22), cat({be32(1), be32(0), be32(0), be32(6004)}));
            EXPECT_EQ(bytes(st.out.end() - 4, st.out.end()), be32(1));
        } else {
            announce(4, record(4, 0, 0, pattern(10000, 4)));
            EXPECT_EQ(exit_code([this] { serve_next(); }), 255);
            const bytes answer = cat({head(CRT_FIFO_XFER, 0, 0), be32(4), be32(1), be32(0), be32(0)});
            const bytes open_monitor = cat({head(CRT_OPEN, 12, 0), str0("mon_n64.kqz")});
            EXPECT_EQ(st.out, cat({answer, open_monitor}));
        }
        EXPECT_EQ(st.at, st.in.size());
        EXPECT_EQ(lnk.fifo_block.cmd, 0);
        EXPECT_EQ(cpipe.exchanging, 0);
        if (kind == 1) reboot();
    }
}

// Kinds 3 and 4 through the pipe service of a running program: the words
// {3 or 2, count}, with bit 31 the program's own count, then the data.
TEST_F(LocalClient, DataKindsTalkToTheProgramInItsPipeService) {
    struct Case {
        const char* what;
        u32 cmd;
        bytes body;                    // kind 4's data
        u32 count;                     // kind 3's count
        std::vector<u32> entries;      // what the program does after its 0x82
        bytes answer;
        std::vector<u32> taken;        // the words the program took, in order
    } cases[] = {
        {"kind 3", 3, {}, 6, {3, 0, 3, 0, 2, 0x48454C4C, 2, 0x4F210000},
         cat({be32(3), be32(0), be32(0), be32(10), bytes{'H', 'E', 'L', 'L', 'O', '!'}, be32(0)}), {3, 6}},
        {"kind 3, the program's count", 0x80000003u, {}, 4, {3, 0, 3, 0, 2, 4, 2, 0x41424344},
         cat({be32(0x80000003u), be32(0), be32(0), be32(8), bytes{'A', 'B', 'C', 'D'}, be32(0)}), {3, 4}},
        {"kind 3, fewer than asked", 0x80000003u, {}, 8, {3, 0, 3, 0, 2, 4},
         cat({be32(0x80000003u), be32(0), be32(0), be32(12), bytes(8, 0), be32(1)}), {3, 8}},
        {"kind 4", 4, {'a', 'b', 'c', 'd', 'e'}, 0, {3, 0, 3, 0, 3, 0, 3, 0},
         cat({be32(4), be32(0), be32(0), be32(0)}), {2, 5, 0x61626364, 0x65000000}},
        {"kind 4, the program's other count", 0x80000004u, {'a', 'b', 'c', 'd', 'e'}, 0, {3, 0, 3, 0, 2, 9},
         cat({be32(0x80000004u), be32(1), be32(0), be32(0)}), {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> entries = {1, 0x82};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        entries.insert(entries.end(), {1, 0x83});
        start(entries);
        announce(c.cmd, record(c.cmd, c.count, 0, c.body));
        EXPECT_EQ(serve_next(), 0);
        expect_exchange(c.answer);
        EXPECT_EQ(cpipe.pipe_service, 0);
        qzsim::sim_run_us(200);        // the program stores what it took
        std::vector<u32> taken;
        for (std::size_t i = 2; i + 1 < entries.size(); i += 2)
            if (entries[i] == 3) taken.push_back(peek(TABLE + 4 * static_cast<u32>(i) + 4));
        EXPECT_EQ(taken, c.taken);
        reboot();
    }
}

// ------------------------------------------------------------ cache maintenance

TEST_F(RunCtl, CacheRangeCoversWholeLinesOutsideTheUncachedSegment) {
    struct Case {
        u32 a, n;
        bool sent;
        u32 p0, p1;
    } cases[] = {
        {0xA0001000, 4, false, 0, 0},
        {0x80001001, 1, true, 0x80001000, 0x80001010},
        {0x80001000, 0, false, 0, 0},
        {0x8000100F, 2, true, 0x80001000, 0x80001020},
        {0xBFFFFFF8, 0x10, true, 0xBFFFFFF0, 0xC0000010},
        {0x9FFFFFF0, 0x20, true, 0x9FFFFFF0, 0xA0000010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        qzsim::sim_txn_log.clear();
        mon_cacherange(c.a, c.n);
        const qzsim::MbxTxn* t = last_txn(MC_CACHE_RANGE);
        ASSERT_EQ(t != nullptr, c.sent);
        if (t) {
            EXPECT_EQ(t->params[0], c.p0);
            EXPECT_EQ(t->params[1], c.p1);
        }
    }
}

// ------------------------------------------------------------ register transfers

TEST_F(RunCtl, StartContextComesFromTheSavedRegisterArea) {
    u32 area = qzsim::BOOT_SAVED_AREA;
    for (int i = 1; i < 32; ++i)
        if (i != 29) {
            EXPECT_EQ(reg_copy.gpr[i], peek(area + 4 * static_cast<u32>(i))) << i;
        }
    EXPECT_EQ(reg_copy.gpr[29], area + 0x100);
    EXPECT_EQ(reg_copy.mon_sp, area + 0x100);
    EXPECT_EQ(reg_copy.gpr[REG_PC], reg_copy.gpr[31]);
    EXPECT_EQ(reg_copy.cp0[C0_STATUS] & 0x30000004u, 0x30000004u);
    EXPECT_EQ(reg_copy.status_sent, reg_copy.cp0[C0_STATUS] & ~0x1Eu);
    EXPECT_EQ(tgt.access_error, ACC_OK);
    EXPECT_EQ(kbd.key_notice_pending, 0);
}

class RunCtlBadArea : public TargetTest {};

TEST_F(RunCtlBadArea, AnUnreadableSavedAreaLeavesNoAccessErrorAndOneNotice) {
    begin([](qzsim::SimSettings& s) {
        s.fault_mon_fail_first = qzsim::BOOT_SAVED_AREA;
        s.fault_mon_fail_last = qzsim::BOOT_SAVED_AREA + 0xFF;
    });
    boot();
    EXPECT_EQ(tgt.access_error, ACC_OK);
    EXPECT_EQ(kbd.key_notice_pending, 1);
}

TEST_F(RunCtl, StatusPutNeverSendsTheModeBits) {
    qzsim::sim_txn_log.clear();
    status_put(0x3400FF07);
    EXPECT_EQ(last_txn(MC_SET_STATUS)->data_in, std::vector<u32>{0x3400FF01});
    EXPECT_EQ(reg_copy.status_sent, 0x3400FF01u);
}

TEST_F(RunCtl, Cp0RoundTripAndTheStopsModeBitsStand) {
    poke(CODE, {BREAK});
    run_at(CODE);
    ASSERT_TRUE(wait_stop());
    u32 stop_status = reg_copy.cp0[C0_STATUS];
    reg_copy.cp0[C0_STATUS] = (stop_status & ~0x1Fu) | 0x13;   // as the stop left them, say
    reg_copy.cp0[C0_EPC] = 0x80107770;
    cp0_get();
    EXPECT_EQ(reg_copy.cp0[C0_STATUS] & 0x1F, 0x13u);
    EXPECT_EQ(reg_copy.cp0[C0_STATUS] & ~0x1Fu, static_cast<u32>(qzsim::cp0_read(qzsim::CP0_STATUS)) & ~0x1Fu);
    EXPECT_EQ(reg_copy.cp0[C0_EPC], 0x80107770u);
    for (int r : {qzsim::CP0_ENTRYHI, qzsim::CP0_CONTEXT, qzsim::CP0_CONFIG, qzsim::CP0_PRID, qzsim::CP0_TAGLO})
        EXPECT_EQ(reg_copy.cp0[r], static_cast<u32>(qzsim::cp0_read(r))) << r;
    size_t fetches = qzsim::sim_txn_log.size();
    cp0_get();                                                 // once per stop
    EXPECT_EQ(qzsim::sim_txn_log.size(), fetches);

    reg_copy.cp0[C0_STATUS] = stop_status;
    reg_copy.cp0[qzsim::CP0_ENTRYHI] = 0x12346042;
    reg_copy.cp0[qzsim::CP0_TAGLO] = 0x00ABC0C0;
    cp0_put();
    EXPECT_EQ(static_cast<u32>(qzsim::cp0_read(qzsim::CP0_ENTRYHI)), 0x12346042u);
    EXPECT_EQ(static_cast<u32>(qzsim::cp0_read(qzsim::CP0_TAGLO)), 0x00ABC0C0u);
    EXPECT_EQ(reg_copy.fetched & FETCHED_CP0, 0u);
    cp0_get();
    EXPECT_EQ(reg_copy.cp0[qzsim::CP0_ENTRYHI], 0x12346042u);
}

TEST_F(RunCtl, HiLoAndTlbRoundTrips) {
    qzsim::cpu.hi = 0x1111222233334444ull;
    qzsim::cpu.lo = 0x55556666;
    lohi_get();
    EXPECT_EQ(reg_copy.gpr[REG_HI], 0x33334444u);
    EXPECT_EQ(reg_copy.gpr[REG_LO], 0x55556666u);
    reg_copy.gpr[REG_HI] = 0x80000001;
    reg_copy.gpr[REG_LO] = 7;
    lohi_put();
    EXPECT_EQ(static_cast<u32>(qzsim::cpu.hi), 0x80000001u);
    EXPECT_EQ(static_cast<u32>(qzsim::cpu.lo), 7u);
    lohi_get();
    EXPECT_EQ(reg_copy.gpr[REG_HI], 0x80000001u);

    tlb_entry e{0x00012345 << 6 | 0x1F, 0x00012346 << 6 | 0x17, 0x00006000, 0x40008042, 5};
    tlb_write(e);
    u64 lo0, lo1, pm, hi;
    qzsim::tlb_fetch(5, lo0, lo1, pm, hi);
    EXPECT_EQ(static_cast<u32>(lo0), e.lo0);
    EXPECT_EQ(static_cast<u32>(lo1), e.lo1);
    EXPECT_EQ(static_cast<u32>(pm), e.pagemask);
    EXPECT_EQ(static_cast<u32>(hi), e.hi);
    tlb_entry back;
    back.index = 5;
    tlb_read(back);
    EXPECT_EQ(back.lo0, e.lo0);
    EXPECT_EQ(back.lo1, e.lo1);
    EXPECT_EQ(back.pagemask, e.pagemask);
    EXPECT_EQ(back.hi, e.hi);
}

class Fpu : public RunCtl {
protected:
    void set_status(u32 set, u32 clear) {
        reg_copy.cp0[C0_STATUS] = (reg_copy.cp0[C0_STATUS] | set) & ~clear;
        status_put(reg_copy.cp0[C0_STATUS]);
    }
};

TEST_F(Fpu, ThirtyTwoRegistersRoundTripThroughTheMonitorsArea) {
    set_status(SR_FR | SR_CU1, 0);
    for (int i = 0; i < 32; ++i) qzsim::fpr_write64(i, 0x4000000000000000ull + static_cast<u64>(i) * 0x100000001ull);
    qzsim::cpu.fcr31 = 0x01000003;
    reg_copy.gpr[29] = 0x80300000;          // the user's SP: the area stays below the monitor's
    EXPECT_EQ(fpu_get(), 32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(reg_copy.fpr[i], 0x4000000000000000ull + static_cast<u64>(i) * 0x100000001ull) << i;
    EXPECT_EQ(reg_copy.fcr31, 0x01000003u);
    for (int i = 0; i < 32; ++i) reg_copy.fpr[i] = 0xC000000000000000ull | static_cast<u64>(i);
    reg_copy.fcr31 = 0x00000F80;
    fpu_put();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(qzsim::fpr_read64(i), 0xC000000000000000ull | static_cast<u64>(i)) << i;
    EXPECT_EQ(qzsim::cpu.fcr31, 0x00000F80u);
}

TEST_F(Fpu, SixteenRegistersPairTheHalvesAndCu1ClearFetchesNothing) {
    set_status(SR_CU1, SR_FR);
    for (int i = 0; i < 32; i += 2) qzsim::fpr_write64(i, (static_cast<u64>(0xA0 + i) << 32) | static_cast<u64>(0xB0 + i));
    EXPECT_EQ(fpu_get(), 16);
    EXPECT_EQ(reg_copy.fpr[0], 0x000000A0000000B0ull);
    EXPECT_EQ(static_cast<u32>(reg_copy.fpr[1]), 0xA0u);   // F1 is the upper half of F0
    EXPECT_EQ(static_cast<u32>(reg_copy.fpr[31]), 0xBEu);
    reg_copy.fpr[3] = 0x77;                                 // F3 single: the upper half of F2
    fpu_put();
    EXPECT_EQ(qzsim::fpr_read64(2), 0x00000077000000B2ull);

    set_status(0, SR_CU1);
    reg_copy.fetched &= ~FETCHED_FPU;
    reg_copy.fpr[0] = 0x1234;
    qzsim::sim_txn_log.clear();
    EXPECT_EQ(fpu_get(), 16);
    EXPECT_EQ(reg_copy.fpr[0], 0x1234u);
    EXPECT_EQ(last_txn(MC_FPR_STORE), nullptr);
}

// ------------------------------------------------------------ stops on the virtual clock

TEST_F(RunCtl, BreakCauseByExceptionCode) {
    struct Case {
        u32 cause;
        int code;
    } cases[] = {{9 << 2, 0}, {12 << 2, 12}, {23 << 2, 23}, {0x80000000u | 4 << 2, 4}, {0, 0}};
    for (const Case& c : cases) {
        reg_copy.cp0[C0_CAUSE] = c.cause;
        EXPECT_EQ(break_cause(), c.code) << c.cause;
    }
}

TEST_F(RunCtl, EscStopsARunningProgramWithin50VirtualMs) {
    poke(CODE, {LOOP[0], LOOP[1]});
    interrupts_on();
    run_at(CODE);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(stop_check(), 0);
    lnk.esc_injected = 1;                  // an ESC typed while the target runs
    u64 t0 = clock_now_ms();
    int stopped = 0;
    for (int i = 0; i < 1000 && !stopped; ++i) stopped = stop_check();
    ASSERT_EQ(stopped, 1);
    EXPECT_LE(clock_now_ms() - t0, 50u);
    EXPECT_EQ(tgt.run_state, TGT_STOP_SEEN);
    EXPECT_EQ(rs.break_pulse, 0);
    EXPECT_EQ(reg_copy.gpr[REG_PC] & ~4u, CODE);
    stop_done();
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
}

TEST_F(RunCtl, AWriteDuringARunStopsAndResumesTheProgram) {
    poke(CODE, {LOOP[0], LOOP[1]});
    interrupts_on();
    run_at(CODE);
    u64 resumes = qzsim::sim_counters.mon_resumes;
    tgt_write_word(0x80120000, 0x11223344);
    qzsim::sim_run_us(100);
    EXPECT_EQ(peek(0x80120000), 0x11223344u);
    EXPECT_EQ(tgt.run_state, TGT_RUNNING);
    EXPECT_EQ(tgt.mon_side_running, 1);
    EXPECT_EQ(qzsim::sim_counters.mon_resumes, resumes + 4);   // a stop and resume per byte
    EXPECT_EQ(qzsim::mon.phase, qzsim::MON_PASSIVE);
    EXPECT_NE(row(0).find(" Warning ***  CPU STOP  ***"), std::string::npos) << row(0);
}

// A command abandoned in the middle of a target access while the program
// runs: the access stopped the program, and it runs on afterwards.
TEST_F(RunCtl, AnAccessAbandonedDuringARunLeavesTheRunResumed) {
    // t0 counts into the word at TABLE.
    poke(CODE, {0x3C098011, 0x25080001, 0xAD280000, 0x1000FFFD, 0});   // lui t1; addiu t0; sw t0; b; nop
    interrupts_on();
    run_at(CODE);
    bool abandoned = false;
    try {
        stopped_for_access stopped;
        EXPECT_EQ(tgt.run_state, TGT_FORCED_STOP);
        const u32 seen = tgt_read_word(TABLE);
        qzsim::sim_run_us(100);
        EXPECT_EQ(tgt_read_word(TABLE), seen);        // held for the access
        cmd_error(MSG_ILLEGAL_DATA);
    } catch (const CommandAbort&) {
        abandoned = true;
    }
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(tgt.run_state, TGT_RUNNING);
    EXPECT_EQ(tgt.mon_side_running, 1);
    const u32 before = peek(TABLE);
    qzsim::sim_run_us(100);
    EXPECT_GT(peek(TABLE), before);                   // counting again
}

// The breakpoints planted for a run come out when the run is abandoned
// with the target stopped; a run that goes on keeps them for its stop.
TEST_F(RunCtl, AnAbandonedRunTakesItsBreakpointsOutUnlessTheTargetRuns) {
    poke(CODE, {LOOP[0], LOOP[1], 0x24040001});
    ASSERT_EQ(bp_add(CODE + 8, 1, 0), 1);
    reg_copy.gpr[REG_PC] = CODE;
    try {
        bps_armed armed;
        EXPECT_EQ(peek(CODE + 8), BREAK);
        cmd_error(MSG_ILLEGAL_DATA);
    } catch (const CommandAbort&) {
    }
    EXPECT_EQ(peek(CODE + 8), 0x24040001u);
    EXPECT_EQ(::bp.e[0].planted, 0);
    {
        bps_armed armed;
        tgt.run_state = TGT_RUNNING;
        armed.keep();
    }
    EXPECT_EQ(peek(CODE + 8), BREAK);
    tgt.run_state = TGT_STOPPED;
    bp_take_out();
    EXPECT_EQ(peek(CODE + 8), 0x24040001u);
}

TEST_F(RunCtl, PowerOffWhilePollingGivesMessage67Once) {
    poke(CODE, {LOOP[0], LOOP[1]});
    run_at(CODE);
    qzsim::sim_set_power(false);
    EXPECT_THROW(stop_poll(), CommandAbort);
    EXPECT_EQ(stop_poll(), 0);
    EXPECT_EQ(stop_poll(), 0);
    EXPECT_EQ(rs.power_off_seen, 1);
}

namespace {
// The keys of the idle wait below: a shift change (no key), Ctrl-C, a
// shift change, 'x'.
int idle_refills = 0;
bool idle_keys() {
    static const key_event typed[] = {{0, 0, KS_SHIFT}, {3, 0, KS_CTRL}, {0, 0, 0}, {'x', 0, 0}};
    if (idle_refills >= 4) return false;
    localhost_key(typed[idle_refills++]);
    return true;
}
}  // namespace

// The prompt's key wait: while no key comes, MONITOR SPEED is put back on
// the PI (a run applied ROM SPEED); a Ctrl-C is dropped.
TEST_F(RunCtl, TheIdleKeyWaitAppliesMonitorSpeedAndDropsCtrlC) {
    tcfg.mon_speed = 0x00803312;
    pi_timing_set(0x00401240);
    idle_refills = 0;
    localhost_on_empty(idle_keys);
    EXPECT_EQ(key_wait_idle(), 'x');
    EXPECT_EQ(idle_refills, 4);
    EXPECT_EQ(brd.pi_word, 0x00803312u);
    localhost_on_empty(nullptr);
}

namespace {
// Shift changes alone (no key) for up to two seconds of polls.
int quiet_refills = 0;
bool quiet_keys() {
    if (++quiet_refills > 2000) return false;
    localhost_key({0, 0, 0});
    return true;
}
}  // namespace

// The prompt's key wait polls a running target on its own pacing tick
// (every fourth), whatever the soft cursor does, and gives the target its
// idle time: a program of 100,000 loop passes ends, and its stop abandons
// the wait within the poll's pace.
TEST_F(RunCtl, TheIdleKeyWaitRunsTheTargetAndSeesItsStopOnThePacingTick) {
    // li t0,100000 ; loop: addiu t0,t0,-1 ; bnez t0,loop ; nop ; break
    poke(CODE, {0x3C080001, 0x350886A0, 0x2508FFFF, 0x1500FFFE, 0, BREAK});
    run_at(CODE);
    kbd.key_mode = 1;
    quiet_refills = 0;
    localhost_on_empty(quiet_keys);
    const u64 t0 = clock_now_ms();
    EXPECT_THROW(key_wait_idle(), CommandAbort);
    EXPECT_EQ(tgt.run_state, 2);
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 20);
    EXPECT_EQ(reg_copy.gpr[8] & 0xFFFFFFFF, 0u);
    EXPECT_LE(clock_now_ms() - t0, 300'000 / (qzsim::sim_cfg.cpu_rate * 1000) + 5 * KEY_TICK_MS);
    EXPECT_GT(kbd.key_ticks, 0);
    localhost_on_empty(nullptr);
}

TEST_F(RunCtl, SyscIsACommandError) {
    prs.cmd_err = 0;
    char out[100] = {};
    {
        capture_scope cap(out, sizeof out);
        cmd_sysc();
    }
    EXPECT_EQ(prs.cmd_err, 1);
    EXPECT_EQ(std::string(out), "\n Command error occurred");
}

TEST_F(RunCtl, ALocalClientsAbandonStartsTheTargetAgainWhenItIgnoresTheBreak) {
    poke(CODE, {LOOP[0], LOOP[1]});        // interrupts masked: the break is never taken
    run_at(CODE);
    cpipe.pipe_service = 1;
    u64 boots = qzsim::sim_counters.boot_cold;
    EXPECT_THROW(host_reinit_stop(), CommandAbort);
    EXPECT_EQ(cpipe.pipe_service, 0);
    EXPECT_EQ(qzsim::sim_counters.boot_cold, boots + 1);
    EXPECT_EQ(tgt.mon_side_running, 0);
}

TEST_F(RunCtl, RunPollSeesTheStopAndStopDoneFinishesIt) {
    poke(CODE, {0, 0, 0, BREAK});
    run_at(CODE);
    kbd.key_mode = 1;
    int seen = 0;
    for (int i = 0; i < 100000 && !seen; ++i) seen = run_poll();
    ASSERT_EQ(seen, 1);
    EXPECT_EQ(tgt.run_state, TGT_STOP_SEEN);
    EXPECT_EQ(rs.bps_restored, 1);
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 12);
    stop_done();
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
    EXPECT_EQ(rs.bps_restored, 0);
    // A running target is left running by the finish of the command loop.
    run_at(CODE);
    stop_done();
    EXPECT_EQ(tgt.run_state, TGT_RUNNING);
}

}  // namespace

// ------------------------------------------------------------ exception vectors

// The trampoline over the general vector sends a break to the monitor
// (through the entry the monitor start wrote into it) and every other
// exception to the vector's own code moved behind it; it is written once.
TEST_F(RunCtl, TheTrampolineTakesBreaksToTheMonitorAndOtherExceptionsToTheVectorsOwnCode) {
    EXPECT_EQ(tgt.boot_flags, 3);
    // The vector's own code: count the exception in v1 and return past it.
    poke(0x8000022C, {
                         0x401A7000,   // mfc0  k0,$14
                         0x275A0004,   // addiu k0,k0,4
                         0x409A7000,   // mtc0  k0,$14
                         0x24630001,   // addiu v1,v1,1
                         INSN_ERET,
                     });
    poke(CODE, {0x0000000C, 0x0000000C, BREAK});      // syscall; syscall; break
    reg_copy.gpr[3] = 0;
    reg_copy.cp0[C0_STATUS] = 0;                      // kernel mode, the RAM vectors
    run_at(CODE);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 8);
    EXPECT_EQ(reg_copy.gpr[3], 2u);
    EXPECT_EQ(break_cause(), 0);
    // Written once: a later vectors_set leaves the vector as it finds it.
    poke(0x80000180, {0, 0});
    vectors_set(VEC_STOPPED);
    EXPECT_EQ(peek(0x80000180), 0u);
}

TEST_F(RunCtl, TheOsHandlerIsPatchedWhenItsGuardWordsMatch) {
    constexpr u32 H = 0x80300100;
    struct Case {
        u32 guard_at;                // 0: none
        u32 at30, patched, zeroed;
    } cases[] = {
        {0x24C, 0x10000013, 0x24C, 0x250},
        {0x270, 0x10000015, 0x270, 0x274},
        {0, 0x40086800, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard_at);
        poke(0x80000180, {0x3C1A8030, 0x275A0100});          // lui k0,0x8030; addiu k0,k0,0x100
        poke(H + 0x30, {0x40086800});
        poke(H + 0x24C, {c.guard_at == 0x24C ? 0x240A0000u : 1u, 7});
        poke(H + 0x270, {c.guard_at == 0x270 ? 0x240A0000u : 1u, 7});
        tgt.boot_flags = 1;
        vectors_set(VEC_STOPPED);
        EXPECT_NE(peek(0x80000180), 0x3C1A8030u);          // the trampoline in its place
        EXPECT_EQ(peek(0x8000022C), 0x3C1A8030u);          // the old vector code behind it
        EXPECT_EQ(peek(0x80000230), 0x275A0100u);
        EXPECT_EQ(peek(H + 0x30), c.at30);
        if (c.patched) {
            EXPECT_EQ(peek(H + c.patched), 0x3108BF00u);
            EXPECT_EQ(peek(H + c.zeroed), 0u);
        }
    }
    // A vector that already branches past the patch area is left alone; an
    // unreadable handler address leaves no access error.
    poke(0x80000180, {0, 0x10000003});
    tgt.boot_flags = 1;
    vectors_set(VEC_STOPPED);
    EXPECT_EQ(peek(0x80000180), 0u);
    poke(0x80000180, {0, 0});
    tgt.boot_flags = 1;
    vectors_set(VEC_STOPPED);
    EXPECT_EQ(tgt.access_error, ACC_OK);
    EXPECT_EQ(tgt.boot_flags, 3);
}

TEST_F(RunCtl, User0StubsAreSavedWrittenAndRestored) {
    const u32 vectors[4] = {0x80000000, 0x80000080, 0xA0000100, 0x80000180};
    for (int v = 0; v < 4; ++v)
        poke(vectors[v], {0x11110000u + static_cast<u32>(v), 1, 2, 3, 4});
    tcfg.vector_mode = BV_USER0;
    vectors_set(VEC_STOPPED);
    for (u32 a : vectors) {
        EXPECT_EQ(peek(a), 0x03600008u) << a;
        EXPECT_EQ(peek(a + 16), 0u) << a;
    }
    poke(0x80000080, {0x55555555});                          // no longer the stub: kept
    vectors_set(VEC_RUN);
    EXPECT_EQ(peek(0x80000000), 0x11110000u);
    EXPECT_EQ(peek(0x80000000 + 16), 4u);
    EXPECT_EQ(peek(0x80000080), 0x55555555u);
    EXPECT_EQ(peek(0xA0000100), 0x11110002u);
    EXPECT_EQ(peek(0x80000180), 0x11110003u);
    EXPECT_EQ(tgt.access_error, ACC_OK);
}

// ------------------------------------------------------------ go, step and trace

namespace {
// addiu a0,1; jal SUB; addiu a1,2; beq zero,zero,+2; addiu a2,3; nop; break; (pad); SUB: jr ra; addiu a3,4
const std::vector<u32> STEP_PROG = {
    0x24040001, 0x0C000000 | ((CODE + 0x20) >> 2 & 0x3FFFFFF), 0x24050002, 0x10000002,
    0x24060003, 0x00000000, BREAK, 0x00000000, 0x03E00008, 0x24070004,
};
}  // namespace

class Go : public RunCtl {
protected:
    void SetUp() override {
        RunCtl::SetUp();
        poke(CODE, STEP_PROG);
        reg_copy.gpr[REG_PC] = CODE;
        for (int r = 4; r <= 7; ++r) reg_copy.gpr[r] = 0;
    }
    void command(void (*handler)(), const char* args) {
        copy_bounded(con.cmd_buf, args, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        prs.cmd_err = 0;
        handler();
    }
};

TEST_F(Go, TraceStepsIntoCallsThroughDelaySlotsAndLeavesTheProgramAsLoaded) {
    struct Step {
        u32 pc;
        int reg;
        u32 value;
    } steps[] = {
        {CODE + 4, 4, 1},             // addiu
        {CODE + 0x20, 5, 2},          // jal: its delay slot ran, the call's first instruction
        {CODE + 12, 7, 4},            // jr ra with its delay slot
        {CODE + 24, 6, 3},            // a taken branch: its target, not the word behind the slot
    };
    for (const Step& s : steps) {
        command(cmd_trace, "");
        EXPECT_EQ(reg_copy.gpr[REG_PC], s.pc);
        EXPECT_EQ(reg_copy.gpr[s.reg], s.value) << s.pc;
        EXPECT_EQ(tgt.run_state, TGT_STOPPED);
    }
    EXPECT_EQ(reg_copy.gpr[31], CODE + 12);
    // Nothing of the step's break instructions stays behind.
    for (size_t i = 0; i < STEP_PROG.size(); ++i) EXPECT_EQ(peek(CODE + 4 * static_cast<u32>(i)), STEP_PROG[i]) << i;
    // At the break instruction the step is refused.
    command(cmd_trace, "");
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 24);
    EXPECT_NE(row(0).find("Trace execution is not possible"), std::string::npos);
}

TEST_F(Go, ProceedStepsOverTheCallAndCountsRepeat) {
    command(cmd_trace, "");
    command(cmd_proceed, "");
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 12);
    EXPECT_EQ(reg_copy.gpr[7], 4u);                // the call ran
    reg_copy.gpr[REG_PC] = CODE;
    command(cmd_trace, "3");
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 12);
    command(cmd_trace, "zz");
    EXPECT_EQ(prs.cmd_err, 1);
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 12);
}

TEST_F(Go, EretIsSteppedWithoutTheTarget) {
    poke(CODE, {0x42000018});
    reg_copy.cp0[C0_EPC] = 0x80104000;
    reg_copy.cp0[C0_STATUS] &= ~(SR_EXL | SR_ERL);
    u64 resumes = qzsim::sim_counters.mon_resumes;
    command(cmd_trace, "");
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE);                   // refused with EXL clear
    EXPECT_NE(row(0).find("Trace execution is not possible"), std::string::npos);
    reg_copy.cp0[C0_STATUS] |= SR_EXL;
    command(cmd_trace, "");
    EXPECT_EQ(reg_copy.gpr[REG_PC], 0x80104000u);
    EXPECT_EQ(reg_copy.cp0[C0_STATUS] & SR_EXL, 0u);
    EXPECT_EQ(qzsim::sim_counters.mon_resumes, resumes);
}

TEST_F(Go, GoWithoutWaitLeavesTheTargetRunningAndThePollCollectsTheStop) {
    command(cmd_go, "");
    EXPECT_EQ(tgt.run_state, TGT_RUNNING);
    kbd.key_mode = 1;
    int seen = 0;
    for (int i = 0; i < 100000 && !seen; ++i) seen = run_poll();
    ASSERT_EQ(seen, 1);
    stop_done();
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 24);
    EXPECT_EQ(reg_copy.gpr[6], 3u);
    EXPECT_EQ(bp.stop_code, 0);
}

TEST_F(Go, GoAndWaitStopsAtAnExceptionWithItsName) {
    poke(CODE, {0x8C040001});                                // lw a0,1(zero): address error
    command(cmd_go, ",/W");
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
    EXPECT_EQ(bp.stop_code, 4);
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE);
    EXPECT_NE(row(0).find("Exception Code 4 [AdEL]"), std::string::npos);
    command(cmd_go, "=80100000,80100010 junk");
    EXPECT_EQ(prs.cmd_err, 1);
}

TEST_F(Go, EscBreaksARunThatWaits) {
    poke(CODE, {LOOP[0], LOOP[1]});
    interrupts_on();
    lnk.esc_injected = 1;
    command(cmd_go, ",/W");
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
    EXPECT_EQ(reg_copy.gpr[REG_PC] & ~4u, CODE);
    EXPECT_EQ(bp.stop_code, 0);                              // an interrupt, no ROM trap
}

// ------------------------------------------------------------ requests cut short by a stop

namespace {
// t0 = target-side registers; a text request of two characters, posted by
// one store each: status 1, '{', '}'; then break.
const std::vector<u32> TEXT_PROG = {
    0x3C08BFF0, 0x35088000,                   // lui/ori t0
    0x24090001, 0xAD090008,                   // status 1: two characters follow
    0x2409007B, 0xAD090008,                   // '{'
    0x2409007D, 0xAD090008,                   // '}'
    BREAK,
};
}  // namespace

// A step over the store of the status byte stops at once; the characters
// come with the steps that store them, however the steps are counted.
TEST_F(Go, StepsThroughATextRequestEndAndServeItsCharactersWhenTheyAreStored) {
    const std::vector<std::vector<u32>> plans = {{4, 1, 3}, {8}};
    for (const auto& plan : plans) {
        poke(CODE, TEXT_PROG);
        reg_copy.gpr[REG_PC] = CODE;
        std::vector<u32> pcs;
        std::vector<std::string> outs;
        for (u32 count : plan) {
            static char out[4000];
            out[0] = 0;
            {
                capture_scope cap(out, sizeof out);
                step_n(count, 0, 1);                 // T count, without the displays
            }
            outs.push_back(out);
            pcs.push_back(reg_copy.gpr[REG_PC]);
            EXPECT_EQ(tgt.run_state, TGT_STOPPED);
        }
        EXPECT_EQ(pcs.back(), CODE + 32) << plan.size();
        const std::string& last = outs.back();
        EXPECT_EQ(std::count(last.begin(), last.end(), '{'), 1) << last;
        EXPECT_EQ(std::count(last.begin(), last.end(), '}'), 1) << last;
        EXPECT_LT(last.find('{'), last.find('}'));
        if (plan.size() == 3) {
            EXPECT_EQ(pcs[0], CODE + 16);            // behind the status byte's store
            EXPECT_EQ(pcs[1], CODE + 20);
            EXPECT_EQ(outs[0].find_first_of("{}"), std::string::npos);
            EXPECT_EQ(outs[1].find_first_of("{}"), std::string::npos);
        }
        EXPECT_EQ(tgt.text_owed, 0);
        EXPECT_EQ(tgt.svc_stopped, 0);
    }
}

// A program stalled after its status byte: ESC in the wait for the
// characters breaks it, and the stop is read back. The characters still
// owed are dropped when the next run starts elsewhere.
TEST_F(Requests, EscEndsTheWaitForTextOfAStalledProgram) {
    interrupts_on();
    start({1, 1, 3, 0});                                     // status 1, then a take that waits
    qzsim::sim_run_us(200);
    lnk.esc_injected = 1;
    u64 breaks = qzsim::sim_counters.break_edges;
    EXPECT_EQ(serve_next(), 1);
    EXPECT_EQ(qzsim::sim_counters.break_edges, breaks + 1);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(tgt.text_owed, 2);
    EXPECT_EQ(tgt.svc_stopped, 0);
    EXPECT_GE(reg_copy.gpr[REG_PC], CODE);
    EXPECT_LT(reg_copy.gpr[REG_PC], CODE + 4 * 31);
    reg_copy.gpr[REG_PC] = CODE + 4 * 28;                    // the break
    run_resume(0);
    EXPECT_EQ(tgt.text_owed, 0);
    ASSERT_TRUE(wait_stop());
}

// A character 0xFF of a running program is text, not the monitor's stop.
TEST_F(Requests, ACharacterFFOfARunningProgramIsText) {
    char out[100] = {};
    start({1, 2, 1, 'a', 1, 0xFF, 1, 'b'});
    {
        capture_scope cap(out, sizeof out);
        EXPECT_EQ(serve_next(), 1);
    }
    EXPECT_EQ(std::string(out), "a\xFF" "b");
    EXPECT_EQ(tgt.text_owed, 0);
    EXPECT_EQ(tgt.svc_stopped, 0);
    ASSERT_TRUE(wait_stop());
    EXPECT_EQ(reg_copy.gpr[REG_PC], CODE + 4 * 28);
}
