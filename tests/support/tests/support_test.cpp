// The test support's own promises: leases of link ports that no other
// lease gets, the port runner, and child processes that end with
// everything they started.
#include "common/wire.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Whether the process has gone (a zombie left to its parent counts).
bool gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close_paren = stat.rfind(')');
    return close_paren == std::string::npos || stat.compare(close_paren + 1, 3, " Z ") == 0;
}

TEST(PortLease, LeasesHeldTogetherNeverShareAPort) {
    std::set<int> seen;
    PortLease a, b, c;
    for (const PortLease* l : {&a, &b, &c}) {
        EXPECT_GE(l->base(), 20000);
        EXPECT_LT(l->acks(), 32768);                  // below the kernel's own ports
        EXPECT_EQ(l->keys(), l->stream() + 1);
        EXPECT_EQ(l->acks(), l->stream() + 2);
        for (int p : {l->stream(), l->keys(), l->acks()}) EXPECT_TRUE(seen.insert(p).second) << p;
    }
    // The lock is held against every other holder, in any process.
    int fd = open(("/tmp/qz-ports/" + std::to_string(a.base())).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

TEST(PortLease, ThePortRunnerGivesTheCommandABaseOfItsOwn) {
    TempDir tmp;
    unsetenv(PORT_BASE_ENV);
    Child c = start_process({std::string(QZ_BIN_DIR) + "/qzports", "sh", "-c", "echo $" + std::string(PORT_BASE_ENV)},
                            tmp / "out", tmp / "err");
    EXPECT_EQ(wait_child(c, 10), 0) << file_text(tmp / "err");
    int base = std::atoi(file_text(tmp / "out").c_str());
    EXPECT_GE(base, 20000);
    EXPECT_LT(base, 32000);
    Child none = start_process({std::string(QZ_BIN_DIR) + "/qzports"}, tmp / "out", tmp / "err");
    EXPECT_EQ(wait_child(none, 10), 2);
    EXPECT_NE(file_text(tmp / "err").find("usage: qzports"), std::string::npos);
}

// A child and what it started end together: when it is stopped, when a
// wait for it runs out, and when its object goes.
TEST(Child, EndsWithEverythingItStarted) {
    TempDir tmp;
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        const std::string pid_file = tmp / ("grandchild" + std::to_string(how));
        pid_t grandchild = -1;
        {
            Child c = start_process({"sh", "-c", "sleep 60 & echo $! > " + pid_file + "; wait"}, tmp / "out", tmp / "out");
            ASSERT_GT(c.pid, 0);
            ASSERT_TRUE(poll_until(10, [&] { return !file_text(pid_file).empty(); }));
            grandchild = std::atoi(file_text(pid_file).c_str());
            ASSERT_GT(grandchild, 0);
            if (how == 0) {
                EXPECT_EQ(stop_child(c, 5), 128 + SIGTERM);
            } else if (how == 1) {
                EXPECT_EQ(wait_child(c, 0), -1);
            }
            if (how != 2) {
                EXPECT_EQ(c.pid, -1);
            }
        }
        EXPECT_TRUE(poll_until(5, [&] { return gone(grandchild); })) << grandchild;
    }
}

TEST(Child, StatusOfAnEndedChildAndAMissingProgram) {
    TempDir tmp;
    Child c = start_process({"sh", "-c", "echo out; echo err >&2; exit 7"}, tmp / "o", tmp / "e");
    EXPECT_EQ(wait_child(c, 10), 7);
    EXPECT_EQ(file_text(tmp / "o"), "out\n");
    EXPECT_EQ(file_text(tmp / "e"), "err\n");
    Child missing = start_process({tmp / "no-such-program"}, tmp / "o", tmp / "e");
    EXPECT_EQ(wait_child(missing, 10), 127);
}
}  // namespace
