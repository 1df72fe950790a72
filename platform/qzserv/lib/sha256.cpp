/*
 * Computes SHA-256 digests with OpenSSL's EVP functions and gives them as 64 lower-case hex
 * digits. A step that fails drops the context, the steps after it then do nothing, and sha256_hex
 * returns an empty string, so callers need to check only the final result.
 */
#include "platform/qzserv/lib/sha256.h"
#include <cstdint>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

void sha256_ctx::free_md::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

void sha256_init(sha256_ctx& c) {
    c.md.reset(EVP_MD_CTX_new());
    if (c.md && EVP_DigestInit_ex(c.md.get(), EVP_sha256(), nullptr) != 1) c.md.reset();
}

void sha256_update(sha256_ctx& c, const void* data, std::size_t n) {
    if (c.md && EVP_DigestUpdate(c.md.get(), data, n) != 1) c.md.reset();
}

std::string sha256_hex(sha256_ctx& c) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = c.md && EVP_DigestFinal_ex(c.md.get(), sum, &len) == 1 && len == 32;
    // A context gives one digest; it needs sha256_init before it is used again.
    c.md.reset();
    if (!ok) return "";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: 0xA7 becomes "a7".
        hex += digits[sum[i] >> 4];
        hex += digits[sum[i] & 15];
    }
    return hex;
}

std::string sha256_of_bytes(const void* data, std::size_t n) {
    sha256_ctx c;
    sha256_init(c);
    sha256_update(c, data, n);
    return sha256_hex(c);
}

std::string sha256_of_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    sha256_ctx c;
    sha256_init(c);
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A read error gives no digest, not that of the part read so far.
        if (n < 0) {
            close(fd);
            return "";
        }
        if (n == 0) break;
        sha256_update(c, buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return sha256_hex(c);
}
