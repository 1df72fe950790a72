// Speed of the disassembler beside Debian's cross objdump -d, like for
// like: both sides disassemble the same words (the .text of a big MIPS
// program), write text lines to a file, without symbols (objdump reads a
// copy of the program stripped of its symbols, the disassembler has an
// empty symbol store), each as a whole process started the same way (this
// program runs itself with --list for its side). Beside it, named as such,
// the disassembler alone in memory: listing lines made and dropped, no
// output, no process. The program is the generated one of 20,000
// functions (tests/fixtures/mips, target mips_big); when it is not there
// yet it is built first, into the build's fixture folder, where later runs
// find it. Each figure is the best of three runs. Not a test: the figures
// depend on the machine and the build (measure an optimised build).
//
//   disbench [program.elf]
//   disbench --list program.elf OUT   (its side of the comparison: the
//                                      listing lines of .text into OUT)
#include "common/bytes.h"
#include "control/core/resets.h"
#include "control/target/disasm/disasm.h"
#include "platform/clock/clock.h"
#include "tools/benchsession/bench_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int RUNS = 3;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

u32 f32(const std::vector<u8>& e, size_t off) { return off + 4 <= e.size() ? get_be32(e.data() + off) : 0; }
u16 f16(const std::vector<u8>& e, size_t off) { return off + 2 <= e.size() ? get_be16(e.data() + off) : 0; }

// The .text section of a big-endian ELF32 file: its address and bytes.
bool read_text(const std::string& path, u32& addr, std::vector<u8>& bytes) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> e((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (e.size() < 52 || e[0] != 0x7F || e[1] != 'E' || e[2] != 'L' || e[3] != 'F' || e[4] != 1 || e[5] != 2)
        return false;
    const u32 shoff = f32(e, 32);
    const u16 shentsize = f16(e, 46), shnum = f16(e, 48), shstrndx = f16(e, 50);
    if (shentsize < 40 || shstrndx >= shnum) return false;
    auto sh = [&](u32 i, u32 field) { return f32(e, size_t{shoff} + size_t{i} * shentsize + field); };
    const u32 names = sh(shstrndx, 16);
    for (u32 i = 0; i < shnum; ++i) {
        const size_t name = size_t{names} + sh(i, 0);
        if (name + 6 > e.size() || std::memcmp(e.data() + name, ".text", 6) != 0) continue;
        const u32 off = sh(i, 16), size = sh(i, 20);
        if (size_t{off} + size > e.size()) return false;
        addr = sh(i, 12);
        bytes.assign(e.begin() + off, e.begin() + off + (size & ~3u));
        return true;
    }
    return false;
}

// Microseconds of the fastest of RUNS runs of f; false when a run failed.
template <class F>
bool best_of(F f, u64* best) {
    for (int i = 0; i < RUNS; ++i) {
        const u64 t0 = clock_get().now_us();
        if (!f()) return false;
        const u64 us = clock_get().now_us() - t0;
        if (i == 0 || us < *best) *best = us;
    }
    if (*best == 0) *best = 1;
    return true;
}

// The disassembler's side as a process: every word of .text as a listing
// line, one per line, into out.
int list(const std::string& elf, const std::string& out) {
    u32 base = 0;
    std::vector<u8> text;
    if (!read_text(elf, base, text)) {
        std::fprintf(stderr, "disbench: no .text in %s\n", elf.c_str());
        return 1;
    }
    FILE* f = std::fopen(out.c_str(), "w");
    if (!f) {
        std::perror(out.c_str());
        return 1;
    }
    all_defaults();
    char line[DIS_LINE_SIZE];
    for (size_t i = 0; i < text.size() / 4; ++i) {
        dis.insn_word = get_be32(text.data() + 4 * i);
        dis_listing(base + static_cast<u32>(4 * i), line);
        std::fputs(line, f);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

long lines_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    long n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
}

double per_second(size_t words, u64 us) { return static_cast<double>(words) * 1e6 / static_cast<double>(us); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--list") == 0) return list(argv[2], argv[3]);
    const std::string elf = argc > 1 ? argv[1] : QZ_BIG_ELF;
    if (argc < 2 && !exists(elf)) {
        std::printf("disbench: building the 20,000-function program (about a minute, once)\n");
        std::fflush(stdout);
        const std::string cmd = std::string("cmake --build '") + QZ_BINARY_DIR + "' --target mips_big";
        if (std::system(cmd.c_str()) != 0 || !exists(elf)) {
            std::fprintf(stderr, "disbench: cannot build %s (scripts/setup.sh installs the MIPS cross tools)\n",
                         elf.c_str());
            return 1;
        }
    }
    u32 base = 0;
    std::vector<u8> text;
    if (!read_text(elf, base, text) || text.empty()) {
        std::fprintf(stderr, "disbench: no .text in %s\n", elf.c_str());
        return 1;
    }
    const size_t words = text.size() / 4;

    // In memory: the listing lines made and dropped.
    all_defaults();
    u64 sum = 0;
    char line[DIS_LINE_SIZE];
    u64 memory_us = 0;
    best_of([&] {
        for (size_t i = 0; i < words; ++i) {
            dis.insn_word = get_be32(text.data() + 4 * i);
            dis_listing(base + static_cast<u32>(4 * i), line);
            sum += static_cast<unsigned char>(line[DIS_TEXT_COLUMN]);
        }
        return true;
    }, &memory_us);
    if (sum == 0) std::fprintf(stderr, "disbench: no listing line was made\n");

    // Like for like: whole processes, started alike, writing text files.
    char dir[] = "/tmp/disbenchXXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "disbench: no temporary folder\n");
        return 1;
    }
    const std::string stripped = std::string(dir) + "/prog.elf", ours_out = std::string(dir) + "/ours.txt",
                      theirs_out = std::string(dir) + "/objdump.txt";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    // Each run is timed whole by best_of: fork, exec, the work, the exit.
    u64 ours_us = 0, theirs_us = 0, wall = 0, cpu = 0;
    const std::vector<std::string> ours = {self, "--list", elf, ours_out},
                                   theirs = {"mips-linux-gnu-objdump", "-d", "-j", ".text", stripped};
    const bool ours_ok = best_of([&] { return benchsession::run_timed(ours, &wall, &cpu); }, &ours_us);
    const bool theirs_ok = benchsession::run_timed({"mips-linux-gnu-strip", "-o", stripped, elf}, &wall, &cpu) &&
                           best_of([&] { return benchsession::run_timed(theirs, &wall, &cpu, theirs_out); }, &theirs_us);
    const long ours_lines = lines_of(ours_out), theirs_lines = lines_of(theirs_out);
    for (const std::string& f : {stripped, ours_out, theirs_out}) unlink(f.c_str());
    rmdir(dir);

    std::printf("disbench: %zu words of .text at %08X, no symbols on either side\n", words, base);
    std::printf("  %-58s %12.0f words/s\n", "disassembler in memory (lines made and dropped, no process)",
                per_second(words, memory_us));
    if (!ours_ok) {
        std::printf("  the disassembler's process failed\n");
        return 1;
    }
    std::printf("  %-58s %12.0f words/s  (%.3f s, %ld lines)\n", "disassembler, whole process, lines to a file",
                per_second(words, ours_us), static_cast<double>(ours_us) / 1e6, ours_lines);
    if (!theirs_ok) {
        std::printf("  mips-linux-gnu-objdump -d: (not run: scripts/setup.sh installs it)\n");
        return 0;
    }
    std::printf("  %-58s %12.0f words/s  (%.3f s, %ld lines)\n", "mips-linux-gnu-objdump -d, the same, stripped copy",
                per_second(words, theirs_us), static_cast<double>(theirs_us) / 1e6, theirs_lines);
    std::printf("  ratio, like for like: %.2f times objdump's speed (in memory: %.1f times)\n",
                static_cast<double>(theirs_us) / static_cast<double>(ours_us),
                static_cast<double>(theirs_us) / static_cast<double>(memory_us));
    return 0;
}
