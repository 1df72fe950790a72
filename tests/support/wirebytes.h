// Bytes as the link carries them, for tests that play one end of it:
// big-endian words, request headers, and reads with a time limit.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

bytes be16(int v);
bytes be32(std::uint32_t v);
bytes cat(std::initializer_list<bytes> parts);
bytes str0(const std::string& s);                // the text and its NUL
bytes head(int flg, std::size_t cnt, int ofs);   // a request header

// Exactly n bytes within two seconds; fewer when the stream ends or stalls.
bytes read_some(int fd, std::size_t n);
bool readable(int fd);                           // a byte waits right now
