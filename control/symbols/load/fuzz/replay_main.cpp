// The fuzz target without libFuzzer: runs every file named (or every file
// in a folder named), then, with "-mutations N", N inputs made from them by
// a fixed series of mutations (bytes flipped, fields set to edge values,
// the file cut or grown), so that a run is bounded and repeatable.
// Exit code 77 when there is no input at all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A small deterministic generator (xorshift).
struct rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 11);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

void mutate(std::vector<uint8_t>& d, rng& r) {
    static const uint32_t edges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                     0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 18, 40, 56};
    const int steps = 1 + static_cast<int>(r.below(4));
    for (int k = 0; k < steps; ++k) {
        if (d.empty()) {
            d.push_back(static_cast<uint8_t>(r.next()));
            continue;
        }
        const uint32_t at = r.below(static_cast<uint32_t>(d.size()));
        switch (r.below(6)) {
        case 0: d[at] ^= static_cast<uint8_t>(1u << r.below(8)); break;
        case 1: d[at] = static_cast<uint8_t>(r.next()); break;
        case 2: {   // a big-endian u16 or u32 field set to an edge value
            const uint32_t v = edges[r.below(sizeof edges / sizeof edges[0])];
            const int width = r.below(2) ? 4 : 2;
            for (int i = 0; i < width && at + i < d.size(); ++i)
                d[at + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
            break;
        }
        case 3: d.resize(at); break;
        case 4: d.insert(d.begin() + at, r.below(64), static_cast<uint8_t>(r.next())); break;
        default: {   // a stretch copied from elsewhere
            const uint32_t from = r.below(static_cast<uint32_t>(d.size()));
            const uint32_t n = std::min<uint32_t>(r.below(32), static_cast<uint32_t>(d.size()) - std::max(at, from));
            std::memmove(&d[at], &d[from], n);
            break;
        }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 0;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-mutations") == 0 && i + 1 < argc) {
            mutations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) seeds.push_back(read_file(f));
        } else if (std::filesystem::is_regular_file(p)) {
            seeds.push_back(read_file(p));
        }
    }
    if (seeds.empty()) {
        std::printf("no inputs\n");
        return 77;
    }
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    rng r{0x9E3779B97F4A7C15ull};
    for (long n = 0; n < mutations; ++n) {
        std::vector<uint8_t> d = seeds[r.below(static_cast<uint32_t>(seeds.size()))];
        mutate(d, r);
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("%zu seeds, %ld mutations: no fault\n", seeds.size(), mutations);
    return 0;
}
