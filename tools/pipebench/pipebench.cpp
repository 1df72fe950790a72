// Speed of the console pipe's data records in a real session: a program in
// pipe service (platform/sim/target/progs/pipeserve.c, built with the MIPS
// cross tools) runs on the simulated target under the control program, and
// this benchmark, as a local client of the headless terminal's bridge,
// gives it kind 4 records and takes kind 3 records back of 1 KB, 64 KB and
// 1 MB, each checked against what it gave. A record's time is from the
// first byte written into the request FIFO to the last byte of its answer;
// each figure is the best of three records. The program leaves its
// service with every record and is back in it at once, but the control
// program sees that only at its next look at the running target (every
// fourth pacing tick), so a record is written a quarter of a second after
// the last answer.
//
// Printed beside each figure: the rate of a plain pipe between two
// processes on this machine for the same size, and the modelled link's
// rate, 4 bytes per word time of the simulation's monitor (mon_word_us),
// with the record's ratio to it. The terminal pauses after each 32 KB
// piece of a record's body that it passes on (60 ms, as its own rules
// have it), so a kind 4 record takes at least those pauses: that bound is
// printed below its figure (the control program's work overlaps them).
// Goal: 1 MB records of both kinds at least half the modelled link's
// rate, a kind 4 record's link time with those pauses added. Not a test:
// the figures depend on the machine and the build (measure a Release
// build). The session runs on link ports and a
// FIFO folder of its own (tests/support/ports.h).
//
//   pipebench [BIN_DIR [ROM_DIR]]   the folder of nkqzvr, qzserv and
//                                   qzheadless; the folder of pipeserve.n64
//
// Exit status: 0 when the goal is met, 2 when it is not, 1 when a session
// or a record failed.
#include "common/bytes.h"
#include "common/fifo.h"
#include "platform/clock/clock.h"
#include "platform/sim/control/settings.h"
#include "tests/support/ports.h"
#include "tools/benchsession/bench_session.h"
#include "workstation/qznet.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using benchsession::Session;

constexpr int RUNS = 3;
constexpr std::uint32_t SIZES[] = {1u << 10, 64u << 10, 1u << 20};
constexpr std::uint64_t START_WAIT_US = 120'000'000;
constexpr std::uint64_t ANSWER_WAIT_US = 300'000'000;
constexpr std::uint64_t BRIDGE_WAIT_US = 60'000'000;
constexpr std::uint64_t BACK_IN_SERVICE_US = 250'000;
constexpr std::uint64_t POLL_US = 50'000;
constexpr double GOAL = 0.5;

std::string failure;

double rate(std::uint32_t bytes, std::uint64_t us) {
    return static_cast<double>(bytes) * 1e6 / static_cast<double>(us ? us : 1);
}

// The best time of RUNS transfers of bytes through a plain pipe: a child
// says it is ready, the parent writes, the child reads them all and
// answers with one byte.
std::uint64_t plain_pipe_us(std::uint32_t bytes) {
    const std::string data(bytes, 'p');
    std::uint64_t best = 0;
    Clock& clock = clock_get();
    for (int i = 0; i < RUNS; ++i) {
        int to_child[2], to_parent[2];
        if (pipe(to_child) != 0) return 0;
        if (pipe(to_parent) != 0) {
            close(to_child[0]);
            close(to_child[1]);
            return 0;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(to_child[1]);
            close(to_parent[0]);
            const char sign = 1;
            if (write(to_parent[1], &sign, 1) != 1) _exit(1);
            std::vector<char> in(64 << 10);
            std::uint64_t got = 0;
            for (ssize_t n; got < bytes && (n = read(to_child[0], in.data(), in.size())) > 0;)
                got += static_cast<std::uint64_t>(n);
            _exit(write(to_parent[1], &sign, 1) == 1 ? 0 : 1);
        }
        close(to_child[0]);
        close(to_parent[1]);
        char sign = 0;
        bool ok = pid > 0 && read(to_parent[0], &sign, 1) == 1;
        const std::uint64_t t0 = clock.now_us();
        ok = ok && benchsession::say(to_child[1], data) && read(to_parent[0], &sign, 1) == 1;
        const std::uint64_t us = clock.now_us() - t0;
        close(to_child[1]);
        close(to_parent[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (!ok) return 0;
        if (i == 0 || us < best) best = us;
    }
    return best ? best : 1;
}

// Exactly n bytes from fd before the deadline (clock time).
bool read_exact(int fd, u8* p, std::size_t n, std::uint64_t deadline_us) {
    Clock& clock = clock_get();
    while (n > 0) {
        const std::uint64_t now = clock.now_us();
        if (now >= deadline_us) return false;
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 200) <= 0) continue;
        const ssize_t r = read(fd, p, n);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// One record and its whole answer, as a local client: its time in
// microseconds, or 0 (failure says why). The answer's body goes to *body.
std::uint64_t exchange(u32 cmd, u32 par1, const std::vector<u8>& payload, std::vector<u8>* head,
                       std::vector<u8>* body) {
    std::vector<u8> record(FIFO_HEAD_SIZE, 0);
    fifo_put_host32(record.data(), cmd);
    fifo_put_host32(record.data() + 4, par1);
    fifo_put_host32(record.data() + 12, static_cast<u32>(payload.size()));
    record.insert(record.end(), payload.begin(), payload.end());
    const std::string req_path = fifo_path(FIFO_REQ_NAME), rep_path = fifo_path(FIFO_REP_NAME);
    const int rep = open(rep_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (rep < 0) {
        failure = rep_path + ": " + std::strerror(errno);
        return 0;
    }
    Clock& clock = clock_get();
    const std::uint64_t t0 = clock.now_us();
    const int req = open(req_path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = req >= 0 && benchsession::say(req, std::string(record.begin(), record.end()));
    if (req >= 0) close(req);
    head->assign(FIFO_HEAD_SIZE, 0);
    ok = ok && read_exact(rep, head->data(), head->size(), t0 + ANSWER_WAIT_US);
    if (ok) {
        body->assign(fifo_get_host32(head->data() + 12), 0);
        ok = read_exact(rep, body->data(), body->size(), t0 + ANSWER_WAIT_US);
    }
    const std::uint64_t us = clock.now_us() - t0;
    close(rep);
    if (!ok) {
        failure = "no whole answer to a record of kind " + std::to_string(cmd & FIFO_KIND_MASK);
        return 0;
    }
    return us ? us : 1;
}

bool bridge_up(const Session& s) {
    Clock& clock = clock_get();
    for (const std::uint64_t t0 = clock.now_us(); clock.now_us() - t0 < BRIDGE_WAIT_US; clock.sleep_us(POLL_US)) {
        const std::string id = benchsession::file_text(fifo_path(FIFO_ID_NAME));
        if (!id.empty() && id.back() == '\0') return true;
    }
    failure = "the terminal's bridge did not come up\n" + benchsession::session_logs(s);
    return false;
}

struct Figures {
    std::uint64_t to_prog_us[std::size(SIZES)] = {};     // kind 4
    std::uint64_t from_prog_us[std::size(SIZES)] = {};   // kind 3
};

// The session: the program loaded and running in its service, then the
// records, size by size, each kind 4 followed by the kind 3 that checks it.
bool session_records(const std::string& bin, const std::string& rom, Figures* f) {
    std::optional<PortLease> ports;
    if (!benchsession::lease_ports(ports, &failure)) return false;
    Session s;
    const auto prepare = [&](const std::string& work) { return benchsession::copy_in(rom, work, "pipeserve.n64"); };
    if (!benchsession::session_open(s, bin, "pipebench", {}, &failure, prepare)) return false;
    std::string screen;
    std::uint64_t us = 0;
    if (!benchsession::session_step(s, "wait > 60\nidle\n", &screen, &us, START_WAIT_US, &failure) || !bridge_up(s))
        return false;
    if (!benchsession::session_step(s, "line LP pipeserve\ntype G\nkey Enter\nwait pipeserve ready 60\n", &screen, &us,
                                    START_WAIT_US, &failure))
        return false;

    std::mt19937 rnd(39);
    std::vector<u8> data(SIZES[std::size(SIZES) - 1]);
    for (u8& b : data) b = static_cast<u8>(rnd());
    std::vector<u8> head, body;
    Clock& clock = clock_get();
    for (std::size_t k = 0; k < std::size(SIZES); ++k) {
        const u32 n = SIZES[k];
        for (int i = 0; i < RUNS; ++i) {
            // A fresh pattern each time, so that the kind 3 record cannot
            // pass on what an earlier one left.
            data[0] = static_cast<u8>(k * RUNS + i);
            const std::vector<u8> give(data.begin(), data.begin() + n);
            clock.sleep_us(BACK_IN_SERVICE_US);
            us = exchange(FIFO_KIND_TO_PROG, 0, give, &head, &body);
            if (!us) return false;
            if (fifo_get_host32(head.data() + 4) != FIFO_STATUS_OK) {
                failure = "a kind 4 record of " + std::to_string(n) + " bytes has a status other than 0";
                return false;
            }
            if (i == 0 || us < f->to_prog_us[k]) f->to_prog_us[k] = us;
            clock.sleep_us(BACK_IN_SERVICE_US);
            us = exchange(FIFO_KIND_FROM_PROG, n, {}, &head, &body);
            if (!us) return false;
            if (body.size() != n + 4u || !std::equal(give.begin(), give.end(), body.begin()) ||
                get_be32(body.data() + n) != FIFO_STATUS_OK) {
                failure = "a kind 3 record of " + std::to_string(n) + " bytes did not bring back what kind 4 gave";
                return false;
            }
            if (i == 0 || us < f->from_prog_us[k]) f->from_prog_us[k] = us;
        }
    }
    benchsession::session_close(s, 0);
    return true;
}

std::string size_text(std::uint32_t n) {
    return n >= (1u << 20) ? std::to_string(n >> 20) + " MB" : std::to_string(n >> 10) + " KB";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bin = argc > 1 ? argv[1] : QZ_BIN_DIR;
    const std::string rom = (argc > 2 ? std::string(argv[2]) : std::string(QZ_TARGET_ROM_DIR)) + "/pipeserve.n64";
    std::signal(SIGPIPE, SIG_IGN);
    if (!benchsession::exists(rom)) {
        std::fprintf(stderr, "pipebench: %s is missing (the MIPS cross tools build it: scripts/setup.sh)\n",
                     rom.c_str());
        return 1;
    }
    qzsim::SimSettings sim;
    std::string err;
    if (qzsim::settings_from_env(sim, err) != 0) {
        std::fprintf(stderr, "pipebench: the simulation's settings: %s\n", err.c_str());
        return 1;
    }
    const double link = 4e6 / (sim.mon_word_us ? sim.mon_word_us : 1);
    std::printf("pipebench: the modelled link %.2f MB/s (4 bytes per %u us word time)\n", link / 1e6,
                sim.mon_word_us);
    std::fflush(stdout);

    Figures f;
    if (!session_records(bin, rom, &f)) {
        std::printf("  the session failed: %s\n", failure.c_str());
        return 1;
    }
    int status = 0;
    std::printf("  %-8s %-30s %10s %12s %8s\n", "record", "", "time", "rate", "x link");
    // A row; with a goal, its ratio to the modelled link is held against
    // it. A kind 4 record also waits out the terminal's pauses after each
    // piece of its body (its own rules), so its goal is held against the
    // link's time with those pauses added.
    using qzterm::FIFO_LINK_PIECE, qzterm::FIFO_PIECE_PAUSE_US;
    const auto pauses_us = [](std::uint32_t n) {
        return static_cast<std::uint64_t>((n + FIFO_LINK_PIECE - 1) / FIFO_LINK_PIECE * FIFO_PIECE_PAUSE_US);
    };
    const auto row = [&](std::uint32_t n, const char* what, std::uint64_t us, bool goal, std::uint64_t paused_us) {
        const double r = rate(n, us), x = r / link;
        std::printf("  %-8s %-30s %7.1f ms %7.3f MB/s %8.3f", size_text(n).c_str(), what,
                    static_cast<double>(us) / 1000.0, r / 1e6, x);
        if (goal) {
            const double link_us = static_cast<double>(n) / link * 1e6 + static_cast<double>(paused_us);
            const double held = us ? link_us / static_cast<double>(us) : 0.0;
            if (paused_us)
                std::printf("  (goal: %.1f x link with the pauses: %.3f)", GOAL, held);
            else
                std::printf("  (goal: %.1f x link)", GOAL);
            if (held < GOAL) {
                std::printf("  NOT MET");
                status = 2;
            }
        }
        std::printf("\n");
    };
    for (std::size_t k = 0; k < std::size(SIZES); ++k) {
        const std::uint32_t n = SIZES[k];
        const bool goal = k + 1 == std::size(SIZES);
        row(n, "kind 4 (to the program)", f.to_prog_us[k], goal, pauses_us(n));
        row(n, "  the terminal's pauses alone", pauses_us(n), false, 0);
        row(n, "kind 3 (from the program)", f.from_prog_us[k], goal, 0);
        row(n, "a plain pipe", plain_pipe_us(n), false, 0);
    }
    return status;
}
