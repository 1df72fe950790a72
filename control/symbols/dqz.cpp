// The prepared symbol file: its header, the check of a header, the writer
// and the reader.
//
// Notes on behaviour chosen here:
// - A header is checked before anything is read into the store: the
//   per-block counts must be the layout's own; the record, index and
//   local block counts and the record and local fill offsets must be the
//   ones the store makes for the counts given; no chain number, fill
//   offset or line point may lie past the blocks the file holds; the pool
//   has at least its two reserved blocks; the debug-information mode is
//   0, 4 or 5 and the code window's mode 0 to 2. Any other header is
//   illegal (2). A table with more blocks than the store takes is full (3);
//   the line tables hold at most 128 blocks (their points are 16-bit).
// - A file that ends inside the header, the name or any block is illegal:
//   the converter writes whole blocks, so a short block is a cut file.
// - The blocks are read first and the store's counters set only once all
//   of them are in; a failure, or an abandoned command on the way, gives
//   every block taken back and leaves the store as its reset left it.
// - The first source name is the name of the line-table header at wf_no:
//   byte 255 of the file's copy is forced to 0 and the two must agree (no
//   line tables: the name is empty), else the file is illegal.
// - When the pool holds only its two reserved blocks, the next name opens
//   a new block rather than writing into reserved block 1.
// - The hash block of a file without globals is read and dropped: the
//   store takes a hash block with its first global, as after a reset.
// - The writer refuses a store with a name in pool block 0 or 1, which the
//   file cannot hold, rather than write a file that loses it.
// - The writer zeroes what lies past the fill of each table's last block
//   and the slack at the end of record and local blocks, so that a file
//   holds nothing but the store.
#include "control/symbols/dqz.h"
#include "common/bytes.h"
#include "common/scope_exit.h"
#include "control/core/link/hostio.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr u32 RESERVED_POOL_BLOCKS = DQZ_POOL_FIRST;

u32 blocks_for(u32 count, u32 per_block) { return (count + per_block - 1) / per_block; }

// The fill offset of the last block of a table of fixed-size records, as
// the store leaves it for count records (0 without records).
u32 fill_for(u32 count, u32 per_block, u32 size) {
    if (count == 0) return 0;
    return (count - (blocks_for(count, per_block) - 1) * per_block) * size;
}

bool read_full(host_fd h, u8* buf, u32 n) {
    u32 done = 0;
    while (done < n) {
        const int got = h_read(h, buf + done, static_cast<int>(n - done));
        if (got <= 0) return false;
        done += static_cast<u32>(got);
    }
    return true;
}

bool store_is_reset() {
    return store.sym_count == 0 && store.sym_blk_max == 0 && store.gsym_blk_max == 0 && store.gsym_htbl == 0 &&
           store.mix_blk_max == static_cast<int>(RESERVED_POOL_BLOCKS) && lines.lno_blk_max == 0 &&
           chains.chain_blk_max == 0 && locals.local_blk_max == 0;
}

// The first source name: the name of the line-table header at wf_no.
void first_source_name(char* out) {
    std::memset(out, 0, DQZ_NAME_SIZE);
    if (lines.lno_blk_max == 0) return;
    const u8* p = lno1_getp(lines.wf_no);
    if (!p) return;
    const lno_block h = lno_decode(p);
    mix_get_string(h.name, out, static_cast<int>(DQZ_NAME_SIZE));
}

// The line-table files in link order, bounded as the lookups are.
int count_files() {
    if (lines.lno_blk_max == 0) return 0;
    int n = 0;
    u32 p = 0;
    for (;;) {
        const u8* hp = lno1_getp(p);
        if (!hp) break;
        ++n;
        const lno_block h = lno_decode(hp);
        if (h.next <= p) break;
        p = h.next;
    }
    return n;
}

bool in_reserved_block(u32 handle) {
    return handle != 0 && handle < PACKED_NAME && (handle >> 16) < RESERVED_POOL_BLOCKS;
}

// A name or descriptor of the tables that lies in a reserved pool block.
bool names_in_reserved_blocks() {
    for (u32 r = 0; r < store.sym_count; ++r)
        if (in_reserved_block(sym_record(r).name)) return true;
    for (u32 r = 0; r < locals.local_count; ++r) {
        const l_symbol s = local_record(r);
        if (s.kind != LK_SCOPE && s.kind != LK_END && in_reserved_block(s.name)) return true;
    }
    for (u32 k = 0; k < chains.chain_count; ++k)
        if (in_reserved_block(chain_handle(CHAIN_FIRST_DESC + k))) return true;
    if (lines.lno_blk_max == 0) return false;
    for (u32 p = 0;;) {
        const u8* hp = lno1_getp(p);
        if (!hp) return false;
        const lno_block h = lno_decode(hp);
        if (in_reserved_block(h.name)) return true;
        if (h.next <= p) return false;
        p = h.next;
    }
}

struct saved_records {
    store_state s;
    lines_state l;
    locals_state lc;
    chains_state c;
};
}  // namespace

// ---------------------------------------------------------------- header

dqz_header dqz_header_decode(const u8* p) {
    dqz_header h;
    h.maxval = get_le32(p + dqz_off::MAXVAL);
    h.minval = get_le32(p + dqz_off::MINVAL);
    h.sym_ofs = get_le16(p + dqz_off::SYM_OFS);
    h.sym_blk_max = get_le16(p + dqz_off::SYM_BLK_MAX);
    h.sym_one_blk_ct = get_le16(p + dqz_off::SYM_ONE_BLK_CT);
    h.sym_count = get_le16(p + dqz_off::SYM_COUNT);
    h.sym_point_no = get_le16(p + dqz_off::SYM_POINT_NO);
    h.gsym_blk_max = get_le16(p + dqz_off::GSYM_BLK_MAX);
    h.lno_ofs = get_le16(p + dqz_off::LNO_OFS);
    h.lno_blk_max = get_le16(p + dqz_off::LNO_BLK_MAX);
    h.lno1_one_blk_ct = get_le16(p + dqz_off::LNO1_ONE_BLK_CT);
    h.lno2_one_blk_ct = get_le16(p + dqz_off::LNO2_ONE_BLK_CT);
    h.lno3_one_blk_ct = get_le16(p + dqz_off::LNO3_ONE_BLK_CT);
    h.lno_point_no = get_le16(p + dqz_off::LNO_POINT_NO);
    h.lno_point_chain = get_le16(p + dqz_off::LNO_POINT_CHAIN);
    h.seek_point_no = get_le16(p + dqz_off::SEEK_POINT_NO);
    h.chain_offs = get_le16(p + dqz_off::CHAIN_OFFS);
    h.chain_blk_max = get_le16(p + dqz_off::CHAIN_BLK_MAX);
    h.chain_one_blk_ct = get_le16(p + dqz_off::CHAIN_ONE_BLK_CT);
    h.chain_count = get_le32(p + dqz_off::CHAIN_COUNT);
    h.local_ofs = get_le16(p + dqz_off::LOCAL_OFS);
    h.local_blk_max = get_le16(p + dqz_off::LOCAL_BLK_MAX);
    h.local_one_blk_ct = get_le16(p + dqz_off::LOCAL_ONE_BLK_CT);
    h.local_count = get_le16(p + dqz_off::LOCAL_COUNT);
    h.local_chain_module = get_le16(p + dqz_off::LOCAL_CHAIN_MODULE);
    h.local_chain_scope = get_le16(p + dqz_off::LOCAL_CHAIN_SCOPE);
    h.mix_ofs = get_le16(p + dqz_off::MIX_OFS);
    h.mix_blk_max = get_le16(p + dqz_off::MIX_BLK_MAX);
    h.wf_no = get_le16(p + dqz_off::WF_NO);
    h.smode = get_le16(p + dqz_off::SMODE);
    h.csegadr = get_le32(p + dqz_off::CSEGADR);
    h.dsegadr = get_le32(p + dqz_off::DSEGADR);
    h.msc = get_le16(p + dqz_off::MSC);
    return h;
}

void dqz_header_encode(u8* p, const dqz_header& h) {
    std::memset(p, 0, DQZ_HEADER_SIZE);
    put_le32(p + dqz_off::MAXVAL, h.maxval);
    put_le32(p + dqz_off::MINVAL, h.minval);
    put_le16(p + dqz_off::SYM_OFS, h.sym_ofs);
    put_le16(p + dqz_off::SYM_BLK_MAX, h.sym_blk_max);
    put_le16(p + dqz_off::SYM_ONE_BLK_CT, h.sym_one_blk_ct);
    put_le16(p + dqz_off::SYM_COUNT, h.sym_count);
    put_le16(p + dqz_off::SYM_POINT_NO, h.sym_point_no);
    put_le16(p + dqz_off::GSYM_BLK_MAX, h.gsym_blk_max);
    put_le16(p + dqz_off::LNO_OFS, h.lno_ofs);
    put_le16(p + dqz_off::LNO_BLK_MAX, h.lno_blk_max);
    put_le16(p + dqz_off::LNO1_ONE_BLK_CT, h.lno1_one_blk_ct);
    put_le16(p + dqz_off::LNO2_ONE_BLK_CT, h.lno2_one_blk_ct);
    put_le16(p + dqz_off::LNO3_ONE_BLK_CT, h.lno3_one_blk_ct);
    put_le16(p + dqz_off::LNO_POINT_NO, h.lno_point_no);
    put_le16(p + dqz_off::LNO_POINT_CHAIN, h.lno_point_chain);
    put_le16(p + dqz_off::SEEK_POINT_NO, h.seek_point_no);
    put_le16(p + dqz_off::CHAIN_OFFS, h.chain_offs);
    put_le16(p + dqz_off::CHAIN_BLK_MAX, h.chain_blk_max);
    put_le16(p + dqz_off::CHAIN_ONE_BLK_CT, h.chain_one_blk_ct);
    put_le32(p + dqz_off::CHAIN_COUNT, h.chain_count);
    put_le16(p + dqz_off::LOCAL_OFS, h.local_ofs);
    put_le16(p + dqz_off::LOCAL_BLK_MAX, h.local_blk_max);
    put_le16(p + dqz_off::LOCAL_ONE_BLK_CT, h.local_one_blk_ct);
    put_le16(p + dqz_off::LOCAL_COUNT, h.local_count);
    put_le16(p + dqz_off::LOCAL_CHAIN_MODULE, h.local_chain_module);
    put_le16(p + dqz_off::LOCAL_CHAIN_SCOPE, h.local_chain_scope);
    put_le16(p + dqz_off::MIX_OFS, h.mix_ofs);
    put_le16(p + dqz_off::MIX_BLK_MAX, h.mix_blk_max);
    put_le16(p + dqz_off::WF_NO, h.wf_no);
    put_le16(p + dqz_off::SMODE, h.smode);
    put_le32(p + dqz_off::CSEGADR, h.csegadr);
    put_le32(p + dqz_off::DSEGADR, h.dsegadr);
    put_le16(p + dqz_off::MSC, h.msc);
}

dqz_header dqz_header_of_store() {
    dqz_header h;
    h.maxval = store.maxval;
    h.minval = store.minval;
    h.sym_ofs = static_cast<u16>(store.sym_ofs);
    h.sym_blk_max = static_cast<u16>(store.sym_blk_max);
    h.sym_count = static_cast<u16>(store.sym_count);
    h.gsym_blk_max = static_cast<u16>(store.gsym_blk_max);
    h.lno_ofs = static_cast<u16>(lines.lno_ofs);
    h.lno_blk_max = static_cast<u16>(lines.lno_blk_max);
    h.lno_point_no = lines.lno_point_no;
    h.lno_point_chain = lines.lno_point_chain;
    h.seek_point_no = lines.seek_point_no;
    h.chain_offs = static_cast<u16>(chains.chain_offs);
    h.chain_blk_max = static_cast<u16>(chains.chain_blk_max);
    h.chain_count = chains.chain_count;
    h.local_ofs = static_cast<u16>(locals.local_ofs);
    h.local_blk_max = static_cast<u16>(locals.local_blk_max);
    h.local_count = static_cast<u16>(locals.local_count);
    h.local_chain_module = locals.chain_module;
    h.local_chain_scope = locals.chain_scope;
    h.mix_ofs = static_cast<u16>(store.mix_ofs);
    h.mix_blk_max = static_cast<u16>(store.mix_blk_max);
    h.wf_no = lines.wf_no;
    h.smode = lines.smode;
    h.csegadr = store.csegadr;
    h.dsegadr = store.dsegadr;
    h.msc = static_cast<u16>(settings.msc);
    return h;
}

u32 dqz_block_count(const dqz_header& h) {
    const u32 pool = h.mix_blk_max > RESERVED_POOL_BLOCKS ? h.mix_blk_max - RESERVED_POOL_BLOCKS : 0;
    return u32{h.sym_blk_max} + h.gsym_blk_max + 1 + h.lno_blk_max + h.chain_blk_max + h.local_blk_max + pool;
}

u64 dqz_file_size(const dqz_header& h) {
    return u64{DQZ_HEADER_SIZE} + DQZ_NAME_SIZE + u64{dqz_block_count(h)} * BLK_SIZE;
}

// ---------------------------------------------------------------- check

int dqz_check(const dqz_header& h, const StoreConfig& limits) {
    if (h.sym_one_blk_ct != DQZ_SYM_ONE_BLK_CT || h.lno1_one_blk_ct != DQZ_LNO1_ONE_BLK_CT ||
        h.lno2_one_blk_ct != DQZ_LNO2_ONE_BLK_CT || h.lno3_one_blk_ct != DQZ_LNO3_ONE_BLK_CT ||
        h.chain_one_blk_ct != DQZ_CHAIN_ONE_BLK_CT || h.local_one_blk_ct != DQZ_LOCAL_ONE_BLK_CT)
        return DQZ_ILLEGAL;

    if (h.sym_blk_max > std::min(limits.sym_blocks, MAX_SYM_BLOCKS) ||
        h.gsym_blk_max > std::min(limits.index_blocks, MAX_INDEX_BLOCKS) ||
        h.lno_blk_max > std::min(limits.line_blocks, MAX_LINE_BLOCKS) ||
        h.chain_blk_max > std::min(limits.chain_blocks, MAX_CHAIN_BLOCKS) ||
        h.local_blk_max > std::min(limits.local_blocks, MAX_LOCAL_BLOCKS) ||
        h.mix_blk_max > std::min(limits.pool_blocks, MAX_POOL_BLOCKS))
        return DQZ_FULL;

    // Globals: the blocks, the fill and the index the store makes for the count.
    if (h.sym_point_no != 0) return DQZ_ILLEGAL;
    if (h.sym_blk_max != blocks_for(h.sym_count, SYM_ONE_BLK_CT)) return DQZ_ILLEGAL;
    if (h.sym_ofs != fill_for(h.sym_count, SYM_ONE_BLK_CT, GSYM_SIZE)) return DQZ_ILLEGAL;
    if (h.gsym_blk_max != blocks_for(h.sym_count, INDEX_PER_BLK)) return DQZ_ILLEGAL;

    // Line tables: every point inside the line blocks (the seek point of a
    // file without seek slots may stand just past them).
    if (h.lno_ofs > BLK_SIZE) return DQZ_ILLEGAL;
    if (h.lno_blk_max == 0) {
        if (h.lno_ofs || h.lno_point_no || h.seek_point_no || h.wf_no || h.lno_point_chain != NO_POINT)
            return DQZ_ILLEGAL;
    } else {
        const u32 points = u32{h.lno_blk_max} * POINTS_PER_BLK;
        if (h.wf_no >= points || h.lno_point_no >= points || h.seek_point_no > points) return DQZ_ILLEGAL;
        if (h.lno_point_chain != NO_POINT && h.lno_point_chain >= points) return DQZ_ILLEGAL;
    }

    // Chains: every chain number has its slot in the blocks.
    if (h.chain_count > u32{h.chain_blk_max} * CHAIN_ONE_BLK_CT || h.chain_offs > BLK_SIZE) return DQZ_ILLEGAL;

    // Locals: as the globals, and the module and scope chain inside the records.
    if (h.local_blk_max != blocks_for(h.local_count, LOCAL_ONE_BLK_CT)) return DQZ_ILLEGAL;
    if (h.local_ofs != fill_for(h.local_count, LOCAL_ONE_BLK_CT, LSYM_SIZE)) return DQZ_ILLEGAL;
    if (h.local_chain_module > h.local_count || h.local_chain_scope > h.local_count) return DQZ_ILLEGAL;

    // The pool: its reserved blocks, and a fill inside the last block.
    if (h.mix_blk_max < RESERVED_POOL_BLOCKS || h.mix_ofs > BLK_SIZE) return DQZ_ILLEGAL;

    if (h.msc != DQZ_MSC_DEFAULT && h.msc != DQZ_MSC_DWARF && h.msc != DQZ_MSC_MDEBUG) return DQZ_ILLEGAL;
    if (h.smode > DQZ_SMODE_MAX) return DQZ_ILLEGAL;
    return DQZ_OK;
}

// ---------------------------------------------------------------- writing

void dqz_pool_start() {
    store.mix_ofs = BLK_SIZE;
    store.mix_last = 0;
}

int dqz_write(const dqz_sink& put) {
    if (names_in_reserved_blocks()) return DQZ_NAMES_RESERVED;
    u8 head[DQZ_HEADER_SIZE];
    const dqz_header h = dqz_header_of_store();
    dqz_header_encode(head, h);
    if (!put(head, DQZ_HEADER_SIZE)) return DQZ_WRITE_FAILED;
    char name[DQZ_NAME_SIZE];
    first_source_name(name);
    if (!put(reinterpret_cast<const u8*>(name), DQZ_NAME_SIZE)) return DQZ_WRITE_FAILED;

    std::vector<u8> buf(BLK_SIZE);
    // One block through the buffer; from `used` on (and in the slack past
    // `slack_from`) zeros.
    auto block = [&](u32 addr, u32 used, u32 slack_from) {
        std::fill(buf.begin(), buf.end(), u8{0});
        if (addr) std::memcpy(buf.data(), blk_map(addr), std::min(used, slack_from));
        return put(buf.data(), BLK_SIZE);
    };
    auto table = [&](const u32* blocks, int n, u32 last_fill, u32 slack_from) {
        for (int i = 0; i < n; ++i)
            if (!block(blocks[i], i + 1 == n ? last_fill : BLK_SIZE, slack_from)) return false;
        return true;
    };
    const u32 rec_slack = SYM_ONE_BLK_CT * GSYM_SIZE, local_slack = LOCAL_ONE_BLK_CT * LSYM_SIZE;
    if (!table(store.sym_blk.data(), store.sym_blk_max, store.sym_ofs, rec_slack)) return DQZ_WRITE_FAILED;
    if (!table(store.gsym_ind.data(), store.gsym_blk_max, BLK_SIZE, BLK_SIZE)) return DQZ_WRITE_FAILED;
    if (!block(store.gsym_htbl, BLK_SIZE, BLK_SIZE)) return DQZ_WRITE_FAILED;
    if (!table(lines.lno_blk.data(), lines.lno_blk_max, lines.lno_ofs, BLK_SIZE)) return DQZ_WRITE_FAILED;
    if (!table(chains.chain_blk.data(), chains.chain_blk_max, BLK_SIZE, BLK_SIZE)) return DQZ_WRITE_FAILED;
    if (!table(locals.local_blk.data(), locals.local_blk_max, locals.local_ofs, local_slack)) return DQZ_WRITE_FAILED;
    const int pool = std::max(store.mix_blk_max - static_cast<int>(RESERVED_POOL_BLOCKS), 0);
    if (!table(store.mix_blk.data() + RESERVED_POOL_BLOCKS, pool, store.mix_ofs, BLK_SIZE)) return DQZ_WRITE_FAILED;
    return 0;
}

// ---------------------------------------------------------------- reading

int sym_load_dqz(host_fd fd) {
    std::vector<u32> taken;            // blocks read, in file order
    std::unique_ptr<saved_records> saved;   // the reset store, once the counters are set
    bool keep = false;
    scope_exit finish([&] {
        if (!keep) {
            if (saved) {
                store = saved->s;
                lines = saved->l;
                locals = saved->lc;
                chains = saved->c;
            }
            for (auto b = taken.rbegin(); b != taken.rend(); ++b) blk_free(*b);
        }
        h_close(fd);
    });
    if (!store_is_reset()) sym_clear_all();

    u8 head[DQZ_HEADER_SIZE];
    if (!read_full(fd, head, DQZ_HEADER_SIZE)) return DQZ_ILLEGAL;
    const dqz_header h = dqz_header_decode(head);
    if (int r = dqz_check(h, sym_options.limits)) return r;
    char name[DQZ_NAME_SIZE];
    if (!read_full(fd, reinterpret_cast<u8*>(name), DQZ_NAME_SIZE)) return DQZ_ILLEGAL;
    name[DQZ_NAME_SIZE - 1] = 0;

    std::vector<u8> buf(BLK_SIZE);
    auto read_blocks = [&](u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 b = alloc_blk();
            if (!b) return DQZ_FULL;
            taken.push_back(b);
            if (!read_full(fd, buf.data(), BLK_SIZE)) return DQZ_ILLEGAL;
            std::memcpy(blk_map(b), buf.data(), BLK_SIZE);
        }
        return DQZ_OK;
    };
    if (int r = read_blocks(h.sym_blk_max)) return r;
    if (int r = read_blocks(h.gsym_blk_max)) return r;
    if (h.sym_count) {
        if (int r = read_blocks(1)) return r;
    } else if (!read_full(fd, buf.data(), BLK_SIZE)) {
        return DQZ_ILLEGAL;
    }
    if (int r = read_blocks(h.lno_blk_max)) return r;
    if (int r = read_blocks(h.chain_blk_max)) return r;
    if (int r = read_blocks(h.local_blk_max)) return r;
    if (int r = read_blocks(h.mix_blk_max - RESERVED_POOL_BLOCKS)) return r;

    // Every block is in: the counters.
    saved = std::make_unique<saved_records>(saved_records{store, lines, locals, chains});
    size_t k = 0;
    auto take = [&](auto& slots, u32 n) {
        for (u32 i = 0; i < n && i < slots.size(); ++i) slots.at(i) = taken.at(k++);
    };
    take(store.sym_blk, h.sym_blk_max);
    store.sym_blk_max = h.sym_blk_max;
    store.sym_ofs = h.sym_ofs;
    store.sym_count = h.sym_count;
    take(store.gsym_ind, h.gsym_blk_max);
    store.gsym_blk_max = h.gsym_blk_max;
    store.gsym_htbl = h.sym_count ? taken.at(k++) : 0;
    store.maxval = h.maxval;
    store.minval = h.minval;
    store.sym_sort_flg = 0;            // the writer's store was sorted
    store.csegadr = h.csegadr;
    store.dsegadr = h.dsegadr;

    take(lines.lno_blk, h.lno_blk_max);
    lines.lno_blk_max = h.lno_blk_max;
    lines.lno_ofs = h.lno_ofs;
    lines.lno_point_no = h.lno_point_no;
    lines.lno_point_chain = h.lno_point_chain;
    lines.seek_point_no = h.seek_point_no;
    lines.wf_no = h.wf_no;
    lines.smode = h.smode;

    take(chains.chain_blk, h.chain_blk_max);
    chains.chain_blk_max = h.chain_blk_max;
    chains.chain_count = h.chain_count;
    chains.chain_offs = h.chain_offs;

    take(locals.local_blk, h.local_blk_max);
    locals.local_blk_max = h.local_blk_max;
    locals.local_ofs = h.local_ofs;
    locals.local_count = h.local_count;
    locals.chain_module = h.local_chain_module;
    locals.chain_scope = h.local_chain_scope;

    for (u32 b = RESERVED_POOL_BLOCKS; b < h.mix_blk_max; ++b) store.mix_blk.at(b) = taken.at(k++);
    store.mix_blk_max = h.mix_blk_max;
    store.mix_ofs = h.mix_ofs;
    store.mix_last = 0;
    if (store.mix_blk_max <= static_cast<int>(RESERVED_POOL_BLOCKS)) dqz_pool_start();

    // The first source name must be the file at wf_no.
    char stored[DQZ_NAME_SIZE];
    first_source_name(stored);
    if (std::strcmp(stored, name) != 0) return DQZ_ILLEGAL;
    if (lines.lno_blk_max) lines.wfile = lno_decode(lno1_getp(lines.wf_no)).name;
    lines.file_count = count_files();

    keep = true;
    settings.msc = static_cast<debug_mode>(h.msc == DQZ_MSC_DEFAULT ? DQZ_MSC_MDEBUG : h.msc);
    locals.dwarf_flag = settings.msc == DQZ_MSC_DWARF;
    return DQZ_OK;
}
