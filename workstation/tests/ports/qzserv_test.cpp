// The download handshake against the download service qzserv, on the
// fixed download port.
#include "platform/qzserv/lib/sha256.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "workstation/tests/ports/proc_util.h"
#include "workstation/tests/term_test_util.h"
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qzterm;

namespace {
class Qzserv : public ::testing::Test {
protected:
    void SetUp() override {
        term_reset();
        dir = make_sandbox();
        ASSERT_FALSE(dir.empty());
        // Stand-in control programs: they note their command tail and end with its first word.
        for (const char* name : {"good", "other"})
            write_text(dir + "/" + name, std::string("#!/bin/sh\necho \"$@\" > ") + dir + "/ran." + name + "\nexit $1\n");
    }
    void TearDown() override {
        if (serv.pid > 0) wait_child(serv, 0);
        term_reset();
        remove_tree(dir);
    }
    void start(std::vector<std::string> args) {
        serv = start_child("qzserv", args, dir, false);
        ASSERT_GT(serv.pid, 0);
        ASSERT_TRUE(wait_for_text(serv.err_path, "listening on 127.0.0.1:2761", ++listens, 10));
    }
    // The terminal's side: connect and download.
    int download(const std::string& file, const std::string& options) {
        int fd = down_connect();
        if (fd < 0) return -2;
        int rc = program_down(fd, dir + "/" + file, options);
        close(fd);
        return rc;
    }
    void listening_again() { ASSERT_TRUE(wait_for_text(serv.err_path, "listening on", ++listens, 10)); }
    std::string log() { return file_text(serv.err_path); }

    std::string dir;
    Child serv;
    int listens = 0;
};

int raw_connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(CRT_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

TEST_F(Qzserv, TrustedProgramRunsWithTheOptionsAsItsCommandTail) {
    start({"--trust", dir + "/good", "--once"});
    EXPECT_EQ(download("good", "3 -tab  4"), 0);
    // One session at a time: another terminal is refused, not queued.
    EXPECT_EQ(raw_connect(), -ECONNREFUSED);
    EXPECT_EQ(wait_child(serv, 20), 3);
    EXPECT_EQ(file_text(dir + "/ran.good"), "3 -tab 4\n");
    std::string l = log();
    EXPECT_NE(l.find("session from 127.0.0.1:"), std::string::npos) << l;
    EXPECT_NE(l.find("running "), std::string::npos) << l;
    EXPECT_NE(l.find("exit code 3\n"), std::string::npos) << l;
}

TEST_F(Qzserv, UntrustedProgramIsRefusedAndNothingRuns) {
    start({"--trust-sha256", sha256_of_file(dir + "/good"), "--once"});
    EXPECT_EQ(download("other", "5"), -1);
    listening_again();
    EXPECT_FALSE(file_exists(dir + "/ran.other"));
    EXPECT_NE(log().find("program not trusted (sha256 " + sha256_of_file(dir + "/other") + "): nothing run"),
              std::string::npos)
        << log();
    EXPECT_EQ(download("good", "7"), 0);
    EXPECT_EQ(wait_child(serv, 20), 7);
    EXPECT_EQ(count_of(log(), "exit code"), 1);
}

TEST_F(Qzserv, BrokenSessionsRunNothingAndTheServiceListensAgain) {
    start({"--trust", dir + "/good", "--trust", dir + "/other", "--max-size", "1000", "--timeout", "2", "--once"});
    struct Row {
        const char* what;
        bytes send;
        bytes answer;  // what the service answers before it closes
        const char* logged;
    } rows[] = {
        {"no options length", {}, {}, "closed before the options"},
        {"options length 0", be16(0), {}, "options length refused"},
        {"options length 5000", be16(5000), {}, "options length refused"},
        {"options without NUL", cat({be16(2), bytes{'a', 'b'}}), {}, "not terminated"},
        {"size -1", cat({be16(1), bytes{0}, be32(0xFFFFFFFF)}), cat({be16(0), be16(1)}), "size refused"},
        {"size above the limit", cat({be16(1), bytes{0}, be32(1001)}), cat({be16(0), be16(1)}), "size refused"},
        {"connection dropped mid-file", cat({be16(2), bytes{'1', 0}, be32(500), bytes(100, 'x')}),
         cat({be16(0), be16(1)}), "cut short"},
        {"stalled sender", cat({be16(2), bytes{'1', 0}, be32(500)}), cat({be16(0), be16(1)}), "cut short"},
    };
    for (const Row& row : rows) {
        int fd = raw_connect();
        ASSERT_GE(fd, 0) << row.what;
        if (!row.send.empty()) {
            ASSERT_EQ(write(fd, row.send.data(), row.send.size()), static_cast<ssize_t>(row.send.size()));
        }
        if (std::string(row.what) != "stalled sender") shutdown(fd, SHUT_WR);
        bytes got;
        for (;;) {
            bytes b = read_some(fd, 1);
            if (b.empty()) break;
            got.insert(got.end(), b.begin(), b.end());
        }
        if (std::string(row.what) == "stalled sender") {
            // Read until the service gives up on the stalled transfer.
            ASSERT_TRUE(wait_for_text(serv.err_path, row.logged, 2, 10)) << log();
            for (bytes b = read_some(fd, 1); !b.empty(); b = read_some(fd, 1)) got.insert(got.end(), b.begin(), b.end());
        }
        close(fd);
        EXPECT_EQ(got, row.answer) << row.what;
        listening_again();
        EXPECT_NE(log().find(row.logged), std::string::npos) << row.what << "\n" << log();
    }
    EXPECT_FALSE(file_exists(dir + "/ran.good"));
    EXPECT_EQ(download("other", "4"), 0);
    EXPECT_EQ(wait_child(serv, 20), 4);
}
}  // namespace
