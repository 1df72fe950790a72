// The local-client bridge against a client played by the test (the FIFOs in
// a folder of the test's own) and a scripted control program: the stream on
// a socket pair, the key datagrams on a loopback socket, the virtual clock.
#include "common/fifo.h"
#include "platform/clock/clock.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "tests/support/files.h"
#include "tests/support/wirebytes.h"
#include <array>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qzterm;

namespace {
bytes host32(std::uint32_t v) {
    bytes b(4);
    fifo_put_host32(b.data(), v);
    return b;
}
bytes record(std::uint32_t cmd, std::uint32_t par1, std::uint32_t par2, const bytes& body) {
    return cat({host32(cmd), host32(par1), host32(par2), host32(static_cast<std::uint32_t>(body.size())), body});
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        term_reset();
        clock_set(&clock);
        setenv(FIFO_DIR_ENV, dir.path().c_str(), 1);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        int big = 1 << 20;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        net.crt_fd = sv[0];
        peer = sv[1];
        keys = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(keys, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t l = sizeof a;
        getsockname(keys, reinterpret_cast<sockaddr*>(&a), &l);
        net.key_port = ntohs(a.sin_port);
        net.server_ip = INADDR_LOOPBACK;
        net.key_fd = socket(AF_INET, SOCK_DGRAM, 0);
        opt.net_ack_ctl = 0;
        bridge_create_request();
        bridge_complete();
        ASSERT_EQ(bridge.on, 1);
        req = open((dir / FIFO_REQ_NAME).c_str(), O_WRONLY | O_NONBLOCK);
        rep = open((dir / FIFO_REP_NAME).c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(req, 0);
        ASSERT_GE(rep, 0);
    }
    void TearDown() override {
        term_reset();
        for (int fd : {peer, keys, req, rep})
            if (fd >= 0) close(fd);
        unsetenv(FIFO_DIR_ENV);
        clock_set(nullptr);
    }
    void client_write(const bytes& b) { ASSERT_EQ(write(req, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // The one datagram that announces a record of kind cmd with cmdseq seq.
    static std::vector<std::array<int, 3>> announced(int cmd, int seq) { return {{KEY_FIFO_REQ, cmd, seq}}; }
    // The datagrams sent so far, as {type, par1, par2}.
    std::vector<std::array<int, 3>> datagrams() {
        std::vector<std::array<int, 3>> r;
        for (;;) {
            std::uint8_t d[32];
            ssize_t n = recv(keys, d, sizeof d, MSG_DONTWAIT);
            if (n < 0) return r;
            r.push_back({get_be16(d + KW_TYPE), n >= 14 ? get_be16(d + KW_PAR1) : 0, n >= 14 ? get_be16(d + KW_PAR2) : 0});
        }
    }
    // The answer waiting in the answer FIFO (header in host order, body).
    bytes client_answer() {
        bytes b(1 << 16);
        ssize_t n = read(rep, b.data(), b.size());
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }
    // The control program's side of request 27: the request, then (already
    // waiting in the stream) its answer; the record it got back.
    bytes fetch(const bytes& answer, std::size_t record_size) {
        bytes req27 = cat({head(CRT_FIFO_XFER, 0, 0), answer});
        EXPECT_EQ(write(peer, req27.data(), req27.size()), static_cast<ssize_t>(req27.size()));
        EXPECT_EQ(chk_data(), 0);
        bytes got = read_some(peer, record_size);
        EXPECT_EQ(read_some(peer, 2), be16(0)) << "the acknowledgement";
        EXPECT_FALSE(readable(peer));
        return got;
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) {
            ChkFifo();
            bridge_abort_check();
        }
    }

    TempDir dir{"qzbridge"};
    VirtualClock clock;
    int peer = -1, keys = -1, req = -1, rep = -1;
};

TEST_F(Bridge, NamesAndBlockAreTheUsersAloneAndGoAtTheEnd) {
    for (const char* name : {FIFO_REQ_NAME, FIFO_REP_NAME, FIFO_ID_NAME}) {
        struct stat st {};
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(st.st_uid, geteuid()) << name;
        EXPECT_EQ(S_ISFIFO(st.st_mode), std::string(name) != FIFO_ID_NAME) << name;
    }
    const std::string id = file_text(dir / FIFO_ID_NAME);
    ASSERT_EQ(id, std::to_string(bridge.shm_id) + std::string(1, '\0'));
    shmid_ds ds{};
    ASSERT_EQ(shmctl(bridge.shm_id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(ds.shm_segsz, static_cast<std::size_t>(FIFO_SHM_SIZE));
    const int shm_id = bridge.shm_id;
    bridge_cleanup();
    for (const char* name : {FIFO_REQ_NAME, FIFO_REP_NAME, FIFO_ID_NAME}) EXPECT_FALSE(file_exists(dir / name)) << name;
    EXPECT_NE(shmctl(shm_id, IPC_STAT, &ds), 0) << "the block is gone with its last user";
}

TEST_F(Bridge, ALinkPlantedAtTheIdNameIsRemovedAndItsTargetUntouched) {
    bridge_cleanup();
    write_text(dir / "victim", "keep me");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / FIFO_ID_NAME).c_str()), 0);
    ASSERT_EQ(symlink((dir / "victim2").c_str(), (dir / FIFO_REQ_NAME).c_str()), 0);
    bridge = {};
    bridge_create_request();
    bridge_complete();
    EXPECT_EQ(file_text(dir / "victim"), "keep me");
    EXPECT_FALSE(file_exists(dir / "victim2"));
    struct stat st {};
    ASSERT_EQ(lstat((dir / FIFO_ID_NAME).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(lstat((dir / FIFO_REQ_NAME).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// cmd (bit 31 ignored) outside 1..99 is answered at once and never
// announced; its body is dropped and the next record is framed right.
TEST_F(Bridge, RecordsOutsideTheKindsAreAnsweredAtOnce) {
    const std::uint32_t cmds[] = {0, 100, 0x80000000u, 0xFFFFFFFFu, 0x80000064u};
    for (std::uint32_t cmd : cmds) {
        SCOPED_TRACE(cmd);
        client_write(record(cmd, 0x11, 0x22, bytes(5, 'x')));
        passes(2);
        EXPECT_EQ(client_answer(), cat({host32(0xFFFFFFFFu), host32(0x11), host32(0x22), host32(0)}));
        EXPECT_TRUE(datagrams().empty());
        EXPECT_EQ(bridge.cmdreq_pending, 0);
    }
    client_write(record(0x80000003u, 7, 0, {}));
    passes(1);
    auto d = datagrams();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (std::array<int, 3>{KEY_FIFO_REQ, 3, 0}));   // bit 31 forwarded with the record
}

// A refused record (an over-size body, a kind outside 1..99) costs only
// what the FIFO holds already: a header whose body never comes, or comes
// in part, leaves the next client's record framed and served at once.
TEST_F(Bridge, ARefusalDropsOnlyWhatTheFifoHoldsAlready) {
    const bytes over = cat({host32(2), host32(0x80100000u), host32(0), host32(0xFFFFFFFFu)});
    const bytes over_part = cat({host32(2), host32(0x80100000u), host32(0), host32(FIFO_BODY_MAX + 1), bytes(1000, 9)});
    struct Row {
        const char* what;
        bytes sent;
        std::uint32_t par1;
    } rows[] = {
        {"a header of 4 GiB, no body", over, 0x80100000u},
        {"a header above the limit, 1000 bytes of its body", over_part, 0x80100000u},
        {"an unknown kind with its body", record(100, 0x11, 0x22, bytes(5, 'x')), 0x11},
    };
    std::uint16_t seq = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        client_write(row.sent);
        passes(1);
        bytes refusal = client_answer();
        ASSERT_EQ(refusal.size(), 16u);
        EXPECT_EQ(bytes(refusal.begin(), refusal.begin() + 8), cat({host32(0xFFFFFFFFu), host32(row.par1)}));
        client_write(record(1, 0x80000400u, 16, {}));
        passes(1);
        EXPECT_EQ(datagrams(), announced(1, seq));
        EXPECT_EQ(bridge.par1, 0x80000400u);
        fetch(cat({be32(1), be32(0), be32(0), be32(0)}), 16);
        EXPECT_EQ(client_answer(), cat({host32(1), host32(0), host32(0), host32(0)}));
        ++seq;
    }
}

// A record whose bytes stop (its client killed after 100 of 1000 body
// bytes) is dropped once nothing more of it has come for
// FIFO_RECORD_WAIT_US; the next client's record is then served.
TEST_F(Bridge, ARecordWhoseBytesStopIsDroppedAfterTheTimeLimit) {
    client_write(cat({host32(2), host32(0x80100000u), host32(0), host32(1000), bytes(100, 7)}));
    passes(2);
    EXPECT_EQ(bridge.body_got, 100u);
    clock.advance_us(FIFO_RECORD_WAIT_US - 1);
    passes(2);
    client_write(bytes(50, 7));            // still coming: the time starts again
    passes(1);
    clock.advance_us(FIFO_RECORD_WAIT_US - 1);
    passes(2);
    EXPECT_EQ(bridge.body_got, 150u);
    clock.advance_us(1);
    passes(1);
    EXPECT_EQ(bridge.head_got, 0u) << "dropped";
    EXPECT_TRUE(datagrams().empty());
    EXPECT_TRUE(client_answer().empty());
    client_write(record(1, 0x80000400u, 16, {}));
    passes(1);
    EXPECT_EQ(datagrams(), announced(1, 0));
    EXPECT_EQ(bridge.par1, 0x80000400u);
    // Half a header stops too.
    fetch(cat({be32(1), be32(0), be32(0), be32(0)}), 16);
    client_write(bytes(10, 1));
    passes(1);
    clock.advance_us(FIFO_RECORD_WAIT_US);
    passes(1);
    client_write(record(5, 0, 0, {'R'}));
    passes(1);
    EXPECT_EQ(datagrams(), announced(5, 1));
}

// The abort after a client killed in mid-record: what was begun and what
// waits in the FIFO go, and the next record starts at a header, at once.
TEST_F(Bridge, AnAbortDropsWhatWaitsAndTheNextRecordStartsAtAHeader) {
    client_write(cat({host32(2), host32(0x80100000u), host32(0), host32(1000), bytes(100, 7)}));
    passes(1);
    client_write(bytes(30, 8));            // more of it, not yet read
    bridge.shm[FIFO_ABORT_WORD] = 1;
    bridge_abort_check();
    auto d = datagrams();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0][0], KEY_FIFO_BREAK);
    passes(1);
    client_write(record(1, 0x80000400u, 16, {}));
    passes(1);
    EXPECT_EQ(datagrams(), announced(1, 1));
    EXPECT_EQ(bridge.par1, 0x80000400u);
    EXPECT_EQ(clock.now_us(), 0u);
}

// One pass of the main loop takes a bounded part of what the client wrote,
// so that a client that writes without end never holds the loop.
TEST_F(Bridge, OnePassTakesABoundedPartOfWhatHasCome) {
    ASSERT_GE(fcntl(req, F_SETPIPE_SZ, 1 << 20), 1 << 20);
    client_write(record(2, 0x80100000u, 0, bytes(700000, 7)));
    passes(1);
    EXPECT_EQ(bridge.body_got, FIFO_PASS_BYTES - FIFO_HEAD_SIZE);
    EXPECT_EQ(bridge.cmdreq_pending, 0);
    passes(1);
    EXPECT_EQ(bridge.body_got, 2 * FIFO_PASS_BYTES - FIFO_HEAD_SIZE);
    EXPECT_TRUE(datagrams().empty());
    passes(1);
    EXPECT_EQ(bridge.cmdreq_pending, 1);
    EXPECT_EQ(datagrams().size(), 1u);
}

// A body goes on the link in pieces of 32768 bytes, 60 ms after each; the
// answer reaches the client, the control program its acknowledgement, and
// the next record carries the next cmdseq.
TEST_F(Bridge, ABodyGoesInPiecesAndTheAnswerToTheClient) {
    bytes body(70000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    std::thread writer([this, &body] {
        int fd = open((dir / FIFO_REQ_NAME).c_str(), O_WRONLY);
        bytes r = record(2, 0x80100000u, 9, body);
        (void)!write(fd, r.data(), r.size());
        close(fd);
    });
    while (bridge.cmdreq_pending == 0) passes(1);
    writer.join();
    EXPECT_EQ(datagrams(), announced(2, 0));
    const std::uint64_t before = clock.now_us();
    bytes got = fetch(cat({be32(2), be32(0), be32(0), be32(0)}), 16 + body.size());
    EXPECT_EQ(clock.now_us() - before, 3 * FIFO_PIECE_PAUSE_US);    // three pieces: 32768, 32768, 4464
    EXPECT_EQ(got, cat({be32(2), be32(0x80100000u), be32(9), be32(70000), body}));
    EXPECT_EQ(client_answer(), cat({host32(2), host32(0), host32(0), host32(0)}));
    EXPECT_EQ(bridge.cmdreq_pending, 0);
    client_write(record(5, 0, 0, {'R'}));
    passes(1);
    EXPECT_EQ(datagrams(), announced(5, 1));
}

TEST_F(Bridge, AnUnfetchedRecordIsAnnouncedAgainAfterItsTime) {
    client_write(record(1, 0, 4, {}));
    passes(1);
    EXPECT_EQ(datagrams().size(), 1u);
    clock.advance_us(FIFO_REANNOUNCE_US - 1);
    passes(3);
    EXPECT_TRUE(datagrams().empty());
    clock.advance_us(1);
    passes(1);
    auto d = datagrams();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (std::array<int, 3>{KEY_FIFO_REQ, 1, 0}));   // the same cmdseq
    fetch(cat({be32(1), be32(0), be32(0), be32(4), be32(0)}), 16);
    clock.advance_us(10 * FIFO_REANNOUNCE_US);
    passes(1);
    EXPECT_TRUE(datagrams().empty());
}

// Half a record: the passes go on without waiting; the rest completes it.
TEST_F(Bridge, AClientThatStopsInMidRecordStallsNothing) {
    bytes r = record(5, 0, 0, bytes(100, 'a'));
    client_write(bytes(r.begin(), r.begin() + 10));
    passes(5);
    client_write(bytes(r.begin() + 10, r.begin() + 60));
    passes(5);
    EXPECT_TRUE(datagrams().empty());
    EXPECT_EQ(clock.now_us(), 0u);
    client_write(bytes(r.begin() + 60, r.end()));
    passes(1);
    EXPECT_EQ(datagrams().size(), 1u);
}

// A client gone with a 1 MiB answer on its way: a bounded wait, the answer
// dropped, the acknowledgement sent all the same, the bridge off.
TEST_F(Bridge, AVanishedClientCostsABoundedWait) {
    client_write(record(1, 0x80000000u, 1 << 20, {}));
    passes(1);
    close(rep);
    rep = -1;
    const std::uint32_t size = (1u << 20) + 4;
    bytes answer = cat({be32(1), be32(0), be32(0), be32(size)});
    answer.resize(answer.size() + size, 0x5A);
    std::thread control([&] {
        bytes req27 = cat({head(CRT_FIFO_XFER, 0, 0), answer});
        std::size_t done = 0;
        while (done < req27.size()) {
            ssize_t n = write(peer, req27.data() + done, req27.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    });
    while (!readable(net.crt_fd)) std::this_thread::yield();
    const std::uint64_t before = clock.now_us();
    EXPECT_EQ(chk_data(), 0);
    control.join();
    EXPECT_GE(clock.now_us() - before, FIFO_REPLY_WAIT_US);
    EXPECT_LE(clock.now_us() - before, FIFO_REPLY_WAIT_US + 100000);
    bytes got = read_some(peer, 16 + 2);
    EXPECT_EQ(bytes(got.begin() + 16, got.end()), be16(0)) << "the acknowledgement";
    EXPECT_EQ(bridge.on, 0);
    EXPECT_FALSE(file_exists(dir / FIFO_REQ_NAME));
    EXPECT_FALSE(file_exists(dir / FIFO_REP_NAME));
}

// The abort: the record forgotten first, KEY_FIFO_BREAK, no answer; a fetch
// that crossed it gets an empty header, whose answer the client never sees;
// the next record carries the next cmdseq.
TEST_F(Bridge, AnAbortForgetsTheRecordAndAFetchThatCrossesItGetsAnEmptyHeader) {
    client_write(record(3, 8, 0, {}));
    passes(1);
    EXPECT_EQ(datagrams().size(), 1u);
    bridge.shm[FIFO_ABORT_WORD] = 1;
    passes(1);
    auto d = datagrams();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0][0], KEY_FIFO_BREAK);
    EXPECT_EQ(bridge.shm[FIFO_ABORT_WORD], 0u);
    EXPECT_EQ(bridge.cmdreq_pending, 0);
    bytes got = fetch(cat({be32(0), be32(1), be32(0), be32(0)}), 16);
    EXPECT_EQ(got, bytes(16, 0));
    EXPECT_TRUE(client_answer().empty());
    client_write(record(1, 0, 4, {}));
    passes(1);
    d = datagrams();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (std::array<int, 3>{KEY_FIFO_REQ, 1, 1}));
}

// A set-up that fails ends the terminal with status 1, not 0.
TEST_F(Bridge, ASetUpFailureEndsTheTerminalWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bridge_cleanup();
    bridge = {};
    setenv(FIFO_DIR_ENV, (dir / "no such folder").c_str(), 1);
    EXPECT_EXIT(bridge_create_request(), ::testing::ExitedWithCode(1), "create error");
}
}  // namespace
