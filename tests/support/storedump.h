// The symbol store as text, for tests that compare two stores: the
// counters, every global record with its name, the address order, the
// hash heads, every line-table file with its entries and seek slots,
// every chain's descriptor and every local record with its name. Names
// are shown as text, never as pool handles, and no block address
// appears, so that stores built in different block memories, or by
// different pool layouts, compare equal when they hold the same symbols.
#pragma once
#include <string>

struct store_dump_options {
    bool pool_counters = true;         // the pool's block count and fill
};

std::string store_dump(const store_dump_options& opt = {});
