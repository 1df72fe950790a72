// The download handshake against the download service qzserv, on link
// ports of the test's own.
#include "common/scope_exit.h"
#include "platform/qzserv/lib/sha256.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include "tests/support/files.h"
#include "tests/support/wirebytes.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qzterm;

namespace {
// Runs the qzserv program as a child process in a temporary directory and plays the terminal
// against it over loopback, either through the terminal's own download code or with hand-made
// bytes on a raw socket. The fixture plants small shell scripts as the programs to download and
// follows the service through its error output, which tells when it listens and why it refused. A
// test judges a session by the answer bytes, by that log and by the ran.* files that a script
// leaves when it has run. With --once the service ends after one program has run, and its exit
// status is that program's.
class Qzserv : public ::testing::Test {
protected:
    void SetUp() override {
        term_reset();
        // Must come before start(), because a child takes its copy of the environment when it is
        // created.
        ports.to_env();                // for qzserv and the terminals started here
        net.crt_port = ports.stream();     // for the terminal's side played here
        // Stand-in control programs: they note their command tail and end with its first word.
        for (const char* name : {"good", "other"})
            write_text(dir + "/" + name, std::string("#!/bin/sh\necho \"$@\" > ") + dir + "/ran." + name + "\nexit $1\n");
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body before its own wait_child(), so the child still has
        // to be collected here.
        if (serv.pid > 0) wait_child(serv, 0);
        term_reset();
    }
    // Returns once the service has logged that it listens, so a connect straight afterwards cannot
    // come too early. ++listens asks for one more such line than was counted before. A failing
    // ASSERT leaves only this function, and the test body goes on.
    void start(std::vector<std::string> args) {
        serv = start_child("qzserv", args, dir, false);
        ASSERT_GT(serv.pid, 0);
        ASSERT_TRUE(wait_for_text(serv.err_path, "listening on 127.0.0.1:" + std::to_string(ports.stream()), ++listens, 10));
    }
    // The terminal's side: connect and download.
    int download(const std::string& file, const std::string& options) {
        int fd = down_connect();
        // program_down() gives -1 for a refused program, so the -2 above keeps a failed connection
        // apart from it.
        if (fd < 0) return -2;
        int rc = program_down(fd, dir + "/" + file, options);
        close(fd);
        return rc;
    }
    // Call it once after each session that the service survives. If one call is left out, the next
    // is satisfied by a line already in the log and no longer waits.
    void listening_again() { ASSERT_TRUE(wait_for_text(serv.err_path, "listening on", ++listens, 10)); }
    std::string log() { return file_text(serv.err_path); }

    PortLease ports;
    TempDir sandbox;
    // Members are initialised in the order they are declared, so sandbox must stay above dir.
    const std::string dir = sandbox.path();
    Child serv;
    int listens = 0;
};

// Returns the connected socket, or the negative errno, so that a test can compare with
// -ECONNREFUSED directly.
int raw_connect(u16 port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // close() may change errno, so the value is kept first.
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

// The two blanks before the 4 show that the options are split into words: the script gets 3, -tab
// and 4, and echo joins them with single blanks.
TEST_F(Qzserv, TrustedProgramRunsWithTheOptionsAsItsCommandTail) {
    start({"--trust", dir + "/good", "--once"});
    EXPECT_EQ(download("good", "3 -tab  4"), 0);
    // One session at a time: another terminal is refused, not queued.
    EXPECT_EQ(raw_connect(ports.stream()), -ECONNREFUSED);
    EXPECT_EQ(wait_child(serv, 20), 3);
    EXPECT_EQ(file_text(dir + "/ran.good"), "3 -tab 4\n");
    std::string l = log();
    EXPECT_NE(l.find("session from 127.0.0.1:"), std::string::npos) << l;
    EXPECT_NE(l.find("running "), std::string::npos) << l;
    EXPECT_NE(l.find("exit code 3\n"), std::string::npos) << l;
}

TEST_F(Qzserv, UntrustedProgramIsRefusedAndNothingRuns) {
    // Here trust hangs on the content, not the path. The two scripts differ in the name they write
    // to, which is enough to give them different hashes.
    start({"--trust-sha256", sha256_of_file(dir + "/good"), "--once"});
    EXPECT_EQ(download("other", "5"), -1);
    // A refused program does not use up the one run of --once: the service listens again and takes
    // the good program next.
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
    // The limits are small so that the rows can step over them cheaply: 1001 bytes is one too
    // many, and the stalled sender costs about 2 seconds.
    start({"--trust", dir + "/good", "--trust", dir + "/other", "--max-size", "1000", "--timeout", "2", "--once"});
    // A request is a 16-bit options length that counts the NUL, the options, a 32-bit file size
    // and the file. The dropped connection, for example, sends length 2, "1" with its NUL and size
    // 500, but only 100 bytes of file. Bad options get no answer; after good ones it is a 16-bit 0
    // and a status, 3 for a file over the limit and 1 for the other failures here.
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
        {"size above the limit", cat({be16(1), bytes{0}, be32(1001)}), cat({be16(0), be16(3)}), "size refused"},
        {"connection dropped mid-file", cat({be16(2), bytes{'1', 0}, be32(500), bytes(100, 'x')}),
         cat({be16(0), be16(1)}), "cut short"},
        {"stalled sender", cat({be16(2), bytes{'1', 0}, be32(500)}), cat({be16(0), be16(1)}), "cut short"},
    };
    for (const Row& row : rows) {
        int fd = raw_connect(ports.stream());
        ASSERT_GE(fd, 0) << row.what;
        if (!row.send.empty()) {
            ASSERT_EQ(write(fd, row.send.data(), row.send.size()), static_cast<ssize_t>(row.send.size()));
        }
        // Closing only the sending half tells the service that no more comes, while its answer can
        // still be read. The stalled sender keeps its half open, so only the time-out can end that
        // session.
        if (std::string(row.what) != "stalled sender") shutdown(fd, SHUT_WR);
        bytes got;
        // For the stalled sender this loop may end before the service has given up, so reading
        // goes on further down.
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
    // After eight failed sessions the single run of --once is still to be had.
    EXPECT_EQ(download("other", "4"), 0);
    EXPECT_EQ(wait_child(serv, 20), 4);
}
// A slow terminal (a byte now and then, always within the silence
// time-out) holds a session no longer than its deadline, and one that goes
// on sending after the answer is not waited for long.
TEST_F(Qzserv, SlowTerminalIsCutOffAtTheDeadline) {
    // A byte every 200 ms stays well within the 1 s of silence allowed, so only the 2 s deadline
    // can stop it. The 200 bytes of options would otherwise take 40 s, the 500 of the file 100 s.
    start({"--trust", dir + "/good", "--max-size", "1000", "--timeout", "1", "--deadline", "2", "--once"});
    struct Row {
        const char* what;
        bytes quick;   // sent at once
        bytes answer;  // what the service answers before it closes
        bool deadline;
    } rows[] = {
        {"one byte of the options at a time", be16(200), {}, true},
        {"one byte of the file at a time", cat({be16(2), bytes{'1', 0}, be32(500)}), cat({be16(0), be16(1)}), true},
        {"bytes after the refusal", cat({be16(1), bytes{0}, be32(1001)}), cat({be16(0), be16(3)}), false},
    };
    int deadlines = 0;
    for (const Row& row : rows) {
        int fd = raw_connect(ports.stream());
        ASSERT_GE(fd, 0) << row.what;
        ASSERT_EQ(write(fd, row.quick.data(), row.quick.size()), static_cast<ssize_t>(row.quick.size()));
        // One byte every 200 ms until the service has closed (a send fails).
        auto t0 = std::chrono::steady_clock::now();
        bytes got;
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8)) {
            std::uint8_t x = 'x';
            // MSG_NOSIGNAL turns a send on a closed connection into an error; without it SIGPIPE
            // would kill the test. The first send after the close may still succeed, so the close
            // can show one round late.
            closed = send(fd, &x, 1, MSG_NOSIGNAL) != 1;
            pollfd p{fd, POLLIN, 0};
            // poll() is both the pause between two bytes and the wait for the answer.
            if (poll(&p, 1, 200) > 0) {
                std::uint8_t b[16];
                ssize_t k = recv(fd, b, sizeof b, MSG_DONTWAIT);
                if (k > 0) got.insert(got.end(), b, b + k);
                // Once the service has closed, poll() returns at once, so the pause has to be made
                // here to keep the pace.
                if (k == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        close(fd);
        EXPECT_TRUE(closed) << row.what;
        EXPECT_LT(secs, 5.0) << row.what;
        EXPECT_EQ(got, row.answer) << row.what;
        listening_again();
        if (row.deadline) ++deadlines;
        // The log runs on over all the rows, so the count is compared with a running total: 1, 2
        // and again 2, as the last row is refused for its size before any deadline.
        EXPECT_EQ(count_of(log(), "download not done within the deadline of 2 s"), deadlines) << row.what << "\n"
                                                                                             << log();
    }
    EXPECT_EQ(download("good", "6"), 0);
    EXPECT_EQ(wait_child(serv, 20), 6);
}

// However the service is told to end (a closed terminal window sends
// HUP), the program it runs gets TERM and nothing stays in the temporary
// folder: neither the program's copy nor the private directory.
TEST_F(Qzserv, HangUpAndQuitEndTheServiceAsTermDoesAndLeaveNothingBehind) {
    // The file tells the test that the program is running. exec puts sleep in the shell's own
    // process, so the TERM sent to the program reaches sleep itself.
    write_text(dir + "/waits", "#!/bin/sh\necho started > " + dir + "/ran.waits\nexec sleep 600\n");
    const bool had_tmp = std::getenv("TMPDIR") != nullptr;
    // The value is copied because the setenv() calls below may invalidate the pointer that
    // getenv() returned.
    const std::string kept_tmp = had_tmp ? std::getenv("TMPDIR") : "";
    scope_exit restore_tmp([&] {
        if (had_tmp)
            setenv("TMPDIR", kept_tmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    });
    for (int sig : {SIGHUP, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string tmp = dir + "/tmp" + std::to_string(sig);
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        setenv("TMPDIR", tmp.c_str(), 1);
        listens = 0;
        // A marker left by the round before would end the wait below at once, and the signal could
        // arrive before the program runs.
        std::remove((dir + "/ran.waits").c_str());
        start({"--trust", dir + "/waits", "--once"});
        EXPECT_EQ(download("waits", ""), 0);
        EXPECT_TRUE(poll_until(20, [&] { return file_exists(dir + "/ran.waits"); }));
        kill(serv.pid, sig);
        // 128 + 15 = 143 in each round. For HUP a signal handed on unchanged would give 128 + 1 =
        // 129 instead.
        EXPECT_EQ(wait_child(serv, 20), 128 + SIGTERM) << "the program's end, passed on";
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left in the temporary folder";
    }
}

TEST_F(Qzserv, TimeSettingsMustBeWholePositiveSeconds) {
    // "2x" starts with a good number and the last value does not fit in 32 bits, so a lenient
    // conversion would let them through.
    for (const char* bad : {"0", "-5", "abc", "2x", "99999999999"}) {
        Child c = start_child("qzserv", {"--deadline", bad}, dir, false);
        EXPECT_EQ(wait_child(c, 10), 2) << bad;
        EXPECT_NE(file_text(c.err_path).find("usage: qzserv"), std::string::npos) << bad;
    }
}
// The headless terminal names the service's refusal and ends with status 1.
TEST_F(Qzserv, TerminalNamesTheRefusal) {
    std::string program = std::string(QZ_BIN_DIR) + "/qzserv";  // any executable
    // The first row trusts another program, so the hash decides. The second trusts the right one,
    // which leaves only its size, far over 1000 bytes, to be refused.
    struct Row {
        std::vector<std::string> args;
        const char* line;
    } rows[] = {
        {{"--trust", dir + "/good"}, "VELDRAN Server refused the program: not trusted (status 2)\n"},
        {{"--trust", program, "--max-size", "1000"}, "VELDRAN Server refused the program: too large (status 3)\n"},
    };
    for (const Row& row : rows) {
        listens = 0;
        start(row.args);
        Child t = start_child("qzheadless", {"-host", "127.0.0.1", program, "-J"}, dir, true);
        EXPECT_EQ(wait_child(t, 20), 1) << row.line;
        EXPECT_NE(file_text(t.err_path).find(row.line), std::string::npos) << file_text(t.err_path);
        listening_again();
        // Without --once the service goes on after a refusal and has to be told to end. With no
        // program running, TERM gives status 0.
        kill(serv.pid, SIGTERM);
        EXPECT_EQ(wait_child(serv, 10), 0);
    }
}
// The program learns the local address on which the download came in,
// whatever the service's own environment says.
TEST_F(Qzserv, ProgramIsToldTheAddressTheTerminalReached) {
    write_text(dir + "/addr", "#!/bin/sh\necho \"$QZ_LINK_ADDR\" > " + dir + "/ran.addr\nexit 0\n");
    struct Row {
        const char* bind;
        const char* reach;
    } rows[] = {{"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "127.0.0.2"}};
    // A false address is planted in the environment that the service inherits; the script must not
    // see it.
    setenv("QZ_LINK_ADDR", "10.9.9.9", 1);
    for (const Row& row : rows) {
        listens = 0;
        serv = start_child("qzserv", {"--bind", row.bind, "--trust", dir + "/addr", "--once"}, dir, false);
        ASSERT_TRUE(wait_for_text(serv.err_path, std::string("listening on ") + row.bind, 1, 10));
        opt.host_name = row.reach;
        EXPECT_EQ(download("addr", ""), 0) << row.reach;
        EXPECT_EQ(wait_child(serv, 20), 0);
        EXPECT_EQ(file_text(dir + "/ran.addr"), std::string(row.reach) + "\n");
    }
    unsetenv("QZ_LINK_ADDR");
}
}  // namespace
