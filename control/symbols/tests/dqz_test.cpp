// The prepared symbol file: the writer's bytes, the round trip through a
// file, the header check, malformed and cut files, the edge cases of the
// load, and the replay of the reader's fuzz target.
#include "tests/support/store_fixture.h"
#include "common/bytes.h"
#include "control/core/link/hostio.h"
#include "control/symbols/dqz.h"
#include "control/symbols/tests/fuzz/dqz_fuzz.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include "tests/support/storedump.h"
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

Bytes write_store() {
    Bytes out;
    // dqz_write hands out the file in pieces, and the sink returns true to ask for the next one.
    // The pieces are joined in the order they arrive.
    const int r = dqz_write([&](const u8* p, u32 n) {
        out.insert(out.end(), p, p + n);
        return true;
    });
    EXPECT_EQ(r, 0);
    return out;
}

// A descriptor as a reader enters it: a chain number and its pool entry.
u32 add_chain(const Bytes& desc) {
    // The count is raised first so that the slot exists when chain_getp is asked for it; the new
    // number is therefore 512 + count - 1. An empty descriptor gets a number but no pool entry,
    // which stands for a type that is only declared.
    EXPECT_EQ(inc_chain_count(), 0);
    const u32 n = CHAIN_FIRST_DESC + chains.chain_count - 1;
    if (!desc.empty()) put_le32(chain_getp(n), mix_put(static_cast<u32>(desc.size()), desc.data()));
    return n;
}

void add_local(u16 kind, u32 value, u32 type, u32 size, const char* name) {
    l_symbol s;
    s.kind = kind;
    s.value = value;
    s.type = type;
    s.size = size;
    // A scope without a name gets the shared SCOPE_NAME handle, any other record without one gets
    // 0. Neither uses pool space.
    s.name = name ? mix_put_string(name) : (kind == LK_SCOPE ? SCOPE_NAME : 0);
    ASSERT_EQ(setlocal(s), 0);
}

// A small program's worth of everything the store holds.
void build_sample() {
    // This must come before the first name is stored: otherwise names land in pool block 1, and
    // dqz_write refuses such a store.
    dqz_pool_start();
    settings.msc = MSC_XS;
    const std::pair<const char*, u32> globals[] = {
        {"main", 0x80000400},          {"osCreateThread", 0x80001230}, {"_bss_start", 0x80020000},
        {"abc", 0x80000800},           {"ABC", 0x80000900},            {"helper_with_a_long_name", 0x80000600},
        {"idleThread", 0x80030000},
    };
    // The symbols are entered out of name and address order, and sym_sort follows once all are in.
    // The records keep their order of entry, on which the lookup results in the tests rely.
    for (const auto& [name, value] : globals) ASSERT_EQ(symset(name, value, BT_INT), 0);
    sym_sort();
    store.csegadr = 0x80000400;
    store.dsegadr = 0x80001FFF;

    ASSERT_EQ(srcfname("src/main.c"), 0);
    for (u32 i = 0; i < 30; ++i) ASSERT_EQ(setnum(10 + i, 0x80000400 + 4 * i), 0);
    // setfpoint closes the file's lines and makes room for the given number of seek slots, which
    // are then filled with 7, 107, 207 and 307 so that a mix-up of slots would show.
    ASSERT_EQ(setfpoint(4), 0);
    for (u32 k = 0; k < 4; ++k) put_le32(lno3_getp(k), 100 * k + 7);
    ASSERT_EQ(srcfname("lib/helper.c"), 0);
    ASSERT_EQ(setnum(3, 0x80000600), 0);
    ASSERT_EQ(setnum(5, 0x80000608), 0);
    ASSERT_EQ(setfpoint(1), 0);
    lines.smode = 2;

    chain_start_loading();
    const u32 p_int = add_chain({DT_POINTER, POINTER_KIND, DT_ALIAS, 0x82, 0, 0, 0});
    add_chain({});                     // declared only
    // This is chain 514: size byte 0x40 is 8 shifted left by three, then two members and the tag
    // "pt". The members are int x at offset 0 and int y at offset 4.
    const u32 s = add_chain({DT_STRUCT, 0x40, 2, DE_NAME, 2, 'p', 't', 0x83, 0x82, 0, 0, 0, DE_NAME, 1, 'x', 0x88, 0,
                             0x83, 0x82, 0, 0, 0, DE_NAME, 1, 'y', 0x88, 4});
    (void)s;

    // The order of the records matters: the frame and register variables sit between the scope
    // that owns them and its end record. The scope is the third record, the number that
    // scope_of_addr returns for an address inside it.
    add_local(LK_MODULE, 0x80000400, 0, 0x200, "main.c");
    add_local(LK_STATIC, 0x80040000, BT_INT, 4, "counter");
    add_local(LK_SCOPE, 0x80000400, 0, 0x78, nullptr);
    add_local(LK_FRAME, 16, p_int, 4, "ptr");
    add_local(LK_REGISTER, 17, BT_INT, 4, "i");
    add_local(LK_END, 0, 0, 0, nullptr);
    add_local(LK_MODULE, 0x80000600, 0, 0x20, "helper.c");
}

std::string x_listings() {
    return run_x("%%GLOBAL%%") + run_x("%%LOCAL%%") + run_x("%%CHAIN%%") + run_x("%%LINE%%");
}

// A host table that passes every call to the local workstation, counts
// opens and closes, and can abandon the command at a given read.
struct counting_host {
    // The state is static because the replaced table entries are lambdas without captures and can
    // reach only static members.
    static inline const host_ops* base = nullptr;
    static inline host_ops ops{};
    static inline int opens = 0, closes = 0, reads = 0, abort_at_read = 0;
    static void install() {
        // The table in force is taken as the base, so the local workstation must be set up first.
        // Installing twice in a row would make the base this table itself, and a call would then
        // recurse without end.
        base = host_current();
        ops = *base;
        opens = closes = reads = abort_at_read = 0;
        ops.open = [](const char* path, int mode) {
            const host_fd h = base->open(path, mode);
            // Only opens that succeeded are counted, so equal counters mean that each handle
            // handed out was closed.
            if (h != HOST_FD_FAIL) ++opens;
            return h;
        };
        ops.close = [](host_fd h) {
            ++closes;
            return base->close(h);
        };
        ops.read = [](host_fd h, void* buf, int n) {
            // The first read counts as 1, so abort_at_read = 0 lets all reads pass. The abort
            // comes before the base read, and the buffer stays untouched.
            if (++reads == abort_at_read) abort_to_loop();
            return base->read(h, buf, n);
        };
        host_install(&ops);
    }
};

class Dqz : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        localhost_setup(dir_.path());
        counting_host::install();
        msc_ = settings.msc;
        settings.msc = MSC_XS;              // the samples' mode, which a failed load keeps
        // Taken after the mode is set and before any symbol is added, this dump is what the
        // failure tests compare the store with.
        reset_dump_ = store_dump();
    }
    void TearDown() override {
        settings.msc = msc_;
        localhost_setup("");
        StoreTest::TearDown();
    }
    // Loads bytes as a file through the host-file service.
    int load(const Bytes& file) {
        write_text(dir_ / "prog.dqz", std::string(file.begin(), file.end()));
        const host_fd h = h_open("prog.dqz", 0);
        EXPECT_NE(h, HOST_FD_FAIL);
        // The loader owns the handle from here and closes it on success, on refusal and on an
        // abort; load must not close it again.
        return sym_load_dqz(h);
    }
    void reset_store() { syminit(); }
    TempDir dir_{"qzdqz"};
    std::string reset_dump_;           // the dump of the store as the reset leaves it
    debug_mode msc_ = MSC_ASSEMBLER;
};

Bytes sample_file() {
    build_sample();
    return write_store();
}

// Header fields as the tables of the file layout name them.
void set16(Bytes& f, int off, u16 v) { put_le16(f.data() + off, v); }
void set32(Bytes& f, int off, u32 v) { put_le32(f.data() + off, v); }

}  // namespace

// ---------------------------------------------------------------- round trip

TEST_P(Dqz, RoundTripGivesTheSameStore) {
    const Bytes file = sample_file();
    const std::string before = store_dump();
    const std::string listed = x_listings();
    EXPECT_EQ(file.size(), dqz_file_size(dqz_header_decode(file.data())));

    // The store and the mode are both changed before the load, so that equal dumps and MSC_XS at
    // the end can come only from the file.
    sym_clear_all();
    settings.msc = MSC_ASSEMBLER;
    EXPECT_EQ(store_dump().find("g0 "), std::string::npos);
    ASSERT_EQ(load(file), DQZ_OK);
    EXPECT_EQ(store_dump(), before);
    EXPECT_EQ(x_listings(), listed);
    EXPECT_EQ(counting_host::closes, counting_host::opens);
    // Written again, the loaded store gives the same bytes.
    EXPECT_EQ(write_store(), file);

    // And it answers lookups.
    EXPECT_EQ(ser_global("osCreateThread", SER_EVAL), 2);
    u32 addr = 0;
    EXPECT_EQ(src_line_addr("main.c", 12, &addr), 12);
    EXPECT_EQ(addr, 0x80000408u);
    int line = 0;
    EXPECT_STREQ(src_addr_line(0x80000604, &line), nullptr);
    EXPECT_STREQ(src_addr_line(0x80000608, &line), "helper.c");
    EXPECT_EQ(line, 5);
    EXPECT_EQ(scope_of_addr(0x80000410), 3);
    EXPECT_EQ(chain_size(CHAIN_FIRST_DESC + 2), 8u);
    EXPECT_EQ(settings.msc, MSC_XS);
    EXPECT_EQ(locals.dwarf_flag, 0);
}

TEST_P(Dqz, StoreThatWasNotResetIsResetFirst) {
    const Bytes file = sample_file();
    const std::string want = store_dump();
    reset_store();
    // A symbol and a run-time chain are put in first. If the loader added to them instead of
    // resetting, the loaded chains would not start at 512 and the dumps would differ.
    ASSERT_EQ(sym_insert_sorted("left_over", 0x80000500, 0), 0);
    ASSERT_EQ(chain_add(std::vector<u8>{DT_POINTER, POINTER_KIND, DT_ALIAS, 0x82, 0, 0, 0}.data(), 7), 544u);
    ASSERT_EQ(load(file), DQZ_OK);
    EXPECT_EQ(store_dump(), want);
    EXPECT_EQ(ser_global("left_over", SER_EXACT), 0);
}

TEST_P(Dqz, FailedLoadLeavesTheResetStoreAndClosesTheFile) {
    Bytes file = sample_file();
    file.resize(file.size() - 1);      // the last pool block cut short
    sym_clear_all();
    // Counted after the clear, so blocks that the failed load took and did not give back would
    // make the later count smaller.
    const int free_before = blkmem.free_count;
    EXPECT_EQ(load(file), DQZ_ILLEGAL);
    EXPECT_EQ(store_dump(), reset_dump_);
    EXPECT_EQ(counting_host::closes, counting_host::opens);
    // The blocks taken for the read went back: a whole file loads after it.
    EXPECT_GE(blkmem.free_count, free_before);
    build_sample();
    const Bytes whole = write_store();
    const std::string want = store_dump();
    sym_clear_all();
    ASSERT_EQ(load(whole), DQZ_OK);
    EXPECT_EQ(store_dump(), want);
}

TEST_P(Dqz, AbandonedLoadClosesTheFileAndLeavesTheResetStore) {
    const Bytes file = sample_file();
    // The read numbers reach from the first read into the later ones, so the abort hits the load
    // at different stages. The counters restart on each pass because the abort compares with the
    // running read count.
    for (int at : {1, 2, 3, 6, 9}) {
        sym_clear_all();
        counting_host::opens = counting_host::closes = counting_host::reads = 0;
        counting_host::abort_at_read = at;
        EXPECT_THROW(load(file), CommandAbort) << at;
        // Cleared after the throw, so that no later read in this test can abort.
        counting_host::abort_at_read = 0;
        EXPECT_EQ(counting_host::closes, counting_host::opens) << at;
        EXPECT_EQ(store_dump(), reset_dump_) << at;
    }
    ASSERT_EQ(load(file), DQZ_OK);
}

// ---------------------------------------------------------------- bytes

// A store of one global and one file, against bytes computed by hand from
// the layout's tables.
TEST(DqzLayout, SmallStoreBytes) {
    store_bring_up(Blocks::dos, 0, 0x5000);
    dqz_pool_start();
    const debug_mode msc = settings.msc;
    settings.msc = MSC_XG;
    ASSERT_EQ(symset("main_entry", 0x80000400, BT_INT), 0);
    sym_sort();
    ASSERT_EQ(srcfname("src/main.c"), 0);
    ASSERT_EQ(setnum(3, 0x80000400), 0);
    ASSERT_EQ(setfpoint(1), 0);
    put_le32(lno3_getp(0), 0x1234);
    lines.smode = 2;
    store.csegadr = 0x80000400;
    store.dsegadr = 0x800004FF;
    const Bytes f = write_store();
    settings.msc = msc;
    store_tear_down();

    // Header, name, records, index, hash, one line block, pool block 2.
    ASSERT_EQ(f.size(), 512u + 5 * 16384u);
    Bytes head(256, 0);
    // Only the named offsets are set. The rest of the expected header stays zero, so the
    // comparison also fails when a field left out here is written with something else.
    auto at = [&](int off, std::initializer_list<int> v) {
        int i = off;
        for (int b : v) head[i++] = static_cast<u8>(b);
    };
    at(0, {0x00, 0x04, 0x00, 0x80});   // maxval
    at(4, {0x00, 0x04, 0x00, 0x80});   // minval
    at(8, {24, 0});                    // sym_ofs
    at(10, {1, 0});                    // sym_blk_max
    // A record takes 24 bytes, and 16384 / 24 leaves 682 whole ones per block.
    at(12, {0xAA, 0x02});              // 682
    at(14, {1, 0});                    // sym_count
    at(18, {1, 0});                    // gsym_blk_max
    at(20, {68, 0});                   // lno_ofs: header 32, entry 8, seek slot at 64
    at(22, {1, 0});                    // lno_blk_max
    at(24, {0x00, 0x02});              // 512
    at(26, {0x00, 0x08});              // 2048
    at(28, {0x00, 0x10});              // 4096
    at(34, {2, 0});                    // seek_point_no (lno_point_no and lno_point_chain 0)
    at(40, {0x00, 0x10});              // chain_one_blk_ct
    // Local records take 20 bytes, and 16384 / 20 leaves 819 whole ones.
    at(50, {0x33, 0x03});              // 819
    // The length byte of an entry counts the closing NUL: "main_entry" takes 1 + 10 + 1 = 12 bytes
    // and "main.c" 1 + 6 + 1 = 8.
    at(58, {20, 0});                   // mix_ofs: two entries of 12 and 8 bytes
    at(60, {3, 0});                    // mix_blk_max
    at(64, {2, 0});                    // smode
    at(66, {0x00, 0x04, 0x00, 0x80});  // csegadr
    at(70, {0xFF, 0x04, 0x00, 0x80});  // dsegadr
    at(74, {4, 0});                    // msc
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 256), head);

    // The field holds the file name without its directory, padded with zeros to 256 bytes.
    Bytes name(256, 0);
    std::memcpy(name.data(), "main.c", 6);
    EXPECT_EQ(Bytes(f.begin() + 256, f.begin() + 512), name);

    // Blocks are numbered from the end of the 512 bytes of header and name.
    auto block = [&](int n) { return Bytes(f.begin() + 512 + n * 16384, f.begin() + 512 + (n + 1) * 16384); };
    Bytes rec(16384, 0);
    // The value comes first, the type 0x82 is at offset 10, and the name handle at offset 18
    // points to pool block 2, offset 0, where "main_entry" is stored.
    const Bytes rec0 = {0x00, 0x04, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x82, 0, 0, 0, 0xCC, 0, 0, 0, 0x00, 0x00, 0x02, 0x00, 0, 0};
    std::copy(rec0.begin(), rec0.end(), rec.begin());
    Bytes got = block(0);
    got[4] = got[5] = 0;               // the unused word is not written
    EXPECT_EQ(got, rec);

    Bytes index(16384);
    // The index block is written whole with slot i holding i, although only slot 0 belongs to a
    // symbol.
    for (u32 i = 0; i < 8192; ++i) put_le16(index.data() + 2 * i, static_cast<u16>(i));
    EXPECT_EQ(block(1), index);

    Bytes hash(16384, 0);
    // Hash slots hold the record number plus one, so that 0 can mean an empty slot. The single
    // record 0 appears as 1.
    put_le16(hash.data() + 2 * sym_hash("main_entry"), 1);
    EXPECT_EQ(block(2), hash);

    // The handle at offset 12 of the file's header is block 2, offset 12: the file name follows
    // directly on the 12 bytes of "main_entry".
    const Bytes line_head = {1, 0, 0x00, 0x04, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x0C, 0x00, 0x02, 0x00,
                             1, 0, 5, 0, 0, 0, 1, 0, 2, 0, 5, 0, 0, 0, 0, 0};
    const Bytes entry = {3, 0, 0x00, 0x04, 0x00, 0x80, 0, 0};
    const Bytes line_blk = block(3);
    EXPECT_EQ(Bytes(line_blk.begin(), line_blk.begin() + 32), line_head);
    EXPECT_EQ(Bytes(line_blk.begin() + 32, line_blk.begin() + 40), entry);
    EXPECT_EQ(get_le32(line_blk.data() + 64), 0x1234u);
    EXPECT_EQ(std::count(line_blk.begin() + 68, line_blk.end(), 0), 16384 - 68);

    Bytes pool(16384, 0);
    const char entries[] = "\x0Bmain_entry\0\x07main.c";
    // The 20 bytes include the NUL that ends the string literal, which serves as the end of the
    // second entry.
    std::memcpy(pool.data(), entries, 20);
    EXPECT_EQ(block(4), pool);
}

// ---------------------------------------------------------------- malformed files

TEST_P(Dqz, MalformedAndCutFilesAreIllegal) {
    const Bytes good = sample_file();
    const dqz_header h = dqz_header_decode(good.data());
    // The edits below subtract from or go past these counters, so the sample must have lines,
    // chains and locals for them to produce the intended damage.
    ASSERT_GT(h.lno_blk_max, 0);
    ASSERT_GT(h.chain_count, 0u);
    ASSERT_GT(h.local_count, 0);
    struct edit {
        const char* what;
        std::function<void(Bytes&)> apply;
        int result;
    };
    // Most rows change a single field of a good file, so that one check has to catch it.
    // DQZ_ILLEGAL is for contradictions, such as 683 records in one block of 682; DQZ_FULL is for
    // counts beyond what the control program has room for, such as 65 record blocks where 64 load.
    const edit cases[] = {
        {"empty file", [](Bytes& f) { f.clear(); }, DQZ_ILLEGAL},
        {"header cut", [](Bytes& f) { f.resize(255); }, DQZ_ILLEGAL},
        {"header alone", [](Bytes& f) { f.resize(256); }, DQZ_ILLEGAL},
        {"name cut", [](Bytes& f) { f.resize(300); }, DQZ_ILLEGAL},
        {"first block cut", [](Bytes& f) { f.resize(512 + 100); }, DQZ_ILLEGAL},
        {"last block one byte short", [](Bytes& f) { f.pop_back(); }, DQZ_ILLEGAL},
        {"record count 0 per block", [](Bytes& f) { set16(f, dqz_off::SYM_ONE_BLK_CT, 0); }, DQZ_ILLEGAL},
        {"record count per block", [](Bytes& f) { set16(f, dqz_off::SYM_ONE_BLK_CT, 683); }, DQZ_ILLEGAL},
        {"line points per block", [](Bytes& f) { set16(f, dqz_off::LNO1_ONE_BLK_CT, 0); }, DQZ_ILLEGAL},
        {"line entries per block", [](Bytes& f) { set16(f, dqz_off::LNO2_ONE_BLK_CT, 2047); }, DQZ_ILLEGAL},
        {"seek slots per block", [](Bytes& f) { set16(f, dqz_off::LNO3_ONE_BLK_CT, 4095); }, DQZ_ILLEGAL},
        {"chains per block", [](Bytes& f) { set16(f, dqz_off::CHAIN_ONE_BLK_CT, 0); }, DQZ_ILLEGAL},
        {"locals per block", [](Bytes& f) { set16(f, dqz_off::LOCAL_ONE_BLK_CT, 820); }, DQZ_ILLEGAL},
        {"record point", [](Bytes& f) { set16(f, dqz_off::SYM_POINT_NO, 1); }, DQZ_ILLEGAL},
        {"records past the blocks", [&](Bytes& f) { set16(f, dqz_off::SYM_COUNT, 683); }, DQZ_ILLEGAL},
        {"record fill", [&](Bytes& f) { set16(f, dqz_off::SYM_OFS, static_cast<u16>(h.sym_ofs + 24)); }, DQZ_ILLEGAL},
        {"record block without records", [](Bytes& f) { set16(f, dqz_off::SYM_BLK_MAX, 2); }, DQZ_ILLEGAL},
        {"index blocks", [](Bytes& f) { set16(f, dqz_off::GSYM_BLK_MAX, 2); }, DQZ_ILLEGAL},
        {"no index", [](Bytes& f) { set16(f, dqz_off::GSYM_BLK_MAX, 0); }, DQZ_ILLEGAL},
        {"line fill", [](Bytes& f) { set16(f, dqz_off::LNO_OFS, 16385); }, DQZ_ILLEGAL},
        {"first file point", [](Bytes& f) { set16(f, dqz_off::WF_NO, 512); }, DQZ_ILLEGAL},
        {"current file point", [](Bytes& f) { set16(f, dqz_off::LNO_POINT_NO, 512); }, DQZ_ILLEGAL},
        {"previous file point", [](Bytes& f) { set16(f, dqz_off::LNO_POINT_CHAIN, 600); }, DQZ_ILLEGAL},
        {"seek point", [](Bytes& f) { set16(f, dqz_off::SEEK_POINT_NO, 513); }, DQZ_ILLEGAL},
        {"first file not at its point", [](Bytes& f) { set16(f, dqz_off::WF_NO, 5); }, DQZ_ILLEGAL},
        {"first file name", [](Bytes& f) { f[256] = 'M'; }, DQZ_ILLEGAL},
        {"a name without line tables",
         [](Bytes& f) {
             const dqz_header d = dqz_header_decode(f.data());
             // The line block leaves the file; the counters say none.
             const size_t line_at = 512 + size_t{16384} * (d.sym_blk_max + d.gsym_blk_max + 1);
             f.erase(f.begin() + static_cast<long>(line_at), f.begin() + static_cast<long>(line_at + 16384));
             // The counters must agree with the block that was removed; otherwise the size or fill
             // checks would refuse the file before the leftover name is looked at.
             set16(f, dqz_off::LNO_BLK_MAX, 0);
             set16(f, dqz_off::LNO_OFS, 0);
             set16(f, dqz_off::LNO_POINT_NO, 0);
             set16(f, dqz_off::SEEK_POINT_NO, 0);
             set16(f, dqz_off::LNO_POINT_CHAIN, 0xFFFF);
         },
         DQZ_ILLEGAL},
        {"chains past the blocks", [](Bytes& f) { set32(f, dqz_off::CHAIN_COUNT, 4097); }, DQZ_ILLEGAL},
        {"chain fill", [](Bytes& f) { set16(f, dqz_off::CHAIN_OFFS, 16388); }, DQZ_ILLEGAL},
        {"locals past the blocks", [](Bytes& f) { set16(f, dqz_off::LOCAL_COUNT, 820); }, DQZ_ILLEGAL},
        {"local fill", [&](Bytes& f) { set16(f, dqz_off::LOCAL_OFS, static_cast<u16>(h.local_ofs - 20)); }, DQZ_ILLEGAL},
        {"last module past the records",
         [&](Bytes& f) { set16(f, dqz_off::LOCAL_CHAIN_MODULE, static_cast<u16>(h.local_count + 1)); }, DQZ_ILLEGAL},
        {"last scope past the records",
         [&](Bytes& f) { set16(f, dqz_off::LOCAL_CHAIN_SCOPE, static_cast<u16>(h.local_count + 1)); }, DQZ_ILLEGAL},
        {"pool without its reserved blocks", [](Bytes& f) { set16(f, dqz_off::MIX_BLK_MAX, 1); }, DQZ_ILLEGAL},
        {"pool fill", [](Bytes& f) { set16(f, dqz_off::MIX_OFS, 16385); }, DQZ_ILLEGAL},
        {"one pool block more than the file holds",
         [&](Bytes& f) { set16(f, dqz_off::MIX_BLK_MAX, static_cast<u16>(h.mix_blk_max + 1)); }, DQZ_ILLEGAL},
        {"mode 16", [](Bytes& f) { set16(f, dqz_off::MSC, 16); }, DQZ_ILLEGAL},
        {"mode 1", [](Bytes& f) { set16(f, dqz_off::MSC, 1); }, DQZ_ILLEGAL},
        {"code window mode", [](Bytes& f) { set16(f, dqz_off::SMODE, 3); }, DQZ_ILLEGAL},
        {"65 record blocks", [](Bytes& f) { set16(f, dqz_off::SYM_BLK_MAX, 65); }, DQZ_FULL},
        {"7 index blocks", [](Bytes& f) { set16(f, dqz_off::GSYM_BLK_MAX, 7); }, DQZ_FULL},
        {"129 line blocks", [](Bytes& f) { set16(f, dqz_off::LNO_BLK_MAX, 129); }, DQZ_FULL},
        {"257 line blocks", [](Bytes& f) { set16(f, dqz_off::LNO_BLK_MAX, 257); }, DQZ_FULL},
        {"129 chain blocks", [](Bytes& f) { set16(f, dqz_off::CHAIN_BLK_MAX, 129); }, DQZ_FULL},
        {"129 local blocks", [](Bytes& f) { set16(f, dqz_off::LOCAL_BLK_MAX, 129); }, DQZ_FULL},
        {"449 pool blocks", [](Bytes& f) { set16(f, dqz_off::MIX_BLK_MAX, 449); }, DQZ_FULL},
    };
    for (const edit& e : cases) {
        Bytes f = good;
        e.apply(f);
        // The sample is still in the store on the first pass, so each case starts from a reset
        // store and has to leave it that way.
        reset_store();
        counting_host::opens = counting_host::closes = 0;
        EXPECT_EQ(load(f), e.result) << e.what;
        EXPECT_EQ(counting_host::closes, counting_host::opens) << e.what;
        EXPECT_EQ(store_dump(), reset_dump_) << e.what;
    }
    reset_store();
    ASSERT_EQ(load(good), DQZ_OK);
}

TEST_P(Dqz, ReaderTakesNoMoreBlocksThanThereAre) {
    const Bytes file = sample_file();
    reset_store();
    // Every block but three is taken: the load runs out of blocks.
    std::vector<u32> held;
    // Blocks are taken until alloc_blk returns 0. Three are then given back, fewer than the load
    // needs, as the sample has record, index, hash, line, chain, local and pool blocks. The load
    // thus fails midway and must return what it took.
    for (u32 b; (b = alloc_blk()) != 0;) held.push_back(b);
    for (int i = 0; i < 3; ++i) {
        blk_free(held.back());
        held.pop_back();
    }
    EXPECT_EQ(load(file), DQZ_FULL);
    EXPECT_EQ(store_dump(), reset_dump_);
    EXPECT_EQ(counting_host::closes, counting_host::opens);
    for (u32 b : held) blk_free(b);
}

// ---------------------------------------------------------------- edge cases

TEST_P(Dqz, ModeZeroLoadsAsMdebugAndFourAsDwarf) {
    Bytes file = sample_file();
    // Each triple is the mode in the file, the mode after the load and the DWARF flag. Mode 0
    // becomes 5, and only mode 4 sets the flag; the last row also shows that the flag goes back to
    // 0 after it was set.
    for (const auto& [in, msc, dwarf] : {std::tuple{0, 5, 0}, std::tuple{4, 4, 1}, std::tuple{5, 5, 0}}) {
        set16(file, dqz_off::MSC, static_cast<u16>(in));
        reset_store();
        // A mode that none of the rows expects, so the check can't pass on a value left from the
        // pass before.
        settings.msc = MSC_ASSEMBLER;
        ASSERT_EQ(load(file), DQZ_OK) << in;
        EXPECT_EQ(settings.msc, msc) << in;
        EXPECT_EQ(locals.dwarf_flag, dwarf) << in;
    }
}

TEST_P(Dqz, NameByte255IsForcedToNul) {
    dqz_pool_start();
    settings.msc = MSC_XS;
    const std::string longname(300, 'n');
    ASSERT_EQ(srcfname(("dir/" + longname).c_str()), 0);
    ASSERT_EQ(setnum(1, 0x80000000), 0);
    ASSERT_EQ(setfpoint(0), 0);
    Bytes file = write_store();
    // The name field holds 255 characters and a NUL, so the 300-character name is cut there, while
    // the pool keeps it in full.
    EXPECT_EQ(file[256 + 254], 'n');
    EXPECT_EQ(file[256 + 255], 0);
    file[256 + 255] = 'n';             // no NUL in the whole field
    reset_store();
    ASSERT_EQ(load(file), DQZ_OK);
    char name[400];
    mix_get_string(lines.wfile, name, sizeof name);
    // The full name comes from the pool. The cut copy in the header is only compared with it, and
    // the load accepts the cut form.
    EXPECT_EQ(std::string(name), longname);
}

TEST_P(Dqz, FileWithoutLinesChainsOrLocals) {
    dqz_pool_start();
    settings.msc = MSC_XS;
    ASSERT_EQ(symset("only_one", 0x80000000, 0), 0);
    sym_sort();
    const Bytes file = write_store();
    // Header and name, then the record, index and hash blocks and pool block 2.
    EXPECT_EQ(file.size(), 512u + 4 * 16384u);
    const std::string want = store_dump();
    reset_store();
    ASSERT_EQ(load(file), DQZ_OK);
    EXPECT_EQ(store_dump(), want);
    EXPECT_EQ(ser_global("only_one", SER_EXACT), 1);
}

TEST_P(Dqz, FileWithoutGlobalsHasAZeroHashBlock) {
    settings.msc = MSC_XS;
    const Bytes file = write_store();
    // Even without symbols one hash block is written, so the smallest file is 512 + 16384 bytes.
    ASSERT_EQ(file.size(), 512u + 16384u);
    EXPECT_EQ(std::count(file.begin() + 512, file.end(), 0), 16384);
    reset_store();
    ASSERT_EQ(load(file), DQZ_OK);
    // The zero hash block of the file isn't kept. The store has no hash table after the load, and
    // the first symbol added by the user brings it in.
    EXPECT_EQ(store.gsym_htbl, 0u);
    // A user global takes its hash block as after a reset.
    ASSERT_EQ(sym_insert_sorted("user", 0x1234, 0), 0);
    EXPECT_EQ(ser_global("user", SER_EXACT), 1);
}

TEST_P(Dqz, UserSymbolContinuesThePool) {
    const Bytes file = sample_file();
    const dqz_header h = dqz_header_decode(file.data());
    reset_store();
    ASSERT_EQ(load(file), DQZ_OK);
    ASSERT_EQ(sym_insert_sorted("user_symbol", 0x80000500, 0), 0);
    const int r = ser_global("user_symbol", SER_EXACT);
    ASSERT_GT(r, 0);
    // The new name goes to the first free byte after the loaded names: the last pool block of the
    // file at its fill offset. Any other handle would mean overwritten names or a wasted block.
    EXPECT_EQ(sym_record(static_cast<u32>(r - 1)).name, pool_handle(h.mix_blk_max - 1u, h.mix_ofs));
    // The loaded names are all still there.
    EXPECT_EQ(ser_global("helper_with_a_long_name", SER_EXACT), 6);
}

TEST_P(Dqz, PoolOfOnlyTheReservedBlocksOpensANewBlock) {
    // A file whose names are all packed has no pool block.
    settings.msc = MSC_XS;
    ASSERT_EQ(srcfname("a.c"), 0);
    ASSERT_EQ(setnum(1, 0x100), 0);
    ASSERT_EQ(setfpoint(0), 0);
    const Bytes file = write_store();
    // A block count of 2 means just the reserved blocks 0 and 1, neither of which is in the file.
    ASSERT_EQ(dqz_header_decode(file.data()).mix_blk_max, 2);
    reset_store();
    // Copied before the load, since the history ring lives in a reserved pool block and neither
    // the load nor the new name may touch it.
    const Bytes reserved(mix_getp(HIST_RING_HANDLE), mix_getp(HIST_RING_HANDLE) + HIST_RING_BYTES);
    ASSERT_EQ(load(file), DQZ_OK);
    ASSERT_EQ(sym_insert_sorted("a_longer_name", 0x200, 0), 0);
    const int r = ser_global("a_longer_name", SER_EXACT);
    ASSERT_GT(r, 0);
    // There is no part-filled block to continue, so the name opens block 2 at offset 0 instead of
    // running on into a reserved block.
    EXPECT_EQ(sym_record(static_cast<u32>(r - 1)).name, pool_handle(2, 0));
    EXPECT_EQ(store.mix_blk_max, 3);
    EXPECT_EQ(Bytes(mix_getp(HIST_RING_HANDLE), mix_getp(HIST_RING_HANDLE) + HIST_RING_BYTES), reserved);
    EXPECT_STREQ(src_addr_line(0x100, nullptr), "a.c");
}

TEST_P(Dqz, WriterRefusesNamesInTheReservedBlocks) {
    // Without dqz_pool_start the first names go into pool block 1.
    settings.msc = MSC_XS;
    ASSERT_EQ(symset("in_block_1", 0x100, 0), 0);
    bool wrote = false;
    // The check comes before any output, so a refused store leaves no half-written file. The
    // lambda would set wrote at its first call.
    EXPECT_EQ(dqz_write([&](const u8*, u32) { return wrote = true; }), DQZ_NAMES_RESERVED);
    EXPECT_FALSE(wrote);
    // A sink that fails is reported.
    reset_store();
    dqz_pool_start();
    ASSERT_EQ(symset("in_block_2", 0x100, 0), 0);
    int pieces = 0;
    // The sink refuses the third piece. The count of exactly 3 shows that the writer stops at the
    // first failure.
    EXPECT_EQ(dqz_write([&](const u8*, u32) { return ++pieces < 3; }), DQZ_WRITE_FAILED);
    EXPECT_EQ(pieces, 3);
}

// 64 record blocks are the most the control program takes.
TEST(DqzLimits, SixtyFourRecordBlocksLoad) {
    store_bring_up(Blocks::ems);
    const debug_mode msc = settings.msc;
    TempDir dir{"qzdqz"};
    localhost_setup(dir.path());
    dqz_header h;
    // 64 * 682 = 43648 records, each with one index entry; at 8192 entries per block they need 6
    // index blocks. The last record block is full, so its fill is 682 * 24.
    h.sym_count = 64 * 682;
    h.sym_blk_max = 64;
    h.sym_ofs = 682 * 24;
    h.gsym_blk_max = 6;
    h.mix_blk_max = 2;
    h.msc = MSC_XS;
    // The file has the record blocks, the index blocks and one hash block. The two reserved pool
    // blocks count in mix_blk_max but take no room in the file.
    Bytes f(512 + size_t{16384} * (64 + 6 + 1), 0);
    dqz_header_encode(f.data(), h);
    write_text(dir / "big.dqz", std::string(f.begin(), f.end()));
    EXPECT_EQ(sym_load_dqz(h_open("big.dqz", 0)), DQZ_OK);
    EXPECT_EQ(store.sym_blk_max, 64);
    syminit();
    // 65 * 682 = 44330 records still fit 6 index blocks, so only the number of record blocks is
    // over its limit.
    h.sym_count = 65 * 682;
    h.sym_blk_max = 65;
    dqz_header_encode(f.data(), h);
    write_text(dir / "big.dqz", std::string(f.begin(), f.end()));
    // The file still has only the 71 blocks from before, yet the answer is DQZ_FULL and not
    // DQZ_ILLEGAL: the limits are judged before the missing block is noticed.
    EXPECT_EQ(sym_load_dqz(h_open("big.dqz", 0)), DQZ_FULL);
    EXPECT_EQ(store.sym_blk_max, 0);
    settings.msc = msc;
    localhost_setup("");
    store_tear_down();
}

TEST(DqzCheck, ConverterLimitsTakeWhatTheControlProgramRefuses) {
    dqz_header h;
    h.sym_count = 65 * 682;
    h.sym_blk_max = 65;
    h.sym_ofs = 682 * 24;
    h.gsym_blk_max = 6;
    h.mix_blk_max = 500;
    // The same header is judged against two sets of limits. It is consistent in itself, so only
    // the block counts, 65 for records and 500 for the pool, decide the result.
    EXPECT_EQ(dqz_check(h, CONTROL_LIMITS), DQZ_FULL);
    EXPECT_EQ(dqz_check(h, CONVERTER_LIMITS), DQZ_OK);
}

// ---------------------------------------------------------------- fuzz replay

namespace {
// Seed files: the sample store, one global alone, nothing at all.
std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    store_bring_up(Blocks::dos, 0, 0x5000);
    const debug_mode msc = settings.msc;
    build_sample();
    seeds.push_back(write_store());
    // Each seed starts from a reset store, or it would carry the symbols of the one before. The
    // last seed is written right after a reset and has no names at all.
    syminit();
    dqz_pool_start();
    settings.msc = MSC_XG;
    symset("only_one", 0x80000000, 0);
    sym_sort();
    seeds.push_back(write_store());
    syminit();
    seeds.push_back(write_store());
    settings.msc = msc;
    store_tear_down();
    return seeds;
}

void mutate(Bytes& f, std::mt19937& rng) {
    // n must not be 0, because of the remainder. That is why the loop in this function ends once a
    // cut has left the file empty, and why the cases check the size first.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    static const u16 interesting[] = {0, 1, 2, 3, 4, 5, 64, 65, 127, 128, 511, 512, 682, 819, 2048, 4096, 16383, 16384, 0x7FFF, 0xFFFF};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !f.empty(); ++e) {
        switch (pick(6)) {
        case 0:                        // a header field to a value that matters
            // The 38 words are the first 76 bytes of the header, and only a file that still has
            // them is edited. The values lie at or next to the limits of the format, such as 64
            // and 65 record blocks or 682 records in a block.
            if (f.size() >= 76) put_le16(f.data() + 2 * pick(38), interesting[pick(std::size(interesting))]);
            break;
        case 1:                        // a header field off by one
            if (f.size() >= 76) {
                u8* p = f.data() + 2 * pick(38);
                // The word wraps, so a field of 0 can turn into 0xFFFF.
                put_le16(p, static_cast<u16>(get_le16(p) + (rng() & 1 ? 1 : -1)));
            }
            break;
        case 2:                        // a byte anywhere
            f[pick(f.size())] = static_cast<u8>(rng());
            break;
        case 3:                        // a byte in the records, lines and pool of the first blocks
            // Limited to the first six blocks, so that in a large file the changes still hit
            // tables that are in use.
            if (f.size() > 512) f[512 + pick(std::min<size_t>(f.size() - 512, 6 * 16384))] = static_cast<u8>(rng());
            break;
        case 4:                        // the file cut
            f.resize(pick(f.size() + 1));
            break;
        case 5:                        // a link or handle word set high
            if (f.size() > 516) put_le16(f.data() + 512 + 2 * pick((f.size() - 512) / 2), static_cast<u16>(rng()));
            break;
        }
    }
}
}  // namespace

// With QZ_DQZ_SEED_DIR set, the seeds are also written there (seed0.dqz
// and on) as the starting corpus of the libFuzzer build.
TEST(DqzFuzz, ReplaysSeedsAndMutations) {
    const std::vector<Bytes> seeds = fuzz_seeds();
    if (const char* dir = std::getenv("QZ_DQZ_SEED_DIR"))
        for (size_t i = 0; i < seeds.size(); ++i)
            write_text(std::string(dir) + "/seed" + std::to_string(i) + ".dqz", std::string(seeds[i].begin(), seeds[i].end()));
    std::string why;
    for (const Bytes& s : seeds) EXPECT_EQ(dqz_fuzz_one(s.data(), s.size(), &why), DQZ_OK) << why;
    // A fixed seed gives the same mutations on each run, so the number printed on a failure
    // identifies the file again.
    std::mt19937 rng(20261217);
    int loaded = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes f = seeds[rng() % seeds.size()];
        mutate(f, rng);
        const int r = dqz_fuzz_one(f.data(), f.size(), &why);
        // Loading and refusing a file are both fine and give 0 or more. A negative result means
        // that a check inside dqz_fuzz_one failed, and why carries its text.
        ASSERT_GE(r, 0) << "mutation " << i << ": " << why;
        (r == DQZ_OK ? loaded : refused) += 1;
    }
    // Both outcomes are reached, so the walk over loaded stores runs too.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Dqz, ::testing::Values(Blocks::dos, Blocks::ems, Blocks::ems_strict), blocks_name);
