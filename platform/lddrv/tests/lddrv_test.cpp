// The link driver's stand-in on real sockets: a test peer plays the
// terminal (a connected stream, its key datagrams and its acknowledgement
// socket) and another address plays a stranger.
#include "platform/lddrv/lddrv.h"
#include "common/bytes.h"
#include "platform/lddrv/ldcall.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using bytes = std::string;

// Port 0, the default, makes bind pick a free port. A given port is in host order and is converted
// here.
sockaddr_in loopback(const char* ip = "127.0.0.1", u16 port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// The port the kernel chose at bind, turned back to host order so that it can go straight into
// loopback.
u16 port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int udp_bound(const char* ip) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(ip);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Bytes waiting on fd within ms, at most n.
bytes take(int fd, size_t n, int ms = 2000) {
    bytes out;
    // A stream may deliver its bytes in pieces, so the loop goes on until n are there. The time
    // limit holds for each wait, not for the whole; a timeout, an end or an error returns what
    // came so far, and the caller's comparison then fails instead of hanging.
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        char b[256];
        ssize_t r = recv(fd, b, std::min(sizeof b, n - out.size()), 0);
        if (r <= 0) break;
        out.append(b, static_cast<size_t>(r));
    }
    return out;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// Sequence number and type are big-endian at offsets 0 and 2, and the rest is zero but for the 'k'
// at offset 5, so len must be at least 6.
bytes key(u16 seq, u16 type, size_t len = 18) {
    bytes d(len, '\0');
    put_be16(reinterpret_cast<u8*>(d.data()), seq);
    put_be16(reinterpret_cast<u8*>(d.data()) + 2, type);
    d[4] = 0;
    d[5] = 'k';
    return d;
}

// Each test gets a fresh connected stream pair and two datagram sockets. The driver runs inside
// the test process on the drv_ ends, while the test itself plays the terminal on the term_ ends.
class LddrvTest : public ::testing::Test {
protected:
    int listener = -1, term_stream = -1, drv_stream = -1;
    int drv_dgram = -1, term_dgram = -1;

    void SetUp() override {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback();
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        term_stream = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = loopback("127.0.0.1", port_of(listener));
        ASSERT_EQ(connect(term_stream, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // One thread can do both sides: the kernel completes the connection in the listen backlog,
        // so connect returns before accept is called.
        drv_stream = accept(listener, nullptr, nullptr);
        ASSERT_GE(drv_stream, 0);
        drv_dgram = udp_bound("127.0.0.1");
        term_dgram = udp_bound("127.0.0.1");
        ASSERT_GE(drv_dgram, 0);
        ASSERT_GE(term_dgram, 0);
        name(drv_stream, drv_dgram);
    }

    void TearDown() override {
        // The driver forgets its descriptors before they are closed. Otherwise its exit hook could
        // write held bytes to a number that is closed or belongs to another socket by then.
        lddrv_defaults();
        unsetenv(LD_FDS_ENV);
        for (int fd : {listener, term_stream, drv_stream, drv_dgram, term_dgram})
            if (fd >= 0) close(fd);
    }

    // The driver reads the variable once and remembers the answer, so the reset has to follow for
    // the next call to look at the new value.
    static void name(int s, int d) {
        setenv(LD_FDS_ENV, (std::to_string(s) + "," + std::to_string(d)).c_str(), 1);
        lddrv_defaults();
    }

    void send_key(int from_fd, const bytes& d) {
        sockaddr_in to = loopback("127.0.0.1", port_of(drv_dgram));
        ASSERT_EQ(sendto(from_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
        // The driver's poll and key receive do not wait, so the datagram must have arrived before
        // the test calls them.
        ASSERT_TRUE(readable(drv_dgram, 2000));
    }
};

TEST_F(LddrvTest, ReadinessAndKeyDatagrams) {
    ASSERT_TRUE(ld_resident());
    EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), 0);
    send_key(term_dgram, key(1, 1, 14));
    EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), LD_POLL_KEY);
    u8 buf[18];
    // The filler shows that the zeros behind a short datagram come from the driver and were not
    // there before.
    std::memset(buf, 0xEE, sizeof buf);
    // A short datagram: its length, and the rest of the buffer zeroed.
    EXPECT_EQ(ld_call(LD_RECV_KEY, buf, 18), 14);
    EXPECT_EQ(bytes(reinterpret_cast<char*>(buf), 18), key(1, 1, 14) + bytes(4, '\0'));
    EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), 0);
    // A long one is cut at 18 bytes.
    send_key(term_dgram, key(2, 1, 30));
    // The other 12 of the 30 bytes go with the datagram; they do not turn up as a second one in
    // the next receive.
    EXPECT_EQ(ld_call(LD_RECV_KEY, buf, 18), 18);
    // Nothing waits: nothing received, no wait.
    EXPECT_EQ(ld_call(LD_RECV_KEY, buf, 18), 0);
}

TEST_F(LddrvTest, AnotherSendersDatagramIsDroppedUnlessItIsATakeOver) {
    int stranger = udp_bound("127.0.0.2");
    if (stranger < 0) GTEST_SKIP() << "no second loopback address";
    u8 buf[18];
    send_key(stranger, key(1, 1));
    EXPECT_EQ(ld_call(LD_RECV_KEY, buf, 18), 0);
    send_key(stranger, key(0x8000, 5, 14));
    EXPECT_EQ(ld_call(LD_RECV_KEY, buf, 18), 14);
    EXPECT_EQ(get_be16(buf + 2), 5);
    // The terminal's own come through behind a dropped one.
    send_key(stranger, key(2, 1));
    send_key(term_dgram, key(3, 1));
    // A single call passes over the dropped datagram and returns the one behind it, so 0 does mean
    // that the queue is empty.
    EXPECT_EQ(ld_call(LD_RECV_KEY, buf, 18), 18);
    EXPECT_EQ(get_be16(buf), 3);
    close(stranger);
}

TEST_F(LddrvTest, StreamReadsAndHeldAndPushedWrites) {
    ASSERT_EQ(send(term_stream, "hello", 5, 0), 5);
    u8 buf[16] = {};
    int got = 0;
    // One read may return fewer bytes than asked for; 0 (the end) or a negative error stops the
    // test.
    while (got < 5) {
        int r = ld_call(LD_READ, buf + got, 5 - got);
        ASSERT_GT(r, 0);
        got += r;
    }
    EXPECT_EQ(bytes(reinterpret_cast<char*>(buf), 5), "hello");

    char ab[] = "ab", cd[] = "cd", ef[] = "ef";
    EXPECT_EQ(ld_call(LD_WRITE_HELD, ab, 2), 2);
    EXPECT_FALSE(readable(term_stream, 50));   // held
    EXPECT_EQ(ld_call(LD_WRITE, cd, 2), 2);       // the held bytes first, then these
    EXPECT_EQ(take(term_stream, 4), "abcd");
    EXPECT_EQ(ld_call(LD_WRITE_HELD, ef, 2), 2);
    ld_call(LD_PUSH, nullptr, 0);
    EXPECT_EQ(take(term_stream, 2), "ef");
    ld_call(LD_PUSH, nullptr, 0);                 // nothing held: nothing sent
    EXPECT_FALSE(readable(term_stream, 50));
}

TEST_F(LddrvTest, AcknowledgementsGoToTheTerminalAtThePortAsGiven) {
    // The port as the carrier gives it: its network-order bytes as they lie in memory.
    u8 raw[2];
    put_be16(raw, port_of(term_dgram));
    u16 cx;
    // Copied, not converted: port 0x1234 lies in memory as 12 34, which a little-endian machine
    // reads as 0x3412. The driver copies the same two bytes into the address, so they come out in
    // network order again.
    std::memcpy(&cx, raw, 2);
    EXPECT_EQ(ld_call(LD_SET_PORT, nullptr, cx), 0);
    u8 two[2] = {0x12, 0x34};
    ld_call(LD_SEND_ACK, two, 2);
    ASSERT_TRUE(readable(term_dgram, 2000));
    char b[8];
    EXPECT_EQ(recv(term_dgram, b, sizeof b, 0), 2);
    EXPECT_EQ(bytes(b, 2), "\x12\x34");
}

TEST_F(LddrvTest, IdleDoesNothingAndUnknownFunctionsFail) {
    EXPECT_EQ(ld_call(LD_IDLE, nullptr, 0), 0);
    // 0 to 3 are unused numbers and 13 is the first one past LD_SET_PORT.
    for (int fn : {0, 1, 2, 3, 13, 255, -1}) EXPECT_EQ(ld_call(fn, nullptr, 0), -1) << fn;
}

TEST_F(LddrvTest, HeldBytesReachThePeerWhenTheProgramEnds) {
    pid_t pid = fork();
    if (pid == 0) {
        char bye[] = "bye";
        ld_call(LD_WRITE_HELD, bye, 3);
        // The held bytes are written by an atexit handler, which std::exit runs and _exit would
        // not.
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(take(term_stream, 3), "bye");
}

TEST_F(LddrvTest, ThePollTellsWhenTheTerminalHasEndedTheStream) {
    EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), 0);
    // Stream bytes that wait are told too (the hello reply is awaited so).
    ASSERT_EQ(write(term_stream, "ab", 2), 2);
    ASSERT_TRUE(readable(drv_stream, 2000));
    EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), LD_POLL_DATA);
    char two[2];
    // The waiting bytes are taken first; with them still there the next readable would return at
    // once, before the end of the stream had arrived.
    EXPECT_EQ(ld_call(LD_READ, two, 2), 2);
    shutdown(term_stream, SHUT_WR);
    ASSERT_TRUE(readable(drv_stream, 2000));
    // An ended stream also polls as readable, but the driver leaves out LD_POLL_DATA once the
    // stream is gone.
    EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), LD_POLL_GONE);
    send_key(term_dgram, key(1, 1));
    EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), LD_POLL_KEY | LD_POLL_GONE);
}

TEST_F(LddrvTest, AFailedStreamFailsEveryLaterWrite) {
    // Linger on with a time of zero makes close send a reset instead of an orderly end.
    linger lg{1, 0};
    setsockopt(term_stream, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(term_stream);                       // a reset: the driver's writes fail
    term_stream = -1;
    char x[] = "x";
    int r = 0;
    // The first writes can still succeed, since the local kernel accepts them until the reset has
    // been handled; the loop stops at the first negative result.
    for (int i = 0; i < 50 && r >= 0; ++i) r = ld_call(LD_WRITE, x, 1);
    EXPECT_LT(r, 0);
    // A held write of one byte would normally just be stored and return 1, so a negative result
    // shows that the failure is remembered.
    EXPECT_LT(ld_call(LD_WRITE_HELD, x, 1), 0);
}

TEST_F(LddrvTest, ResidentOnlyWithAConnectedStreamAndABoundDatagramSocket) {
    int unbound = socket(AF_INET, SOCK_DGRAM, 0);
    int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    struct row {
        const char* what;
        std::string value;
    };
    // The rows stop at different checks in lddrv_attach: "7" has no comma, swapped descriptors
    // have the wrong socket types, an unbound datagram socket has port 0 and an unconnected stream
    // has no peer.
    const row rows[] = {
        {"unset", ""},
        {"not two numbers", "7"},
        {"trailing text", std::to_string(drv_stream) + "," + std::to_string(drv_dgram) + "x"},
        {"not sockets", "0,1"},
        {"swapped", std::to_string(drv_dgram) + "," + std::to_string(drv_stream)},
        {"unbound datagram socket", std::to_string(drv_stream) + "," + std::to_string(unbound)},
        {"stream not connected", std::to_string(unconnected) + "," + std::to_string(drv_dgram)},
        {"closed descriptors", "900,901"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.value.empty())
            unsetenv(LD_FDS_ENV);
        else
            setenv(LD_FDS_ENV, r.value.c_str(), 1);
        // Without this reset every later row would get the answer remembered from the first.
        lddrv_defaults();
        EXPECT_FALSE(ld_resident());
        EXPECT_EQ(ld_call(LD_POLL, nullptr, 0), -1);
    }
    close(unbound);
    close(unconnected);
}

TEST(LddrvProgram, TheDriverBuildWithoutItsDescriptorsEndsWith255AndSaysWhy) {
    TempDir dir("lddrv");
    unsetenv(LD_FDS_ENV);
    Child c = start_child("nkqzvrd", {}, dir.path(), false);
    ASSERT_NE(c.pid, -1);
    EXPECT_EQ(wait_child(c, 30), 255);
    std::ifstream f(c.err_path);
    std::stringstream s;
    s << f.rdbuf();
    // The exit code alone would not tell this cause from another failure, so the message is looked
    // for as well.
    EXPECT_NE(s.str().find("link driver not present"), std::string::npos) << s.str();
}
}  // namespace
