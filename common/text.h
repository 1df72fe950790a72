// Small text helpers shared by every program: Shift-JIS byte classes,
// ASCII upper and lower case, a bounded string copy.
#pragma once
#include "common/types.h"
#include <cstring>

// The first byte of a Shift-JIS double-byte character.
constexpr bool sjis_lead(u8 c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// A byte that can follow it.
constexpr bool sjis_trail(u8 c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// ASCII letters upper-cased; every other byte (Shift-JIS bytes included)
// as it is.
constexpr u8 to_upper(u8 c) { return c >= 'a' && c <= 'z' ? static_cast<u8>(c - 'a' + 'A') : c; }
// ASCII letters lower-cased, likewise.
constexpr u8 to_lower(u8 c) { return c >= 'A' && c <= 'Z' ? static_cast<u8>(c - 'A' + 'a') : c; }

// Copies at most size - 1 bytes of from (null: an empty text), reading no
// further, and ends the copy with a NUL. The two may overlap.
inline void copy_bounded(char* dst, const char* from, std::size_t size) {
    if (size == 0) return;
    std::size_t n = 0;
    while (from && n + 1 < size && from[n]) ++n;
    if (n) std::memmove(dst, from, n);
    dst[n] = 0;
}
