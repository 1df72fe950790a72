// The network settings command's field reading and mask check; the mask
// check against Python's ipaddress module.
#include "control/core/net_cmd.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// The expected fields are compared only when valid is 1. They are 64 bits wide because the reader
// does no range check: -1 and 9999999999999999 come through unchanged.
struct fields_row {
    const char* line;
    int valid;
    s64 f[4];
};

TEST(NetFields, DottedLines) {
    // Fields not given are 0, so "10.1" reads as 10, 1, 0, 0, and an empty field before another
    // dot is 0 too. A line may not end on one of the first three dots, but whatever follows a
    // fourth dot is ignored. A minus sign counts only in front of a number.
    const fields_row rows[] = {
        {"192.168.1.20", 1, {192, 168, 1, 20}},
        {"10.1", 1, {10, 1, 0, 0}},
        {"300", 1, {300, 0, 0, 0}},
        {"-1", 1, {-1, 0, 0, 0}},
        {"1..3", 1, {1, 0, 3, 0}},
        {".5", 1, {0, 5, 0, 0}},
        {"1.2.3.4.5", 1, {1, 2, 3, 4}},
        {"1.2.3.4.", 1, {1, 2, 3, 4}},
        {"9999999999999999", 1, {9999999999999999LL, 0, 0, 0}},
        {"1.", 0, {}},
        {"1.2.3.", 0, {}},
        {"-", 0, {}},
        {"1.-", 0, {}},
        {"1-2", 0, {}},
        {"--1", 0, {}},
        {"1.2-.3", 0, {}},
        {"1.2.3.4-5", 0, {}},
    };
    for (const fields_row& r : rows) {
        SCOPED_TRACE(r.line);
        // Filled with 7 so that a field the reader forgot to set does not pass for a zero.
        s64 f[4] = {7, 7, 7, 7};
        ASSERT_EQ(net_fields(r.line, f), r.valid);
        if (r.valid) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(f[i], r.f[i]) << i;
        }
    }
}

TEST(NetMask, PrefixesAndRefusals) {
    struct row {
        s64 f[4];
        int prefix;
    };
    const row rows[] = {
        {{255, 255, 240, 0}, 20}, {{0, 0, 0, 0}, 0}, {{128, 0, 0, 0}, 1}, {{255, 255, 255, 254}, 31},
        {{255, 255, 255, 255}, -1},   // 32 does not fit five bits
        {{255, 0, 255, 0}, -1},       {{255, 255, 256, 0}, -1}, {{-1, 0, 0, 0}, -1},
        {{255, 255, 0, 1}, -1},       {{511, 0, 0, 0}, -1},
    };
    for (const row& r : rows) EXPECT_EQ(net_mask_prefix(r.f), r.prefix) << r.f[0] << "." << r.f[1] << "." << r.f[2] << "." << r.f[3];
}

TEST(NetMask, PrefixMask) {
    // Prefix 0 deserves its own check, since shifting a 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(prefix_mask(0), 0u);
    EXPECT_EQ(prefix_mask(1), 0x80000000u);
    EXPECT_EQ(prefix_mask(20), 0xFFFFF000u);
    EXPECT_EQ(prefix_mask(31), 0xFFFFFFFEu);
}

// A mask is valid when ipaddress gives it back as the network's mask; its
// prefix is then the network's prefix length (32 is refused here).
TEST(NetMask, AgreesWithPythonsIpaddress) {
    std::vector<u32> masks;
    // prefix_mask is asked for 31 at most; the all-ones mask is made as 0xFFFFFFFE | 1. Up to 32,
    // the index in the list equals the prefix.
    for (int n = 0; n <= 32; ++n) masks.push_back(prefix_mask(n > 31 ? 31 : n) | (n == 32 ? 1u : 0u));
    // A fixed seed gives the same masks on every run.
    std::mt19937 rng(18);
    for (int i = 0; i < 300; ++i) masks.push_back(rng());
    // Flipping one bit gives near misses. Most leave a hole, but some stay valid: prefix 20 with
    // bit 11 flipped becomes prefix 21.
    for (int i = 0; i < 100; ++i) masks.push_back(prefix_mask(static_cast<int>(rng() % 32)) ^ (1u << (rng() % 32)));
    std::ostringstream text;
    for (u32 m : masks) text << (m >> 24) << '.' << ((m >> 16) & 255) << '.' << ((m >> 8) & 255) << '.' << (m & 255) << '\n';
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz_masks_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.str().c_str(), f);
    std::fclose(f);
    std::string cmd = "python3 -c 'import ipaddress,sys\n"
                      "for l in open(sys.argv[1]):\n"
                      "    m=l.strip()\n"
                      "    try: n=ipaddress.IPv4Network(\"0.0.0.0/\"+m)\n"
                      "    except ValueError: print(-1); continue\n"
                      "    print(n.prefixlen if str(n.netmask)==m else -1)\n"
                      "' " + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<int> want;
    int v;
    while (std::fscanf(p, "%d", &v) == 1) want.push_back(v);
    int rc = pclose(p);
    std::remove(path.c_str());
    // Skips only when no number at all was read. A script that stops halfway fails the size check
    // below instead.
    if (rc != 0 && want.empty()) GTEST_SKIP() << "no python3";
    ASSERT_EQ(want.size(), masks.size());
    for (size_t i = 0; i < masks.size(); ++i) {
        u32 m = masks[i];
        s64 fl[4] = {m >> 24, (m >> 16) & 255, (m >> 8) & 255, m & 255};
        int expect = want[i] == 32 ? -1 : want[i];
        EXPECT_EQ(net_mask_prefix(fl), expect) << std::hex << m;
    }
    // Every prefix 0 to 31 was among them, and 255.255.255.255.
    EXPECT_EQ(want[20], 20);
}
}  // namespace
