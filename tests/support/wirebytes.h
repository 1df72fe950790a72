// Shared pieces of the terminal tests: a sandbox directory, byte helpers
// and reads with a time limit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

std::string make_sandbox();                      // a fresh private directory
void remove_tree(const std::string& dir);
std::string file_text(const std::string& path);  // "" when missing
void write_text(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

bytes be16(int v);
bytes be32(std::uint32_t v);
bytes cat(std::initializer_list<bytes> parts);
bytes str0(const std::string& s);                // the text and its NUL
bytes head(int flg, std::size_t cnt, int ofs);

// Exactly n bytes within two seconds; fewer when the stream ends or stalls.
bytes read_some(int fd, std::size_t n);
bool readable(int fd);                           // a byte waits right now
