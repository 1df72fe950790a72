// The driver carrier against a recording driver: which driver calls each
// link operation makes, with which counts and bytes, and how the driver's
// results are taken.
#include "control/drvlink/drvlink.h"
#include "common/bytes.h"
#include "common/wire.h"
#include "control/core/link/hostio.h"
#include "control/core/link/link.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/lddrv/ldcall.h"
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
using bytes = std::string;

struct ld_record {
    int fn;
    int cx;
    bytes data;                        // what the buffer held (functions 4, 8, 9)
    bool operator==(const ld_record&) const = default;
};

// A stream read's answer: the result and the bytes it puts in the buffer.
struct ld_read {
    int result;
    bytes data;
};

// The recording driver.
struct fake_driver {
    bool resident = true;
    std::vector<ld_record> calls;
    std::deque<ld_read> reads;          // function 7, in order; none left: 0
    std::deque<int> write_results;      // functions 8 and 9; none left: all written
    std::deque<bytes> keys;             // function 6; function 5 sets bit 0 while any wait
    int gone = 0;                       // function 5 sets bit 1: the stream has ended
    bool asked = false;                 // a request was written: function 5 sets bit 2 while reads wait
};
fake_driver fake;

bytes be16(unsigned v) { return bytes{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

bytes hello_reply(int lines, int columns, u16 port) {
    bytes r = be16(static_cast<unsigned>(lines)) + be16(static_cast<unsigned>(columns)) + be16(port);
    r.resize(HELLO_REPLY_SIZE, '\0');
    return r;
}

bytes key_datagram(u16 seq, u16 type, u16 ch) {
    bytes d = be16(seq) + be16(type) + be16(ch);
    d.resize(KEY_SEND_LONG, '\0');
    return d;
}

// The calls with these function numbers, in order.
std::vector<ld_record> only(std::initializer_list<int> fns) {
    std::vector<ld_record> out;
    for (const ld_record& c : fake.calls)
        for (int f : fns)
            if (c.fn == f) out.push_back(c);
    return out;
}

std::vector<std::pair<int, int>> fn_cx(const std::vector<ld_record>& calls) {
    std::vector<std::pair<int, int>> out;
    for (const ld_record& c : calls) out.emplace_back(c.fn, c.cx);
    return out;
}
}  // namespace

// The driver's one call, as the carrier reaches it.
int ld_call(int fn, void* buf, int cx) {
    u8* p = static_cast<u8*>(buf);
    ld_record rec{fn, cx, {}};
    if ((fn == LD_WRITE || fn == LD_WRITE_HELD || fn == LD_SEND_ACK) && p)
        rec.data.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(cx));
    fake.calls.push_back(rec);
    switch (fn) {
    case LD_POLL:
        return (fake.keys.empty() ? 0 : LD_POLL_KEY) | (fake.gone ? LD_POLL_GONE : 0) |
               (fake.asked && !fake.reads.empty() && !fake.gone ? LD_POLL_DATA : 0);
    case LD_RECV_KEY: {
        if (fake.keys.empty()) return 0;
        bytes d = fake.keys.front();
        fake.keys.pop_front();
        int n = static_cast<int>(d.size()) < cx ? static_cast<int>(d.size()) : cx;
        std::memcpy(p, d.data(), static_cast<size_t>(n));
        return n;
    }
    case LD_READ: {
        if (fake.reads.empty()) return 0;
        ld_read r = fake.reads.front();
        fake.reads.pop_front();
        if (fake.reads.empty()) fake.asked = false;
        size_t n = r.data.size() < static_cast<size_t>(cx) ? r.data.size() : static_cast<size_t>(cx);
        std::memcpy(p, r.data.data(), n);
        return r.result;
    }
    case LD_WRITE:
    case LD_WRITE_HELD: {
        fake.asked = true;
        if (fake.write_results.empty()) return cx;
        int r = fake.write_results.front();
        fake.write_results.pop_front();
        return r;
    }
    default:
        return 0;
    }
}

bool ld_resident() { return fake.resident; }

namespace {
class DrvLinkTest : public ::testing::Test {
protected:
    VirtualClock clock;

    void SetUp() override {
        fake = {};
        clock_set(&clock);
        dos_set_unwind(true);
        host_install(nullptr);
        link_defaults();
        screen_defaults();
        pipe_defaults();
        cpipe.sink = nullptr;
        int21_clear();
        link_carrier_use(carrier_driver_open);
    }

    void TearDown() override {
        link_defaults();
        host_install(nullptr);
        link_carrier_use(nullptr);
        cpipe.sink = nullptr;
        dos_defaults();
        clock_set(nullptr);
    }

    // Opens the link: the hello's reply comes in one read; the calls so far are dropped.
    void open(u16 ack_port = ACK_PORT) {
        link_defaults();
        host_install(nullptr);
        fake.reads.push_back({HELLO_REPLY_SIZE, hello_reply(40, 100, ack_port)});
        link_open();
        fake.calls.clear();
    }

    static int exit_code(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const ProgramExit& e) {
            return e.code;
        }
        return -1;
    }

    static void screen(int ncells, int offset = 0, u8 attr = ATTR_NORMAL) {
        std::vector<u8> cells(static_cast<size_t>(ncells) * 2);
        for (int i = 0; i < ncells; ++i) {
            cells[static_cast<size_t>(i) * 2] = static_cast<u8>('A' + i % 26);
            cells[static_cast<size_t>(i) * 2 + 1] = attr;
        }
        host_current()->screen(offset, cells.data(), ncells);
    }
};

TEST_F(DrvLinkTest, OpenMakesOnlyTheHelloAndNoSetUp) {
    fake.reads.push_back({3, hello_reply(40, 100, ACK_PORT).substr(0, 3)});
    fake.reads.push_back({HELLO_REPLY_SIZE - 3, hello_reply(40, 100, ACK_PORT).substr(3)});
    link_open();
    // The hello request pushed (nothing held), then its reply over two
    // reads, each when the readiness query tells of bytes.
    std::vector<std::pair<int, int>> want = {{LD_WRITE, NET_HEAD_SIZE}, {LD_IDLE, 0}, {LD_IDLE, 0},
                                             {LD_IDLE, 0}, {LD_IDLE, 0}, {LD_POLL, 0}, {LD_READ, HELLO_REPLY_SIZE},
                                             {LD_IDLE, 0}, {LD_IDLE, 0}, {LD_IDLE, 0}, {LD_IDLE, 0}, {LD_POLL, 0},
                                             {LD_READ, HELLO_REPLY_SIZE - 3}};
    EXPECT_EQ(fn_cx(fake.calls), want);
    EXPECT_EQ(fake.calls[0].data, be16(CRT_SCREEN_INFO) + be16(0) + be16(0));
    EXPECT_EQ(scr.lines, 40);
    EXPECT_EQ(scr.cols, 100);
}

TEST_F(DrvLinkTest, WithoutTheDriverTheProgramEndsWith255AndSaysWhy) {
    fake.resident = false;
    EXPECT_EQ(exit_code([] { link_open(); }), 255);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_NE(int21_recorded().find("link driver not present"), std::string::npos) << int21_recorded();
}

// Screen requests: at most 100 cell bytes go as one write of header and
// cells, held unless the cursor asks for a push; longer ones as the
// header, then pieces of at most 1024 bytes, each pushed.
TEST_F(DrvLinkTest, ScreenRequestWrites) {
    struct row {
        int cells;
        bool push_now;
        std::vector<std::pair<int, int>> want;
        bool held_after;
    };
    const row rows[] = {
        {40, false, {{LD_WRITE_HELD, 86}}, true},
        {40, true, {{LD_WRITE, 86}}, false},
        {50, false, {{LD_WRITE_HELD, 106}}, true},
        {51, false, {{LD_WRITE, 6}, {LD_WRITE, 102}}, false},
        {60, false, {{LD_WRITE, 6}, {LD_WRITE, 120}}, false},
        // Nothing held: the push after the pieces makes no call.
        {60, true, {{LD_WRITE, 6}, {LD_WRITE, 120}}, false},
        {600, false, {{LD_WRITE, 6}, {LD_WRITE, 1024}, {LD_WRITE, 176}}, false},
    };
    open();
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.cells) + (r.push_now ? " cells, pushed" : " cells"));
        net_flush();
        fake.calls.clear();
        lnk.push_now = r.push_now;
        screen(r.cells, 160);
        EXPECT_EQ(fn_cx(fake.calls), r.want);
        EXPECT_EQ(drv.held, r.held_after ? 1 : 0);
        EXPECT_EQ(lnk.push_now, 0);
    }
}

TEST_F(DrvLinkTest, AHeldScreenRequestCarriesHeaderAndConvertedCells) {
    open();
    screen(2, 320, ATTR_REVERSE);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].data, be16(CRT_VRAM) + be16(4) + be16(320) + bytes("A\x01" "B\x01", 4));
}

TEST_F(DrvLinkTest, NetFlushPushesOnlyWhatIsHeld) {
    open();
    net_flush();
    EXPECT_TRUE(fake.calls.empty());
    screen(1);
    fake.calls.clear();
    net_flush();
    net_flush();
    EXPECT_EQ(fn_cx(fake.calls), (std::vector<std::pair<int, int>>{{LD_PUSH, 0}}));
    EXPECT_EQ(drv.held, 0);
}

TEST_F(DrvLinkTest, EveryReadinessQueryFollowsFourIdleCalls) {
    open();
    for (int i = 0; i < 3; ++i) link_keys();
    std::vector<std::pair<int, int>> one = {{LD_IDLE, 0}, {LD_IDLE, 0}, {LD_IDLE, 0}, {LD_IDLE, 0}, {LD_POLL, 0}};
    std::vector<std::pair<int, int>> want;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), one.begin(), one.end());
    EXPECT_EQ(fn_cx(fake.calls), want);
}

// A terminal that sends part of its hello reply and then nothing is given
// up once the set-up's time has passed: the fatal link exit.
TEST_F(DrvLinkTest, AStalledHelloIsGivenUp) {
    fake.reads.push_back({3, hello_reply(40, 100, ACK_PORT).substr(0, 3)});
    const std::uint64_t from = clock_now_ms();
    EXPECT_EQ(exit_code([] { link_open(); }), 255);
    EXPECT_GE(clock_now_ms() - from, LINK_SETUP_WAIT_MS);
    EXPECT_LT(clock_now_ms() - from, LINK_SETUP_WAIT_MS + 1000);
    EXPECT_EQ(only({LD_READ}).size(), 1u);
}

// A held change is pushed by the tenth key poll after it and never later;
// the count starts again after the push.
TEST_F(DrvLinkTest, TenPollsPushHeldDataOnceAndStartTheCountAgain) {
    open();
    screen(1);
    for (int i = 0; i < 9; ++i) link_keys();
    EXPECT_TRUE(only({LD_PUSH}).empty());
    link_keys();
    EXPECT_EQ(only({LD_PUSH}).size(), 1u);
    // The push comes before the tenth readiness query itself.
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[fake.calls.size() - 2].fn, LD_PUSH);
    EXPECT_EQ(drv.polls, 0);
    screen(1);
    for (int i = 0; i < 9; ++i) link_keys();
    EXPECT_EQ(only({LD_PUSH}).size(), 1u);
    link_keys();
    EXPECT_EQ(only({LD_PUSH}).size(), 2u);
    // Nothing held: ten more polls push nothing.
    for (int i = 0; i < 10; ++i) link_keys();
    EXPECT_EQ(only({LD_PUSH}).size(), 2u);
}

TEST_F(DrvLinkTest, APushingWriteClearsTheHeldFlagAndTheCount) {
    open();
    screen(1);
    for (int i = 0; i < 5; ++i) link_keys();
    link_request(CRT_BELL, 0, nullptr, 0);   // written with function 8: the held bytes go too
    EXPECT_EQ(drv.held, 0);
    EXPECT_EQ(drv.polls, 0);
    for (int i = 0; i < 10; ++i) link_keys();
    EXPECT_TRUE(only({LD_PUSH}).empty());
}

// The acknowledgement port from the hello goes to the driver as its bytes
// lie in memory: for 2763 the bytes 0x0A 0xCB.
TEST_F(DrvLinkTest, AnAcknowledgementSetsTheRawPortThenSendsTwoBytes) {
    for (u16 port : {u16{2763}, u16{2764}, u16{0x1234}}) {
        SCOPED_TRACE(port);
        open(port);
        fake.keys.push_back(key_datagram(7, KEY_CHAR, 'x'));
        EXPECT_EQ(link_keys(), 1);
        EXPECT_EQ(lnk.key_char, 'x');
        std::vector<ld_record> got = only({LD_RECV_KEY, LD_SET_PORT, LD_SEND_ACK});
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].cx, DRV_KEY_MAX);
        u8 raw[2];
        put_be16(raw, port);
        u16 in_memory;
        std::memcpy(&in_memory, raw, 2);
        EXPECT_EQ(got[1].cx, in_memory);
        EXPECT_EQ(got[2], (ld_record{LD_SEND_ACK, 2, be16(7)}));
    }
}

TEST_F(DrvLinkTest, AShortDatagramsMissingWordsReadZero) {
    open();
    // A take-over is 14 bytes long; a shorter one than the link takes is ignored.
    fake.keys.push_back(key_datagram(0x8000, KEY_CHAR, 'q').substr(0, 8));
    EXPECT_EQ(link_keys(), 0);
    bytes shortkey = key_datagram(3, KEY_CHAR, 'k').substr(0, 10);
    fake.keys.push_back(shortkey);
    EXPECT_EQ(link_keys(), 1);
    EXPECT_EQ(lnk.key_char, 'k');
    EXPECT_EQ(lnk.key_code, 0);
}

TEST_F(DrvLinkTest, DriverResultsThatCannotBeTakenAreTheFatalLinkExit) {
    struct row {
        const char* what;
        int fn;
        int result;
        const char* says;
    };
    const row rows[] = {
        {"read 0", LD_READ, 0, "read err rc = 0"},
        {"read -1", LD_READ, -1, "read err"},
        {"read beyond the count", LD_READ, 3, "read err"},
        {"write -1", LD_WRITE, -1, "write err rc = -1 errno=1"},
        {"write 0", LD_WRITE, 0, "write err rc = 0"},
        {"write beyond the count", LD_WRITE, 7, "write err"},
        {"held write -5", LD_WRITE_HELD, -5, "write err rc = -1 errno=5"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int21_clear();
        open();
        int code = -1;
        if (r.fn == LD_READ) {
            fake.reads.push_back({r.result, bytes(3, 'z')});
            code = exit_code([] {
                u8 b[2];
                link_recv(b, 2);
            });
        } else if (r.fn == LD_WRITE) {
            fake.write_results.push_back(r.result);
            code = exit_code([] { link_request(CRT_BELL, 0, nullptr, 0); });
        } else {
            fake.write_results.push_back(r.result);
            code = exit_code([] { screen(1); });
        }
        EXPECT_EQ(code, 255);
        EXPECT_NE(int21_recorded().find(r.says), std::string::npos) << int21_recorded();
    }
}

// A terminal that went away is noticed at the next key poll.
TEST_F(DrvLinkTest, AnEndedStreamAtAKeyPollIsTheFatalLinkExit) {
    open();
    EXPECT_EQ(link_keys(), 0);
    fake.gone = 1;
    EXPECT_EQ(exit_code([] { link_keys(); }), 255);
    EXPECT_NE(int21_recorded().find("read err rc = 0"), std::string::npos) << int21_recorded();
}

TEST_F(DrvLinkTest, AReadCompletesOverPartialResults) {
    open();
    fake.reads.push_back({3, "abc"});
    fake.reads.push_back({5, "defgh"});
    u8 b[8];
    link_recv(b, 8);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(b), 8), "abcdefgh");
    EXPECT_EQ(fn_cx(fake.calls), (std::vector<std::pair<int, int>>{{LD_READ, 8}, {LD_READ, 5}}));
}

// A partial write is finished by the link's write loop.
TEST_F(DrvLinkTest, APartialWriteIsRetriedWithTheRest) {
    open();
    fake.write_results.push_back(2);
    link_request(CRT_BELL, 0, nullptr, 0);
    EXPECT_EQ(fn_cx(fake.calls), (std::vector<std::pair<int, int>>{{LD_WRITE, 6}, {LD_WRITE, 4}}));
    EXPECT_NE(int21_recorded().find("write retry outlen=2,cnt=6"), std::string::npos);
}

TEST_F(DrvLinkTest, TheEndAndTheTakeOverCloseNothing) {
    open();
    fake.reads.push_back({2, "\0\0"});
    link_close();
    std::vector<ld_record> w = only({LD_WRITE});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data, be16(CRT_END) + be16(0) + be16(0));

    open();
    bytes reset = key_datagram(0x8000, KEY_RESET, 0).substr(0, KEY_SEND_SHORT);
    fake.keys.push_back(reset);
    EXPECT_EQ(exit_code([] { link_keys(); }), 255);
    w = only({LD_WRITE});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data, be16(CRT_ABORT) + be16(0) + be16(0));
}
}  // namespace
