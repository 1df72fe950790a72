// Speed of the disassembler: the words per second of turning the .text of
// a big MIPS program into the code window's listing lines, beside Debian's
// cross objdump -d on the same section. The program is the generated one
// of 20,000 functions (tests/fixtures/mips, target mips_big); when it is
// not there yet it is built first, into the build's fixture folder, where
// later runs find it. Prints both figures and their ratio, each the best
// of three runs. Not a test: the figures depend on the machine and the
// build (measure an optimised build).
//
//   disbench [program.elf]
#include "common/bytes.h"
#include "control/core/resets.h"
#include "control/target/disasm/disasm.h"
#include "platform/clock/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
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

// Microseconds of the fastest of RUNS runs of f.
template <class F>
u64 best_of(F f) {
    u64 best = 0;
    for (int i = 0; i < RUNS; ++i) {
        const u64 t0 = clock_get().now_us();
        f();
        const u64 us = clock_get().now_us() - t0;
        if (i == 0 || us < best) best = us;
    }
    return best ? best : 1;
}

}  // namespace

int main(int argc, char** argv) {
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

    all_defaults();
    u64 sum = 0;
    char line[DIS_LINE_SIZE];
    const u64 ours_us = best_of([&] {
        for (size_t i = 0; i < words; ++i) {
            dis.insn_word = get_be32(text.data() + 4 * i);
            dis_listing(base + static_cast<u32>(4 * i), line);
            sum += static_cast<unsigned char>(line[DIS_TEXT_COLUMN]);
        }
    });

    const std::string cmd = "mips-linux-gnu-objdump -d -j .text '" + elf + "' > /dev/null";
    bool objdump_ok = true;
    const u64 theirs_us = best_of([&] { objdump_ok = objdump_ok && std::system(cmd.c_str()) == 0; });

    const double ours = static_cast<double>(words) * 1e6 / static_cast<double>(ours_us);
    if (sum == 0) std::fprintf(stderr, "disbench: no listing line was made\n");
    std::printf("disbench: %zu words of .text at %08X\n", words, base);
    std::printf("disassembler to listing lines: %12.0f words/s\n", ours);
    if (!objdump_ok) {
        std::printf("mips-linux-gnu-objdump -d:      (not run: scripts/setup.sh installs it)\n");
        return 0;
    }
    const double theirs = static_cast<double>(words) * 1e6 / static_cast<double>(theirs_us);
    std::printf("mips-linux-gnu-objdump -d:     %12.0f words/s\n", theirs);
    std::printf("ratio: %.1f times objdump's speed\n", ours / theirs);
    return 0;
}
