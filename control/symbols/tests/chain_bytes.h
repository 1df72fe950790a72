// Type descriptors as the readers build them, byte by byte, for the tests
// of the chains and of the evaluator: the pieces of a descriptor and a
// descriptor entered into the chain table.
#pragma once
#include "common/bytes.h"
#include "control/symbols/chains.h"
#include "control/symbols/store.h"
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace chain_bytes {

using bytes = std::vector<u8>;

inline bytes le32(u32 v) {
    return {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)};
}

inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline bytes alias(u32 c) { return cat({{DT_ALIAS}, le32(c)}); }

inline bytes name(const char* n) {
    bytes out(2 + std::strlen(n));
    setname(out.data(), n);
    return out;
}

inline bytes len_of(u32 size) {
    u8 b[5];
    return bytes(b, b + setlen(b, size));
}

inline bytes num(u32 v) {
    u8 b[5];
    return bytes(b, b + setdata(b, v));
}

// A descriptor as the readers build it: 512 + chain_count, its pool entry
// (none for an empty one) stored into the slot.
inline u32 add_loaded(const bytes& d) {
    const u32 n = CHAIN_FIRST_DESC + chains.chain_count;
    EXPECT_EQ(inc_chain_count(), 0);
    const u32 h = d.empty() ? 0 : mix_put(static_cast<u32>(d.size()), d.data());
    put_le32(chain_getp(n), h);
    return n;
}

}  // namespace chain_bytes
