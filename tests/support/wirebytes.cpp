#include "workstation/tests/term_test_util.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

std::string make_sandbox() {
    std::string t = (std::filesystem::temp_directory_path() / "qzterm.XXXXXX").string();
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    return mkdtemp(b.data()) ? std::string(b.data()) : std::string();
}

void remove_tree(const std::string& dir) {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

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
bytes head(int flg, std::size_t cnt, int ofs) { return cat({be16(flg), be16(static_cast<int>(cnt)), be16(ofs)}); }

bytes read_some(int fd, std::size_t n) {
    bytes r;
    while (r.size() < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        std::uint8_t b[65536];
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
