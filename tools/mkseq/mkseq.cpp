// Writes the stand-in FPGA sequence file that the board's configuration
// model accepts (layout in platform/sim/board/fpga.h), or one of its fault
// variants for tests.
//
//   mkseq OUT [--payload N] [--version V] [--bad-crc | --truncate]
//
// The payload is a fixed pseudo-random byte sequence, so every build
// writes the same file. --bad-crc stores a wrong CRC word; --truncate
// drops the second half of the payload and the CRC word.
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simtypes.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qzsim;

namespace {

int usage() {
    std::fprintf(stderr, "usage: mkseq OUT [--payload N] [--version V] [--bad-crc | --truncate]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* out = argv[1];
    u32 payload = 4096, version = 1;
    bool bad_crc = false, truncate = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--payload" && i + 1 < argc) payload = static_cast<u32>(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--version" && i + 1 < argc) version = static_cast<u32>(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--bad-crc") bad_crc = true;
        else if (a == "--truncate") truncate = true;
        else return usage();
    }
    if (payload == 0 || payload > (1u << 20) || (bad_crc && truncate)) return usage();

    std::vector<u8> f(16 + payload + 4);
    std::memset(f.data(), 0xFF, 4);
    std::memcpy(f.data() + 4, "SQ01", 4);
    put_be32(f.data() + 8, payload);
    put_be32(f.data() + 12, version);
    u32 s = 0x5A17C0DEu;
    for (u32 i = 0; i < payload; ++i) {
        s = s * 1664525u + 1013904223u;
        f[16 + i] = static_cast<u8>(s >> 24);
    }
    u32 crc = sim_crc32(0, f.data() + 4, 12 + payload);
    if (bad_crc) crc ^= 0x00010000u;
    put_be32(f.data() + 16 + payload, crc);
    if (truncate) f.resize(16 + payload / 2);

    std::FILE* fp = std::fopen(out, "wb");
    if (!fp) {
        std::perror(out);
        return 1;
    }
    const bool ok = std::fwrite(f.data(), 1, f.size(), fp) == f.size();
    if (std::fclose(fp) != 0 || !ok) {
        std::perror(out);
        return 1;
    }
    return 0;
}
