// The request service against a scripted control program on a socket pair,
// with the file service working in a sandbox directory.
#include "platform/clock/clock.h"
#include "workstation/memdisplay.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "tests/support/files.h"
#include "tests/support/wirebytes.h"
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qzterm;

namespace {
// Plays the control program on one end of a socket pair while the terminal's request code serves
// the other end in the same thread. A test writes a whole request, lets chk_data() serve it and
// compares the reply bytes, then looks at what changed in the sandbox directory, in the display
// held in memory or in the globals net, svc and scrn. Those globals are shared with the code under
// test, so the fixture sets them up before each test and resets them after it. Within a test, open
// handles and screen contents carry over from one request to the next.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        term_reset();
        clock_set(&clock);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        net.crt_fd = sv[0];
        peer = sv[1];
        scrn.display = &screen;
        // The size is set before AllocVram() makes the screen copy, and the cell offsets in the
        // screen test count on 80 columns.
        opt.CRTLIN = 23;
        opt.CRTWID = 80;
        AllocVram();
    }
    void TearDown() override {
        term_reset();
        // Only this end is closed by the fixture itself. The other was handed to net.crt_fd, which
        // the terminal closes on its own when a run ends.
        close(peer);
        // The clock is a member of the fixture, so the global pointer to it must be gone before
        // the fixture is.
        clock_set(nullptr);
    }
    // Sends one request, serves it, and returns the reply of the expected length.
    bytes serve(int flg, int ofs, const bytes& payload, std::size_t reply_len) {
        // Header and payload must both be in the socket before chk_data() reads, since no second
        // thread could supply the rest. This works only while a request fits in the socket buffer;
        // the largest here carries 40000 bytes.
        send(head(flg, payload.size(), ofs));
        send(payload);
        EXPECT_EQ(chk_data(), 0) << "request " << flg;
        bytes r = read_some(peer, reply_len);
        // Surplus bytes would otherwise be taken for the start of the next reply. With reply_len 0
        // this is the check that a request gets no answer at all.
        EXPECT_FALSE(readable(peer)) << "more reply bytes than expected for request " << flg;
        return r;
    }
    void send(const bytes& b) {
        if (!b.empty()) {
            ASSERT_EQ(write(peer, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        }
    }
    // The mode travels in the offset field of the header. The 16-bit cast turns the reply FF FF
    // into -1; without it the result would be 65535, which looks like a handle.
    int open_file(const std::string& name, int mode) {
        bytes r = serve(CRT_OPEN, mode, str0(path(name)), 2);
        return static_cast<std::int16_t>((r[0] << 8) | r[1]);
    }
    std::string path(const std::string& name) { return dir + "/" + name; }

    VirtualClock clock;
    MemDisplay screen;
    int peer = -1;
    TempDir sandbox;
    const std::string dir = sandbox.path();
};

// A short reply gives -99999, which no 16-bit value can equal.
int reply16(const bytes& r) { return r.size() >= 2 ? static_cast<std::int16_t>((r[0] << 8) | r[1]) : -99999; }
std::int32_t reply32(const bytes& r) {
    // The first byte is widened to unsigned before the shift, because a byte from 0x80 up moved by
    // 24 bits does not fit in an int. FF FF FF FF comes out as -1.
    return r.size() >= 4 ? static_cast<std::int32_t>((std::uint32_t(r[0]) << 24) | (r[1] << 16) | (r[2] << 8) | r[3])
                         : -99999;
}
// from must not exceed the size of r, so check the reply's length or count first.
std::string tail(const bytes& r, std::size_t from) { return std::string(r.begin() + static_cast<long>(from), r.end()); }
}  // namespace

TEST_F(RequestTest, FileRoundTripCreateWriteSeekReadStatRenameUnlink) {
    int h = reply16(serve(CRT_CREAT, 0, str0(path("a.txt")), 2));
    // Handles count from 1 while the table counts from 0: handle 1 is svc.net_fd[0].
    ASSERT_EQ(h, 1);
    EXPECT_EQ(reply16(serve(CRT_WRITE, h, bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, 2)), 11);
    EXPECT_EQ(file_text(path("a.txt")), "hello world");
    // A seek carries a 32-bit offset and a 16-bit whence, 0 for the start, 1 for the current place
    // and 2 for the end, and answers with the new position.
    EXPECT_EQ(reply32(serve(CRT_LSEEK, h, cat({be32(0), be16(0)}), 4)), 0);
    // The reply is the count and then the data, so 5 bytes make a reply of 2 + 5 = 7. The long
    // form has a 32-bit count: the 6 bytes left make 4 + 6 = 10, although 100 were asked for.
    bytes r = serve(CRT_READ, h, be16(5), 7);
    EXPECT_EQ(reply16(r), 5);
    EXPECT_EQ(tail(r, 2), "hello");
    EXPECT_EQ(svc.diskwait, DISKWAIT_PASSES);
    r = serve(CRT_READ_LONG, h, be32(100), 10);
    EXPECT_EQ(reply32(r), 6);
    EXPECT_EQ(tail(r, 4), " world");
    EXPECT_EQ(reply32(serve(CRT_LSEEK, h, cat({be32(0xFFFFFFFE), be16(2)}), 4)), 9);   // 2 before the end
    // One on from 9 is 10, which leaves a single byte of the 11. The next read therefore gets 1
    // byte although it asks for 10, and the one after it gets 0.
    EXPECT_EQ(reply32(serve(CRT_LSEEK, h, cat({be32(1), be16(1)}), 4)), 10);
    EXPECT_EQ(reply16(serve(CRT_READ, h, be16(10), 2 + 1)), 1);
    EXPECT_EQ(reply16(serve(CRT_READ, h, be16(10), 2)), 0);                            // at the end
    EXPECT_EQ(reply16(serve(CRT_CLOSE, h, {}, 2)), 0);
    EXPECT_EQ(svc.net_fd[0], -1);

    struct stat st {};
    ASSERT_EQ(stat(path("a.txt").c_str(), &st), 0);
    r = serve(CRT_STAT, 0, str0(path("a.txt")), STAT_REPLY_SIZE);
    ASSERT_EQ(r.size(), static_cast<std::size_t>(STAT_REPLY_SIZE));
    // The expected reply is built from the host's own stat(), since inode, owner and times differ
    // from run to run. The wide fields are cut to their low 16 bits. The size is written as 11,
    // the length of "hello world", so it is checked independently.
    bytes want = cat({be16(0), be16(static_cast<int>(st.st_dev & 0xFFFF)), be16(static_cast<int>(st.st_ino & 0xFFFF)),
                      be16(static_cast<int>(st.st_mode & 0xFFFF)), be16(static_cast<int>(st.st_nlink)),
                      be16(static_cast<int>(st.st_uid & 0xFFFF)), be16(static_cast<int>(st.st_gid & 0xFFFF)),
                      be16(static_cast<int>(st.st_rdev & 0xFFFF)), be32(11),
                      be32(static_cast<std::uint32_t>(st.st_atime)), be32(static_cast<std::uint32_t>(st.st_mtime)),
                      be32(static_cast<std::uint32_t>(st.st_ctime))});
    EXPECT_EQ(r, want);
    // A failure is answered by the 2-byte -1 alone, without the fields, so the caller must look at
    // the status before it reads on.
    EXPECT_EQ(reply16(serve(CRT_STAT, 0, str0(path("missing")), 2)), -1);

    bytes oldn = str0(path("a.txt"));
    // The payload is the length of the old name with its NUL, the old name, then the new one. The
    // length tells where the second name starts.
    EXPECT_EQ(reply16(serve(CRT_RENAME, 0, cat({be16(static_cast<int>(oldn.size())), oldn, str0(path("b.txt"))}), 2)), 0);
    EXPECT_FALSE(file_exists(path("a.txt")));
    EXPECT_EQ(file_text(path("b.txt")), "hello world");
    EXPECT_EQ(reply16(serve(CRT_UNLINK, 0, str0(path("b.txt")), 2)), 0);
    EXPECT_FALSE(file_exists(path("b.txt")));
    EXPECT_EQ(reply16(serve(CRT_UNLINK, 0, str0(path("b.txt")), 2)), -1);
}

// A named pipe (or a device) is opened without waiting; the modes that
// read take only regular files and directories, so a pipe planted at a
// name the control program opens never freezes the terminal.
TEST_F(RequestTest, OpensNeverWaitAndReadOnlyFiles) {
    ASSERT_EQ(mkfifo(path("p.dqz").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    write_text(path("f"), "x");
    // Without a reader, a non-blocking open of a pipe for writing fails by itself. One for reading
    // would succeed, so modes 0 and 2 have to be refused because of what the name is. /dev/zero is
    // refused for the same reason, while /dev/null may be opened for writing.
    struct Row {
        const char* name;
        int mode;
        bool ok;
    } rows[] = {{"p.dqz", 0, false}, {"p.dqz", 2, false}, {"p.dqz", 1, false},   // no reader: refused at once
                {"/dev/zero", 0, false}, {"/dev/null", 1, true}, {"d", 0, true}, {"f", 0, true}, {"f", 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(row.mode));
        const std::string p = row.name[0] == '/' ? row.name : path(row.name);
        const int h = reply16(serve(CRT_OPEN, row.mode, str0(p), 2));
        EXPECT_EQ(h > 0, row.ok);
        if (h > 0) {
            // The open must not wait, but later reads and writes on the handle are meant to be
            // ordinary ones, so the flag has to be off again by now.
            EXPECT_EQ(fcntl(svc.net_fd[h - 1], F_GETFL) & O_NONBLOCK, 0);
            EXPECT_EQ(reply16(serve(CRT_CLOSE, h, {}, 2)), 0);
        }
    }
    EXPECT_EQ(reply16(serve(CRT_CREAT, 0, str0(path("p.dqz")), 2)), -1);
}

TEST_F(RequestTest, OpenMapsTheModeAndNeverCreatesOrTruncates) {
    write_text(path("f"), "hello");
    // A mode other than 0, 1 or 2 is refused, not cut down to its low bits: 0x241 ends in 1 and
    // would otherwise pass as write only.
    struct Row {
        int mode;
        bool ok;
    } rows[] = {{0, true}, {1, true}, {2, true}, {3, false}, {0x40, false}, {0x241, false}};
    for (const Row& row : rows) {
        int h = open_file("f", row.mode);
        EXPECT_EQ(h > 0, row.ok) << "mode " << row.mode;
        if (h > 0) serve(CRT_CLOSE, h, {}, 2);
    }
    EXPECT_EQ(file_text(path("f")), "hello");
    int h = open_file("f", 1);  // write only: no truncation
    ASSERT_GT(h, 0);
    // Two bytes written over "hello" give "XYllo". A truncating open would have left just "XY".
    EXPECT_EQ(reply16(serve(CRT_WRITE, h, bytes{'X', 'Y'}, 2)), 2);
    EXPECT_EQ(reply16(serve(CRT_READ, h, be16(3), 2)), -1);  // not open for reading
    serve(CRT_CLOSE, h, {}, 2);
    EXPECT_EQ(file_text(path("f")), "XYllo");
    // The name does not exist here, so a failed open must also leave no empty file behind.
    for (int mode : {1, 2, 0x40}) {
        EXPECT_EQ(open_file("new", mode), -1);
        EXPECT_FALSE(file_exists(path("new"))) << "mode " << mode;
    }
}

TEST_F(RequestTest, CreatTruncatesWithTheUsualPermissions) {
    write_text(path("old"), "something long");
    // The umask belongs to the whole process, so it is put back straight after the request and
    // before any ASSERT can leave the test.
    mode_t um = umask(022);
    int h = reply16(serve(CRT_CREAT, 0, str0(path("old")), 2));
    umask(um);
    ASSERT_GT(h, 0);
    EXPECT_EQ(file_text(path("old")), "");
    struct stat st {};
    stat(path("old").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A program started later must not inherit the files that the control program has open.
    EXPECT_NE(fcntl(svc.net_fd[h - 1], F_GETFD) & FD_CLOEXEC, 0);
}

// CREAT_FRESH: whatever the name held goes first (a link itself, never
// what it names: the plain create writes through it), and a new file of
// the owner alone takes its place; a folder at the name is refused.
TEST_F(RequestTest, AFreshCreateRemovesTheOldNameAndNeverFollowsALink) {
    // plant puts something at the name before the create. The dangling link matters because a
    // create that followed it would make a new file at the link's target. ASSERT_EQ can stand in
    // these lambdas only because they return void.
    const struct {
        const char* name;
        void (*plant)(const std::string& at, const std::string& victim);
    } cases[] = {
        {"a link", [](const std::string& at, const std::string& victim) { ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0); }},
        {"a dangling link", [](const std::string& at, const std::string& victim) {
             ASSERT_EQ(symlink((victim + ".none").c_str(), at.c_str()), 0);
         }},
        {"a file", [](const std::string& at, const std::string&) { write_text(at, "old text"); }},
        {"nothing", [](const std::string&, const std::string&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(path("victim"), "victim's bytes");
        c.plant(path("state"), path("victim"));
        int h = reply16(serve(CRT_CREAT, CREAT_FRESH, str0(path("state")), 2));
        ASSERT_GT(h, 0);
        EXPECT_EQ(reply16(serve(CRT_WRITE, h, bytes{'n', 'e', 'w'}, 2)), 3);
        serve(CRT_CLOSE, h, {}, 2);
        EXPECT_EQ(file_text(path("victim")), "victim's bytes");
        struct stat st {};
        // lstat() looks at the name itself. stat() would follow a link left in place and report
        // the victim as a regular file.
        ASSERT_EQ(lstat(path("state").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(file_text(path("state")), "new");
        // The name must be free again for the next case, as symlink() fails on an existing one.
        unlink(path("state").c_str());
        unlink(path("victim.none").c_str());
    }
    // The plain create goes through a link, as it always did.
    ASSERT_EQ(symlink(path("victim").c_str(), path("plain").c_str()), 0);
    int h = reply16(serve(CRT_CREAT, 0, str0(path("plain")), 2));
    ASSERT_GT(h, 0);
    serve(CRT_CLOSE, h, {}, 2);
    // The victim is empty because the truncation went through the link to it.
    EXPECT_EQ(file_text(path("victim")), "");
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    EXPECT_EQ(reply16(serve(CRT_CREAT, CREAT_FRESH, str0(path("dir")), 2)), -1);
}

TEST_F(RequestTest, MalformedRequestsAreRefusedAndTheStreamStaysInStep) {
    write_text(path("f"), "0123456789");
    int h = open_file("f", 2);
    // The rows below use handle 1 as a literal for the open file, and 2 and up as free slots.
    ASSERT_EQ(h, 1);
    std::string long_path = dir + "/" + std::string(5000, 'x');
    bytes oldn = str0(path("f"));
    // Handle 31 is one past the last slot. It, 0 and a free slot give -1 for reads, writes and
    // seeks, while closing them gives 0. 0xFFFF is the -1 of a failed open used as a handle, and
    // reads and writes on it give 0. The width of a refusal follows the request: 4 bytes for the
    // long read and the seek, 2 for the others. In the renames the leading number must cover the
    // old name with its NUL and stay inside the payload.
    struct Row {
        const char* what;
        int flg, ofs;
        bytes payload, reply;
    } rows[] = {
        {"read handle 0", CRT_READ, 0, be16(4), be16(-1)},
        {"read handle 31", CRT_READ, 31, be16(4), be16(-1)},
        {"read free slot", CRT_READ, 2, be16(4), be16(-1)},
        {"read failed handle", CRT_READ, 0xFFFF, be16(4), be16(0)},
        {"read without count", CRT_READ, 1, {}, be16(-1)},
        {"long read handle 0", CRT_READ_LONG, 0, be32(4), be32(0xFFFFFFFF)},
        {"long read free slot", CRT_READ_LONG, 30, be32(4), be32(0xFFFFFFFF)},
        {"long read failed handle", CRT_READ_LONG, 0xFFFF, be32(4), be32(0)},
        {"write handle 0", CRT_WRITE, 0, bytes{'z'}, be16(-1)},
        {"write free slot", CRT_WRITE, 5, bytes{'z'}, be16(-1)},
        {"write failed handle", CRT_WRITE, 0xFFFF, bytes{'z'}, be16(0)},
        {"seek handle 31", CRT_LSEEK, 31, cat({be32(0), be16(0)}), be32(0xFFFFFFFF)},
        {"seek free slot", CRT_LSEEK, 3, cat({be32(0), be16(0)}), be32(0xFFFFFFFF)},
        {"seek whence 3", CRT_LSEEK, 1, cat({be32(0), be16(3)}), be32(0xFFFFFFFF)},
        {"seek short payload", CRT_LSEEK, 1, be32(0), be32(0xFFFFFFFF)},
        {"close handle 0", CRT_CLOSE, 0, {}, be16(0)},
        {"close handle 31", CRT_CLOSE, 31, {}, be16(0)},
        {"close free slot", CRT_CLOSE, 7, {}, be16(0)},
        {"open unterminated path", CRT_OPEN, 0, bytes(oldn.begin(), oldn.end() - 1), be16(-1)},
        {"open over-long path", CRT_OPEN, 0, str0(long_path), be16(-1)},
        {"creat over-long path", CRT_CREAT, 0, str0(long_path), be16(-1)},
        {"creat unterminated path", CRT_CREAT, 0, bytes{'a', 'b'}, be16(-1)},
        {"unlink over-long path", CRT_UNLINK, 0, str0(long_path), be16(-1)},
        {"stat unterminated path", CRT_STAT, 0, bytes{'/', 't'}, be16(-1)},
        {"rename n too large", CRT_RENAME, 0, cat({be16(500), oldn, str0(path("g"))}), be16(-1)},
        {"rename n zero", CRT_RENAME, 0, cat({be16(0), oldn, str0(path("g"))}), be16(-1)},
        {"rename n negative", CRT_RENAME, 0, cat({be16(-3), oldn, str0(path("g"))}), be16(-1)},
        {"rename old name unterminated in n", CRT_RENAME, 0, cat({be16(3), oldn, str0(path("g"))}), be16(-1)},
        {"rename new name unterminated", CRT_RENAME, 0, cat({be16(static_cast<int>(oldn.size())), oldn, bytes{'g'}}),
         be16(-1)},
        {"rename without payload", CRT_RENAME, 0, {}, be16(-1)},
        {"getenv unterminated name", CRT_GETENV, 1100, bytes{'P', 'A', 'T', 'H'}, be16(0)},
    };
    for (const Row& row : rows) {
        // The size of the expected reply is passed on, so an answer of the wrong width fails at
        // its own row and does not upset the following ones.
        bytes r = serve(row.flg, row.ofs, row.payload, row.reply.size());
        EXPECT_EQ(r, row.reply) << row.what;
        ASSERT_EQ(net.run_state, RUN_GOING) << row.what;
    }
    EXPECT_EQ(file_text(path("f")), "0123456789");
    EXPECT_FALSE(file_exists(path("g")));
    int entries = 0;
    // Anything but a regular file counts 100, so a sum of 1 can only mean a single regular file
    // and nothing else.
    for (auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 100;
    EXPECT_EQ(entries, 1) << "only f: nothing created under a cut name";
    // Still in step: the next request gets its own reply.
    bytes r = serve(CRT_READ, h, be16(4), 6);
    EXPECT_EQ(tail(r, 2), "0123");
}

TEST_F(RequestTest, HugeCountsAreClampedToWhatTheRepliesCarry) {
    write_text(path("small"), std::string(100, 'q'));
    int h = open_file("small", 0);
    // 65535 has all 16 bits set and would be -1 if taken as signed. It has to count as a large
    // request, which the 100 bytes of the file then limit.
    bytes r = serve(CRT_READ, h, be16(65535), 2 + 100);
    EXPECT_EQ(reply16(r), 100);
    serve(CRT_LSEEK, h, cat({be32(0), be16(0)}), 4);
    r = serve(CRT_READ_LONG, h, be32(0xFFFFFFFF), 4 + 100);
    EXPECT_EQ(reply32(r), 100);
    EXPECT_EQ(reply32(serve(CRT_READ_LONG, h, be32(32768), 4)), 0);

    std::string big(40000, 'b');
    write_text(path("big"), big);
    int hb = open_file("big", 0);
    // The count in the reply is a signed 16-bit number, so one read carries at most 32767 bytes
    // even though the file has 40000.
    r = serve(CRT_READ, hb, be16(40000), 2 + 32767);
    EXPECT_EQ(reply16(r), 32767);

    int hw = reply16(serve(CRT_CREAT, 0, str0(path("out")), 2));
    // 40000 - 32767 = 7233 bytes of the payload are not written, and the reply tells the caller
    // so.
    EXPECT_EQ(reply16(serve(CRT_WRITE, hw, bytes(40000, 'w'), 2)), 32767);
    EXPECT_EQ(file_text(path("out")).size(), 32767u);
}

TEST_F(RequestTest, AllThirtySlotsInUseRefuseTheNextOpen) {
    write_text(path("f"), "x");
    // Slots are given out from the lowest free one, so the handles come out as 1, 2, 3 and so on
    // up to NET_FILES.
    for (int i = 1; i <= NET_FILES; ++i) ASSERT_EQ(open_file("f", 0), i);
    EXPECT_EQ(open_file("f", 0), -1);
    EXPECT_EQ(reply16(serve(CRT_CREAT, 0, str0(path("n")), 2)), -1);
    // The slot has to be found before the file is made; otherwise a refused create would leave an
    // empty file behind.
    EXPECT_FALSE(file_exists(path("n")));
    EXPECT_EQ(reply16(serve(CRT_CLOSE, 17, {}, 2)), 0);
    // 17 is the only free slot at this point, so it must be the one given out again.
    EXPECT_EQ(open_file("f", 0), 17);
}

TEST_F(RequestTest, GetenvAnswersTheValueCutToTheLimit) {
    setenv("QZT_LONG", std::string(2000, 'v').c_str(), 1);
    setenv("QZT_SHORT", "abc", 1);
    unsetenv("QZT_UNSET");
    // ofs is the most bytes the caller takes and n the count in the reply, with the NUL included.
    // "abc" needs 4; with a limit of 3 it comes as "ab" and a NUL. A limit of 1 leaves the NUL
    // alone, and 0 or an unset name leaves nothing. With 65535 the long value comes whole, 2000 +
    // 1 bytes.
    struct Row {
        const char* name;
        int ofs;
        int n;
    } rows[] = {{"QZT_LONG", 1100, 1100}, {"QZT_LONG", 1, 1},  {"QZT_LONG", 0, 0},      {"QZT_SHORT", 1100, 4},
                {"QZT_SHORT", 3, 3},      {"QZT_UNSET", 1100, 0}, {"QZT_LONG", 65535, 2001}};
    for (const Row& row : rows) {
        bytes r = serve(CRT_GETENV, row.ofs, str0(row.name), 2 + static_cast<std::size_t>(row.n));
        ASSERT_EQ(reply16(r), row.n) << row.name << " " << row.ofs;
        if (row.n > 0) {
            EXPECT_EQ(r.back(), 0);
            EXPECT_EQ(tail(r, 2).size(), static_cast<std::size_t>(row.n));
        }
    }
    // getenv() points into the environment itself, so a cut made in place would have shortened the
    // variable for the whole process.
    EXPECT_EQ(std::string(getenv("QZT_LONG")).size(), 2000u);
    unsetenv("QZT_LONG");
    unsetenv("QZT_SHORT");
}

TEST_F(RequestTest, MessageTimeBellPipeAndWindowMode) {
    testing::internal::CaptureStderr();
    // The %d has to come out as it went in: the text is printed as data and not used as a format.
    EXPECT_EQ(serve(CRT_MESSAGE, 0, str0("start-up message %d\n"), 2), be16(0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "start-up message %d\n");
    // Control bytes reach the tty only in a visible form; CR, LF, TAB, BEL
    // and bytes from 0x7F up (Japanese text) pass as they are.
    struct Row {
        std::string text, shown;
    } rows[] = {
        {"\x1b]0;owned\x07\x1b[31mred\x1b[0m\r\n", "^[]0;owned\x07^[[31mred^[[0m\r\n"},
        {std::string("\x01\x08\x0b\x0c\x1a\x1f\t\x7f\x82\xa0\xe3\x81\x82"),
         std::string("^A^H^K^L^Z^_\t\x7f\x82\xa0\xe3\x81\x82")},
        {"\x9b" "2J\x1b" "c", "\x9b" "2J^[c"},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(serve(CRT_MESSAGE, 0, str0(row.text), 2), be16(0));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.shown);
    }

    bytes t = serve(CRT_TIME, 0, {}, TIME_REPLY_SIZE);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(TIME_REPLY_SIZE));
    // The text is a line feed and eight characters, which puts the colons at 3 and 6. The digits
    // are not checked, and the rest of the fixed-size reply must be zero.
    std::string ts(t.begin(), t.begin() + 9);
    EXPECT_EQ(ts[0], '\n');
    EXPECT_EQ(ts[3], ':');
    EXPECT_EQ(ts[6], ':');
    for (std::size_t i = 9; i < t.size(); ++i) EXPECT_EQ(t[i], 0) << i;

    serve(CRT_BELL, 0, {}, 0);
    EXPECT_EQ(screen.bells, 1);

    // pp takes what the terminal writes to its pipe, and ip stands for the pipe it reads from.
    int pp[2];
    ASSERT_EQ(pipe(pp), 0);
    svc.pipe_out_fd = pp[1];
    serve(CRT_PIPE_PUTC, 'x', {}, 0);  // pipe mode off: nothing
    int ip[2];
    ASSERT_EQ(pipe(ip), 0);
    svc.pipe_in_fd = ip[0];
    serve(CRT_PIPE_MODE, 1, {}, 0);
    EXPECT_EQ(svc.pipe_enable, 1);
    EXPECT_NE(fcntl(ip[0], F_GETFL) & O_NONBLOCK, 0);
    serve(CRT_PIPE_PUTC, 0x141, {}, 0);  // the low byte
    // This also proves that the 'x' sent while pipe mode was off went nowhere, since it would come
    // out first. Of 0x141 only 0x41 is written.
    EXPECT_EQ(read_some(pp[0], 1), bytes{0x41});
    serve(CRT_PIPE_MODE, 0, {}, 0);
    // Switching pipe mode off must undo the non-blocking flag that switching it on has set.
    EXPECT_EQ(fcntl(ip[0], F_GETFL) & O_NONBLOCK, 0);
    for (int fd : {pp[0], pp[1], ip[0], ip[1]}) close(fd);
    // The descriptors are closed already, and the system may give their numbers to other files, so
    // svc must not keep them.
    svc.pipe_in_fd = -1;
    svc.pipe_out_fd = -1;

    EXPECT_EQ(serve(CRT_RESIZE_MODE, 0, {}, 2), be16(0));
    EXPECT_EQ(svc.win_mode, 0);
    EXPECT_EQ(screen.mode, 0);
    serve(CRT_RESIZE_MODE, 1, {}, 2);
    EXPECT_EQ(screen.mode, 1);
}

TEST_F(RequestTest, HelloGivesGeometryAckPortAndDirectory) {
    opt.CRTLIN = 40;
    opt.CRTWID = 132;
    opt.QZDir = "/opt/qz/bin/";
    bytes r = serve(CRT_SCREEN_INFO, 0, {}, HELLO_REPLY_SIZE);
    ASSERT_EQ(r.size(), static_cast<std::size_t>(HELLO_REPLY_SIZE));
    EXPECT_EQ(bytes(r.begin(), r.begin() + 6), cat({be16(40), be16(132), be16(2763)}));
    // The directory follows the three 16-bit numbers, so it starts at byte 6, and the bytes after
    // its NUL must be zero.
    bytes dirf = str0("/opt/qz/bin/");
    EXPECT_EQ(bytes(r.begin() + 6, r.begin() + 6 + static_cast<long>(dirf.size())), dirf);
    for (std::size_t i = 6 + dirf.size(); i < r.size(); ++i) ASSERT_EQ(r[i], 0);

    // The directory has 512 bytes in the reply. Of 600 characters the first 511 are kept, the last
    // of them at 6 + 510, and the NUL takes the place after it.
    opt.QZDir = std::string(600, 'd');
    r = serve(CRT_SCREEN_INFO, 0, {}, HELLO_REPLY_SIZE);
    EXPECT_EQ(r[6 + 510], 'd');
    EXPECT_EQ(r[6 + 511], 0);
}

TEST_F(RequestTest, ScreenCellsAreCopiedClippedAndRedrawnOnlyWhenChanged) {
    bytes cells = {'O', 0, 'K', ATR_REVERSE};
    // A cell is two bytes, character and attribute, and the offset counts bytes: (80 * 2 + 5) * 2
    // = 330 is row 2, column 5. Four bytes are two cells, so columns 5 to 6 are redrawn.
    serve(CRT_VRAM, (80 * 2 + 5) * 2, cells, 0);
    EXPECT_EQ(screen.redraws, 1);
    EXPECT_EQ(screen.last_x1, 5);
    EXPECT_EQ(screen.last_y1, 2);
    EXPECT_EQ(screen.last_x2, 6);
    EXPECT_EQ(screen.last_y2, 2);
    EXPECT_EQ(scrn.w_vram[(80 * 2 + 6) * 2 + 1], ATR_REVERSE);
    serve(CRT_VRAM, (80 * 2 + 5) * 2, cells, 0);  // the same cells: not drawn again
    EXPECT_EQ(screen.redraws, 1);

    // Eight bytes are four cells: columns 78 and 79 of row 3, then 0 and 1 of row 4. One rectangle
    // has to hold both ends, hence columns 0 to 79.
    serve(CRT_VRAM, (80 * 3 + 78) * 2, bytes(8, 'm'), 0);  // two rows: drawn whole
    EXPECT_EQ(screen.last_x1, 0);
    EXPECT_EQ(screen.last_y1, 3);
    EXPECT_EQ(screen.last_x2, 79);
    EXPECT_EQ(screen.last_y2, 4);

    std::size_t size = scrn.w_vram.size();
    // The offset is that of the last cell, so 2 of the 100 bytes are used and the copy must not
    // grow.
    serve(CRT_VRAM, static_cast<int>(size - 2), bytes(100, 'z'), 0);  // only the last cell fits
    EXPECT_EQ(scrn.w_vram[size - 2], 'z');
    EXPECT_EQ(scrn.w_vram.size(), size);
    long before = screen.redraws;
    serve(CRT_VRAM, 0xFFFE, bytes(100, 'z'), 0);  // beyond the copy: ignored
    EXPECT_EQ(screen.redraws, before);
    // The four bytes would land on 1 to 4. Only bytes 2 and 3 make a whole cell, so 'A' and 0 are
    // stored, while 'x' and 'B' are dropped and byte 4 keeps its blank.
    serve(CRT_VRAM, 1, bytes{'x', 'A', 0, 'B'}, 0);  // odd offset and length: whole cells only
    EXPECT_EQ(scrn.w_vram[2], 'A');
    EXPECT_EQ(scrn.w_vram[3], 0);
    EXPECT_EQ(scrn.w_vram[4], 0x20);
    EXPECT_EQ(net.run_state, RUN_GOING);
}

TEST_F(RequestTest, UnknownCodesConsumeTheirPayloadSilently) {
    for (int code : {10, 12, 19, 28, 29, 99, 0x7FFF}) {
        // The 100 bytes must be read and thrown away. Left in the socket, they would be taken for
        // the header of the next request.
        serve(code, 0, bytes(100, 0xEE), 0);
        EXPECT_EQ(net.run_state, RUN_GOING);
    }
    EXPECT_EQ(serve(CRT_RESIZE_MODE, 0, {}, 2), be16(0));
}

TEST_F(RequestTest, LocalClientExchangeWithoutBridgeKeepsTheStreamInStep) {
    send(head(CRT_FIFO_XFER, 0, 0));
    // The control program's answer to an empty record: kind 0 is refused.
    send(cat({be32(0), be32(1), be32(0), be32(5), bytes(5, 0xAB)}));
    EXPECT_EQ(chk_data(), 0);
    // The terminal's own empty record, 16 zero bytes, comes first, and the 2-byte reply to the
    // request after it.
    EXPECT_EQ(read_some(peer, 16), bytes(16, 0));
    EXPECT_EQ(read_some(peer, 2), be16(0));
    EXPECT_EQ(serve(CRT_RESIZE_MODE, 0, {}, 2), be16(0));
}

TEST_F(RequestTest, EndRepliesClosesAndEndsTheRun) {
    EXPECT_EQ(read_some(peer, 0).size(), 0u);
    send(head(CRT_END, 0, 0));
    // 1 tells the caller that the run is over; a request that was served gives 0.
    EXPECT_EQ(chk_data(), 1);
    // The reply is written before the terminal closes its end, so it can still be read here.
    EXPECT_EQ(read_some(peer, 2), be16(0));
    EXPECT_EQ(net.crt_fd, -1);
    EXPECT_EQ(net.run_state, RUN_END);
    EXPECT_EQ(term_status(), 0);
    EXPECT_EQ(read_some(peer, 1).size(), 0u);  // closed
}

TEST_F(RequestTest, AbortEndsTheRunWithItsMessageAndNoReply) {
    send(head(CRT_ABORT, 0, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(chk_data(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nVELDRAN Server abort by other user\n");
    EXPECT_EQ(net.run_state, RUN_END);
    // An end request is answered with a 0 before the close; after an abort the stream just ends.
    EXPECT_EQ(read_some(peer, 1).size(), 0u);
}

TEST_F(RequestTest, StreamClosedMidRequestIsNeverServed) {
    // The header promises 100 bytes, but only 2 arrive before the sending half is closed. Creating
    // a file under the part of the name that did arrive would be wrong, so no slot may be taken.
    send(head(CRT_CREAT, 100, 0));
    send(bytes{'/', 't'});
    shutdown(peer, SHUT_WR);
    testing::internal::CaptureStderr();
    EXPECT_EQ(chk_data(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "data recv err 0\n");
    // A stream that breaks off counts as lost and gives status 1, unlike the orderly end with
    // RUN_END and status 0.
    EXPECT_EQ(net.run_state, RUN_LOST);
    EXPECT_EQ(term_status(), 1);
    EXPECT_EQ(svc.net_fd[0], -1);
    EXPECT_EQ(chk_data(), 1);  // no spin on a dead stream
}
