// Checksums of the simulated target: CRC-32 (table-driven, reflected
// polynomial 0xEDB88320) and the two-word cartridge checksum.
#include "platform/sim/common/checks.h"
#include <array>

namespace qzsim {

namespace {

// Reduces a run of bytes to a CRC-32 and a 32-bit word sum, with a table that packs eight
// single-bit steps into one lookup per byte.
std::array<u32, 256> make_crc_table() {
    std::array<u32, 256> t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

const std::array<u32, 256> crc_table = make_crc_table();

}  // namespace

u32 sim_crc32(u32 crc, const u8* p, std::size_t n) {
    // Undoes the final inversion of the previous call, so a buffer fed in pieces gives the same
    // CRC as one call.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void sim_checksum(const u8* p, u32 n, u32& w1, u32& w2) {
    u32 sum = 0;
    u32 i = 0;
    for (; i + 4 <= n; i += 4) sum += get_be32(p + i);
    if (i < n) {
        // Left-aligned tail: the two bytes AB CD add 0xABCD0000.
        u8 tail[4] = {0, 0, 0, 0};
        for (u32 k = 0; i + k < n; ++k) tail[k] = p[i + k];
        sum += get_be32(tail);
    }
    w1 = sum;
    w2 = sim_crc32(0, p, n);
}

}  // namespace qzsim
