// Type chains: encodings, the chain table and the descriptor readers.
#include "tests/support/store_fixture.h"
#include "control/symbols/tests/chain_bytes.h"
#include "common/bytes.h"
#include "control/core/parse.h"
#include <random>
#include <string>
#include <vector>

namespace {

using Chains = StoreTest;
using namespace chain_bytes;





// struct tag { int a; short b; unsigned bf : 3 (at byte 8, bits 29-31) };
bytes a_struct(const char* tag) {
    // The three member types form one run of 5-byte aliases, and only after them come the names,
    // each followed by its place. For "a" and "b" the place is a plain byte offset; for "bf" it is
    // a bitfield mark, the 32-bit offset 8, then width 3 and first bit 29.
    return cat({{DT_STRUCT}, len_of(12), {DE_SIZE16}, {3, 0}, name(tag), alias(BT_INT), alias(BT_SHORT),
                alias(BT_UINT), name("a"), num(0), name("b"), num(4), name("bf"), {DT_BITFIELD, DE_NUM32},
                le32(8), {3, 29}});
}

}  // namespace

TEST(ChainEncodings, SizesNumbersAndNames) {
    struct Case {
        int (*f)(u8*, u32);
        u32 v;
        bytes want;
    };
    // setlen stores the size shifted left by three, so 31 becomes 0xF8 and still fits one byte,
    // while 32 becomes 0x100 and needs a mark and two bytes. 8191 (0xFFF8) is the last size for
    // the two-byte form and 8192 (0x10000) the first for four. setdata stores its value unshifted,
    // so its forms change at 256 and 65536.
    const Case cases[] = {
        {setlen, 31, {0xF8}},
        {setlen, 32, {0x85, 0x00, 0x01}},
        {setlen, 40, {0x85, 0x40, 0x01}},
        {setlen, 8191, {0x85, 0xF8, 0xFF}},
        {setlen, 8192, {0x86, 0x00, 0x00, 0x01, 0x00}},
        {setdata, 255, {0x88, 0xFF}},
        {setdata, 256, {0x89, 0x00, 0x01}},
        {setdata, 65535, {0x89, 0xFF, 0xFF}},
        {setdata, 65536, {0x90, 0x00, 0x00, 0x01, 0x00}},
        {setdata, 0xFFFFFFFF, {0x90, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        u8 out[8] = {};
        const int n = c.f(out, c.v);
        EXPECT_EQ(bytes(out, out + n), c.want) << c.v;
    }
    EXPECT_EQ(name("ab"), (bytes{0x82, 2, 'a', 'b'}));
    EXPECT_EQ(name(""), (bytes{0x82, 0}));
    const std::string longname(300, 'n');
    EXPECT_EQ(name(longname.c_str()).size(), 2u + 300u);   // the buffer; setname writes 257
    u8 buf[300];
    // The length of a name is a single byte, so setname cuts the 300 characters at 255 and returns
    // 257 with its two leading bytes. A buffer of 257 bytes is therefore enough for a name of any
    // length.
    EXPECT_EQ(setname(buf, longname.c_str()), 257);
    EXPECT_EQ(buf[1], 255);
    u32 size = 0;
    // dim_size undoes the shift by three: 0xF8 gives 31, 0x0100 gives 32 and 0x00010000 gives
    // 8192. The marks 0x89 and 0x8A used here differ from the 0x85 and 0x86 that setlen writes,
    // and the reader takes them for sizes as well.
    for (const bytes& d : {bytes{DT_ARRAY, 0xF8}, bytes{DT_ARRAY, 0x89, 0x00, 0x01}, bytes{DT_ARRAY, 0x8A, 0, 0, 1, 0}}) {
        EXPECT_NE(dim_size(d.data(), static_cast<u32>(d.size()), &size), 0u);
        EXPECT_EQ(size, d.size() == 2 ? 31u : d.size() == 4 ? 32u : 8192u);
    }
    EXPECT_EQ(dim_size(bytes{DT_ARRAY, 0x85, 0}.data(), 3, &size), 0u);   // truncated
}

TEST_P(Chains, TheFirstRunTimeDescriptorIs544AndIdenticalOnesAreReused) {
    const u32 p = chain_pointer_to(BT_CHAR, POINTER_KIND);
    EXPECT_EQ(p, 544u);
    // The count includes the 32 slots that are skipped before the first run-time descriptor: 32 +
    // 1 = 33, and the number is 512 + 32 = 544.
    EXPECT_EQ(chains.chain_count, 33u);
    u8 d[16];
    ASSERT_EQ(chain_desc(p, d, sizeof d), 7);
    // Pointer tag, pointer kind, then an alias tag with BT_CHAR (0x80) as a little-endian 32-bit
    // number.
    EXPECT_EQ(bytes(d, d + 7), (bytes{0x7A, 0x73, 0x83, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(chain_handle(512), 0u);              // slots 0 to 31 stay empty
    for (int i = 0; i < 100; ++i) EXPECT_EQ(chain_pointer_to(BT_CHAR, POINTER_KIND), 544u);
    EXPECT_EQ(chain_pointer_to(BT_INT, POINTER_KIND), 545u);
    EXPECT_EQ(chain_pointer_to(545, POINTER_KIND), 546u);
    // The search for an equal descriptor reaches back past the newest one: 546 was added in
    // between, yet 545 is found again. The count ends at 32 skipped slots plus three distinct
    // descriptors.
    EXPECT_EQ(chain_pointer_to(BT_INT, POINTER_KIND), 545u);
    EXPECT_EQ(chains.chain_count, 35u);
}

TEST_P(Chains, LoadedDescriptorsAreNumberedFrom512AndRunTimeOnesFollow) {
    chain_start_loading();
    EXPECT_EQ(add_loaded(alias(BT_INT)), 512u);
    EXPECT_EQ(add_loaded(alias(512)), 513u);
    // After chain_start_loading no slots are skipped, so the run-time descriptor takes the slot
    // right after the two loaded ones: 512 + 2 = 514.
    const u32 p = chain_pointer_to(BT_CHAR, POINTER_KIND);
    EXPECT_EQ(p, 514u);
    // A run-time descriptor equal to a loaded one is not taken for it.
    EXPECT_EQ(chain_add(alias(BT_INT).data(), 5), 515u);
}

TEST_P(Chains, AliasResolution) {
    chain_start_loading();
    const u32 a = add_loaded(alias(BT_INT));
    const u32 aa = add_loaded(alias(a));
    const u32 declared = add_loaded({});
    // The number is worked out before the entry exists, because the first alias of the loop has to
    // name the second, which is added after it.
    const u32 loop1 = CHAIN_FIRST_DESC + chains.chain_count;
    add_loaded(alias(loop1 + 1));
    add_loaded(alias(loop1));
    // The alias ends after one of its four number bytes, so its target can't be read.
    const u32 shortalias = add_loaded({DT_ALIAS, 0x82});
    const u32 ptr = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(aa)}));
    struct Case {
        u32 chain;
        u32 want;
    };
    // An alias that leads nowhere resolves to BT_INT: an empty slot, a loop, a cut alias or a
    // number beyond the table. Basic codes and descriptors that aren't aliases come back
    // unchanged, and CHAIN_UNTYPED gives 0.
    const Case cases[] = {{aa, BT_INT},        {a, BT_INT},      {declared, BT_INT}, {CHAIN_UNTYPED, 0},
                          {0x85, 0x85},        {0, 0},           {loop1, BT_INT},    {shortalias, BT_INT},
                          {ptr, ptr},          {0x7FFFFF, BT_INT}};
    for (const auto& c : cases) EXPECT_EQ(chain_mcc(c.chain), c.want) << c.chain;
}

TEST_P(Chains, Sizes) {
    chain_start_loading();
    // The length in an array descriptor is its total size in bytes, not its element count, so ten
    // ints are written as 40 and chain_size returns that number as it is.
    const u32 ints10 = add_loaded(cat({{DT_ARRAY}, len_of(40), alias(BT_INT)}));
    const u32 fn = add_loaded({DT_FUNCTION, DE_FUNC_RET, DT_ALIAS, 0x82, 0, 0, 0, DE_FUNC_PARAMS, 0});
    const u32 st = add_loaded(a_struct("s"));
    // An enum takes its size from the base type when it names one, here 2 for a short; enum_plain
    // has no base type and counts as 4 bytes.
    const u32 enum_short = add_loaded(cat({{DT_ENUM}, alias(BT_SHORT), name("e"), name("A"), num(1)}));
    const u32 enum_plain = add_loaded(cat({{DT_ENUM}, name("e2")}));
    const u32 far_ptr = add_loaded(cat({{DT_POINTER, 't'}, alias(BT_INT)}));
    const u32 near = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(BT_INT)}));
    const u32 bits = add_loaded({DT_BITFIELD});
    const u32 typedef_arr = add_loaded(alias(ints10));
    // The mark 0x86 announces four size bytes and only one follows. chain_size answers 0 for such
    // a cut entry, whereas the unknown tag further down aborts the command.
    const u32 truncated = add_loaded({DT_ARRAY, 0x86, 0x00});
    struct Case {
        u32 chain;
        u32 size;
    };
    const Case cases[] = {{0x85, 2},      {0xA2, 4},       {0x89, 8},         {0x82, 4},   {0x80, 1},
                          {ints10, 40},   {fn, 0},         {st, 12},          {enum_short, 2},
                          {enum_plain, 4}, {far_ptr, 2},   {near, 4},         {bits, 0},   {typedef_arr, 40},
                          {0, 0},         {CHAIN_UNTYPED, 0}, {truncated, 0}, {0x83, 0}};
    for (const auto& c : cases) EXPECT_EQ(chain_size(c.chain), c.size) << c.chain;
    const u32 odd = add_loaded({'q', 1, 2});
    EXPECT_THROW(chain_size(odd), CommandAbort);    // an unknown tag is an internal error
    // With this flag set, chain_size no longer reads descriptors and gives 0 for the array that
    // was 40 before, while a basic code such as 0x82 needs no table and keeps its size.
    locals.loc_tables_full = 1;                     // after a load that ran out of room
    EXPECT_EQ(chain_size(ints10), 0u);
    EXPECT_EQ(chain_size(0x82), 4u);
}

TEST_P(Chains, MembersKindsAndTags) {
    chain_start_loading();
    const u32 u1 = add_loaded(a_struct("s"));
    const u32 s2 = add_loaded(a_struct("s"));
    const u32 other = add_loaded(a_struct("t"));
    const u32 empty_struct = add_loaded(cat({{DT_STRUCT}, len_of(0), {0}, name("none")}));
    EXPECT_EQ(struct_by_tag("s"), u1);             // the first, struct or union
    EXPECT_NE(struct_by_tag("s"), s2);
    EXPECT_EQ(struct_by_tag("t"), other);
    EXPECT_EQ(struct_by_tag("none"), empty_struct);
    EXPECT_EQ(struct_by_tag("x"), 0u);
    EXPECT_EQ(struct_by_tag(""), 0u);

    eval_value v;
    v.type = add_loaded(alias(u1));                // through a typedef
    v.location = 0x1000;
    // On a hit member_find rewrites the record in place: the member's offset is added to location
    // (0x1000 + 4) and type becomes the member's type. The record must therefore be filled in
    // again before the next search.
    ASSERT_EQ(member_find(&v, "b"), 1);
    EXPECT_EQ(v.location, 0x1004u);
    EXPECT_EQ(v.type, BT_SHORT);
    EXPECT_EQ(v.bitfield, 0);
    v.type = u1;
    v.location = 0x1000;
    ASSERT_EQ(member_find(&v, "bf"), 1);
    EXPECT_EQ(v.location, 0x1008u);
    EXPECT_EQ(v.type, BT_UINT);
    // The width is in the high byte and the first bit in the low byte, and location moves by the
    // byte offset 8 alone.
    EXPECT_EQ(v.bitfield, (3 << 8) | 29);
    v.type = u1;
    EXPECT_EQ(member_find(&v, "c"), 0);
    // "bff" starts with the real member name "bf", so a comparison of only the stored length would
    // wrongly match it.
    EXPECT_EQ(member_find(&v, "bff"), 0);
    v.type = BT_INT;
    EXPECT_EQ(member_find(&v, "a"), 0);

    u32 types = 0, names = 0;
    bytes d = a_struct("s");
    EXPECT_EQ(struct_members(d.data(), static_cast<u32>(d.size()), &types, &names), 3);
    EXPECT_EQ(types, 8u);                          // 'y', size 0x60, count 0x85 3 0, tag 0x82 1 's'

    // Both results are offsets into the descriptor. The names start after the three 5-byte
    // aliases, so 15 bytes past the types; cutting the descriptor at types + 10 removes the third
    // alias, and the count drops to 0 instead of 2.
    EXPECT_EQ(names, types + 15);
    d.resize(types + 10);                          // the member types run past the end
    EXPECT_EQ(struct_members(d.data(), static_cast<u32>(d.size()), &types, &names), 0);

    const u32 pc = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(BT_CHAR)}));
    const u32 pi = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(BT_INT)}));
    const u32 pv = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(0)}));
    const u32 en = add_loaded(cat({{DT_ENUM}, alias(BT_UCHAR), name("e"), name("A"), num(1)}));
    const u32 arr = add_loaded(cat({{DT_ARRAY}, len_of(4), alias(BT_CHAR)}));
    const u32 fn = add_loaded({DT_FUNCTION, DE_FUNC_RET, DT_ALIAS, 0x82, 0, 0, 0, DE_FUNC_PARAMS, 0});
    const u32 bits = add_loaded({DT_BITFIELD});
    const u32 td = add_loaded(alias(pi));
    struct Case {
        u32 chain;
        u32 kind;
        u32 basic;
    };
    // A pointer to char and a pointer to type 0 both count as strings, while a pointer to int is a
    // plain pointer. The typedef td is classified by the pointer it leads to.
    const Case cases[] = {{pc, TK_STRING, TK_STRING}, {pi, TK_POINTER, TK_POINTER}, {pv, TK_STRING, TK_STRING},
                          {en, TK_ENUM, TK_ENUM},     {arr, TK_AGGREGATE, TK_AGGREGATE},
                          {u1, TK_AGGREGATE, TK_AGGREGATE}, {fn, TK_FUNCTION, TK_FUNCTION},
                          {bits, TK_BITFIELD, TK_BITFIELD}, {td, TK_POINTER, TK_POINTER}};
    for (const auto& c : cases) {
        eval_value k;
        k.type = c.chain;
        EXPECT_EQ(type_kind(&k), c.kind) << c.chain;
        // The type is set again because type_kind may have replaced an alias in the record by its
        // target, and type_basic has to start from the same chain.
        k.type = c.chain;
        EXPECT_EQ(type_basic(&k), c.basic) << c.chain;
    }
    eval_value k;
    k.type = en;
    type_kind(&k);
    // type_kind also leaves the base type of the last enum it classified in the shared chain
    // state.
    EXPECT_EQ(chains.enum_base, BT_UCHAR);
    k.type = td;
    type_kind(&k);
    EXPECT_EQ(k.type, pi);                         // the alias was followed in the record
    // Traced on the codes: 0xA0 and 0xE4 lose bit 0x80 and gain 0x100, 0xA2 only loses 0x80, and
    // 0x82 and 2 stay as they are.
    const std::pair<u32, u32> basics[] = {{0xA0, 0x120}, {0xE4, 0x164}, {0xA2, 0x22}, {0x82, 0x82}, {2, 2}};
    for (const auto& [code, want] : basics) {
        k.type = code;
        EXPECT_EQ(type_basic(&k), want) << code;
    }
}

TEST(ChainClasses, BasicClassesBothWays) {
    cmdloop.line_seen = 1;
    const std::pair<u32, int> classes[] = {{0x80, 2}, {0x81, 4}, {0x82, 6}, {0x84, 8},
                                           {0x85, 10}, {0x86, 12}, {0x88, 14}, {0x89, 15}};
    for (const auto& [code, cls] : classes) {
        EXPECT_EQ(basic_class(code), cls) << code;
        EXPECT_EQ(basic_of_class(cls), code) << cls;
    }
    // Classes 0 and 1 have no basic type of their own in the table above and fall back to
    // BT_SHORT. The other direction has no fallback: a code without a class aborts the command.
    EXPECT_EQ(basic_of_class(1), BT_SHORT);
    EXPECT_EQ(basic_of_class(0), BT_SHORT);
    EXPECT_THROW(basic_class(0x83), CommandAbort);
    EXPECT_THROW(basic_class(0x8C), CommandAbort);
    EXPECT_STREQ(basic_rows[BT_UINT & BT_ROW].name, "uint");
    cmdloop.line_seen = 0;
}

TEST(ChainLimits, TheTableFillsAt128Blocks) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    chain_start_loading();
    u32 n = 0;
    while (inc_chain_count() == 0) ++n;
    // The loop ends at the first refused slot, so n is the full capacity. The table then refuses
    // run-time descriptors too: chain_pointer_to returns 0 and reports through cmd_err.
    EXPECT_EQ(n, 128u * CHAIN_ONE_BLK_CT);
    EXPECT_EQ(chains.chain_blk_max, 128);
    prs.cmd_err = 0;
    EXPECT_EQ(chain_pointer_to(BT_INT, POINTER_KIND), 0u);
    EXPECT_EQ(prs.cmd_err, CE_TABLES_FULL);
    prs.cmd_err = 0;
    EXPECT_EQ(chain_getp(CHAIN_FIRST_DESC + n - 1) != nullptr, true);
    EXPECT_EQ(chain_getp(CHAIN_FIRST_DESC + n), nullptr);
    store_tear_down();
    // The pool full: chain_add fails and uses no slot.
    store_bring_up(Blocks::ems);
    // Each entry takes up nearly a whole block, so the pool fills in few calls; the loop ends when
    // mix_put returns 0.
    std::vector<u8> big(BLK_SIZE - 2, 1);
    while (mix_put(static_cast<u32>(big.size()), big.data())) {
    }
    prs.cmd_err = 0;
    EXPECT_EQ(chain_pointer_to(BT_INT, POINTER_KIND), 0u);
    EXPECT_EQ(prs.cmd_err, CE_TABLES_FULL);
    // Only the skipped slots are counted. The failed descriptor must not leave a used slot without
    // a pool entry behind.
    EXPECT_EQ(chains.chain_count, CHAIN_RUNTIME_SKIP);
    prs.cmd_err = 0;
    store_tear_down();
    cmdloop.line_seen = 0;
}

// Random bytes as descriptors: every reader ends, with a result or an
// internal error, and never reads past an entry (run it under ASan).
TEST_P(Chains, RandomDescriptorsAreReadSafely) {
    std::mt19937 rng(777);
    const u8 tags[] = {DT_ALIAS, DT_POINTER, DT_FUNCTION, DT_ARRAY, DT_STRUCT, DT_ENUM, DT_BITFIELD, 0x00, 0xFF};
    const u8 fillers[] = {DT_ALIAS, DE_NAME, DE_NUM8, DE_NUM16, DE_NUM32, DE_SIZE16, DE_SIZE32, DT_BITFIELD, 0x02, 0x00, 0xFF};
    chain_start_loading();
    const int count = GetParam() == Blocks::ems_strict ? 150 : 600;
    for (int i = 0; i < count; ++i) {
        bytes d(1 + rng() % 24);
        d[0] = tags[rng() % sizeof tags];
        for (size_t k = 1; k < d.size(); ++k) {
            const u32 r = rng() % 4;
            // Besides marks and plain noise, the bytes are halves of chain numbers from 512 up to
            // eight past the table, so aliases can reach real entries, loops and missing slots.
            // With 600 entries the highest number is 1119, which gives 0x5F and 0x04.
            if (r == 0) d[k] = fillers[rng() % sizeof fillers];
            else if (r == 1) d[k] = static_cast<u8>(CHAIN_FIRST_DESC + rng() % (count + 8));
            else if (r == 2) d[k] = static_cast<u8>((CHAIN_FIRST_DESC + rng() % (count + 8)) >> 8);
            else d[k] = static_cast<u8>(rng());
        }
        add_loaded(d);
    }
    int errors = 0;
    for (int i = 0; i < count; ++i) {
        const u32 c = CHAIN_FIRST_DESC + static_cast<u32>(i);
        try {
            chain_mcc(c);
            chain_size(c);
            eval_value v;
            v.type = c;
            member_find(&v, "a");
            v.type = c;
            type_kind(&v);
            v.type = c;
            type_basic(&v);
            u8 d[64];
            const int len = chain_desc(c, d, sizeof d);
            u32 t = 0, n = 0, size = 0;
            if (len > 0) {
                // chain_desc may report a length greater than the buffer it filled, so the readers
                // get the smaller of the two.
                const u32 m = std::min<u32>(static_cast<u32>(len), sizeof d);
                struct_members(d, m, &t, &n);
                dim_size(d, m, &size);
                EXPECT_LE(t, m);
                EXPECT_LE(n, m);
            }
        } catch (const CommandAbort&) {
            ++errors;
        }
    }
    // This search runs outside the try block, so an abort raised by a random entry would fail the
    // test.
    struct_by_tag("a");
    EXPECT_GT(errors, 0);                          // the unknown tags
    const std::string listing = run_x("%%CHAIN%%");
    EXPECT_NE(listing.find("00000200"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Chains, ::testing::Values(Blocks::dos, Blocks::ems, Blocks::ems_strict), blocks_name);
