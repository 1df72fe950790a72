// One run of the prepared symbol file's reader over the bytes of a file,
// as the fuzz target and its replay test make it: the store is brought up
// in DOS memory, the bytes are served as the one open host file, the file
// is loaded, and a load's outcome is checked (a result of 0, 2 or 3, the
// file closed, a failed load leaving the store reset); a store that
// loaded is then walked whole, with lookups by name and address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The load's result, or -1 with the broken rule in why.
int dqz_fuzz_one(const std::uint8_t* data, std::size_t size, std::string* why);
