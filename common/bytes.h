// Values kept in byte arrays in an explicit byte order. The console and
// the link are big-endian, the PC side little-endian: every multi-byte
// value that crosses a byte buffer goes through these accessors, never
// through a cast of a record onto bytes.
#pragma once
#include "common/types.h"

inline u16 get_be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
inline u32 get_be32(const u8* p) {
    return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | u32{p[3]};
}
inline u64 get_be64(const u8* p) { return u64{get_be32(p)} << 32 | get_be32(p + 4); }

inline void put_be16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
inline void put_be32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}
inline void put_be64(u8* p, u64 v) {
    put_be32(p, static_cast<u32>(v >> 32));
    put_be32(p + 4, static_cast<u32>(v));
}

inline u16 get_le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
inline void put_le16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

inline u32 get_le32(const u8* p) {
    return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}
inline void put_le32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// Values of 1 to 8 bytes.
inline u64 get_be(const u8* p, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}
inline void put_be(u8* p, u64 v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<u8>(v >> (8 * (n - 1 - i)));
}
inline u64 get_le(const u8* p, int n) {
    u64 v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
inline void put_le(u8* p, u64 v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
