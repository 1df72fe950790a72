// Where the socket carrier listens: on the address the download service
// names in QZ_LINK_ADDR, and nowhere when the address is not one or is
// missing (a program started by hand, which says how it is started); and
// that its key port is its own. The ports are the test's own.
#include "control/core/link/carrier.h"
#include "platform/dos/dos.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
PortLease* ports = nullptr;

// The inodes of this process's sockets.
std::set<unsigned long> own_sockets() {
    std::set<unsigned long> inodes;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return inodes;
    while (dirent* e = readdir(d)) {
        char target[64] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0) {
            unsigned long inode = 0;
            if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
        }
    }
    closedir(d);
    return inodes;
}

// The local addresses to which this process's sockets of the kind ("tcp":
// listening ones, "udp") are bound on the port, from /proc/net. The kernel
// writes that table a page at a time, so while other processes open and
// close sockets a row can come twice: each socket counts once.
std::vector<std::string> own_bound(const std::string& kind, u16 port) {
    std::set<unsigned long> mine = own_sockets();
    std::set<unsigned long> seen;
    std::vector<std::string> found;
    std::ifstream f("/proc/net/" + kind);
    std::string line;
    std::getline(f, line);  // the heading
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout;
        unsigned long inode = 0;
        in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (!mine.count(inode) || (kind == "tcp" && state != "0A") || !seen.insert(inode).second) continue;
        unsigned long ip = 0, p = 0;
        if (std::sscanf(local.c_str(), "%lx:%lx", &ip, &p) != 2 || p != port) continue;
        in_addr a{};
        a.s_addr = static_cast<in_addr_t>(ip);  // as the kernel holds it
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, text, sizeof text);
        found.push_back(text);
    }
    return found;
}

int connect_to(const std::string& ip) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ports->stream());
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

class LinkAddr : public ::testing::Test {
protected:
    PortLease lease;
    const u16 STREAM_PORT = lease.stream();
    const u16 KEYS_PORT = lease.keys();
    void SetUp() override {
        ports = &lease;
        dos_set_unwind(true);
        int21_clear();
        setenv(LINK_ADDR_ENV, "127.0.0.1", 1);   // as the download service sets it
    }
    void TearDown() override {
        unsetenv(LINK_ADDR_ENV);
        dos_defaults();
        ports = nullptr;
    }
};

TEST_F(LinkAddr, StreamAndKeySocketsAreBoundToTheNamedAddressOnly) {
    struct Row {
        const char* value;  // nullptr: unset
        const char* bound;
        const char* elsewhere;  // refused there
    } rows[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.2"},
        {"127.0.0.2", "127.0.0.2", "127.0.0.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        setenv(LINK_ADDR_ENV, row.value, 1);
        // The terminal's side: finds the listener, tries elsewhere, connects.
        std::vector<std::string> listening;
        int refused = 0, terminal = -1;
        std::thread t([&] {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (listening.empty() && std::chrono::steady_clock::now() < until) {
                listening = own_bound("tcp", STREAM_PORT);
                if (listening.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            refused = connect_to(row.elsewhere);
            terminal = connect_to(row.bound);
        });
        const link_carrier* c = carrier_socket_open(STREAM_PORT, KEYS_PORT);
        t.join();
        EXPECT_EQ(listening, std::vector<std::string>{row.bound});
        EXPECT_EQ(refused, -ECONNREFUSED);
        EXPECT_GE(terminal, 0);
        EXPECT_EQ(own_bound("udp", KEYS_PORT), std::vector<std::string>{row.bound});
        c->close(0);
        if (refused >= 0) ::close(refused);
        if (terminal >= 0) ::close(terminal);
    }
}

// An address that is not one, and none at all (unset or empty: the program
// was started by hand, and says in one line how it is started), end the
// program with the link failure exit before any socket is made.
TEST_F(LinkAddr, AnAddressThatIsNotOneOrNoneIsTheLinkFailureExit) {
    struct Row {
        const char* value;  // nullptr: unset
        std::string says;
    };
    std::vector<Row> rows = {{nullptr, STARTED_BY_HAND}, {"", STARTED_BY_HAND}};
    for (const char* bad : {"localhost", "127.0.0", "10.0.0.256", "::1", " 127.0.0.1"})
        rows.push_back({bad, std::string("QZ_LINK_ADDR=") + bad + " is not an IPv4 address\n"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "unset");
        int21_clear();
        if (row.value) setenv(LINK_ADDR_ENV, row.value, 1);
        else unsetenv(LINK_ADDR_ENV);
        const std::set<unsigned long> before = own_sockets();
        int code = -1;
        try {
            carrier_socket_open(STREAM_PORT, KEYS_PORT);
        } catch (const ProgramExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 255);
        EXPECT_EQ(int21_recorded(), row.says);
        EXPECT_EQ(own_sockets(), before);
    }
}

// The real programs started by hand, with no option, -h or --help: the
// one line on standard error, nothing else, and exit code 255.
TEST_F(LinkAddr, StartedByHandEachBuildSaysHowItIsStartedAndEndsWith255) {
    lease.to_env();
    unsetenv(LINK_ADDR_ENV);
    unsetenv("QZ_LINK_FDS");
    const std::string socket_line = STARTED_BY_HAND;
    const std::string driver_line =
        "link driver not present: QZ_LINK_FDS names no connected stream and bound datagram socket; " + socket_line;
    for (const auto& [program, line] : {std::pair{"nkqzvr", socket_line}, std::pair{"nkqzvrd", driver_line}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"-h"}, std::vector<std::string>{"--help"}}) {
            SCOPED_TRACE(std::string(program) + (args.empty() ? "" : " " + args[0]));
            TempDir dir("byhand");
            Child c = start_child(program, args, dir.path(), false);
            ASSERT_NE(c.pid, -1);
            EXPECT_EQ(wait_child(c, 60), 255);
            EXPECT_EQ(file_text(c.err_path), line);
            EXPECT_EQ(file_text(c.out_path), "");
        }
    }
}

// The key port is not shared: with another socket on it (even one that
// allows reuse, as an older control program's did) the set-up fails and
// the program takes the link failure exit, rather than taking that
// session's keys.
TEST_F(LinkAddr, AKeyPortInUseIsTheLinkFailureExit) {
    int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(KEYS_PORT);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int terminal = -1;
    std::thread t([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (own_bound("tcp", STREAM_PORT).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        terminal = connect_to("127.0.0.1");
    });
    int code = -1;
    try {
        carrier_socket_open(STREAM_PORT, KEYS_PORT);
    } catch (const ProgramExit& e) {
        code = e.code;
    }
    t.join();
    EXPECT_EQ(code, 255);
    EXPECT_NE(int21_recorded().find("bind err " + std::to_string(EADDRINUSE)), std::string::npos) << int21_recorded();
    EXPECT_EQ(own_bound("udp", KEYS_PORT).size(), 1u);   // the other socket only
    EXPECT_TRUE(own_bound("tcp", STREAM_PORT).empty());
    if (terminal >= 0) ::close(terminal);
    ::close(other);
}
}  // namespace
