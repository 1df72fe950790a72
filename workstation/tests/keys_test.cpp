// Key datagrams: the encoder, the mapping, the keyboard step, and sending
// with acknowledgements against a scripted control program on loopback.
#include "platform/clock/clock.h"
#include "workstation/qzcnsx11.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "tests/support/wirebytes.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qzterm;

namespace {
// The words go out in the order of the struct's fields: sequence, type, character, shift, code and
// the parameters. KEY_RESET and KEY_FIFO_BREAK end after seven words, 14 bytes; the other types in
// the table have nine, 18 bytes.
TEST(KeyEncode, EveryTypeHasItsLengthAndBigEndianWords) {
    struct Row {
        key_send ks;
        bytes want;
    } rows[] = {
        {{0x0102, KEY_CHAR, 'a', 0x11, 0x3A, 0, 0, 0, 0},
         {1, 2, 0, 1, 0, 'a', 0, 0x11, 0, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0x7FFF, KEY_CLICK, 0, 0, 0, 79, 54, 0x1234, 0x5678},
         {0x7F, 0xFF, 0, 4, 0, 0, 0, 0, 0, 0, 0, 79, 0, 54, 0x12, 0x34, 0x56, 0x78}},
        {{0x8000, KEY_RESIZE, 0, 0, 0, 40, 132, 0, 0}, {0x80, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 40, 0, 132, 0, 0, 0, 0}},
        {{0x8000, KEY_RESET, 0, 0, 0, 0, 0, 0, 0}, {0x80, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{3, KEY_FIFO_BREAK, 0, 0, 0, 0, 0, 0, 0}, {0, 3, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{4, KEY_FIFO_REQ, 0, 0, 0, 0xFFFF, 9, 0, 0}, {0, 4, 0, 7, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 9, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        std::uint8_t out[KEY_SEND_LONG] = {};
        int n = key_encode(row.ks, out);
        // Taking exactly n bytes checks the returned length together with the content.
        EXPECT_EQ(bytes(out, out + n), row.want) << "type " << row.ks.type;
    }
}

// Left and Insert keep the looked-up character, whereas Home, End, the page keys and Delete send 0
// in its place. F1 to F10 count from 0x62, so F10 is 0x62 + 9 = 0x6B; F11 to F20 count from 0x82
// and carry KS_SHIFT in place of the modifiers held. With Ctrl held, '5' is sent as '5' although
// the lookup gave 0x1D.
TEST(KeyMap, KeysymsGiveCodesCharactersAndShift) {
    struct Row {
        std::uint32_t sym;
        std::uint8_t lookup, mods;
        bool send;
        std::uint8_t asc, code, shift;
    } rows[] = {
        {SYM_HOME, 0x11, 0, true, 0, KC_HOME, 0},        {SYM_LEFT, 0x12, 0, true, 0x12, KC_LEFT, 0},
        {SYM_UP, 0, 0, true, 0, KC_UP, 0},                {SYM_RIGHT, 0, KS_CTRL, true, 0, KC_RIGHT, KS_CTRL},
        {SYM_DOWN, 0, 0, true, 0, KC_DOWN, 0},            {SYM_PRIOR, 7, 0, true, 0, KC_PGUP, 0},
        {SYM_NEXT, 7, 0, true, 0, KC_PGDN, 0},            {SYM_END, 7, 0, true, 0, KC_END, 0},
        {SYM_HELP, 0, 0, true, 0, KC_END, 0},             {SYM_INSERT, 0x49, 0, true, 0x49, KC_INS, 0},
        {SYM_DELETE, 0x7F, 0, true, 0, KC_DEL, 0},        {SYM_KP_DELETE, 0, 0, true, 0, KC_DEL, 0},
        {SYM_F1, 0, 0, true, 0, 0x62, 0},                 {SYM_F1 + 9, 0, KS_SHIFT, true, 0, 0x6B, KS_SHIFT},
        {SYM_F1 + 10, 0, 0, true, 0, 0x82, KS_SHIFT},     {SYM_F1 + 19, 0, KS_CTRL, true, 0, 0x8B, KS_SHIFT},
        {'a', 'a', 0, true, 'a', 0, 0},                   {SYM_RETURN, '\r', 0, true, '\r', 0, 0},
        {'5', 0x1D, KS_CTRL, true, '5', 0, KS_CTRL},      {']', 0x1D, 0, true, 0x1D, 0, 0},
        {0xFFE5, 0, 0, false, 0, 0, 0},                   // a key without a character
    };
    for (const Row& row : rows) {
        // map_key takes the modifiers by reference and changes them on modifier keys, so each row
        // works on a copy that can be compared afterwards.
        std::uint8_t mods = row.mods;
        key_map_result r = map_key(true, row.sym, row.lookup, mods);
        EXPECT_EQ(r.send, row.send) << std::hex << row.sym;
        if (!row.send) continue;
        EXPECT_EQ(r.asc, row.asc) << std::hex << row.sym;
        EXPECT_EQ(r.code, row.code) << std::hex << row.sym;
        EXPECT_EQ(r.shift, row.shift) << std::hex << row.sym;
        EXPECT_EQ(mods, row.mods) << "a key leaves the modifiers as they are";
    }
    // Left and right keys share one bit: the left Ctrl goes down here, and the release of the
    // right one clears it. What stays is shift and Alt, KS_SHIFT and KS_GRPH.
    std::uint8_t mods = 0;
    map_key(true, SYM_CONTROL_L, 0, mods);
    map_key(true, SYM_ALT_R, 0, mods);
    EXPECT_EQ(mods, 0x18);  // the break combination
    map_key(true, SYM_SHIFT_R, 0, mods);
    map_key(false, SYM_CONTROL_R, 0, mods);
    EXPECT_EQ(mods, KS_SHIFT | KS_GRPH);
}

// A control program's end of the link on loopback: a TCP listener the
// terminal connects to, and the UDP socket its key datagrams reach.
class KeyLink : public ::testing::Test {
protected:
    void SetUp() override {
        term_reset();
        clock_set(&clock);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 lets the system pick a free port, which port_of then reads back. bind leaves the
        // address unchanged, so the same one serves the UDP socket and gives that a free port too.
        sockaddr_in a = loopback(0);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        net.crt_port = port_of(listener);
        keys = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_EQ(bind(keys, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        net.key_port = port_of(keys);
        net.ack_port_first = 0;
    }
    void TearDown() override {
        term_reset();
        for (int fd : {listener, keys, stream}) if (fd >= 0) close(fd);
        // The clock is a member of the fixture and ends with it, so the terminal must be taken off
        // it here.
        clock_set(nullptr);
    }
    // Needed before a test sends keys. The setting comes first because rsinit_net acts on it. One
    // thread is enough: the connection completes in the listener's queue, and accept picks it up
    // afterwards.
    void connect_terminal(bool ack) {
        opt.net_ack_ctl = ack ? 1 : 0;
        ASSERT_EQ(rsinit_net(1), 0);
        stream = accept(listener, nullptr, nullptr);
        ASSERT_GE(stream, 0);
    }
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static int port_of(int fd) {
        sockaddr_in a{};
        socklen_t l = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        return ntohs(a.sin_port);
    }
public:
    // Acknowledges as the control program does: the sequence word back to the ack port.
    void ack(int seq, std::size_t len = 2) {
        // A length other than 2 makes a malformed acknowledgement: ack(5, 3) sends 00 05 00. The
        // target port is known only after connect_terminal.
        bytes b = be16(seq);
        b.resize(len, 0);
        sockaddr_in to = loopback(net.ack_port_bound);
        sendto(keys, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
protected:
    // Drains the socket without waiting, so each call returns what has come since the last one.
    // The buffer is larger than the longest datagram, which keeps an overlong one visible instead
    // of cutting it to the right size.
    std::vector<bytes> received() {
        std::vector<bytes> r;
        for (;;) {
            std::uint8_t b[64];
            ssize_t n = recv(keys, b, sizeof b, MSG_DONTWAIT);
            if (n < 0) return r;
            r.emplace_back(b, b + n);
        }
    }
    VirtualClock clock;
    int listener = -1, keys = -1, stream = -1;
};

// The retry hook is a plain function without access to the fixture, so the running test leaves its
// address and a fresh count here before it sets the hook.
KeyLink* current;
int retries;
void ack_on_retry() {
    // The first retry stays unanswered and the second is acknowledged with the number then
    // awaited, so one such send puts three equal datagrams on the socket.
    if (++retries == 2) current->ack(qzterm::keys.seq_no);
}

TEST_F(KeyLink, HelloReportsTheBoundAckPort) {
    connect_terminal(true);
    EXPECT_NE(net.ack_port_bound, 0);
    EXPECT_EQ(net.ack_port_bound, port_of(net.ack_fd));
    // The qualified name is the terminal's key state; plain keys inside the fixture is the UDP
    // socket.
    EXPECT_EQ(qzterm::keys.seq_no, 0);
    ASSERT_EQ(write(stream, head(CRT_SCREEN_INFO, 0, 0).data(), 6), 6);
    EXPECT_EQ(chk_data(), 0);
    bytes r = read_some(stream, HELLO_REPLY_SIZE);
    // Bytes 4 and 5 of the reply tell the control program where to send its acknowledgements.
    EXPECT_EQ(bytes(r.begin() + 4, r.begin() + 6), be16(net.ack_port_bound));
}

TEST_F(KeyLink, WithoutAckEveryDatagramCarries8000AndNothingIsAwaited) {
    connect_terminal(false);
    EXPECT_EQ(net.ack_port_bound, ACK_PORT);
    qzterm::keys.asc_code = 'x';
    EXPECT_EQ(key_send_type(KEY_CHAR), 0);
    EXPECT_EQ(key_send_type(KEY_CHAR), 0);
    std::vector<bytes> got = received();
    ASSERT_EQ(got.size(), 2u);
    for (const bytes& d : got) {
        EXPECT_EQ(d.size(), static_cast<std::size_t>(KEY_SEND_LONG));
        EXPECT_EQ(bytes(d.begin(), d.begin() + 6), cat({be16(0x8000), be16(KEY_CHAR), be16('x')}));
    }
    // 0x8000 is a fixed mark and not a count: it stays the same after both sends.
    EXPECT_EQ(qzterm::keys.seq_no, 0x8000);
}

TEST_F(KeyLink, AnEqualAckAdvancesTheSequence) {
    connect_terminal(true);
    // Sent ahead of the key on purpose: it waits in the terminal's socket, so the send finds it at
    // once and a single thread can play both sides.
    ack(0);
    EXPECT_EQ(key_send_type(KEY_SHIFT), 0);
    EXPECT_EQ(qzterm::keys.seq_no, 1);
    std::vector<bytes> got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(bytes(got[0].begin(), got[0].begin() + 4), cat({be16(0), be16(KEY_SHIFT)}));
}

TEST_F(KeyLink, LowerOrMalformedAcksAreIgnoredAndTheDatagramIsResent) {
    connect_terminal(true);
    // With 5 awaited, 4 and 6 have the wrong number and the third has the right number in the
    // wrong length. Only an equal number in exactly two bytes ends the wait.
    qzterm::keys.seq_no = 5;
    ack(4);
    ack(6);
    ack(5, 3);  // not an acknowledgement
    current = this;
    retries = 0;
    hooks.key_retry_hook = ack_on_retry;
    EXPECT_EQ(key_send_type(KEY_CHAR), 0);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(qzterm::keys.seq_no, 6);
    std::vector<bytes> got = received();
    ASSERT_EQ(got.size(), 3u);  // the first send and two repeats
    // A repeat is the same datagram byte for byte, its sequence word included.
    for (const bytes& d : got) EXPECT_EQ(d, got[0]);
}

TEST_F(KeyLink, TheSequenceWrapsAndAStaleAckDoesNotEndTheWait) {
    connect_terminal(true);
    // The highest number in use; the next is 0, because 0x8000 marks datagrams that await no
    // acknowledgement.
    qzterm::keys.seq_no = 0x7FFF;
    ack(0x7FFF);
    ASSERT_EQ(key_send_type(KEY_CHAR), 0);
    EXPECT_EQ(qzterm::keys.seq_no, 0);
    // The old number is greater than the 0 now awaited, so a test for "at least" would wrongly
    // accept it. Two retries show that the comparison is for equality.
    ack(0x7FFF);  // late repeat of the previous acknowledgement
    current = this;
    retries = 0;
    hooks.key_retry_hook = ack_on_retry;
    ASSERT_EQ(key_send_type(KEY_CHAR), 0);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(qzterm::keys.seq_no, 1);
    std::vector<bytes> got = received();
    // Guards the two index accesses below. The first datagram carries 0x7FFF; the second send
    // begins with 0 and is then repeated.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(bytes(got[0].begin(), got[0].begin() + 2), be16(0x7FFF));
    EXPECT_EQ(bytes(got[1].begin(), got[1].begin() + 2), be16(0));
}

TEST_F(KeyLink, RequestsAreServedWhileAnAckIsAwaitedAndAnEndStopsTheWait) {
    connect_terminal(true);
    // Both requests wait in the stream and no acknowledgement ever comes, so the send can return
    // only because its wait serves the stream and CRT_END stops it.
    bytes reqs = cat({head(CRT_RESIZE_MODE, 0, 0), head(CRT_END, 0, 0)});
    ASSERT_EQ(write(stream, reqs.data(), reqs.size()), static_cast<ssize_t>(reqs.size()));
    EXPECT_EQ(key_send_type(KEY_CHAR), -1);
    EXPECT_EQ(net.run_state, RUN_END);
    EXPECT_EQ(svc.win_mode, 0);
    // One zero word for each of the two requests.
    EXPECT_EQ(read_some(stream, 4), cat({be16(0), be16(0)}));
    // The number is not used up, since the datagram was never acknowledged.
    EXPECT_EQ(qzterm::keys.seq_no, 0);
}

TEST_F(KeyLink, ResetIsFourteenBytesSentOnce) {
    connect_terminal(true);
    send_key_reset(net.key_fd);
    std::vector<bytes> got = received();
    ASSERT_EQ(got.size(), 1u);
    // 2 + 2 + 10 = 14 bytes. Even with acknowledgements on, a reset carries 0x8000, waits for
    // nothing and leaves the sequence alone.
    EXPECT_EQ(got[0], cat({be16(0x8000), be16(KEY_RESET), bytes(10, 0)}));
    EXPECT_EQ(qzterm::keys.seq_no, 0);
}

// The rows form one session and cannot be reordered: modifiers, character and code carry over.
// Releasing shift, for example, still sends the 'A' of the key before it.
TEST_F(KeyLink, KeyboardStepSendsCharactersAndShiftChanges) {
    connect_terminal(false);
    struct Row {
        key_event ev;
        bytes words;  // words 1..4 of the datagram, or empty when nothing is sent
    } rows[] = {
        {{true, SYM_SHIFT_L, 0}, cat({be16(KEY_SHIFT), be16(0), be16(KS_SHIFT), be16(0)})},
        {{true, 'A', 'A'}, cat({be16(KEY_CHAR), be16('A'), be16(KS_SHIFT), be16(0)})},
        {{false, 'A', 0}, {}},
        {{false, SYM_SHIFT_L, 0}, cat({be16(KEY_SHIFT), be16('A'), be16(0), be16(0)})},
        {{true, SYM_F1 + 11, 0}, cat({be16(KEY_CHAR), be16(0), be16(KS_SHIFT), be16(0x83)})},
        // F12's shift went with its datagram only: the real state follows.
        {{false, SYM_F1 + 11, 0}, cat({be16(KEY_SHIFT), be16(0), be16(0), be16(0x83)})},
        {{true, SYM_CONTROL_L, 0}, cat({be16(KEY_SHIFT), be16(0), be16(KS_CTRL), be16(0x83)})},
        {{true, SYM_ALT_L, 0}, cat({be16(KEY_SHIFT), be16(0), be16(0x18), be16(0x83)})},
        {{true, SYM_UP, 0}, cat({be16(KEY_CHAR), be16(0), be16(0x18), be16(KC_UP)})},
        {{true, 0xFFE5, 0}, cat({be16(KEY_SHIFT), be16(0), be16(0x18), be16(0)})},
    };
    for (const Row& row : rows) {
        key_push(row.ev);
        chk_key();
        std::vector<bytes> got = received();
        if (row.words.empty()) {
            EXPECT_TRUE(got.empty()) << std::hex << row.ev.keysym;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << std::hex << row.ev.keysym;
        // Word 0, the sequence, is left out; bytes 2 to 9 are type, character, shift and code.
        EXPECT_EQ(bytes(got[0].begin() + 2, got[0].begin() + 10), row.words) << std::hex << row.ev.keysym;
    }
    chk_key();  // nothing queued, nothing changed
    EXPECT_TRUE(received().empty());
}

TEST_F(KeyLink, PipeModeSendsStandardInputWithLineFeedAsReturn) {
    connect_terminal(false);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "ab\n", 3), 3);
    // With the writing end closed, the terminal meets the end of the input after three bytes
    // instead of an empty pipe that may still fill.
    close(p[1]);
    svc.pipe_in_fd = p[0];
    svc.pipe_enable = 1;
    for (int i = 0; i < 5; ++i) chk_key();  // the end of the input sends nothing
    std::vector<bytes> got = received();
    ASSERT_EQ(got.size(), 3u);
    // Byte 5 is the low half of the character word, and byte 3 below that of the type.
    EXPECT_EQ(got[0][5], 'a');
    EXPECT_EQ(got[1][5], 'b');
    EXPECT_EQ(got[2][5], 0x0D);
    for (const bytes& d : got) EXPECT_EQ(d[3], KEY_CHAR);
    close(p[0]);
    // Cleared along with the close, so the terminal does not keep a descriptor number that a later
    // open could reuse.
    svc.pipe_in_fd = -1;
}

TEST_F(KeyLink, UserResizeIsClampedAndAnnounced) {
    connect_terminal(false);
    // 100 lines are cut to 79 and a width of 20 is raised to 80. The screen memory follows the
    // clamped size: (79 + 1) * 80 * 2 = 12800 elements.
    term_resize(100, 20);
    EXPECT_EQ(opt.CRTLIN, 79);
    EXPECT_EQ(opt.CRTWID, 80);
    EXPECT_EQ(scrn.w_vram.size(), 80u * 80 * 2);
    std::vector<bytes> got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(bytes(got[0].begin() + 2, got[0].begin() + 4), be16(KEY_RESIZE));
    // The datagram reports the size in force after clamping, lines first, and not the size asked
    // for.
    EXPECT_EQ(bytes(got[0].begin() + 10, got[0].begin() + 14), cat({be16(79), be16(80)}));
}
}  // namespace
