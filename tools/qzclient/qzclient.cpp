// qzclient: a local client of the terminal's bridge, for tests and as the
// reference of the record's byte order (common/fifo.h). It writes one
// record to the request FIFO and prints the answer from the answer FIFO,
// or sets the abort word of the shared block.
//
//   qzclient [OPTIONS] CMD [PAR1 [PAR2]]    one record; numbers as in C (0x.. hex)
//   qzclient [-t SECONDS] -a                set the abort word (word 3) through the id file and
//                                           wait until the terminal has taken it (the word back at 0)
//
// Options of a record:
//   -s TEXT     the body is TEXT
//   -f FILE     the body is FILE's contents
//   -z N        the body is N zero bytes
//   -o FILE     the answer's body goes to FILE (else it is printed in hex)
//   -t SECONDS  how long to wait for the answer, or for the abort to be taken (default 30)
//   -w          say "qzclient: written" on standard error once the whole
//               record is in the request FIFO (a test then knows that an
//               abort finds it there)
//
// The answer is printed as "cmd=XXXXXXXX par1=XXXXXXXX par2=XXXXXXXX
// size=N" (the header words as the workstation holds them), then for kinds
// 1 and 3 (with data) "status=N" (the body's last word, big-endian), then
// the body in hex, 16 bytes a line, unless -o names a file.
//
// Exit status: 0 an answer came (the abort was taken), 2 a usage error,
// 3 no answer (the abort not taken) in time, 4 the bridge cannot be reached.
#include "common/bytes.h"
#include "common/fifo.h"
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
[[noreturn]] void usage() {
    std::fputs("usage: qzclient [-s TEXT|-f FILE|-z N] [-o FILE] [-t SECONDS] [-w] CMD [PAR1 [PAR2]]\n"
               "       qzclient -a\n",
               stderr);
    std::exit(2);
}

[[noreturn]] void fail(int status, const std::string& what) {
    std::fprintf(stderr, "qzclient: %s\n", what.c_str());
    std::exit(status);
}

bool number(const char* s, unsigned long long& v) {
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(s, &end, 0);
    return errno == 0 && end != s && *end == 0 && v <= 0xFFFFFFFFull;
}

// The abort word set; the terminal clears it once it has dropped what the
// request FIFO held, so that a record written after the wait is the next.
int abort_request(int wait_s) {
    const std::string id_path = fifo_path(FIFO_ID_NAME);
    std::ifstream f(id_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const int id = std::atoi(text.c_str());
    if (!f || text.empty()) fail(4, "cannot read " + id_path);
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) fail(4, "cannot attach the shared block " + std::to_string(id));
    u8 word[4];
    fifo_put_host32(word, 1);
    volatile u8* const w = static_cast<u8*>(at) + 4 * FIFO_ABORT_WORD;
    for (int k = 0; k < 4; ++k) w[k] = word[k];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < deadline) {
        taken = (w[0] | w[1] | w[2] | w[3]) == 0;
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    shmdt(at);
    if (!taken) fail(3, "the abort was not taken");
    return 0;
}

void write_all(int fd, const u8* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) fail(4, std::string("request FIFO: ") + std::strerror(errno));
        p += r;
        n -= static_cast<std::size_t>(r);
    }
}

// Exactly n bytes from the answer FIFO before the deadline.
bool read_all(int fd, u8* p, std::size_t n, std::chrono::steady_clock::time_point deadline) {
    while (n > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t r = read(fd, p, n);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<u8> body;
    std::string out_file;
    int wait_s = 30;
    bool give_up = false, say_written = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        const std::string o = argv[i];
        if (o == "-a" || o == "-w") {
            (o == "-a" ? give_up : say_written) = true;
            continue;
        }
        if (i + 1 >= argc) usage();
        const char* v = argv[++i];
        unsigned long long n = 0;
        if (o == "-s") {
            body.assign(v, v + std::strlen(v));
        } else if (o == "-f") {
            std::ifstream f(v, std::ios::binary);
            if (!f) fail(2, std::string("cannot read ") + v);
            body.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        } else if (o == "-z" && number(v, n)) {
            body.assign(n, 0);
        } else if (o == "-o") {
            out_file = v;
        } else if (o == "-t" && number(v, n)) {
            wait_s = static_cast<int>(n);
        } else {
            usage();
        }
    }
    if (give_up) {
        if (i < argc) usage();
        return abort_request(wait_s);
    }
    unsigned long long w[3] = {0, 0, 0};
    if (i >= argc || argc - i > 3) usage();
    for (int k = 0; i + k < argc; ++k)
        if (!number(argv[i + k], w[k])) usage();

    std::vector<u8> record(FIFO_HEAD_SIZE);
    fifo_put_host32(record.data(), static_cast<u32>(w[0]));
    fifo_put_host32(record.data() + 4, static_cast<u32>(w[1]));
    fifo_put_host32(record.data() + 8, static_cast<u32>(w[2]));
    fifo_put_host32(record.data() + 12, static_cast<u32>(body.size()));
    record.insert(record.end(), body.begin(), body.end());

    const std::string req_path = fifo_path(FIFO_REQ_NAME), rep_path = fifo_path(FIFO_REP_NAME);
    int rep = open(rep_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (rep < 0) fail(4, rep_path + ": " + std::strerror(errno));
    // An answer an earlier client left unread is not this record's.
    for (u8 stale[4096]; read(rep, stale, sizeof stale) > 0;) {
    }
    // Without a reader (no terminal) the open fails at once instead of waiting.
    int req = open(req_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (req < 0) fail(4, req_path + ": " + std::strerror(errno));
    fcntl(req, F_SETFL, fcntl(req, F_GETFL) & ~O_NONBLOCK);
    write_all(req, record.data(), record.size());
    close(req);
    if (say_written) {
        std::fputs("qzclient: written\n", stderr);
        std::fflush(stderr);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    u8 h[FIFO_HEAD_SIZE];
    if (!read_all(rep, h, sizeof h, deadline)) fail(3, "no answer");
    const u32 cmd = fifo_get_host32(h), size = fifo_get_host32(h + 12);
    std::printf("cmd=%08X par1=%08X par2=%08X size=%u\n", cmd, fifo_get_host32(h + 4), fifo_get_host32(h + 8), size);
    std::vector<u8> answer(size);
    if (size && !read_all(rep, answer.data(), size, deadline)) fail(3, "the answer's body did not come whole");
    const u32 kind = cmd & FIFO_KIND_MASK;
    if ((kind == FIFO_KIND_READ || kind == FIFO_KIND_FROM_PROG) && cmd != FIFO_UNKNOWN && size >= 4)
        std::printf("status=%u\n", get_be32(answer.data() + size - 4));
    if (!out_file.empty()) {
        std::ofstream f(out_file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(answer.data()), static_cast<std::streamsize>(answer.size()));
        if (!f) fail(2, "cannot write " + out_file);
    } else {
        for (std::size_t at = 0; at < answer.size(); at += 16) {
            for (std::size_t k = at; k < answer.size() && k < at + 16; ++k) std::printf("%02x ", answer[k]);
            std::printf("\n");
        }
    }
    return 0;
}
