// The global symbols, the index, the hash and the pool.
#include "tests/support/store_fixture.h"
#include "common/bytes.h"
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the stored byte layout of global symbols and pool entries, then lookup by name and
// address, sorting, hit counts, reset and behaviour when a table is full. Globals enter through
// symset, which leaves ordering to a later sym_sort, or through sym_insert_sorted, which keeps
// address order itself; address lookups are made only after one of these has put the store in
// order. Lookups give 1-based results with 0 for none, so the tests subtract one before reading a
// record, and sym_index turns an address position into a record number. The parameterized tests
// run once for each of three kinds of block memory, while the limit tests bring the store up and
// tear it down themselves because they choose its size.
std::vector<u8> record_bytes(u32 rec) {
    const u8* p = sym_getp_ind(rec);
    return std::vector<u8>(p, p + GSYM_SIZE);
}

// Copies raw bytes from the handle on, header included, and does not look at the length stored
// there. The caller must keep n within the block.
std::vector<u8> pool_bytes(u32 handle, u32 n) {
    const u8* p = mix_getp(handle);
    return std::vector<u8>(p, p + n);
}

// Works for packed and pooled names alike. A name of 300 bytes or more would come back cut to the
// buffer.
std::string name_of(u32 handle) {
    char buf[300];
    mix_get_string(handle, buf, sizeof buf);
    return buf;
}

// The names of the globals in address order.
std::vector<std::pair<u32, std::string>> in_address_order() {
    // Walks the index without sorting first, so the result shows the order the store holds at that
    // moment. Deleted globals still count in sym_count and would appear at the end.
    std::vector<std::pair<u32, std::string>> v;
    for (u32 pos = 0; pos < store.sym_count; ++pos) {
        g_symbol g = sym_record(sym_index(pos));
        v.emplace_back(g.value, name_of(g.name));
    }
    return v;
}

using Store = StoreTest;

}  // namespace

// ---------------------------------------------------------------- layout

TEST(StoreLayout, GoldenHashSlots) {
    // Letter case and up to two leading underscores leave the slot unchanged: all four spellings
    // of main give 1250. Lookups that ignore case or skip an underscore depend on this, since they
    // search a single chain.
    const std::pair<const char*, u16> cases[] = {
        {"main", 1250}, {"_main", 1250}, {"__main", 1250}, {"MAIN", 1250},
        {"a", 1105},    {"osCreateThread", 920}, {"@x_y", 7497}, {"abc", 6923},
    };
    for (const auto& [name, slot] : cases) EXPECT_EQ(sym_hash(name), slot) << name;
}

// Both names hash to slot 6923, so the second record is chained to the first. The name "abc" takes
// one header byte and four bytes with its NUL, which moves the next handle from 0x2B8E to 0x2B93
// in block 1.
TEST_P(Store, GlobalRecordBytes) {
    ASSERT_EQ(symset("abc", 0x80001234, 0x205), 0);
    ASSERT_EQ(symset("ABC", 0x80001000, 0x82), 0);   // the same hash slot
    // Value, (unused), hits, type, saved word, name handle, link: the first
    // name lies after the reserved areas of pool block 1 (offset 11,150).
    std::vector<u8> r0 = record_bytes(0);
    // Bytes 4 and 5 are copied from the result itself, so they are left unchecked. The last two
    // bytes are the link: 2 is the 1-based number of record 1, the next in the chain.
    const std::vector<u8> want0 = {0x34, 0x12, 0x00, 0x80, r0[4], r0[5], 0x00, 0x00, 0x00, 0x00, 0x05, 0x02,
                                   0x00, 0x00, 0xCC, 0x00, 0x00, 0x00, 0x8E, 0x2B, 0x01, 0x00, 0x02, 0x00};
    EXPECT_EQ(r0, want0);
    const std::vector<u8> r1 = record_bytes(1);
    EXPECT_EQ(std::vector<u8>(r1.begin(), r1.begin() + 4), (std::vector<u8>{0x00, 0x10, 0x00, 0x80}));
    EXPECT_EQ(get_le32(r1.data() + 18), 0x00012B93u);   // after "abc" and its header
    EXPECT_EQ(pool_bytes(0x00012B8E, 5), (std::vector<u8>{0x04, 'a', 'b', 'c', 0}));
    EXPECT_EQ(get_le16(sym_htbl(6923)), 1);        // 1-based, chain continues in the record
    // Index entries hold 0-based record numbers, unlike the hash heads and links, where 0 has to
    // mean the end of a chain.
    EXPECT_EQ(get_le16(sym_indexp(0)), 0);
    EXPECT_EQ(get_le16(sym_indexp(1)), 1);
    EXPECT_EQ(get_le16(sym_indexp(8191)), 8191);   // a new index block is the identity
    // A record is 24 bytes and does not cross a block: 682 of them take 16,368 bytes.
    EXPECT_EQ(SYM_ONE_BLK_CT, 682u);
}

// Lengths up to 127 take one header byte. Longer ones take two with the top bit set: 300 is 0x012C
// and is stored as 0x81 0x2C. The next handle follows directly, so 128 bytes of data move it on by
// 130.
TEST_P(Store, PoolEntryHeaders) {
    std::vector<u8> data(300, 0x5A);
    const u32 h127 = mix_put(127, data.data());
    const u32 h128 = mix_put(128, data.data());
    const u32 h300 = mix_put(300, data.data());
    EXPECT_EQ(pool_bytes(h127, 2), (std::vector<u8>{0x7F, 0x5A}));
    EXPECT_EQ(pool_bytes(h128, 3), (std::vector<u8>{0x80, 0x80, 0x5A}));   // high byte first
    EXPECT_EQ(pool_bytes(h300, 3), (std::vector<u8>{0x81, 0x2C, 0x5A}));
    EXPECT_EQ(h128, h127 + 128);
    EXPECT_EQ(h300, h128 + 130);
    EXPECT_EQ(mix_get(h300, nullptr, 0), 300u);
}

// A name of one to four plain characters is kept in the handle itself, filled from the high byte
// down. A leading underscore is not stored as a character but sets the top bit: 'a' is 0x61, so
// "_a" starts with 0xE1. Anything else goes to the pool.
TEST(StoreLayout, PackedNamesAreValuesStoredLittleEndian) {
    struct Case {
        const char* name;
        u32 handle;                    // 0: pooled
    };
    const Case cases[] = {
        {"a", 0x61000000},
        {"ab", 0x61620000},
        {"abcd", 0x61626364},
        {"_", 0x80000000},
        {"_a", 0xE1000000},
        {"_abcd", 0xE1626364},
        {" x", 0x20780000},
        {"abcde", 0},                  // five characters
        {"_abcde", 0},
        {"", 0},
        {"\x81\x40", 0},               // a Shift-JIS pair: no underscore mark
        {"_\x81\x40", 0},
        {"\x05" "ab", 0},              // a control character: it would read as a pool handle
        {"a\x7F", 0},
    };
    store_bring_up(Blocks::ems);
    for (const auto& c : cases) {
        const u32 h = mix_put_string(c.name);
        if (c.handle) {
            EXPECT_EQ(h, c.handle) << c.name;
        } else {
            // Pool handles lie below PACKED_NAME, which is how the two kinds are told apart. Zero
            // is kept for a failed put, so even the empty name must get a nonzero handle.
            EXPECT_LT(h, PACKED_NAME) << c.name;
            EXPECT_NE(h, 0u) << c.name;
        }
        EXPECT_EQ(name_of(h), c.name);
    }
    // In memory the low byte comes first, so the packed characters appear in reverse: 0xE1626364
    // is stored as 64 63 62 E1.
    u8 le[4];
    put_le32(le, mix_put_string("_abcd"));
    EXPECT_EQ(std::vector<u8>(le, le + 4), (std::vector<u8>{0x64, 0x63, 0x62, 0xE1}));
    store_tear_down();
}

// ---------------------------------------------------------------- pool

TEST_P(Store, PoolEntriesEndAtTheBlockEndAndNeverCrossIt) {
    // The space left in block 1 after its reserved areas. An entry of room - 2 bytes plus its
    // two-byte header uses it up exactly.
    const u32 room = BLK_SIZE - store.mix_ofs;
    std::vector<u8> data(room, 1);
    const u32 h = mix_put(room - 2, data.data());   // two-byte header: ends exactly at the end
    EXPECT_EQ(h >> 16, 1u);
    EXPECT_EQ(store.mix_ofs, BLK_SIZE);
    // A full block is left as it is until the next put, which opens block 2 and starts at offset
    // 0.
    const u32 next = mix_put(1, data.data());
    EXPECT_EQ(next, pool_handle(2, 0));
    // The source vector holds only the room bytes of block 1, so an oversized length must be
    // refused before any data is copied.
    EXPECT_EQ(mix_put(BLK_SIZE, data.data()), 0u);  // header and data do not fit one block
    EXPECT_EQ(mix_put(POOL_MAX_LEN + 1, data.data()), 0u);
}

// An entry can grow only while it is the last in the pool and has a two-byte header. Growth
// happens in place if the block has room; otherwise the whole entry is copied to a new block and
// the caller must use the returned handle.
TEST_P(Store, MixAddGrowsTheLastEntryAndMovesItToANewBlock) {
    std::vector<u8> a(200), b(100);
    // The patterns differ so that a misplaced copy shows: a runs from 0 to 0xC7, b from 0x80 to
    // 0xE3, and the filler 0xEE occurs in neither.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<u8>(i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<u8>(0x80 + i);
    u32 h = mix_put(200, a.data());
    EXPECT_EQ(mix_add(h, 100, b.data()), h);        // in place
    EXPECT_EQ(mix_get(h, nullptr, 0), 300u);
    const u32 small = mix_put(10, a.data());
    // The total of 20 bytes would still fit a one-byte header, so the refusal depends on the form
    // of the header and not on the new length.
    EXPECT_EQ(mix_add(small, 10, b.data()), 0u);    // a one-byte header cannot grow
    EXPECT_EQ(mix_add(h, 10, b.data()), 0u);        // no longer the last entry

    // Fill the block so that the next growth must move.
    h = mix_put(200, a.data());
    // Leaves 50 bytes free after the growth, so the following 100 bytes cannot be added in place.
    const u32 fill = BLK_SIZE - store.mix_ofs - 50;
    std::vector<u8> grow(fill, 0xEE);
    ASSERT_EQ(mix_add(h, fill, grow.data()), h);
    const u32 moved = mix_add(h, 100, b.data());
    ASSERT_NE(moved, 0u);
    EXPECT_NE(moved, h);
    // A zero offset shows that the moved entry starts its block, which leaves it the most room to
    // grow further.
    EXPECT_EQ(moved & 0xFFFF, 0u);
    std::vector<u8> got(300 + fill);
    ASSERT_EQ(mix_get(moved, got.data(), static_cast<u32>(got.size())), 300u + fill);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 200, got.begin() + 200 + fill, [](u8 c) { return c == 0xEE; }));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), got.begin() + 200 + fill));
    EXPECT_EQ(mix_get(h, nullptr, 0), 200u + fill);   // the old copy stays, unreferenced
    std::vector<u8> huge(BLK_SIZE);
    // The data alone would come to exactly BLK_SIZE bytes, which leaves no room for the header.
    EXPECT_EQ(mix_add(moved, BLK_SIZE - 300 - fill, huge.data()), 0u);   // would not fit one block
}

TEST_P(Store, MixGetStringTakesACapacityAndBadHandlesAreNoEntry) {
    const u32 h = mix_put_string("a_rather_long_name");
    char buf[6];
    // The count includes the NUL: five characters and the terminator fill the six bytes. With a
    // capacity of 0 nothing is counted, and a bad handle counts 1 for its empty string.
    EXPECT_EQ(mix_get_string(h, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "a_rat");
    EXPECT_EQ(mix_get_string(0x40000000 | h, buf, 0), 0);
    // A handle past the blocks in use, or a header that runs past its block.
    EXPECT_EQ(mix_get_string(pool_handle(300, 0), buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "");
    // Places an entry that ends exactly at the block end, so that any larger length in its header
    // runs past the block.
    const u32 room = BLK_SIZE - store.mix_ofs;
    std::vector<u8> data(room - 1, 0);
    const u32 last = mix_put(room - 2, data.data());
    // Sets the high seven bits of the length, so the header now claims at least 0x7F00 bytes. The
    // readers below must check this against the rest of the block instead of trusting it.
    mix_getp(last)[0] = 0xFF;          // claims 32,767 bytes
    u32 len = 0;
    EXPECT_FALSE(mix_entry(last, nullptr, &len));
    EXPECT_EQ(mix_count(mix_getp(last), BLK_SIZE - (last & 0xFFFF), &len), nullptr);
    EXPECT_EQ(mix_get(last, nullptr, 0), 0u);
}

// Both slash forms separate directories, and a path that ends in one gives an empty name. The scan
// has to step over two-byte characters as pairs, because a trail byte can equal the backslash.
TEST(StorePool, CutDirFname) {
    EXPECT_STREQ(cut_dir_fname("a/b/c.c"), "c.c");
    EXPECT_STREQ(cut_dir_fname("a\\b\\c.c"), "c.c");
    EXPECT_STREQ(cut_dir_fname("c.c"), "c.c");
    EXPECT_STREQ(cut_dir_fname("dir/"), "");
    // The trail byte 0x5C of a Shift-JIS pair is no separator.
    EXPECT_STREQ(cut_dir_fname("d/\x95\x5C.c"), "\x95\x5C.c");
}

// ---------------------------------------------------------------- names

TEST_P(Store, LookupByNameWithTheUnderscoreRules) {
    // Each value encodes the length of its name, so "_main" gets 0x1005, which is checked at the
    // end. The order matters too: "foo" goes in before "_foo", and both are in the same chain.
    for (const char* n : {"_main", "__start", "foo", "_foo", "Bar", "__only2", "x@y"})
        ASSERT_EQ(symset(n, 0x1000 + static_cast<u32>(std::strlen(n)), 0), 0);
    struct Case {
        const char* query;
        int mode;
        int exact;
        const char* found;             // null: none
    };
    // SER_EVAL takes the name as typed or with one more underscore in front, so "main" finds
    // "_main" but "start" does not reach "__start". SER_EXACT allows no extra underscore.
    // SER_UNDERSCORE requires one, so "foo" passes over the plain "foo" and finds "_foo".
    const Case cases[] = {
        {"main", SER_EVAL, 1, "_main"},
        {"_main", SER_EVAL, 1, "_main"},
        {"__main", SER_EVAL, 1, nullptr},
        {"start", SER_EVAL, 1, nullptr},
        {"_start", SER_EVAL, 1, "__start"},   // one extra underscore is skipped
        {"__start", SER_EVAL, 1, "__start"},
        {"foo", SER_EVAL, 1, "foo"},          // the first in chain order
        {"_foo", SER_EVAL, 1, "_foo"},
        {"_only2", SER_EVAL, 1, "__only2"},
        {"main", SER_EXACT, 1, nullptr},
        {"_main", SER_EXACT, 1, "_main"},
        {"main", SER_UNDERSCORE, 1, "_main"},
        {"foo", SER_UNDERSCORE, 1, "_foo"},
        {"Bar", SER_EVAL, 1, "Bar"},
        {"BAR", SER_EVAL, 1, nullptr},
        {"BAR", SER_EVAL, 0, "Bar"},
        {"MAIN", SER_EVAL, 0, "_main"},
        {"bar", SER_EXACT, 0, "Bar"},
        {"x@y", SER_EXACT, 1, "x@y"},
        {"", SER_EVAL, 1, nullptr},
        {"nothing", SER_EVAL, 1, nullptr},
    };
    for (const auto& c : cases) {
        // Set for each row because the case rule is global state that ser_global reads.
        sym_options.exact_case = c.exact;
        int r = ser_global(c.query, c.mode);
        if (!c.found) {
            EXPECT_EQ(r, 0) << c.query << " mode " << c.mode;
            continue;
        }
        ASSERT_NE(r, 0) << c.query << " mode " << c.mode;
        EXPECT_EQ(name_of(sym_record(r - 1).name), c.found) << c.query;
    }
    u32 v = 0;
    sym_options.exact_case = 1;
    EXPECT_EQ(sym_value_by_name("main", &v), 1);
    EXPECT_EQ(v, 0x1005u);
    EXPECT_EQ(sym_value_by_name("nomain", &v), 0);
}

TEST_P(Store, HashChainsFromAFileAreWalkedBounded) {
    ASSERT_EQ(symset("abc", 1, 0), 0);
    ASSERT_EQ(symset("ABC", 2, 0), 0);             // same slot
    // A chain that loops back on itself, and a link past the table.
    g_symbol g = sym_record(1);
    // Links are 1-based, so 1 leads back to "abc", whose own link leads here again. The query
    // "aBc" equals neither name, so only a bound on the walk can end it.
    g.link = 1;
    sym_record_put(1, g);
    EXPECT_EQ(ser_global("aBc", SER_EXACT), 0);
    g.link = 40000;
    sym_record_put(1, g);
    EXPECT_EQ(ser_global("aBc", SER_EXACT), 0);
    // The bad link does no harm to names that come before it: "ABC" matches in record 1 before its
    // link is followed.
    EXPECT_EQ(ser_global("ABC", SER_EXACT), 2);
}

// ---------------------------------------------------------------- addresses

TEST_P(Store, OutOfOrderEntriesAreSortedOnce) {
    // Mostly descending, with 0x200 twice, so the sort has to move entries and cope with equal
    // keys.
    const u32 values[] = {0x500, 0x400, 0x300, 0x100, 0x200, 0x200};
    int i = 0;
    EXPECT_EQ(store.sym_sort_flg, SORT_AFTER_RESET);
    for (u32 v : values) ASSERT_EQ(symset(("s" + std::to_string(i++)).c_str(), v, 0), 0);
    EXPECT_EQ(store.sym_sort_flg & SORT_NEEDED, SORT_NEEDED);
    sym_sort();
    EXPECT_EQ(store.sym_sort_flg, 0);
    EXPECT_EQ(store.minval, 0x100u);
    EXPECT_EQ(store.maxval, 0x500u);
    auto order = in_address_order();
    ASSERT_EQ(order.size(), 6u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    struct Case {
        u32 addr;
        u32 value;                     // of the global found; 0: none
    };
    // Lookup gives the highest global at or below the address, but only between minval and maxval:
    // 0x4FF finds 0x400, while 0x501 finds nothing although 0x500 lies just below.
    const Case cases[] = {{0xFF, 0}, {0x100, 0x100}, {0x1FF, 0x100}, {0x200, 0x200},
                          {0x4FF, 0x400}, {0x500, 0x500}, {0x501, 0}};
    for (const auto& c : cases) {
        int pos = sym_search_addr(c.addr);
        EXPECT_EQ(pos ? sym_record(sym_index(pos - 1)).value : 0, c.value) << std::hex << c.addr;
    }
    EXPECT_EQ(sym_range_test(0xFF), RANGE_BELOW);
    EXPECT_EQ(sym_range_test(0x300), RANGE_INSIDE);
    EXPECT_EQ(sym_range_test(0x501), RANGE_ABOVE);
}

// symset in rising order does not set SORT_NEEDED, yet minval and maxval are not settled until
// sym_sort runs, so the call is needed even when nothing has to move.
TEST_P(Store, AscendingEntriesNeedNoSortButTakeMinAndMax) {
    ASSERT_EQ(symset("a1", 0x10, 0), 0);
    ASSERT_EQ(symset("a2", 0x20, 0), 0);
    EXPECT_EQ(store.sym_sort_flg, SORT_AFTER_RESET);
    sym_sort();
    EXPECT_EQ(store.minval, 0x10u);
    EXPECT_EQ(store.maxval, 0x20u);
    // A later symset on the sorted store marks it again (maxval must grow).
    ASSERT_EQ(symset("a3", 0x30, 0), 0);
    sym_sort();
    EXPECT_EQ(store.maxval, 0x30u);
    EXPECT_EQ(sym_search_addr(0x30), 3);
    EXPECT_EQ(sym_search_addr(0x35), 0);           // above maxval: no global
}

TEST_P(Store, InsertSortedPlacesEachSymbolAndDeleteTakesItOut) {
    ASSERT_EQ(sym_insert_sorted("m", 0x300, 0), 0);
    EXPECT_EQ(store.minval, 0x300u);
    EXPECT_EQ(store.maxval, 0x300u);
    ASSERT_EQ(sym_insert_sorted("low", 0x100, 0), 0);
    ASSERT_EQ(sym_insert_sorted("high", 0x500, 0), 0);
    ASSERT_EQ(sym_insert_sorted("mid", 0x400, 0), 0);
    ASSERT_EQ(sym_insert_sorted("mid2", 0x400, 0), 0);
    EXPECT_EQ(store.sym_sort_flg, 0);
    // A global with an address already present goes after the earlier one, so "mid" stays before
    // "mid2".
    const std::vector<std::pair<u32, std::string>> want = {
        {0x100, "low"}, {0x300, "m"}, {0x400, "mid"}, {0x400, "mid2"}, {0x500, "high"}};
    EXPECT_EQ(in_address_order(), want);

    // Deleting the first moves minval; the record stays, its name is gone.
    ASSERT_EQ(sym_delete("low"), 0);
    EXPECT_EQ(store.sym_count, 5u);
    EXPECT_EQ(store.minval, 0x300u);
    EXPECT_EQ(ser_global("low", SER_EVAL), 0);
    // The name left the hash chain with the first delete, so a second one reports 1, not found.
    EXPECT_EQ(sym_delete("low"), 1);
    EXPECT_EQ(sym_record(sym_index(4)).value, NO_VALUE);   // deleted ones stay at the end
    ASSERT_EQ(sym_delete("high"), 0);
    EXPECT_EQ(store.maxval, 0x400u);
    EXPECT_EQ(sym_search_addr(0x450), 0);
    // A new highest goes after the last living one, before the deleted.
    ASSERT_EQ(sym_insert_sorted("top", 0x600, 0), 0);
    // Three globals are alive at this point, so the new one takes position 3 and the two deleted
    // ones move behind it.
    EXPECT_EQ(sym_record(sym_index(3)).value, 0x600u);
    EXPECT_EQ(store.maxval, 0x600u);
    for (const char* n : {"m", "mid", "mid2", "top"}) ASSERT_EQ(sym_delete(n), 0);
    // With no living global the limits go back to their empty values. The index still lists six
    // deleted records, and a maxval of 0 keeps a search for a high address from reaching them.
    EXPECT_EQ(store.minval, NO_VALUE);
    EXPECT_EQ(store.maxval, 0u);
    EXPECT_EQ(sym_search_addr(0xFFFFFFFF), 0);
    ASSERT_EQ(sym_insert_sorted("again", 0x50, 0), 0);
    EXPECT_EQ(sym_search_addr(0x50), 1);
}

TEST_P(Store, InsertSortedSortsAStoreThatIsNotSortedYet) {
    ASSERT_EQ(symset("c", 0x300, 0), 0);
    ASSERT_EQ(symset("a", 0x100, 0), 0);            // out of order: not sorted yet
    // The insertion point can only be found in an ordered index, so the pending sort has to be
    // done before "b" is placed.
    ASSERT_EQ(sym_insert_sorted("b", 0x200, 0), 0);
    const std::vector<std::pair<u32, std::string>> want = {{0x100, "a"}, {0x200, "b"}, {0x300, "c"}};
    EXPECT_EQ(in_address_order(), want);
}

// Names in these texts stand between the marks 0xFF and 0xFE. With a second argument of 0 only an
// exact address gives a text; with 1 the nearest global below is used, the offset is added in hex
// and the caller's address is changed to that global's.
TEST_P(Store, AddressTexts) {
    ASSERT_EQ(sym_insert_sorted("func", 0x80001000, 0), 0);
    ASSERT_EQ(sym_insert_sorted("zero", 0, 0), 0);
    ASSERT_EQ(sym_insert_sorted("end", 0x80002000, 0), 0);
    u32 a = 0x80001000;
    EXPECT_STREQ(sym_addr_text(&a, 0), "\xFF" "func\xFE");
    a = 0x80001010;
    EXPECT_EQ(sym_addr_text(&a, 0), nullptr);
    EXPECT_STREQ(sym_addr_text(&a, 1), "\xFF" "func\xFE+10");
    EXPECT_EQ(a, 0x80001000u);         // left as the symbol's address
    a = 0x80000010;                    // far above "zero": the offset stays positive
    EXPECT_STREQ(sym_addr_text(&a, 1), "\xFF" "zero\xFE+80000010");
    const u32 name = mix_put_string("n");
    EXPECT_STREQ(sym_format_addr(name, -0x12345, 0, 0), "\xFF" "n\xFE-12345");
    // A zero offset prints neither sign nor digits.
    EXPECT_EQ(std::string(sym_format_addr(name, 0, 1, 0)), "\xFF" + std::string(18, ' ') + ": n\xFE");
    // A long name is cut to fit the 128-byte text.
    const std::string longname(300, 'q');
    const u32 lh = mix_put_string(longname.c_str());
    const std::string t = sym_format_addr(lh, 0x7FFFFFFF, 1, 0);
    // 127 characters and the NUL fill the buffer. The name is what gets cut: the closing mark, the
    // sign and eight digits make up the last ten characters.
    EXPECT_EQ(t.size(), 127u);
    EXPECT_EQ(t.substr(t.size() - 10), "\xFE+7FFFFFFF");
}

TEST_P(Store, ProfileCounts) {
    ASSERT_EQ(sym_insert_sorted("f1", 0x1000, 0), 0);
    ASSERT_EQ(sym_insert_sorted("f2", 0x2000, 0), 0);
    ASSERT_EQ(sym_insert_sorted("f3", 0x3000, 0), 0);
    // Only addresses in the range these two set are counted. 0x4000 is just outside it, while
    // 0x900 is inside but has no global at or below it.
    store.csegadr = 0x800;
    store.dsegadr = 0x3FFF;
    EXPECT_EQ(sym_count_hit(0x900), 0);             // in the code range, below every global
    EXPECT_EQ(sym_count_hit(0x4000), 0);            // outside it
    EXPECT_EQ(sym_count_hit(0x3004), 0);            // above the highest global
    // An address within a function counts for the global below it: f1 gets two hits from 0x1000
    // and 0x1004, f2 one and f3 three.
    for (u32 a : {0x1000u, 0x1004u, 0x2000u, 0x3000u, 0x3000u, 0x3000u}) EXPECT_EQ(sym_count_hit(a), 1);
    // Each call gives the position of the highest count not listed yet and marks it as listed, so
    // repeated calls go down the ranking until 0 says none is left.
    EXPECT_EQ(sym_hits_max(), 3);
    EXPECT_EQ(sym_hits_max(), 1);                   // f1: 2 hits, f2: 1
    EXPECT_EQ(sym_hits_max(), 2);
    EXPECT_EQ(sym_hits_max(), 0);
    sym_hits_clear(2);                              // the listed bits only
    EXPECT_EQ(sym_record(sym_index(2)).hits, 3u);
    EXPECT_EQ(sym_hits_max(), 3);
    sym_hits_clear(1);
    EXPECT_EQ(sym_hits_max(), 0);
    // A count stops below the listed bit.
    g_symbol g = sym_record(0);
    // The largest count possible. One more increment would carry into the listed bit, so the count
    // has to stay where it is.
    g.hits = HIT_COUNT;
    sym_record_put(0, g);
    sym_count_hit(sym_record(0).value);
    EXPECT_EQ(sym_record(0).hits, HIT_COUNT);
}

// The counts are one each, so the order of listing comes from the position alone.
TEST_P(Store, EqualCountsListTheLaterFirst) {
    ASSERT_EQ(sym_insert_sorted("f1", 0x1000, 0), 0);
    ASSERT_EQ(sym_insert_sorted("f2", 0x2000, 0), 0);
    store.dsegadr = 0xFFFF;
    sym_count_hit(0x1000);
    sym_count_hit(0x2000);
    EXPECT_EQ(sym_hits_max(), 2);
    EXPECT_EQ(sym_hits_max(), 1);
}

// ---------------------------------------------------------------- reset and limits

TEST_P(Store, ResetEmptiesTheStore) {
    // Puts something into each table the reset has to empty: a global, a source file, a module, a
    // type chain and the flag for full tables.
    ASSERT_EQ(sym_insert_sorted("abc", 0x10, 0), 0);
    ASSERT_EQ(srcfname("a.c"), 0);
    ASSERT_EQ(setlocal(l_symbol{LK_MODULE, 0, 0, 4, 0, mix_put_string("a.c")}), 0);
    ASSERT_NE(chain_add(reinterpret_cast<const u8*>("\x7A\x73\x83\x80\0\0\0"), 7), 0u);
    locals.loc_tables_full = 1;
    syminit();
    EXPECT_EQ(store.sym_count, 0u);
    EXPECT_EQ(ser_global("abc", SER_EVAL), 0);
    EXPECT_EQ(sym_search_addr(0x10), 0);
    EXPECT_EQ(store.minval, NO_VALUE);
    EXPECT_EQ(store.sym_sort_flg, SORT_AFTER_RESET);
    EXPECT_EQ(store.mix_blk_max, 2);
    EXPECT_EQ(lines.lno_blk_max, 0);
    EXPECT_EQ(locals.local_count, 0u);
    EXPECT_EQ(locals.loc_tables_full, 0);
    EXPECT_EQ(chains.chain_count, 0u);
    EXPECT_EQ(blkmem.free_count, 0);
    if (blocks_in_ems()) {
        EXPECT_EQ(blkmem.own_pages, 2);   // every other block went back
    }
    // And it fills again; a load's reset empties it the same way.
    ASSERT_EQ(sym_insert_sorted("def", 0x20, 0), 0);
    // Record numbers start at 1 again, which shows that the old record is not merely hidden.
    EXPECT_EQ(ser_global("def", SER_EVAL), 1);
    sym_clear_all();
    EXPECT_EQ(ser_global("def", SER_EVAL), 0);
    EXPECT_EQ(store.sym_count, 0u);
}

namespace {
// The store holds what it took before the full table: every global is
// found by name and address, and nothing more was taken.
void expect_consistent(u32 count, u32 (*value_of)(u32)) {
    // The caller must have sorted the store, and record i must be named "g" plus i. About a
    // hundred globals are sampled: for 43,648 the step is 449. A step of at least 1 keeps the loop
    // moving for small counts.
    ASSERT_EQ(store.sym_count, count);
    for (u32 i = 0; i < count; i += std::max<u32>(1, count / 97)) {
        const std::string n = "g" + std::to_string(i);
        const int r = ser_global(n.c_str(), SER_EXACT);
        ASSERT_EQ(r, static_cast<int>(i + 1)) << n;
        EXPECT_EQ(sym_record(i).value, value_of(i));
        const int pos = sym_search_addr(value_of(i));
        ASSERT_NE(pos, 0);
        EXPECT_EQ(sym_record(sym_index(pos - 1)).value, value_of(i));
    }
}

u32 value_times_4(u32 i) { return i * 4; }

// Adds g0, g1 and so on with rising values until symset refuses one, and returns how many were
// taken. The rising order means the later sym_sort has no entries to move.
u32 fill_globals() {
    u32 n = 0;
    while (symset(("g" + std::to_string(n)).c_str(), n * 4, 0) == 0) ++n;
    return n;
}
}  // namespace

TEST(StoreLimits, The43649thGlobalIsFull) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    const u32 n = fill_globals();
    // 64 blocks of 682 records give 43,648.
    EXPECT_EQ(n, 64u * 682u);
    const int pool = store.mix_blk_max;
    EXPECT_EQ(symset("more", 1, 0), 1);
    EXPECT_EQ(sym_insert_sorted("more", 1, 0), 1);
    EXPECT_EQ(store.mix_blk_max, pool);             // no name was pooled
    // Address lookup needs minval and maxval, which symset leaves to the sort.
    sym_sort();
    expect_consistent(n, value_times_4);
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST(StoreLimits, SixteenBitCountsAreFullInTheConverterBuild) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    store_use_limits(CONVERTER_LIMITS);
    // The reset after a change of limits starts the store empty, so the whole fill runs under the
    // new ones.
    syminit();
    const u32 n = fill_globals();
    EXPECT_EQ(n, MAX_RECORDS);                      // u16 count and links, not 1,024 blocks
    EXPECT_EQ(store.gsym_blk_max, 8);
    sym_sort();
    expect_consistent(n, value_times_4);
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST(StoreLimits, IndexAndPoolLimits) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    StoreConfig tight = CONTROL_LIMITS;
    // With a single index block the index fills up first, and the global that would need a second
    // block is refused.
    tight.index_blocks = 1;
    store_use_limits(tight);
    syminit();
    EXPECT_EQ(fill_globals(), INDEX_PER_BLK);
    sym_sort();
    expect_consistent(INDEX_PER_BLK, value_times_4);

    store_use_limits(CONTROL_LIMITS);
    syminit();
    // With its two-byte header each entry takes a whole block. The reset leaves two of the 448
    // pool blocks in use, so 446 puts succeed.
    std::vector<u8> big(BLK_SIZE - 2, 3);
    int puts = 0;
    while (mix_put(static_cast<u32>(big.size()), big.data())) ++puts;
    EXPECT_EQ(store.mix_blk_max, 448);
    EXPECT_EQ(puts, 446);
    EXPECT_EQ(mix_put_string("pooled_name"), 0u);
    EXPECT_EQ(mix_put_string("pack"), 0x7061636Bu);   // takes no pool space
    EXPECT_EQ(symset("x", 1, 0), 1);                // full: no record either
    EXPECT_EQ(store.sym_count, 0u);
    syminit();
    EXPECT_EQ(store.mix_blk_max, 2);
    EXPECT_EQ(symset("x", 1, 0), 0);
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST(StoreLimits, DosMemoryRunsOutAsAFullTable) {
    cmdloop.line_seen = 1;
    // 0x1800 paragraphs of 16 bytes are 98,304 bytes, or six blocks of 16 KB.
    store_bring_up(Blocks::dos, 0, 0x1800);         // 6 blocks: 4 after the reset
    const u32 n = fill_globals();
    EXPECT_GT(n, 0u);
    // The three block counts and one further block add up to all six, so the fill ended because
    // memory ran out and not at a table limit.
    EXPECT_EQ(store.sym_blk_max + store.mix_blk_max + store.gsym_blk_max + 1, 6);
    sym_sort();
    expect_consistent(n, value_times_4);
    store_tear_down();
    cmdloop.line_seen = 0;
}

// ---------------------------------------------------------------- a model

// Random symset / sym_insert_sorted / sym_delete / sym_sort against a
// plain sorted list of the living globals.
TEST_P(Store, RandomOperationsAgreeWithAModel) {
    // The fixed seed repeats the same run, so a failing step can be reproduced.
    std::mt19937 rng(12345);
    std::map<std::string, u32> model;   // name -> value of the living globals
    int next = 0;
    bool bulk = false;                  // a symset since the last sort
    // Compares the store with the model and must be called on a sorted store.
    auto check = [&] {
        std::vector<u32> values;
        for (const auto& [n, v] : model) values.push_back(v);
        std::sort(values.begin(), values.end());
        if (values.empty()) return;
        EXPECT_EQ(store.minval, values.front());
        EXPECT_EQ(store.maxval, values.back());
        for (int k = 0; k < 40; ++k) {
            // Addresses come from the same range as the values, so some can fall below the lowest
            // or above the highest global.
            const u32 a = rng() % 0x3000;
            // Finds the first value above a, so the one before it is the expected result. Values
            // can repeat, which is why the value is compared and not the position.
            auto it = std::upper_bound(values.begin(), values.end(), a);
            const int pos = sym_search_addr(a);
            if (it == values.begin() || a > values.back()) {
                EXPECT_EQ(pos, 0) << a;
            } else {
                ASSERT_NE(pos, 0) << a;
                EXPECT_EQ(sym_record(sym_index(pos - 1)).value, *(it - 1)) << a;
            }
        }
        for (const auto& [n, v] : model) {
            const int r = ser_global(n.c_str(), SER_EXACT);
            ASSERT_NE(r, 0) << n;
            EXPECT_EQ(sym_record(r - 1).value, v);
        }
    };
    for (int step = 0; step < 1500; ++step) {
        // Of ten draws four insert in order, three append, two delete and one sorts. A delete
        // drawn while the model is empty sorts instead.
        const int op = static_cast<int>(rng() % 10);
        if (op < 4) {
            // The running number keeps names unique. A repeated name would replace its entry in
            // the model and the two sides could no longer be compared.
            const std::string n = "n" + std::to_string(next++);
            const u32 v = rng() % 0x3000;
            ASSERT_EQ(sym_insert_sorted(n.c_str(), v, 0), 0);
            model[n] = v;
            // The insert sorts a pending store itself, so no earlier symset is outstanding after
            // it.
            bulk = false;
        } else if (op < 7) {
            const std::string n = "n" + std::to_string(next++);
            const u32 v = rng() % 0x3000;
            ASSERT_EQ(symset(n.c_str(), v, 0), 0);
            model[n] = v;
            bulk = true;
        } else if (op < 9 && !model.empty()) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            // This can run while appended globals are still unsorted, so deletion is tested in
            // both states. The model entry is erased afterwards because its key supplies the name.
            ASSERT_EQ(sym_delete(it->first.c_str()), 0);
            model.erase(it);
        } else {
            sym_sort();
            bulk = false;
        }
        if (!bulk && step % 50 == 0) {
            sym_sort();
            check();
        }
    }
    // Checks during the run are skipped while a symset is pending, so this last one covers
    // whatever state the run ended in.
    sym_sort();
    check();
}

// Runs every parameterized test above with each kind of block memory, so results must not depend
// on where the blocks live.
INSTANTIATE_TEST_SUITE_P(Blocks, Store, ::testing::Values(Blocks::dos, Blocks::ems, Blocks::ems_strict), blocks_name);
