// The download service's hand-over for a driver build: after the download
// it accepts the terminal's link connection itself (only from the
// download's peer, within 10 s), binds the key port, and starts the
// program with both as the descriptors QZ_LINK_FDS names.
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qzterm;

namespace {
class QzservHandover : public ::testing::Test {
protected:
    void SetUp() override {
        term_reset();
        ports.to_env();
        net.crt_port = ports.stream();
        // A stand-in driver build: it notes its descriptors, greets the
        // terminal on the stream and ends with its first option.
        write_text(dir + "/drv", "#!/bin/sh\n"
                                 "echo \"$QZ_LINK_FDS\" > " + dir + "/fds\n"
                                 "s=${QZ_LINK_FDS%,*}; d=${QZ_LINK_FDS#*,}\n"
                                 "readlink /proc/$$/fd/$s /proc/$$/fd/$d > " + dir + "/kinds\n"
                                 "eval \"echo hello >&$s\"\n"
                                 "exit $1\n");
    }
    void TearDown() override {
        if (serv.pid > 0) wait_child(serv, 0);
        term_reset();
    }
    void start(std::vector<std::string> args) {
        serv = start_child("qzserv", args, dir, false);
        ASSERT_GT(serv.pid, 0);
        ASSERT_TRUE(wait_for_text(serv.err_path, "listening on", 1, 10));
    }
    int download(const std::string& options) {
        int fd = down_connect();
        if (fd < 0) return -2;
        int rc = program_down(fd, dir + "/drv", options);
        close(fd);
        return rc;
    }

    PortLease ports;
    TempDir sandbox;
    const std::string dir = sandbox.path();
    Child serv;
};

// A stream connection to the service's port from the address given; the
// descriptor, or -errno.
int connect_from(const char* from, u16 port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, from, &me.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
        close(fd);
        return -EADDRNOTAVAIL;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

std::string read_some(int fd, int ms) {
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return out;
        char b[256];
        ssize_t r = recv(fd, b, sizeof b, 0);
        if (r <= 0) return out;
        out.append(b, static_cast<size_t>(r));
    }
}

TEST_F(QzservHandover, TheTerminalsLinkAndTheKeyPortAreHandedToTheProgram) {
    start({"--trust-driver", dir + "/drv", "--once"});
    ASSERT_EQ(download("7"), 0);
    // Another address is refused; the download's peer is taken.
    int stranger = connect_from("127.0.0.2", ports.stream());
    if (stranger >= 0) {
        EXPECT_EQ(read_some(stranger, 3000), "");   // closed by the service
        close(stranger);
        EXPECT_TRUE(wait_for_text(serv.err_path, "link connection from 127.0.0.2 refused", 1, 5));
    }
    int link = -1;
    for (int i = 0; i < 50 && link < 0; ++i) {
        link = connect_from("127.0.0.1", ports.stream());
        if (link < 0) usleep(100000);
    }
    ASSERT_GE(link, 0);
    EXPECT_EQ(read_some(link, 5000), "hello\n");
    close(link);
    EXPECT_EQ(wait_child(serv, 20), 7);
    std::string log = file_text(serv.err_path);
    EXPECT_NE(log.find("link handed over: stream from 127.0.0.1, keys on port " + std::to_string(ports.keys())),
              std::string::npos) << log;
    EXPECT_NE(log.find("exit code 7"), std::string::npos) << log;
    std::string kinds = file_text(dir + "/kinds");
    EXPECT_EQ(count_of(kinds, "socket:["), 2) << kinds;
}

TEST_F(QzservHandover, WithoutTheLinkConnectionNothingRunsAndTheServiceListensAgain) {
    start({"--trust-driver", dir + "/drv"});
    ASSERT_EQ(download("7"), 0);
    ASSERT_TRUE(wait_for_text(serv.err_path, "no link connection from 127.0.0.1 within 10 s: nothing run", 1, 20));
    EXPECT_TRUE(wait_for_text(serv.err_path, "listening on", 2, 10));
    EXPECT_EQ(count_of(file_text(serv.err_path), "running"), 0);
    EXPECT_FALSE(file_exists(dir + "/fds"));
}
}  // namespace
