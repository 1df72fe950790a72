// mkddfiles DRV IPL [IPL_BYTES]: writes the simulation's stand-ins for the
// 64DD files, none of them the console maker's:
//   DRV (dd64.drv): a small cartridge image: header with the PI word, the
//       entry 0x80000400 and check words 0 (the control program writes
//       them), no debugger boot signature; at 0x1000 a MIPS idle loop and
//       at 0x1010 the drive program's mark, which makes the simulated boot
//       start its drive program (platform/sim/drive);
//   IPL (ipl4rom): IPL_BYTES (default 4 MB) of bytes from a fixed seed.
#include "platform/sim/monitor/monimage.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qzsim;

namespace {

constexpr u32 DRV_ENTRY = 0x80000400;
constexpr u32 IDLE_LOOP[2] = {0x1000FFFF, 0x00000000};     // b . ; nop
constexpr u32 DRV_SIZE = CART_DRIVE_MARK + 16;
constexpr u32 IPL_DEFAULT_BYTES = 4u << 20;
constexpr u32 IPL_SEED = 0x64DD1995;
constexpr char DRV_TITLE[] = "QZ 64DD DRIVE";

bool write_file(const char* path, const std::vector<u8>& data) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<u8> drive_program() {
    std::vector<u8> d(DRV_SIZE, 0);
    put_be32(&d[CART_PI_WORD], CART_DEFAULT_PI);
    put_be32(&d[CART_ENTRY], DRV_ENTRY);
    std::memset(&d[CART_NAME], ' ', 20);
    std::memcpy(&d[CART_NAME], DRV_TITLE, sizeof DRV_TITLE - 1);
    put_be32(&d[CART_PROGRAM], IDLE_LOOP[0]);
    put_be32(&d[CART_PROGRAM + 4], IDLE_LOOP[1]);
    std::memcpy(&d[CART_DRIVE_MARK], CART_DRIVE_MARK_TEXT, 16);
    return d;
}

// xorshift32 from the fixed seed, one byte per step.
std::vector<u8> ipl_image(u32 bytes) {
    std::vector<u8> d(bytes);
    u32 x = IPL_SEED;
    for (u8& b : d) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<u8>(x >> 24);
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: mkddfiles DRV IPL [IPL_BYTES]\n");
        return 2;
    }
    u32 ipl_bytes = IPL_DEFAULT_BYTES;
    if (argc == 4) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(argv[3], &end, 0);
        if (!end || *end || n == 0 || n > (64u << 20)) {
            std::fprintf(stderr, "mkddfiles: bad size %s\n", argv[3]);
            return 2;
        }
        ipl_bytes = static_cast<u32>(n);
    }
    if (!write_file(argv[1], drive_program())) {
        std::fprintf(stderr, "mkddfiles: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!write_file(argv[2], ipl_image(ipl_bytes))) {
        std::fprintf(stderr, "mkddfiles: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
