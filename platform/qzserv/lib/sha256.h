// SHA-256 of byte streams and files, for the download service's list of
// trusted programs. The digest is OpenSSL's (libcrypto).
#pragma once
#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

struct sha256_ctx {
    struct free_md {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, free_md> md;  // null when the digest failed
};

void sha256_init(sha256_ctx& c);
void sha256_update(sha256_ctx& c, const void* data, std::size_t n);
// Finishes: 64 lower-case hex digits, or "" when the digest failed (a
// checksum that is never trusted).
std::string sha256_hex(sha256_ctx& c);
std::string sha256_of_bytes(const void* data, std::size_t n);
// The checksum of a file, or "" when it cannot be read.
std::string sha256_of_file(const std::string& path);
