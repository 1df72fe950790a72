// SHA-256 of byte streams and files, for the download service's list of
// trusted programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct sha256_ctx {
    std::uint32_t h[8];
    std::uint8_t block[64];
    std::size_t fill;
    std::uint64_t bytes;
};

void sha256_init(sha256_ctx& c);
void sha256_update(sha256_ctx& c, const void* data, std::size_t n);
std::string sha256_hex(sha256_ctx& c);            // finishes: 64 lower-case hex digits
std::string sha256_of_bytes(const void* data, std::size_t n);
// The checksum of a file, or "" when it cannot be read.
std::string sha256_of_file(const std::string& path);
