// The link over real loopback sockets, against a scripted terminal: the
// test takes link ports of its own (the control program finds them in the
// environment), connects, answers the hello, then plays the
// terminal in step with the calls: each reply is written before the call
// that reads it, and the request is read back and compared byte for byte.
#include "control/core/link/hostio.h"
#include "control/core/link/link.h"
#include "control/core/messages.h"
#include "common/wire.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "tests/support/ports.h"
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include "control/core/cmdloop.h"
#include "control/core/ui/keyboard.h"
#include "control/core/commands.h"
#include "control/core/console.h"
#include <gtest/gtest.h>
#include <utility>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
using bytes = std::string;

bytes w16(unsigned v) { return bytes{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
bytes w32(unsigned long v) { return w16(static_cast<unsigned>(v >> 16 & 0xFFFF)) + w16(static_cast<unsigned>(v & 0xFFFF)); }
bytes head(unsigned flg, unsigned cnt, unsigned ofs) { return w16(flg) + w16(cnt) + w16(ofs); }
bytes z(const char* s) { return bytes(s) + '\0'; }

std::string hex(const bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
        s += ' ';
    }
    return s;
}

sockaddr_in addr(const char* ip, u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// The link's ports in this test.
PortLease* ports = nullptr;

// The scripted terminal.
struct Terminal {
    int tcp = -1;
    int ack = -1;                      // where acknowledgements arrive
    int keys = -1;                     // sends key datagrams from 127.0.0.1
    u16 ack_port = 0;
    u16 seq = 0;

    ~Terminal() {
        for (int fd : {tcp, ack, keys})
            if (fd >= 0) ::close(fd);
    }

    void udp_setup() {
        ack = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = addr("127.0.0.1", 0);
        ::bind(ack, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(ack, reinterpret_cast<sockaddr*>(&a), &len);
        ack_port = ntohs(a.sin_port);
        keys = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in k = addr("127.0.0.1", 0);
        ::bind(keys, reinterpret_cast<sockaddr*>(&k), sizeof k);
    }

    // Connects while the control program waits in its set-up (bounded).
    bool connect_crt() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = addr("127.0.0.1", ports->stream());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                tcp = fd;
                return true;
            }
            ::close(fd);
            std::this_thread::yield();
        }
        return false;
    }

    void put(const bytes& b) {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t r = ::send(tcp, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (r <= 0) return;
            done += static_cast<size_t>(r);
        }
    }

    // Reads exactly n bytes (fewer when the stream ends or nothing comes).
    bytes take(size_t n, int timeout_ms = 5000) {
        bytes b;
        while (b.size() < n) {
            pollfd p{tcp, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) <= 0) break;
            char buf[4096];
            size_t want = std::min(sizeof buf, n - b.size());
            ssize_t r = ::recv(tcp, buf, want, 0);
            if (r <= 0) break;
            b.append(buf, static_cast<size_t>(r));
        }
        return b;
    }

    // Whatever the control program has written so far.
    bytes pending() {
        bytes b;
        for (;;) {
            char buf[4096];
            ssize_t r = ::recv(tcp, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0) break;
            b.append(buf, static_cast<size_t>(r));
        }
        return b;
    }

    static bytes dgram(u16 seq_no, u16 type, u16 ch = 0, u16 shift = 0, u16 code = 0, u16 p1 = 0,
                       u16 p2 = 0, u32 time = 0) {
        return w16(seq_no) + w16(type) + w16(ch) + w16(shift) + w16(code) + w16(p1) + w16(p2) + w32(time);
    }

    void send_dgram(const bytes& d, int from = -1) {
        sockaddr_in to = addr("127.0.0.1", ports->keys());
        ::sendto(from >= 0 ? from : keys, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // The acknowledgements that have arrived, each as its two bytes.
    std::vector<bytes> acks() {
        std::vector<bytes> v;
        for (;;) {
            char buf[16];
            ssize_t r = ::recv(ack, buf, sizeof buf, MSG_DONTWAIT);
            if (r < 0) break;
            v.emplace_back(buf, static_cast<size_t>(r));
        }
        return v;
    }
};

bytes hello_reply(int lines, int columns, u16 port, const bytes& dir) {
    bytes r = w16(static_cast<unsigned>(lines) & 0xFFFF) + w16(static_cast<unsigned>(columns) & 0xFFFF) + w16(port);
    bytes field = dir.substr(0, 512);
    field.resize(512, '\0');
    return r + field;
}

class LinkTest : public ::testing::Test {
protected:
    PortLease lease;
    VirtualClock clock;
    Terminal term;

    void SetUp() override {
        ports = &lease;
        lease.to_env();
        setenv(LINK_ADDR_ENV, "127.0.0.1", 1);   // as the download service sets it
        clock_set(&clock);
        dos_set_unwind(true);
        host_install(nullptr);
        link_defaults();
        screen_defaults();
        pipe_defaults();
        cpipe.sink = nullptr;
        term.udp_setup();
    }

    void TearDown() override {
        unsetenv(LINK_ADDR_ENV);
        msgs.lang = 0;
        link_defaults();
        host_install(nullptr);
        cpipe.sink = nullptr;
        dos_defaults();
        clock_set(nullptr);
        ports = nullptr;
    }

    // Forgets the link and puts a terminal with sockets of its own in the
    // place of the one the last case used (its sockets close here).
    void fresh_terminal() {
        link_defaults();
        host_install(nullptr);
        Terminal fresh;
        fresh.udp_setup();
        std::swap(term.tcp, fresh.tcp);
        std::swap(term.ack, fresh.ack);
        std::swap(term.keys, fresh.keys);
        std::swap(term.ack_port, fresh.ack_port);
    }

    // Opens the link with a terminal that answers the hello as given and
    // returns the hello request it saw.
    bytes open(int lines = 40, int columns = 100, const bytes& dir = "/opt/qz/bin") {
        bytes seen;
        std::thread t([&] {
            if (!term.connect_crt()) return;
            seen = term.take(NET_HEAD_SIZE);
            term.put(hello_reply(lines, columns, term.ack_port, dir));
        });
        link_open();
        t.join();
        return seen;
    }

    // Runs fn as the program does; the exit code when the program ended.
    static int exit_code(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const ProgramExit& e) {
            return e.code;
        }
        return -1;
    }
};

TEST_F(LinkTest, HelloTakesGeometryAckPortAndDirectory) {
    EXPECT_EQ(hex(open(40, 100, "/opt/qz/bin")), hex(head(CRT_SCREEN_INFO, 0, 0)));
    EXPECT_TRUE(link_active());
    EXPECT_EQ(host_current(), link_host_ops());
    EXPECT_EQ(scr.lines, 40);
    EXPECT_EQ(scr.cols, 100);
    EXPECT_STREQ(lnk.ws_dir, "/opt/qz/bin");
    // The acknowledgement port of the reply is used.
    term.send_dgram(Terminal::dgram(3, KEY_CHAR, 'x'));
    EXPECT_EQ(link_getkey(), 1);
    ASSERT_EQ(term.acks().size(), 1u);
}

TEST_F(LinkTest, HelloGeometryIsClampedAndDirectoryBounded) {
    struct Case {
        int lines, columns, want_lines, want_columns;
    } cases[] = {
        {10, 50, 22, 80}, {100, 200, 79, 150}, {-1, -1, 22, 80}, {22, 80, 22, 80}, {79, 150, 79, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + "x" + std::to_string(c.columns));
        fresh_terminal();
        open(c.lines, c.columns, bytes(600, 'd'));   // a field without its NUL
        EXPECT_EQ(scr.lines, c.want_lines);
        EXPECT_EQ(scr.cols, c.want_columns);
        EXPECT_EQ(std::strlen(lnk.ws_dir), 255u);
    }
}

// Every request the workstation services send, with the reply the terminal
// gives and what the call makes of it.
TEST_F(LinkTest, RequestsAndRepliesByteForByte) {
    open();
    char buf[64] = {};
    char t16[16] = {};
    struct Case {
        const char* what;
        bytes reply;
        std::function<long()> call;
        bytes request;
        long result;
    } cases[] = {
        {"open", w16(5), [] { return long{h_open("a/b.c", 2)}; }, head(CRT_OPEN, 6, 2) + z("a/b.c"), 5},
        {"open fails", w16(0xFFFF), [] { return long{h_open("none", 0)}; }, head(CRT_OPEN, 5, 0) + z("none"), 0xFFFF},
        {"open bad handle", w16(31), [] { return long{h_open("x", 1)}; }, head(CRT_OPEN, 2, 1) + z("x"), 0xFFFF},
        {"create", w16(6), [] { return long{h_create("new.dat")}; }, head(CRT_CREAT, 8, 0) + z("new.dat"), 6},
        {"close", w16(0), [] { return long{h_close(7)}; }, head(CRT_CLOSE, 0, 7), 0},
        {"unlink", w16(0xFFFF), [] { return long{h_unlink("old")}; }, head(CRT_UNLINK, 4, 0) + z("old"), -1},
        {"read", w16(4) + "abcd", [&] { return long{h_read(3, buf, 10)}; }, head(CRT_READ, 2, 3) + w16(10), 4},
        {"read at end", w16(0), [&] { return long{h_read(3, buf, 10)}; }, head(CRT_READ, 2, 3) + w16(10), 0},
        {"read error", w16(0xFFFF), [&] { return long{h_read(3, buf, 10)}; }, head(CRT_READ, 2, 3) + w16(10), -1},
        {"write", w16(5), [] { return long{h_write(3, "hello", 5)}; }, head(CRT_WRITE, 5, 3) + "hello", 5},
        {"lseek", w32(256), [] { return long{h_lseek(3, -2, 2)}; }, head(CRT_LSEEK, 6, 3) + w32(0xFFFFFFFE) + w16(2), 256},
        {"lseek fails", w32(0xFFFFFFFF), [] { return long{h_lseek(9, 0, 0)}; }, head(CRT_LSEEK, 6, 9) + w32(0) + w16(0), -1},
        {"read long", w32(3) + "xyz", [] { return long{h_read_long(4, 100)}; }, head(CRT_READ_LONG, 4, 4) + w32(100), 3},
        {"read long data", "", [&] { return long{h_read_long_data(buf, 2)}; }, "", 2},
        {"read long rest", "", [&] { return long{h_read_long_data(buf + 2, 10)}; }, "", 1},
        {"read long none", "", [&] { return long{h_read_long_data(buf, 10)}; }, "", 0},
        {"read long error", w32(0xFFFFFFFF), [] { return long{h_read_long(4, 10)}; }, head(CRT_READ_LONG, 4, 4) + w32(10), -1},
        {"getenv", w16(5) + z("/tmp"), [] { return h_getenv("TMP") ? 1L : 0L; }, head(CRT_GETENV, 4, 1100) + z("TMP"), 1},
        {"getenv cached", "", [] { return h_getenv("TMP") ? 1L : 0L; }, "", 1},
        {"getenv unset", w16(0), [] { return h_getenv("NONE") ? 1L : 0L; }, head(CRT_GETENV, 5, 1100) + z("NONE"), 0},
        {"getenv unset asks again", w16(0), [] { return h_getenv("NONE") ? 1L : 0L; }, head(CRT_GETENV, 5, 1100) + z("NONE"), 0},
        {"message", w16(0), [] { h_message("hi"); return 0L; }, head(CRT_MESSAGE, 3, 0) + z("hi"), 0},
        {"bell", "", [] { h_beep(); return 0L; }, head(CRT_BELL, 0, 0), 0},
        {"time", bytes("\n12:34:56") + bytes(7, '\0'), [&] { host_current()->time_text(t16); return 0L; }, head(CRT_TIME, 0, 0), 0},
        {"fixed window", w16(0), [] { win_fixmode(1); return long{lnk.fix_count}; }, head(CRT_RESIZE_MODE, 0, 1), 1},
        {"resizable window", w16(0), [] { win_fixmode(0); return long{lnk.fix_count}; }, head(CRT_RESIZE_MODE, 0, 0), 0},
        {"pipe mode", "", [] { link_pipe_mode(1); return 0L; }, head(CRT_PIPE_MODE, 0, 1), 0},
        {"pipe character", "", [] { pipe_putc('A'); return 0L; }, head(CRT_PIPE_PUTC, 0, 'A'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        term.put(c.reply);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(hex(term.pending()), hex(c.request));
    }
    EXPECT_EQ(std::string(buf, 3), "xyz");
    EXPECT_STREQ(h_getenv("TMP"), "/tmp");
    EXPECT_STREQ(t16, "\n12:34:56");
}

TEST_F(LinkTest, LargeReadsAndWritesGoInSignedSixteenBitPieces) {
    open();
    std::vector<u8> data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7);
    bytes first(reinterpret_cast<char*>(data.data()), 32767);
    bytes second(reinterpret_cast<char*>(data.data()) + 32767, 7233);

    std::vector<u8> in(40000);
    std::thread t([&] { term.put(w16(32767) + first + w16(7233) + second); });
    EXPECT_EQ(h_read(2, in.data(), 40000), 40000);
    t.join();
    EXPECT_EQ(in, data);
    EXPECT_EQ(hex(term.pending()), hex(head(CRT_READ, 2, 2) + w16(32767) + head(CRT_READ, 2, 2) + w16(7233)));

    term.put(w16(32767) + w16(7233));
    bytes seen;
    std::thread r([&] { seen = term.take(2 * NET_HEAD_SIZE + 40000); });
    EXPECT_EQ(h_write(2, data.data(), 40000), 40000);
    r.join();
    EXPECT_EQ(seen, head(CRT_WRITE, 32767, 2) + first + head(CRT_WRITE, 7233, 2) + second);
}

TEST_F(LinkTest, OverLongPathsAndNamesSendNothing) {
    open();
    std::string path(HOST_PATH_MAX + 1, 'p');
    EXPECT_EQ(h_open(path.c_str(), 0), HOST_FD_FAIL);
    EXPECT_EQ(h_create(path.c_str()), HOST_FD_FAIL);
    EXPECT_EQ(h_unlink(path.c_str()), -1);
    EXPECT_EQ(h_getenv(path.c_str()), nullptr);
    EXPECT_EQ(term.pending(), "");
    // The longest path that fits goes whole.
    std::string longest(HOST_PATH_MAX, 'q');
    term.put(w16(1));
    EXPECT_EQ(h_open(longest.c_str(), 0), 1);
    EXPECT_EQ(term.pending(), head(CRT_OPEN, HOST_PATH_MAX + 1, 0) + longest + '\0');
}

TEST_F(LinkTest, EnvironmentCacheKeepsLongValuesAndServesAFullCacheUncached) {
    open();
    bytes v300(300, 'v');
    term.put(w16(301) + v300 + '\0');
    EXPECT_STREQ(h_getenv("LONG"), v300.substr(0, 255).c_str());   // the shared result holds 255
    term.pending();
    EXPECT_NE(h_getenv("LONG"), nullptr);
    EXPECT_EQ(term.pending(), "");
    // 1100 bytes: LONG=300 (306 bytes) leaves room for one value of 700 here.
    bytes v700(700, 'w');
    term.put(w16(701) + v700 + '\0');
    EXPECT_NE(h_getenv("BIG"), nullptr);
    term.pending();
    bytes v200(200, 'x');
    term.put(w16(201) + v200 + '\0');
    EXPECT_STREQ(h_getenv("MORE"), v200.c_str());   // returned, not cached
    term.pending();
    term.put(w16(201) + v200 + '\0');
    EXPECT_STREQ(h_getenv("MORE"), v200.c_str());
    EXPECT_EQ(term.pending(), head(CRT_GETENV, 5, 1100) + z("MORE"));
    // A value without its NUL ends at the count.
    term.put(w16(3) + "abc");
    EXPECT_STREQ(h_getenv("NONUL"), "ab");
}

TEST_F(LinkTest, ScreenRunsConvertAttributesAndDoubleByteCharacters) {
    open();
    msgs.lang = 1;
    const u8 cells[] = {'A', 0x07, 'B', 0x70, 0x82, 0x07, 0xA0, 0x07, 0x88, 0x0F, ' ', 0x30, 0, 0, 'c', 0x55};
    host_current()->screen(160, cells, 8);
    // 0x88 before a blank: a lead without its trail keeps its byte, marked 0x80.
    const u8 want[] = {'A', 0x00, 'B', 0x01, 0x24, 0x80, 0x22, 0xC0, 0x88, 0xA0, ' ', 0x03, 0, 0, 'c', 0x15};
    EXPECT_EQ(hex(term.pending()), hex(head(CRT_VRAM, 16, 160) + bytes(reinterpret_cast<const char*>(want), 16)));
}

TEST_F(LinkTest, WireAttributeCodes) {
    open();
    struct Case {
        u8 attr, wire;
    };
    // The image's attributes, the escapes' and the cursors' values; others
    // keep their low six bits, which leaves the marks to the pairs.
    const Case cases[] = {
        {ATTR_NORMAL, 0x00},    {0xF0, 0x00},       {ATTR_REVERSE, 0x01}, {ATTR_BLUE, 0x02},
        {ATTR_GREEN, 0x04},     {ATTR_YELLOW, 0x08}, {ATTR_TITLE, 0x03},   {ATTR_POPUP, 0x05},
        {ATTR_HIGHLIGHT, 0x09}, {ATTR_BP_ROW, 0x20}, {ATTR_NONE, 0x00},    {0x10, 0x10},
        {0x55, 0x15},           {0xC7, 0x07},
    };
    for (const Case& c : cases) {
        const u8 cell[] = {'x', c.attr};
        host_current()->screen(2, cell, 1);
        EXPECT_EQ(hex(term.pending()), hex(head(CRT_VRAM, 2, 2) + "x" + bytes(1, static_cast<char>(c.wire))))
            << "attribute " << int(c.attr);
    }
}

TEST_F(LinkTest, DoubleByteCharactersOnlyInJapaneseMode) {
    open();
    struct Case {
        int lang;
        bytes cells, wire;
    };
    const Case cases[] = {
        // English mode: high bytes are single-byte cells.
        {0, bytes("\x82\x07\xA0\x07", 4), bytes("\x82\x00\xA0\x00", 4)},
        // Japanese mode: the pair becomes JIS X 0208, marked 0x80 / 0xC0;
        // the lower (s2 < 0x9F) and upper (s2 >= 0x9F) halves of the rows.
        {1, bytes("\x82\x07\xA0\x07", 4), bytes("\x24\x80\x22\xC0", 4)},
        {1, bytes("\x88\x06\x9F\x06", 4), bytes("\x30\x88\x21\xC8", 4)},
        {1, bytes("\xE0\x70\x40\x70", 4), bytes("\x5F\x81\x21\xC1", 4)},
        {1, bytes("\x81\x07\x80\x07", 4), bytes("\x21\x80\x60\xC0", 4)},
        // A lead before a byte that is no trail, and a lead at the end.
        {1, bytes("\x82\x07\x20\x07\x82\x07", 6), bytes("\x82\x80\x20\x00\x82\x80", 6)},
    };
    for (const Case& c : cases) {
        msgs.lang = c.lang;
        int n = static_cast<int>(c.cells.size() / 2);
        host_current()->screen(0, reinterpret_cast<const u8*>(c.cells.data()), n);
        EXPECT_EQ(hex(term.pending()), hex(head(CRT_VRAM, static_cast<unsigned>(n * 2), 0) + c.wire))
            << "lang " << c.lang << " cells " << hex(c.cells);
    }
}

TEST_F(LinkTest, PiecesNeverEndBetweenTheTwoBytesOfACharacter) {
    open();
    // 600 cells go as one header with the whole count; the pieces that
    // follow carry no header. A pair at cells 511/512 straddles the first
    // 1024 bytes: it still goes as one converted character.
    std::vector<u8> run(1200, 0);
    for (int i = 0; i < 600; ++i) {
        run[i * 2] = 'a';
        run[i * 2 + 1] = 0x07;
    }
    run[511 * 2] = 0x82;
    run[512 * 2] = 0xA0;
    struct Case {
        int lang;
        u8 lead, lead_attr, trail, trail_attr;
    };
    const Case cases[] = {{1, 0x24, 0x80, 0x22, 0xC0}, {0, 0x82, 0x00, 0xA0, 0x00}};
    for (const Case& c : cases) {
        msgs.lang = c.lang;
        host_current()->screen(0, run.data(), 600);
        bytes got = term.take(6 + 1200);
        ASSERT_EQ(got.size(), 6u + 1200u);
        EXPECT_EQ(got.substr(0, 6), head(CRT_VRAM, 1200, 0));
        EXPECT_EQ(static_cast<u8>(got[6 + 1020]), 'a');
        EXPECT_EQ(static_cast<u8>(got[6 + 1022]), c.lead);
        EXPECT_EQ(static_cast<u8>(got[6 + 1023]), c.lead_attr);
        EXPECT_EQ(static_cast<u8>(got[6 + 1024]), c.trail);
        EXPECT_EQ(static_cast<u8>(got[6 + 1025]), c.trail_attr);
        EXPECT_EQ(static_cast<u8>(got[6 + 1026]), 'a');
        EXPECT_EQ(term.pending(), "");
    }
    // A lead that ends a piece without a trail after it keeps its mark.
    msgs.lang = 1;
    run[512 * 2] = ' ';
    host_current()->screen(0, run.data(), 600);
    bytes got = term.take(6 + 1200);
    ASSERT_EQ(got.size(), 6u + 1200u);
    EXPECT_EQ(static_cast<u8>(got[6 + 1022]), 0x82);
    EXPECT_EQ(static_cast<u8>(got[6 + 1023]), 0x80);
    EXPECT_EQ(static_cast<u8>(got[6 + 1024]), ' ');
    EXPECT_EQ(static_cast<u8>(got[6 + 1025]), 0x00);
}

TEST_F(LinkTest, RunsWaitWhileALocalClientExchangeIsPendingAndGoOutAfterwards) {
    open();
    msgs.lang = 0;
    scr.updates_on = 1;
    // Row 2, columns 3..6 of the 100-column image.
    const int offset = (2 * 100 + 3) * 2;
    const u8 cells[] = {'W', 0x07, 'A', 0x70, 'I', 0x03, 'T', 0x0F};
    std::memcpy(scr.vram_image + offset, cells, sizeof cells);
    const bytes wire = head(CRT_VRAM, 8, offset) + bytes("W\x00" "A\x01" "I\x02" "T\x20", 8);
    struct Case {
        s32 cmd;
        int service;
        bool held;
    };
    const Case cases[] = {
        {1, 0, true},                                // memory read
        {2, 0, true},                                // memory write
        {static_cast<s32>(0x80000001u), 0, true},    // bit 31 passed through
        {5, 0, false},                               // a command line
        {3, 1, true},                                // anything during pipe service
        {0, 1, false},                               // nothing pending
    };
    for (const Case& c : cases) {
        lnk.fifo_block.cmd = c.cmd;
        cpipe.pipe_service = c.service;
        scr.dirty = dirty_rec{};
        lnk.push_now = 1;
        host_current()->screen(offset, scr.vram_image + offset, 4);
        if (c.held) {
            EXPECT_EQ(term.pending(), "") << "cmd " << c.cmd;
            EXPECT_EQ(scr.dirty.left, 3);
            EXPECT_EQ(scr.dirty.right, 7);
            EXPECT_EQ(scr.dirty.top, 2);
            EXPECT_EQ(scr.dirty.bottom, 3);
            EXPECT_EQ(lnk.push_now, 1);          // kept for the request that goes
            // Flushes while the exchange is pending send nothing either.
            dirty_flush();
            EXPECT_EQ(term.pending(), "");
            // Acknowledged: the next flush sends the held cells.
            lnk.fifo_block.cmd = 0;
            cpipe.pipe_service = 0;
            dirty_flush();
        }
        EXPECT_EQ(hex(term.pending()), hex(wire)) << "cmd " << c.cmd;
        EXPECT_EQ(lnk.push_now, 0);
        EXPECT_EQ(scr.dirty.bottom, 0);
    }
    // A whole-pitch run over several rows is held as those rows.
    lnk.fifo_block.cmd = 1;
    scr.dirty = dirty_rec{};
    host_current()->screen(2 * 100 * 2 + 10, scr.vram_image + 2 * 100 * 2 + 10, 150);
    EXPECT_EQ(scr.dirty.left, 0);
    EXPECT_EQ(scr.dirty.right, 100);
    EXPECT_EQ(scr.dirty.top, 2);
    EXPECT_EQ(scr.dirty.bottom, 4);
    lnk.fifo_block.cmd = 0;
    cpipe.pipe_service = 0;
}

TEST_F(LinkTest, KeyDatagramsAcknowledgementsAndRepeats) {
    open();
    struct Step {
        u16 seq;
        char ch;
        bool acked;
        bool typed;
    } steps[] = {
        {0, 'a', true, true},                       // the first is taken whatever its number
        {0, 'b', true, false},                      // a repeat: acknowledged again, typed once
        {1, 'c', true, true},
        {0x7FFF, 'd', true, true},
        {0, 'e', true, true},                       // the wrap
        {0x8000, 'f', false, true},                 // unnumbered: never acknowledged, every copy acts
        {0x8000, 'g', false, true},
        {0xFFFF, 'h', false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ch);
        term.send_dgram(Terminal::dgram(s.seq, KEY_CHAR, static_cast<u8>(s.ch)));
        int got = link_getkey();
        EXPECT_EQ(got, s.typed ? 1 : 0);
        if (s.typed) {
            EXPECT_EQ(lnk.key_char, s.ch);
        }
        auto acks = term.acks();
        if (s.acked) {
            ASSERT_EQ(acks.size(), 1u);
            EXPECT_EQ(acks[0], w16(s.seq));
        } else {
            EXPECT_TRUE(acks.empty());
        }
    }
}

TEST_F(LinkTest, KeyStateShortForeignAndIgnoredDatagrams) {
    open();
    // Shift state and key code come from every accepted datagram.
    term.send_dgram(Terminal::dgram(0x8000, KEY_SHIFT, 0, 0x0110, 0x0262));
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_EQ(lnk.key_shift, 0x10);
    EXPECT_EQ(lnk.key_code, 0x62);
    // Short datagrams are dropped.
    term.send_dgram(Terminal::dgram(7, KEY_CHAR, 'z').substr(0, 8));
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_TRUE(term.acks().empty());
    // Another host may not type.
    int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = addr("127.0.0.2", 0);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    term.send_dgram(Terminal::dgram(8, KEY_CHAR, 'q'), other);
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_TRUE(term.acks().empty());
    ::close(other);
    // A 14-byte datagram is whole enough.
    term.send_dgram(Terminal::dgram(9, KEY_CHAR, 'k').substr(0, 14));
    EXPECT_EQ(link_getkey(), 1);
    EXPECT_EQ(lnk.key_char, 'k');
}

// Nine keys at once: the ring takes eight, the ninth waits in the carrier
// until there is room; none is lost, and their order stays.
TEST_F(LinkTest, RingLosesNoKeyAndUngetStepsBack) {
    open();
    for (char c = '1'; c <= '9'; ++c) term.send_dgram(Terminal::dgram(0x8000, KEY_CHAR, static_cast<u8>(c)));
    std::string got;
    while (link_getkey()) got += static_cast<char>(lnk.key_char);
    EXPECT_EQ(got, "123456789");
    EXPECT_EQ(term.acks().size(), 0u);

    term.send_dgram(Terminal::dgram(0x8000, KEY_CHAR, 'x'));
    ASSERT_EQ(link_getkey(), 1);
    key_unget();
    ASSERT_EQ(link_getkey(), 1);
    EXPECT_EQ(lnk.key_char, 'x');
    EXPECT_EQ(link_getkey(), 0);
}

// Keys typed ahead keep the code and shift state of their own datagrams:
// the shift keys let go (the terminal's datagram after every shifted key)
// read while they wait changes the key state only once they are taken.
TEST_F(LinkTest, TypedKeysKeepTheirOwnShiftState) {
    open();
    constexpr u16 CTRL = 0x10, CTRL_LEFT = 0x73, F1 = 0x62, SHIFT_F1 = 0x82;
    term.send_dgram(Terminal::dgram(1, KEY_CHAR, 0, CTRL, CTRL_LEFT));
    term.send_dgram(Terminal::dgram(2, KEY_SHIFT, 0, 0, CTRL_LEFT));
    term.send_dgram(Terminal::dgram(3, KEY_CHAR, 0, 0x01, SHIFT_F1));
    term.send_dgram(Terminal::dgram(4, KEY_SHIFT, 0, 0, SHIFT_F1));
    term.send_dgram(Terminal::dgram(5, KEY_CHAR, 'o', CTRL, 0x18));
    term.send_dgram(Terminal::dgram(6, KEY_SHIFT, 0, 0, F1));
    struct want {
        int ch, shift, code;
    } keys[] = {{0, CTRL, CTRL_LEFT}, {0, 0x01, SHIFT_F1}, {'o', CTRL, 0x18}};
    for (const want& k : keys) {
        ASSERT_EQ(link_getkey(), 1);
        EXPECT_EQ(lnk.key_char, k.ch);
        EXPECT_EQ(lnk.key_shift, k.shift);
        EXPECT_EQ(lnk.key_code, k.code);
    }
    // No key waits: the newest datagram's state is the state.
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_EQ(lnk.key_shift, 0);
    EXPECT_EQ(lnk.key_code, F1);
    EXPECT_EQ(term.acks().size(), 6u);

    // A key put back is taken again with its own state.
    term.send_dgram(Terminal::dgram(7, KEY_CHAR, 0, CTRL, CTRL_LEFT));
    term.send_dgram(Terminal::dgram(8, KEY_SHIFT, 0, 0, CTRL_LEFT));
    ASSERT_EQ(link_getkey(), 1);
    key_unget();
    ASSERT_EQ(link_getkey(), 1);
    EXPECT_EQ(lnk.key_shift, CTRL);
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_EQ(lnk.key_shift, 0);
}

// Keys read ahead keep the key code and shift state of their own
// datagrams: Shift+Up whose Shift release came before the key was taken is
// still Shift+Up, and two function keys typed ahead stay apart. Between
// keys the newest datagram's state stands.
TEST_F(LinkTest, KeysReadAheadKeepTheirOwnCodeAndShift) {
    open();
    struct Typed {
        u16 type;
        u8 shift, code;
    };
    struct Key {
        u8 shift, code;
    };
    const struct {
        const char* name;
        std::vector<Typed> typed;        // the datagrams, all there before the first poll
        std::vector<Key> taken;          // the keys the polls take, in order
        u8 shift_after;                  // the shift state once no key is left
    } cases[] = {
        {"Shift+Up, Shift let go", {{KEY_CHAR, KS_SHIFT, KC_UP}, {KEY_SHIFT, 0, KC_UP}}, {{KS_SHIFT, KC_UP}}, 0},
        {"Ctrl+u, Ctrl let go", {{KEY_CHAR, KS_CTRL, 0}, {KEY_SHIFT, 0, 0}}, {{KS_CTRL, 0}}, 0},
        {"F1 then F2", {{KEY_CHAR, 0, KC_F1}, {KEY_CHAR, 0, KC_F1 + 1}}, {{0, KC_F1}, {0, KC_F1 + 1}}, 0},
        {"Shift held after Shift+F1", {{KEY_CHAR, KS_SHIFT, KC_SHIFT_F1}, {KEY_CHAR, KS_SHIFT, KC_UP}},
         {{KS_SHIFT, KC_SHIFT_F1}, {KS_SHIFT, KC_UP}}, KS_SHIFT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Typed& t : c.typed)
            term.send_dgram(Terminal::dgram(0x8000, t.type, t.type == KEY_CHAR && !t.code ? 0x15 : 0, t.shift, t.code));
        for (const Key& k : c.taken) {
            ASSERT_EQ(link_getkey(), 1);
            EXPECT_EQ(lnk.key_shift, k.shift);
            EXPECT_EQ(lnk.key_code, k.code);
        }
        EXPECT_EQ(link_getkey(), 0);
        EXPECT_EQ(lnk.key_shift, c.shift_after);
    }
}

TEST_F(LinkTest, BreakTestFindsEscAmongPendingKeys) {
    open();
    for (char c : std::string("ab")) term.send_dgram(Terminal::dgram(0x8000, KEY_CHAR, static_cast<u8>(c)));
    EXPECT_EQ(key_esc_check(), 0);
    std::string got;
    while (link_getkey()) got += static_cast<char>(lnk.key_char);
    EXPECT_EQ(got, "ab");                       // the keys stay pending

    for (char c : std::string("a\x1b" "b")) term.send_dgram(Terminal::dgram(0x8000, KEY_CHAR, static_cast<u8>(c)));
    EXPECT_EQ(key_esc_check(), 1);
    EXPECT_EQ(link_getkey(), 0);                // all discarded

    lnk.esc_injected = 1;
    term.send_dgram(Terminal::dgram(0x8000, KEY_CHAR, 'c'));
    EXPECT_EQ(key_esc_check(), 1);
    EXPECT_EQ(lnk.esc_injected, 0);
    EXPECT_EQ(link_getkey(), 0);
}

TEST_F(LinkTest, ResizeIsClampedAndWaitsForTheRunningCommand) {
    open(40, 100);
    cmdloop.line_seen = 0;                              // start-up not complete: kept
    term.send_dgram(Terminal::dgram(0x8000, KEY_RESIZE, 0, 0, 0, 50, 132));
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_EQ(scr.lines, 40);
    cmdloop.line_seen = 1;
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_EQ(scr.lines, 50);
    EXPECT_EQ(scr.cols, 132);
    term.send_dgram(Terminal::dgram(0x8000, KEY_RESIZE, 0, 0, 0, 500, 20));
    link_getkey();
    EXPECT_EQ(scr.lines, 79);
    EXPECT_EQ(scr.cols, 80);

    term.put(w16(0));
    win_fixmode(1);
    term.send_dgram(Terminal::dgram(0x8000, KEY_RESIZE, 0, 0, 0, 30, 90));
    link_getkey();
    EXPECT_EQ(scr.lines, 79);                   // not while a command runs
    term.put(w16(0));
    win_fixmode(0);
    EXPECT_EQ(scr.lines, 30);
    EXPECT_EQ(scr.cols, 90);
    EXPECT_EQ(scr.win_live.bottom, 30);            // the command window is current
    term.pending();
}

TEST_F(LinkTest, ClicksSelectSingleOrDoubleAndWaitOutsideCommands) {
    open();
    term.send_dgram(Terminal::dgram(0x8000, KEY_CLICK, 0, 0, 0, 12, 5, 1000));
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_EQ(lnk.click_pending, 1);
    EXPECT_EQ(lnk.click_col, 12);
    EXPECT_EQ(lnk.click_row, 5);
    EXPECT_EQ(lnk.click_time, 1000u);
    // A cell below the function-key bar (row L + 1) or right of the last
    // column is no cell: the click is dropped.
    const int cols = scr.cols, bar = scr.lines;
    for (auto [col, row] : {std::pair{cols, 5}, std::pair{0xFFFF, 5}, std::pair{3, bar + 1}, std::pair{3, 0xFFFF}}) {
        lnk.click_pending = 0;
        term.send_dgram(Terminal::dgram(0x8000, KEY_CLICK, 0, 0, 0, static_cast<u16>(col), static_cast<u16>(row), 1100));
        EXPECT_EQ(link_getkey(), 0);
        EXPECT_EQ(lnk.click_pending, 0) << col << "," << row;
    }
    term.send_dgram(Terminal::dgram(0x8000, KEY_CLICK, 0, 0, 0, static_cast<u16>(cols - 1), static_cast<u16>(bar), 1200));
    // (the bar's last cell)
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_EQ(lnk.click_pending, 1);

    term.put(w16(0));
    win_fixmode(1);
    term.send_dgram(Terminal::dgram(0x8000, KEY_CLICK, 0, 0, 0, 1, 1, 2000));
    EXPECT_EQ(link_getkey(), 0);                // no selection awaited
    struct Click {
        u32 time;
        int result;
    } clicks[] = {{5000, 100}, {5399, 101}, {5900, 100}, {0x10, 100}};   // the last: the counter wrapped
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.time);
        lnk.sel_state = 1;
        term.send_dgram(Terminal::dgram(0x8000, KEY_CLICK, 0, 0, 0, 3, 4, c.time));
        EXPECT_EQ(link_getkey(), 1);
        EXPECT_EQ(lnk.sel_state, c.result);
    }
    term.pending();
}

TEST_F(LinkTest, LocalClientNotices) {
    open();
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_REQ, 0, 0, 0, 0xFFFF, 0x2345));
    link_getkey();
    EXPECT_EQ(lnk.fifo_block.cmd, 0);               // the initial command sequence number
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_REQ, 0, 0, 0, 0xFFFF, 1));
    link_getkey();
    EXPECT_EQ(lnk.fifo_block.cmd, -1);              // sign-extended
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_REQ, 0, 0, 0, 5, 1));
    link_getkey();
    EXPECT_EQ(lnk.fifo_block.cmd, -1);              // the same request again
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_BREAK));
    link_getkey();
    EXPECT_EQ(lnk.fifo_block.cmd, 0);
    EXPECT_EQ(lnk.fifo_break_pending, 1);
}

// While a record is exchanged its header stands: notices that crossed the
// fetch (the abort only marked, for later) change nothing in it, and no
// screen request goes between the record's bytes, whatever its kind.
TEST_F(LinkTest, NoticesAndScreenRequestsWaitForTheExchangesEnd) {
    open();
    lnk.fifo_block.cmd = static_cast<s32>(0x80000003u);
    EXPECT_FALSE(screen_held()) << "kind 3 outside the pipe service";
    cpipe.exchanging = 1;
    EXPECT_TRUE(screen_held());
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_BREAK));
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_REQ, 0, 0, 0, 1, 7));
    link_getkey();
    link_getkey();
    EXPECT_EQ(static_cast<u32>(lnk.fifo_block.cmd), 0x80000003u);
    EXPECT_EQ(lnk.fifo_break_pending, 1);
    EXPECT_TRUE(screen_held());
    cpipe.exchanging = 0;
    lnk.fifo_block.cmd = 0;
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_REQ, 0, 0, 0, 2, 7));
    link_getkey();
    EXPECT_EQ(lnk.fifo_block.cmd, 0) << "the notice taken during the exchange counts";
    term.send_dgram(Terminal::dgram(0x8000, KEY_FIFO_REQ, 0, 0, 0, 2, 8));
    link_getkey();
    EXPECT_EQ(lnk.fifo_block.cmd, 2);
    EXPECT_TRUE(screen_held());
}

TEST_F(LinkTest, ResetFromAnyHostAbortsTheTerminalAndExits255) {
    open();
    int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = addr("127.0.0.2", 0);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    term.send_dgram(Terminal::dgram(0x8000, KEY_RESET).substr(0, 14), other);
    ::close(other);
    std::uint64_t before = clock.now_us();
    EXPECT_EQ(exit_code([] { link_getkey(); }), 255);
    EXPECT_GE(clock.now_us() - before, 100000u);
    EXPECT_EQ(hex(term.take(7, 2000)), hex(head(CRT_ABORT, 0, 0)));   // then the end of the stream
    EXPECT_FALSE(link_active());
    EXPECT_EQ(host_current(), nullptr);
}

TEST_F(LinkTest, CloseDrainsKeysThenEnds) {
    open();
    for (u16 s = 10; s < 13; ++s) term.send_dgram(Terminal::dgram(s, KEY_CHAR, 'k'));
    // The reply comes when the end request has arrived, as from a terminal:
    // bytes waiting in the stream during the drain would be out of step.
    bytes seen;
    std::thread t([&] {
        seen = term.take(NET_HEAD_SIZE);
        term.put(w16(0));
    });
    std::uint64_t before = clock.now_us();
    link_close();
    t.join();
    EXPECT_GE(clock.now_us() - before, 100000u);
    EXPECT_EQ(term.acks().size(), 3u);
    EXPECT_EQ(hex(seen), hex(head(CRT_END, 0, 0)));
    EXPECT_EQ(hex(term.take(1, 2000)), "");     // then the end of the stream
    EXPECT_FALSE(link_active());
    EXPECT_EQ(host_current(), nullptr);
}

TEST_F(LinkTest, BrokenLinkIsTheFatalExit) {
    struct Case {
        const char* what;
        bytes reply;
        bool hang_up;
        std::function<void()> call;
    } cases[] = {
        {"read count above the request", w16(11) + bytes(11, 'r'), false, [] { char b[10]; h_read(1, b, 10); }},
        {"write count above the request", w16(6), false, [] { h_write(1, "hello", 5); }},
        {"long read above the request", w32(11), false, [] { h_read_long(1, 10); }},
        {"environment above its buffer", w16(1101), false, [] { h_getenv("X"); }},
        {"stream closed before the reply", "", true, [] { h_close(1); }},
        {"stream closed within the reply", w16(4) + "ab", true, [] { char b[10]; h_read(1, b, 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_terminal();
        open();
        term.put(c.reply);
        if (c.hang_up) ::shutdown(term.tcp, SHUT_WR);
        EXPECT_EQ(exit_code(c.call), 255);
        EXPECT_FALSE(link_active());
        EXPECT_EQ(host_current(), nullptr);
    }
}

// Polls the keys as a waiting program does, until the program ends (at
// most two seconds of real time, for the stream's end to arrive).
int poll_until_exit(const std::function<void()>& poll) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    try {
        while (std::chrono::steady_clock::now() < until) {
            poll();
            std::this_thread::yield();
        }
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// A terminal that has gone (ended its side of the stream or reset it) or
// sends bytes that no request asked for is noticed at the next key poll,
// not only at the next write: the program takes the lost-link exit.
TEST_F(LinkTest, KeyPollsNoticeAGoneOrStrayTerminal) {
    struct Case {
        const char* what;
        std::function<void(Terminal&)> act;
        std::function<void()> poll;
        const char* shown;
    } cases[] = {
        {"end of stream at the prompt", [](Terminal& t) { ::shutdown(t.tcp, SHUT_WR); },
         [] { link_getkey(); }, "read err rc = 0 errno=0"},
        {"terminal closed during a long command",
         [](Terminal& t) {
             ::close(t.tcp);
             t.tcp = -1;
         },
         [] { key_esc_check(); }, "read err rc = 0 errno=0"},
        {"connection reset",
         [](Terminal& t) {
             linger lg{1, 0};
             ::setsockopt(t.tcp, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
             ::close(t.tcp);
             t.tcp = -1;
         },
         [] { link_getkey(); }, "read err rc = -1 errno=104"},
        {"bytes nobody asked for", [](Terminal& t) { t.put(w16(0)); }, [] { link_getkey(); },
         "data nobody asked for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_terminal();
        open();
        // Keys still come while the terminal is there.
        term.send_dgram(Terminal::dgram(0x8000, KEY_CHAR, 'k'));
        EXPECT_EQ(link_getkey(), 1);
        int21_clear();
        c.act(term);
        EXPECT_EQ(poll_until_exit(c.poll), 255);
        EXPECT_NE(int21_recorded().find(c.shown), std::string::npos) << int21_recorded();
        EXPECT_FALSE(link_active());
        EXPECT_EQ(host_current(), nullptr);
    }
}

// The rest of a long read waits in the stream while the command polls its
// break keys: that is no stray data. The terminal's end is still seen.
TEST_F(LinkTest, TheRestOfALongReadIsNoStrayDataButTheEndIsStillSeen) {
    open();
    term.put(w32(5) + "12345");
    EXPECT_EQ(h_read_long(2, 5), 5);
    char b[2];
    EXPECT_EQ(h_read_long_data(b, 2), 2);
    term.send_dgram(Terminal::dgram(0x8000, KEY_CHAR, 'k'));
    EXPECT_EQ(link_getkey(), 1);
    EXPECT_EQ(link_getkey(), 0);
    EXPECT_TRUE(link_active());
    ::shutdown(term.tcp, SHUT_WR);
    EXPECT_EQ(poll_until_exit([] { link_getkey(); }), 255);
    EXPECT_FALSE(link_active());
}

TEST_F(LinkTest, AnAbandonedLongReadIsSkippedBeforeTheNextRequest) {
    open();
    term.put(w32(5) + "12345" + w16(0));
    EXPECT_EQ(h_read_long(2, 5), 5);
    char b[2];
    EXPECT_EQ(h_read_long_data(b, 2), 2);
    EXPECT_EQ(h_close(2), 0);                   // the three bytes left are taken first
    EXPECT_EQ(term.pending(), head(CRT_READ_LONG, 4, 2) + w32(5) + head(CRT_CLOSE, 0, 2));
}

TEST_F(LinkTest, FilesOfAnAbandonedCommandAreClosed) {
    open();
    term.put(w16(1));
    h_open("kept", 0);                          // opened between commands
    term.put(w16(0) + w16(2) + w16(3) + w16(0));
    win_fixmode(1);
    h_open("one", 0);
    h_create("two");
    h_close(3);
    term.pending();
    term.put(w16(0));
    host_files_abandon();
    EXPECT_EQ(hex(term.pending()), hex(head(CRT_CLOSE, 0, 2)));
}

// The bracket of an abandoned command closes the files the command opened
// before it gives the window back; a command that ends keeps its files.
TEST_F(LinkTest, TheFixedWindowOfAnAbandonedCommandClosesItsFiles) {
    open();
    term.put(w16(0) + w16(2));
    try {
        fixed_window fixed;
        EXPECT_EQ(lnk.fix_count, 1);
        h_open("one", 0);
        term.pending();
        term.put(w16(0) + w16(0));
        throw CommandAbort{};
    } catch (const CommandAbort&) {
    }
    EXPECT_EQ(lnk.fix_count, 0);
    EXPECT_EQ(hex(term.pending()), hex(head(CRT_CLOSE, 0, 2) + head(CRT_RESIZE_MODE, 0, 0)));

    term.put(w16(0) + w16(3) + w16(0));
    {
        fixed_window fixed;
        h_open("two", 0);
        term.pending();
    }
    EXPECT_EQ(lnk.fix_count, 0);
    EXPECT_EQ(hex(term.pending()), hex(head(CRT_RESIZE_MODE, 0, 0)));
    host_files_abandon();                       // "two" is the program's now
    EXPECT_EQ(hex(term.pending()), "");
}

// A port base that is not one ends the program at once, with the link
// failure exit, before anything is bound.
TEST_F(LinkTest, APortBaseThatIsNotOneIsTheLinkFailureExit) {
    for (const char* bad : {"0", "65534", "99999999999", "x2761", "2761 ", "-5"}) {
        SCOPED_TRACE(bad);
        link_defaults();
        host_install(nullptr);
        int21_clear();
        setenv(PORT_BASE_ENV, bad, 1);
        EXPECT_EQ(exit_code([] { link_open(); }), 255);
        EXPECT_EQ(int21_recorded(), std::string("QZ_PORT_BASE=") + bad + " is not a port base (1-65533)\n");
        EXPECT_FALSE(link_active());
    }
}

// Local-client records that need no target, against the scripted terminal:
// the record (and the acknowledgement) wait in the stream before the call;
// the request and the answer are read back byte for byte.
bytes rec(u32 cmd, u32 par1, u32 par2, const bytes& body) {
    return w32(cmd) + w32(par1) + w32(par2) + w32(static_cast<u32>(body.size())) + body;
}

TEST_F(LinkTest, LocalClientRecordsAreAnsweredAsDecided) {
    open();
    cmdloop.line_seen = 1;
    const bytes long_line(FIFO_LINE_MAX, 'A');
    struct Case {
        const char* what;
        s32 announced;
        int service;
        bytes record;
        bytes answer;
        const char* typed;             // the pending typed input after it, null none
        int served;
        int service_after;
    } cases[] = {
        {"a line gets its line end", 5, 0, rec(5, 0, 0, "D 80000000"), rec(5, 0, 0, ""), "D 80000000\r", 5, 0},
        {"a line with its own", 5, 0, rec(5, 0, 0, "R\r"), rec(5, 0, 0, ""), "R\r", 5, 0},
        {"an empty line", 5, 0, rec(5, 0, 0, ""), rec(5, 0, 0, ""), "\r", 5, 0},
        {"the longest line", 5, 0, rec(5, 0, 0, long_line), rec(5, 0, 0, ""), nullptr, 5, 0},
        {"a line too long", 5, 0, rec(5, 0, 0, long_line + "B"), rec(5, 1, 0, ""), nullptr, 5, 0},
        {"two lines", 5, 0, rec(5, 0, 0, "A\rB"), rec(5, 1, 0, ""), nullptr, 5, 0},
        {"two lines by LF", 5, 0, rec(5, 0, 0, "A\nB\n"), rec(5, 1, 0, ""), nullptr, 5, 0},
        {"a NUL inside", 5, 0, rec(5, 0, 0, bytes("A\0B", 3)), rec(5, 1, 0, ""), nullptr, 5, 0},
        {"kind 7", 7, 0, rec(7, 1, 2, "xyz"), rec(7, 1, 0, ""), nullptr, 7, 0},
        {"an abort crossed the fetch", 1, 0, rec(0, 0, 0, ""), rec(0, 1, 0, ""), nullptr, 0, 0},
        {"a count too large", 1, 0, rec(1, 0x80000000u, FIFO_BODY_MAX + 1, ""), rec(1, 0, 0, "") .substr(0, 12) + w32(4) + w32(1), nullptr, 1, 0},
        {"a count that wraps", 1, 0, rec(1, 0x80000000u, 0xFFFFFFFEu, "zz"), rec(1, 0, 0, "").substr(0, 12) + w32(4) + w32(1), nullptr, 1, 0},
        {"a program count too large", 3, 1, rec(0x80000003u, FIFO_BODY_MAX + 1, 0, ""),
         rec(0x80000003u, 0, 0, "").substr(0, 12) + w32(4) + w32(1), nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kbd.pending_text = nullptr;
        lnk.fifo_block.cmd = c.announced;
        cpipe.pipe_service = c.service;
        term.put(c.record + w16(0));
        EXPECT_EQ(pipe_serve(), c.served);
        EXPECT_EQ(hex(term.take(NET_HEAD_SIZE + c.answer.size())), hex(head(CRT_FIFO_XFER, 0, 0) + c.answer));
        EXPECT_EQ(term.pending(), "");
        EXPECT_EQ(lnk.fifo_block.cmd, 0);
        EXPECT_EQ(cpipe.exchanging, 0);
        EXPECT_EQ(cpipe.pipe_service, c.service_after);
        if (std::string(c.what) == "the longest line") {
            ASSERT_NE(kbd.pending_text, nullptr);
            EXPECT_EQ(std::string(kbd.pending_text), long_line + "\r");
        } else if (c.typed) {
            ASSERT_NE(kbd.pending_text, nullptr);
            EXPECT_STREQ(kbd.pending_text, c.typed);
        } else {
            EXPECT_EQ(kbd.pending_text, nullptr);
        }
    }
    kbd.pending_text = nullptr;
    cpipe.pipe_service = 0;
}

// A record waits (nothing goes on the link) while its kind is a data kind
// and no program holds the pipe service (bit 31 does not hide the kind),
// and while an earlier line is still being typed.
TEST_F(LinkTest, LocalClientRecordsWaitByTheirKind) {
    open();
    struct Case {
        s32 cmd;
        bool line_pending;
    } cases[] = {{3, false}, {4, false}, {static_cast<s32>(0x80000003u), false}, {static_cast<s32>(0x80000004u), false},
                 {1, true}, {5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        lnk.fifo_block.cmd = c.cmd;
        cpipe.pipe_service = 0;
        std::strcpy(cpipe.line, "D\r");
        kbd.pending_text = c.line_pending ? cpipe.line + 1 : nullptr;
        EXPECT_EQ(pipe_serve(), 0);
        EXPECT_EQ(term.pending(), "");
        EXPECT_EQ(lnk.fifo_block.cmd, c.cmd);
    }
    kbd.pending_text = nullptr;
    lnk.fifo_block.cmd = 0;
}

// A client's abort waits for the end of an exchange on the link, then
// abandons the command with " Host IO init.".
TEST_F(LinkTest, AClientsAbortWaitsForTheExchangeThenAbandons) {
    open();
    msgs.lang = 0;
    cmdloop.line_seen = 1;
    lnk.fifo_break_pending = 1;
    cpipe.exchanging = 1;
    EXPECT_NO_THROW(pipe_break_check());
    EXPECT_EQ(lnk.fifo_break_pending, 1);
    cpipe.exchanging = 0;
    cpipe.pipe_service = 1;
    EXPECT_THROW(pipe_break_check(), CommandAbort);
    EXPECT_EQ(lnk.fifo_break_pending, 0);
    EXPECT_EQ(cpipe.pipe_service, 0);
    term.pending();
}

// Console text piped while an exchange has the link waits for the
// exchange's acknowledgement, and then follows it.
TEST_F(LinkTest, PipedTextWaitsForTheExchangesEnd) {
    open();
    cmdloop.line_seen = 1;
    scr.updates_on = 0;
    cpipe.pipe_mode = 1;
    cpipe.exchanging = 1;
    con_puts("ok\n");
    EXPECT_EQ(term.pending(), "");
    cpipe.exchanging = 0;
    lnk.fifo_block.cmd = 7;
    term.put(rec(7, 0, 0, "") + w16(0));
    EXPECT_EQ(pipe_serve(), 7);
    EXPECT_EQ(hex(term.take(NET_HEAD_SIZE + 16 + 3 * NET_HEAD_SIZE)),
              hex(head(CRT_FIFO_XFER, 0, 0) + rec(7, 1, 0, "") + head(CRT_PIPE_PUTC, 0, 'o') + head(CRT_PIPE_PUTC, 0, 'k') +
                  head(CRT_PIPE_PUTC, 0, 10)));
    EXPECT_EQ(cpipe.held_n, 0);
    cpipe.pipe_mode = 0;
}

// PIPE tells the terminal; with the mode on, console text goes out as
// CRT_PIPE_PUTC (a line feed as ofs 10, a bell not at all).
TEST_F(LinkTest, PipeTogglesTheModeAndPipesTheConsole) {
    open();
    scr.updates_on = 0;
    cmd_pipe();
    EXPECT_EQ(cpipe.pipe_mode, 1);
    bytes sent = term.pending();
    EXPECT_NE(sent.find(head(CRT_PIPE_MODE, 0, 1)), bytes::npos) << hex(sent);
    EXPECT_EQ(sent.find(head(CRT_PIPE_PUTC, 0, 'p')), bytes::npos) << "enable is printed before the mode goes on";
    con_puts("a\n\a");
    sent = term.pending();
    EXPECT_EQ(hex(sent), hex(head(CRT_PIPE_PUTC, 0, 'a') + head(CRT_PIPE_PUTC, 0, 10)));
    cmd_pipe();
    EXPECT_EQ(cpipe.pipe_mode, 0);
    sent = term.pending();
    EXPECT_NE(sent.find(head(CRT_PIPE_PUTC, 0, 'd')), bytes::npos) << "disable is printed while the mode is on";
    EXPECT_NE(sent.find(head(CRT_PIPE_MODE, 0, 0)), bytes::npos);
}
}  // namespace
