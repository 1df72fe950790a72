#include "tests/support/localhost.h"
#include "tests/support/files.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
class LocalhostTest : public ::testing::Test {
protected:
    // The sandbox is a subfolder of the temporary folder, which leaves room beside it for files
    // that lie outside the sandbox but still go with the test.
    void SetUp() override { localhost_setup(dir + "/sandbox"); }
    void TearDown() override {
        localhost_setup("");           // closes every file
    }
    // tmp must stay declared before dir, because members are initialised in declaration order and
    // dir takes its path from tmp.
    TempDir tmp{"qz_localhost"};
    const std::string dir = tmp.path();
};
}

TEST_F(LocalhostTest, FileRoundTrip) {
    host_fd h = h_create("sub/out.bin");
    EXPECT_EQ(h, HOST_FD_FAIL);        // create makes no directories
    // Writing the seed file makes the folder sub, so the same create now succeeds.
    localhost_write_file("sub/seed", "");
    h = h_create("sub/out.bin");
    ASSERT_NE(h, HOST_FD_FAIL);
    EXPECT_EQ(h_write(h, "hello world", 11), 11);
    EXPECT_EQ(h_lseek(h, 6, 0), 6);
    char buf[16] = {};
    // Five of the eleven bytes remain after offset 6, so a request for 10 returns 5. The zeroed
    // buffer supplies the terminator for the string comparison.
    EXPECT_EQ(h_read(h, buf, 10), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(h_read(h, buf, 10), 0);  // at the end nothing more
    // Counted from the end: 11 - 5 = 6. The next line passes an origin that is not accepted.
    EXPECT_EQ(h_lseek(h, -5, 2), 6);
    EXPECT_EQ(h_lseek(h, 0, 7), -1);
    EXPECT_EQ(h_close(h), 0);
    EXPECT_EQ(h_close(h), -1);
    EXPECT_EQ(localhost_read_file("sub/out.bin"), "hello world");

    // Create truncates; mode 0 does not write, mode 1 does not read.
    localhost_write_file("a.txt", "0123456789");
    h = h_open("a.txt", 0);
    ASSERT_NE(h, HOST_FD_FAIL);
    EXPECT_EQ(h_write(h, "x", 1), -1);
    h_close(h);
    h = h_open("a.txt", 1);
    ASSERT_NE(h, HOST_FD_FAIL);
    EXPECT_EQ(h_read(h, buf, 1), -1);
    // Opening for writing keeps the contents, so two bytes replace only "01" and the other eight
    // stay.
    EXPECT_EQ(h_write(h, "AB", 2), 2);
    h_close(h);
    EXPECT_EQ(localhost_read_file("a.txt"), "AB23456789");
    h = h_create("a.txt");
    h_close(h);
    EXPECT_EQ(localhost_read_file("a.txt"), "");

    EXPECT_EQ(h_open("a.txt", 3), HOST_FD_FAIL);
    EXPECT_EQ(h_open("missing", 0), HOST_FD_FAIL);
    EXPECT_EQ(h_open("sub", 0), HOST_FD_FAIL);   // a directory is no file
    EXPECT_EQ(h_unlink("a.txt"), 0);
    EXPECT_EQ(h_unlink("a.txt"), -1);
    EXPECT_EQ(h_open("a.txt", 0), HOST_FD_FAIL);
}

TEST_F(LocalhostTest, PathsOutsideTheSandboxFailLikeMissingFiles) {
    {
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the attempts below.
        std::ofstream(dir + "/outside.txt") << "secret";
    }
    localhost_write_file("in.txt", "ok");
    const std::string root = localhost_root();
    // Ways out of the sandbox: a relative climb, a climb through a subfolder, absolute paths, and
    // the root's own path followed by "..". The empty path must fail as well.
    const std::vector<std::string> refused = {
        "../outside.txt", "sub/../../outside.txt", dir + "/outside.txt",
        "/etc/passwd", root + "/../outside.txt", "",
    };
    for (const auto& p : refused) {
        EXPECT_EQ(h_open(p.c_str(), 0), HOST_FD_FAIL) << p;
        EXPECT_EQ(h_create(p.c_str()), HOST_FD_FAIL) << p;
        EXPECT_EQ(h_unlink(p.c_str()), -1) << p;
    }
    // The test-side helpers throw for such a path, where the h_ calls return their ordinary
    // failure value.
    EXPECT_THROW(localhost_read_file("../outside.txt"), std::invalid_argument);
    EXPECT_THROW(localhost_write_file("/tmp/x", "y"), std::invalid_argument);
    // Still there, so none of the unlink attempts reached it.
    EXPECT_TRUE(fs::exists(dir + "/outside.txt"));

    // Inside the sandbox both forms work, also through a "..".
    for (const std::string& p : {std::string("in.txt"), root + "/in.txt", std::string("x/../in.txt")}) {
        host_fd h = h_open(p.c_str(), 0);
        EXPECT_NE(h, HOST_FD_FAIL) << p;
        h_close(h);
    }
}

TEST_F(LocalhostTest, ThirtyHandlesAtMost) {
    localhost_write_file("f", "data");
    std::vector<host_fd> open;
    for (int i = 0; i < 30; ++i) {
        host_fd h = h_open("f", 0);
        ASSERT_NE(h, HOST_FD_FAIL) << i;
        EXPECT_GE(h, 1);
        EXPECT_LE(h, 30);
        open.push_back(h);
    }
    EXPECT_EQ(h_open("f", 0), HOST_FD_FAIL);
    // Create draws on the same 30 handles as open, so it fails too.
    EXPECT_EQ(h_create("g"), HOST_FD_FAIL);
    EXPECT_EQ(h_close(open[7]), 0);
    // The other 29 handles are still held, so the number just closed is the only one to give.
    EXPECT_EQ(h_open("f", 0), open[7]);  // the freed slot is used again
    // Handles run from 1 to 30; these are the numbers just outside.
    EXPECT_EQ(h_read(0, nullptr, 0), -1);
    EXPECT_EQ(h_read(31, nullptr, 0), -1);
}

TEST_F(LocalhostTest, LongReadHandsOutExactlyTheCount) {
    localhost_write_file("prog.out", std::string(100, 'p'));
    host_fd h = h_open("prog.out", 0);
    ASSERT_NE(h, HOST_FD_FAIL);
    // h_read_long returns how many bytes are ready, the smaller of the request and what the file
    // has left; h_read_long_data then copies them out. Here 32768 are asked for and 100 are ready.
    EXPECT_EQ(h_read_long(h, 32768), 100);
    std::vector<char> buf(4096, 0);
    EXPECT_EQ(h_read_long_data(buf.data(), 4096), 100);
    EXPECT_EQ(buf[99], 'p');
    // The byte after the data keeps its zero, so the copy stopped at the count and not at the
    // buffer size.
    EXPECT_EQ(buf[100], 0);
    EXPECT_EQ(h_read_long_data(buf.data(), 4096), 0);

    // Taken in pieces, never beyond the count.
    h_lseek(h, 0, 0);
    EXPECT_EQ(h_read_long(h, 60), 60);
    EXPECT_EQ(h_read_long_data(buf.data(), 50), 50);
    EXPECT_EQ(h_read_long_data(buf.data(), 50), 10);
    EXPECT_EQ(h_read_long_data(buf.data(), 50), 0);
    // The file position is now 60, so 40 of the 100 bytes are left.
    EXPECT_EQ(h_read_long(h, 100), 40);
    h_close(h);
    EXPECT_EQ(h_read_long(h, 100), -1);
    // The 40 bytes announced before the close were never taken, and they are no longer handed out.
    EXPECT_EQ(h_read_long_data(buf.data(), 50), 0);
}

TEST_F(LocalhostTest, EnvironmentCopyIsBoundedToTheCallersSize) {
    localhost_env("TMP", "/tmp/work");
    localhost_env("LONG", std::string(300, 'v'));
    const host_ops* ops = host_current();
    char small[5];
    // Filled with a non-zero byte so that the terminator can only come from the call: five bytes
    // hold "/tmp" and its NUL.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(ops->getenv("TMP", small, sizeof small), 1);
    EXPECT_STREQ(small, "/tmp");
    EXPECT_EQ(ops->getenv("tmp", small, sizeof small), 0);   // names match exactly
    EXPECT_EQ(ops->getenv("NONE", small, sizeof small), 0);

    const char* v = h_getenv("LONG");
    ASSERT_NE(v, nullptr);
    // h_getenv also cuts: 300 characters come back as 255.
    EXPECT_EQ(std::strlen(v), 255u);
    EXPECT_STREQ(h_getenv("TMP"), "/tmp/work");
}

TEST_F(LocalhostTest, KeysMessagesAndTheRest) {
    localhost_type("a\n");
    key_event f1;
    f1.key_code = 11;
    localhost_key(f1);
    const host_ops* ops = host_current();
    key_event ev;
    ASSERT_EQ(ops->getkey(&ev, 0), 1);
    EXPECT_EQ(ev.character, 'a');
    ASSERT_EQ(ops->getkey(&ev, 0), 1);
    // A typed newline arrives as carriage return, and typed text and single keys share one queue
    // in order.
    EXPECT_EQ(ev.character, 13);
    ASSERT_EQ(ops->getkey(&ev, 0), 1);
    EXPECT_EQ(ev.key_code, 11);
    EXPECT_EQ(ops->getkey(&ev, 0), 0);

    h_message("\n No space memory");
    h_message(nullptr);
    h_message("!");
    // The null message counts as a call but adds nothing to the joined text.
    EXPECT_EQ(localhost_messages().size(), 3u);
    EXPECT_EQ(localhost_messages_joined(), "\n No space memory!");

    h_beep();
    h_beep();
    EXPECT_EQ(localhost_beeps(), 2);

    char t[16];
    ops->time_text(t);
    EXPECT_STREQ(t, "\n12:34:56");

    int lines = 0, columns = 0;
    char pd[8] = "junk";
    EXPECT_EQ(ops->hello(&lines, &columns, pd, sizeof pd), 0);
    EXPECT_EQ(lines, 55);
    EXPECT_EQ(columns, 80);
    EXPECT_STREQ(pd, "");
    localhost_geometry(30, 120, "/usr/local/qz/");
    EXPECT_EQ(ops->hello(&lines, &columns, pd, sizeof pd), 0);
    EXPECT_EQ(lines, 30);
    EXPECT_EQ(columns, 120);
    // The 8-byte buffer takes seven characters and the NUL.
    EXPECT_STREQ(pd, "/usr/lo");

    EXPECT_FALSE(localhost_ended());
    ops->end();
    EXPECT_TRUE(localhost_ended());
}

TEST_F(LocalhostTest, WaitingOnAnEmptyKeyQueueEnds) {
    const host_ops* ops = host_current();
    key_event ev;
    localhost_type("z");
    long polls = 0;
    bool ended = false;
    try {
        for (;;) {
            ops->getkey(&ev, 0);
            ++polls;
        }
    } catch (const LocalInputEnd&) {
        ended = true;
    }
    EXPECT_TRUE(ended);
    // The call that throws is not counted. With a limit of N, the key and N - 1 empty polls
    // return, which makes N, and the Nth empty poll throws.
    EXPECT_EQ(polls, LOCALHOST_IDLE_POLLS);   // one key, then the empty polls

    // A reader that waits finds nothing more to come at once.
    localhost_type("y");
    EXPECT_EQ(ops->getkey(&ev, 1), 1);
    EXPECT_THROW(ops->getkey(&ev, 1), LocalInputEnd);
}
