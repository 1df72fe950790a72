// Values of 1 to 8 bytes kept in byte arrays, in an explicit byte order.
#pragma once
#include "control/core/qztypes.h"

inline std::uint64_t get_le(const u8* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

inline void put_le(u8* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

inline std::uint64_t get_be(const u8* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

inline void put_be(u8* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<u8>(v >> (8 * (n - 1 - i)));
}
