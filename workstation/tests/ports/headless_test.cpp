// qzheadless against a scripted control program, on link ports of the
// test's own.
#include "common/wire.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include "tests/support/files.h"
#include "tests/support/wirebytes.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// The control program's end: the CRT socket listener and the key socket.
struct FakeControl {
    int listener = -1, keys = -1, stream = -1;

    bool open_ports(const PortLease& ports) {
        int one = 1;
        listener = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        keys = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(ports.stream());
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return false;
        a.sin_port = htons(ports.keys());
        return bind(keys, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~FakeControl() {
        for (int fd : {listener, keys, stream})
            if (fd >= 0) close(fd);
    }
    bool accept_terminal() {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0) return false;
        stream = accept(listener, nullptr, nullptr);
        int one = 1;   // each request on its way at once, as the control program's carriers send them
        setsockopt(stream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return stream >= 0;
    }
    void request(int flg, int ofs, const bytes& payload) {
        bytes b = cat({head(flg, payload.size(), ofs), payload});
        (void)!write(stream, b.data(), b.size());
    }
    void text_at(int row, const std::string& s) {
        bytes cells;
        for (char c : s) cells.insert(cells.end(), {static_cast<std::uint8_t>(c), 0});
        request(CRT_VRAM, row * 80 * 2, cells);
    }
    // The prompt alone on the input row (the row above the function-key
    // bar) of a screen of the given lines.
    void prompt(int lines) { text_at(lines - 1, ">" + std::string(79, ' ')); }
    // The next datagram (into d), its length and sender; -1 after the time limit.
    ssize_t receive(std::uint8_t (&d)[32], sockaddr_in* from) {
        pollfd p{keys, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0) return -1;
        socklen_t fl = sizeof *from;
        return recvfrom(keys, d, sizeof d, 0, reinterpret_cast<sockaddr*>(from), &fl);
    }
    // The next datagram's type (and *ch its character), acknowledged to the
    // terminal's acknowledgement port when numbered (a repeat, sent again
    // while the acknowledgement was on its way, is acknowledged and
    // skipped); -1 after the time limit.
    int last_seq = -1;
    int next_acked(u16 ack_port, int* ch) {
        for (;;) {
            std::uint8_t d[32];
            sockaddr_in from{};
            const ssize_t n = receive(d, &from);
            if (n < 0) return -1;
            if (n < KEY_SEND_MIN) return -2;
            const int seq = get_be16(d);
            if (seq < SEQ_NO_ACK) {
                from.sin_port = htons(ack_port);
                (void)!sendto(keys, d, 2, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
                if (seq == last_seq) continue;
                last_seq = seq;
            }
            *ch = d[5];
            return get_be16(d + 2);
        }
    }
    // The next datagram whole (empty after the time limit).
    bytes next_dgram() {
        std::uint8_t d[32];
        sockaddr_in from{};
        const ssize_t n = receive(d, &from);
        return n > 0 ? bytes(d, d + n) : bytes{};
    }
    // The next KEY_CHAR's character, or -1 after the time limit.
    int next_char(std::string* source = nullptr) {
        for (;;) {
            std::uint8_t d[32];
            sockaddr_in from{};
            const ssize_t n = receive(d, &from);
            if (n < 0) return -1;
            if (n != KEY_SEND_LONG || get_be16(d) != SEQ_NO_ACK) return -2;
            if (source) {
                char ip[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                *source = ip;
            }
            if (get_be16(d + 2) == KEY_CHAR) return d[5];
        }
    }
};

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        ports.to_env();
        ASSERT_TRUE(ctl.open_ports(ports));
    }
    void say(Child& c, const std::string& s) { ASSERT_EQ(write(c.in, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    TempDir sandbox;
    const std::string dir = sandbox.path();
    PortLease ports;
    FakeControl ctl;
};

TEST_F(Headless, ScriptDrivesTheScreenAndKeysUntilTheEndRequest) {
    Child t = start_child("qzheadless", {"-nodown", "-height", "30", "-host", "127.0.0.1"}, dir, true);
    say(t, "wait READY> 10\ntype ab\nkey Enter\nwait GOT ab 10\nidle 50\nscreen\nkey Esc\n");
    ASSERT_TRUE(ctl.accept_terminal());
    ctl.request(CRT_SCREEN_INFO, 0, {});
    bytes hello = read_some(ctl.stream, HELLO_REPLY_SIZE);
    ASSERT_EQ(hello.size(), static_cast<std::size_t>(HELLO_REPLY_SIZE));
    EXPECT_EQ(bytes(hello.begin(), hello.begin() + 6), cat({be16(30), be16(80), be16(ports.acks())}));
    std::string qzdir(reinterpret_cast<const char*>(hello.data() + 6));
    EXPECT_EQ(qzdir, std::string(QZ_BIN_DIR) + "/");
    ctl.text_at(0, "READY>");
    std::string source;
    EXPECT_EQ(ctl.next_char(&source), 'a');
    EXPECT_EQ(source, "127.0.0.1");
    EXPECT_EQ(ctl.next_char(), 'b');
    EXPECT_EQ(ctl.next_char(), '\r');
    ctl.request(CRT_RESIZE_MODE, 1, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    ctl.text_at(1, "GOT ab");
    ctl.request(CRT_RESIZE_MODE, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    ctl.prompt(30);
    EXPECT_EQ(ctl.next_char(), 0x1B);
    ctl.request(CRT_END, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    EXPECT_EQ(wait_child(t, 15), 0);
    std::string out = file_text(t.out_path);
    EXPECT_EQ(out.substr(0, 14), "READY>\nGOT ab\n") << out;
    EXPECT_EQ(count_of(out, "\n"), 31 + 1) << out;  // 31 rows and the closing "."
}

TEST_F(Headless, WaitTimesOutWithStatusOneAndTheScreen) {
    Child t = start_child("qzheadless", {"-nodown"}, dir, true);
    say(t, "wait NEVER SHOWN 1\n");
    ASSERT_TRUE(ctl.accept_terminal());
    ctl.text_at(0, "N64>");
    EXPECT_EQ(wait_child(t, 15), 1);
    EXPECT_NE(file_text(t.err_path).find("time-out waiting for: NEVER SHOWN"), std::string::npos);
    EXPECT_EQ(file_text(t.out_path).substr(0, 5), "N64>\n");
    EXPECT_TRUE(read_some(ctl.stream, 1).empty());  // the terminal has gone
}

TEST_F(Headless, LostLinkEndsWithStatusOne) {
    Child t = start_child("qzheadless", {"-nodown"}, dir, true);
    ASSERT_TRUE(ctl.accept_terminal());
    close(ctl.stream);
    ctl.stream = -1;
    EXPECT_EQ(wait_child(t, 15), 1);
    EXPECT_NE(file_text(t.err_path).find("data recv err"), std::string::npos);
}

// A comment is skipped; `line` types its text and Enter, then holds the
// next command back until the prompt is back: the window resizable (mode
// 0) and, after the keys, the prompt alone on the input row.
TEST_F(Headless, CommentsAreSkippedAndLineWaitsForThePrompt) {
    Child t = start_child("qzheadless", {"-nodown", "-height", "30"}, dir, true);
    say(t, "# what the script shows\n#! exit: 3\nline ab\nscreen\nkey Esc\n");
    ASSERT_TRUE(ctl.accept_terminal());
    EXPECT_EQ(ctl.next_char(), 'a');
    EXPECT_EQ(ctl.next_char(), 'b');
    EXPECT_EQ(ctl.next_char(), '\r');
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window is still fixed
    ctl.text_at(0, "GOT ab");
    ctl.text_at(29, ">ab");             // the echo: no prompt alone yet
    ctl.request(CRT_RESIZE_MODE, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // not back: no prompt alone
    ctl.text_at(28, ">ab");
    ctl.prompt(30);
    EXPECT_EQ(ctl.next_char(), 0x1B);
    ctl.request(CRT_END, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    EXPECT_EQ(wait_child(t, 15), 0) << file_text(t.err_path);
    EXPECT_EQ(file_text(t.out_path).substr(0, 7), "GOT ab\n") << file_text(t.out_path);
}

// Without acknowledgements, the end of the commands waits until the control
// program is back at its prompt after the keys typed: a soft cursor's blink
// that the key wait sends before it reads them (one cell's attribute, the
// prompt row alone all the same) is no sign, nor is the end of the command
// without a fresh prompt; the echo, the command and its fresh prompt are.
TEST_F(Headless, WithoutAcknowledgementsTheEndWaitsForThePromptAfterTheKeys) {
    Child t = start_child("qzheadless", {"-nodown", "-height", "30"}, dir, true);
    say(t, "wait > 10\ntype EXIT 3\nkey Enter\n");
    close(t.in);
    t.in = -1;
    ASSERT_TRUE(ctl.accept_terminal());
    ctl.request(CRT_RESIZE_MODE, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    ctl.prompt(30);
    for (int want : {'E', 'X', 'I', 'T', ' ', '3', '\r'}) EXPECT_EQ(ctl.next_char(), want);
    auto still_there = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pollfd p{ctl.stream, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    };
    ctl.request(CRT_VRAM, (29 * 80 + 1) * 2, bytes{' ', ATR_REVERSE});   // the cursor's blink
    EXPECT_TRUE(still_there()) << "the terminal left at the cursor's blink";
    ctl.text_at(29, ">EXIT 3");
    ctl.request(CRT_RESIZE_MODE, 1, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    ctl.text_at(28, ">EXIT 3");
    ctl.text_at(29, " Saving the state");
    ctl.request(CRT_RESIZE_MODE, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    EXPECT_TRUE(still_there()) << "the terminal left before the prompt";
    ctl.text_at(28, " Saving the state");
    ctl.prompt(30);
    EXPECT_EQ(wait_child(t, 15), 0) << file_text(t.err_path);
    EXPECT_TRUE(read_some(ctl.stream, 1).empty());  // the terminal has gone
}

// Where the right-hand pane covers the input row, the prompt stands alone
// up to the pane's frame (a blank in the title attribute); the pane's own
// text beyond it does not count, the echo of typed text before it does.
TEST_F(Headless, ThePromptAloneUpToThePanesFrame) {
    Child t = start_child("qzheadless", {"-nodown", "-height", "30"}, dir, true);
    say(t, "line ab\nscreen\nkey Esc\n");
    ASSERT_TRUE(ctl.accept_terminal());
    for (int want : {'a', 'b', '\r'}) EXPECT_EQ(ctl.next_char(), want);
    ctl.request(CRT_RESIZE_MODE, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    auto input_row = [&](const std::string& left) {
        bytes cells;
        for (int x = 0; x < 80; ++x) {
            const char c = x < static_cast<int>(left.size()) ? left[x] : x > 61 && x < 66 ? "SP :"[x - 62] : ' ';
            cells.insert(cells.end(), {static_cast<std::uint8_t>(c), x == 60 ? u8(ATR_REVERSE | ATR_BLUE) : u8(0)});
        }
        ctl.request(CRT_VRAM, 29 * 80 * 2, cells);
    };
    input_row(">ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pollfd p{ctl.keys, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the echo taken for the prompt";
    input_row(">");
    EXPECT_EQ(ctl.next_char(), 0x1B);
    ctl.request(CRT_END, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    EXPECT_EQ(wait_child(t, 15), 0) << file_text(t.err_path);
    EXPECT_NE(file_text(t.out_path).find(">                                                             SP :"),
              std::string::npos) << file_text(t.out_path);
}

// With acknowledgements the prompt alone is not enough: two probes (shift
// datagrams that change nothing) must be answered in a row with the stream
// quiet, as the prompt's key wait answers them. A request between them (a
// running macro echoing its next line before the key poll that answers)
// begins the count again.
TEST_F(Headless, WithAcknowledgementsTwoQuietProbesFollowThePrompt) {
    Child t = start_child("qzheadless", {"-nodown", "-ack", "-height", "30"}, dir, true);
    say(t, "line ab\nscreen\nkey Esc\n");
    ASSERT_TRUE(ctl.accept_terminal());
    int ch = 0;
    for (int want : {'a', 'b', '\r'}) {
        int type;
        while ((type = ctl.next_acked(ports.acks(), &ch)) == KEY_SHIFT) {
        }
        ASSERT_EQ(type, KEY_CHAR);
        EXPECT_EQ(ch, want);
    }
    ctl.request(CRT_RESIZE_MODE, 1, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    ctl.text_at(0, "GOT ab");
    ctl.request(CRT_RESIZE_MODE, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    ctl.prompt(30);
    // The first probe: a request comes before its answer; the screen is not
    // printed yet.
    pollfd p{ctl.keys, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 15000), 1);
    ctl.text_at(1, ">ECHOED");
    ctl.prompt(30);
    EXPECT_EQ(ctl.next_acked(ports.acks(), &ch), KEY_SHIFT);
    EXPECT_TRUE(file_text(t.out_path).empty());
    // Then at least two more, the last two answered quietly; only then the
    // screen (with the request that came between), and the next key.
    int probes = 0, type;
    while ((type = ctl.next_acked(ports.acks(), &ch)) == KEY_SHIFT) ++probes;
    EXPECT_GE(probes, 2);
    EXPECT_EQ(type, KEY_CHAR);
    EXPECT_EQ(ch, 0x1B);
    ctl.request(CRT_END, 0, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    EXPECT_EQ(wait_child(t, 15), 0) << file_text(t.err_path);
    EXPECT_EQ(file_text(t.out_path).substr(0, 7), "GOT ab\n") << file_text(t.out_path);
    EXPECT_NE(file_text(t.out_path).find(">ECHOED"), std::string::npos);
}

// click and shift go out as their datagrams, after the keys typed before
// them; log tells the requests other than screen requests since the last
// log, attrs the cells' attributes in the control program's codes.
TEST_F(Headless, ClickShiftLogAndAttrs) {
    Child t = start_child("qzheadless", {"-nodown"}, dir, true);
    say(t, "wait READY> 10\nlog\nattrs\nlog\ntype a\nclick 5 7 1234\nshift 1\nshift 0x10\nclick 3 4\n"
           "click 3\nkey Esc\n");
    ASSERT_TRUE(ctl.accept_terminal());
    ctl.request(CRT_BELL, 0, {});
    ctl.request(CRT_MESSAGE, 0, bytes{'\n', 'h', 'i', 0x1B, 0});
    ctl.request(CRT_RESIZE_MODE, 1, {});
    EXPECT_EQ(read_some(ctl.stream, 2), be16(0));
    // Row 1: cells in the wire codes of reverse, normal, title, breakpoint
    // row, a double-byte lead over normal, and a code of no attribute's own.
    ctl.request(CRT_VRAM, 80 * 2, bytes{'A', ATR_REVERSE, 'B', 0, 'C', ATR_REVERSE | ATR_BLUE, 'D', ATR_ULINE,
                                        'E', ATR_KANJI1, 'F', ATR_RED});
    ctl.text_at(0, "READY>");
    auto type_of = [](const bytes& d) { return d.size() >= 4 ? get_be16(d.data() + 2) : -1; };
    bytes d = ctl.next_dgram();
    ASSERT_EQ(type_of(d), KEY_CHAR);
    EXPECT_EQ(d[5], 'a');
    d = ctl.next_dgram();
    ASSERT_EQ(type_of(d), KEY_CLICK);
    EXPECT_EQ(d.size(), static_cast<std::size_t>(KEY_SEND_LONG));
    EXPECT_EQ(get_be16(d.data() + KW_PAR1), 5);
    EXPECT_EQ(get_be16(d.data() + KW_PAR2), 7);
    EXPECT_EQ(get_be32(d.data() + KW_TIME_HI), 1234u);
    d = ctl.next_dgram();
    ASSERT_EQ(type_of(d), KEY_SHIFT);
    EXPECT_EQ(get_be16(d.data() + KW_SHIFT), KS_SHIFT);
    d = ctl.next_dgram();
    ASSERT_EQ(type_of(d), KEY_SHIFT);
    EXPECT_EQ(get_be16(d.data() + KW_SHIFT), KS_CTRL);
    d = ctl.next_dgram();
    ASSERT_EQ(type_of(d), KEY_CLICK);
    EXPECT_EQ(get_be16(d.data() + KW_PAR1), 3);
    EXPECT_EQ(get_be16(d.data() + KW_PAR2), 4);
    EXPECT_EQ(get_be16(d.data() + KW_SHIFT), KS_CTRL);   // the shift state held goes with it
    // "click 3" has no row: the terminal ends with status 1 and says why.
    EXPECT_EQ(wait_child(t, 15), 1);
    EXPECT_NE(file_text(t.err_path).find("click needs COLUMN ROW [MS]: 3"), std::string::npos);
    std::string rows07;
    for (int i = 0; i < 80; ++i) rows07 += "07";
    std::string want = "22 0 0\n21 0 5 ^Jhi^[\n30 1 0\n.\n";      // log
    want += rows07 + "\n" + "7007300F0710" + rows07.substr(12) + "\n";  // attrs: rows 0 and 1
    for (int r = 2; r < 56; ++r) want += rows07 + "\n";
    want += ".\n.\n";                                                // attrs' end, an empty log
    EXPECT_EQ(file_text(t.out_path), want);
}
}  // namespace
