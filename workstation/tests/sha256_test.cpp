// The download service's checksum against published test vectors and
// coreutils' sha256sum.
#include "platform/qzserv/lib/sha256.h"
#include "tests/support/files.h"
#include <cstdio>
#include <gtest/gtest.h>

// Checks the digest of memory blocks against fixed hex strings, and the digest of a file against
// what the sha256sum command prints for that same file in a temporary directory.
TEST(Sha256, KnownVectors) {
    struct Row {
        std::string in, hex;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row& row : rows) EXPECT_EQ(sha256_of_bytes(row.in.data(), row.in.size()), row.hex) << row.in.size();
}

TEST(Sha256, FileMatchesSha256sum) {
    TempDir sandbox;
    const std::string dir = sandbox.path();
    std::string data;
    // The shift moves the pattern on by one every 256 bytes, so neighbouring blocks differ: i = 0
    // gives 0, i = 256 gives 1793, stored as 1.
    for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7 + (i >> 8));
    write_text(dir + "/f", data);
    std::string want;
    if (FILE* p = popen(("sha256sum " + dir + "/f").c_str(), "r")) {
        char b[65] = {};
        // The 65th byte stays zero and ends the string; a short read leaves want empty.
        if (fread(b, 1, 64, p) == 64) want = b;
        pclose(p);
    }
    EXPECT_EQ(sha256_of_file(dir + "/f"), want);
    EXPECT_EQ(sha256_of_file(dir + "/missing"), "");
}
