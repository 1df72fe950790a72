/*
 * Builds byte strings in big-endian order by joining small pieces, and reads from a descriptor
 * with poll so that a silent peer cannot hang a test.
 */
#include "tests/support/wirebytes.h"
#include <poll.h>
#include <unistd.h>

bytes be16(int v) { return {static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)}; }
bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}
bytes cat(std::initializer_list<bytes> parts) {
    bytes r;
    for (const bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}
bytes str0(const std::string& s) {
    bytes r(s.begin(), s.end());
    r.push_back(0);
    return r;
}
// Three 16-bit words, six bytes; be16 keeps the low 16 bits, so a cnt of 65536 becomes 0.
bytes head(int flg, std::size_t cnt, int ofs) { return cat({be16(flg), be16(static_cast<int>(cnt)), be16(ofs)}); }

bytes read_some(int fd, std::size_t n) {
    bytes r;
    while (r.size() < n) {
        struct pollfd p = {fd, POLLIN, 0};
        // The 2000 ms limit applies to each wait and starts again after every piece received.
        if (poll(&p, 1, 2000) <= 0) break;
        std::uint8_t b[65536];
        // Never asks for more than is missing, so later bytes stay in the stream for the next
        // read.
        std::size_t want = n - r.size() < sizeof b ? n - r.size() : sizeof b;
        ssize_t k = read(fd, b, want);
        if (k <= 0) break;
        r.insert(r.end(), b, b + k);
    }
    return r;
}

bool readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}
