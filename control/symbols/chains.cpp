// Type chains: numbering, the chain table, descriptor encodings and the
// operations that read descriptors.
//
// Notes on behaviour chosen here:
// - Alias walks stop after MAX_ALIAS_DEPTH steps (a cycle, or a chain too
//   deep, resolves to int); a chain number outside the table resolves to
//   int as a declared-only type does.
// - Every descriptor is read from a copy of its pool entry, within the
//   entry's length: a truncated descriptor gives size 0, no member and no
//   structure, never a read past it. An unknown tag stays an internal
//   error (MSG_INTERNAL_ERROR).
// - chain_add reuses an identical run-time descriptor, so that casts and
//   '&' evaluated again and again (watch expressions) do not fill the
//   table; a descriptor that the pool cannot take uses no slot.
// - A new chain block is opened exactly when the slots of the open ones
//   are used up, whatever chain_offs says, so that slot k is always slot
//   k % 4096 of block k / 4096.
#include "control/symbols/chains.h"
#include "common/bytes.h"
#include "control/core/cmdloop.h"
#include "control/core/parse.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include <algorithm>
#include <cstring>
#include <vector>

// Keeps type descriptors in a numbered table and reads them back. A chain number from
// CHAIN_FIRST_DESC up selects a slot, the slot holds a pool handle, and the handle leads to the
// descriptor bytes, which may name further chain numbers; numbers below 256 are basic types and
// need no slot. Loading grows the table with inc_chain_count, while chain_add appends descriptors
// made at run time. The readers fetch a local copy and parse that, because a mapped pointer does
// not outlive the next mapping. The chains record holds the blocks, the slot count and the first
// run-time number.
chains_state chains;

// Indexed by the row bits of a basic type: name, size in bytes, class. Rows 12 and 13 have a size
// but class 0, so size_of accepts them while basic_class reports an internal error.
const basic_row basic_rows[16] = {
    {"char", 1, 2},   {"short", 2, 4},   {"int", 4, 6},  {"", 0, 0}, {"uchar", 1, 8}, {"ushort", 2, 10},
    {"uint", 4, 12},  {"", 0, 0},        {"float", 4, 14}, {"double", 8, 15}, {"", 0, 0}, {"", 0, 0},
    {"float", 4, 0},  {"double", 8, 0},  {"", 0, 0},     {"", 0, 0},
};

namespace {
constexpr u32 TAG_PREFIX_MAX = 2 + 5 + 5 + 2 + 255;   // tag, size, count and tag name at most

int chain_block_cap() { return std::min(sym_options.limits.chain_blocks, MAX_CHAIN_BLOCKS); }

// A whole descriptor; false when the number names none (or a bad entry).
bool load_desc(u32 n, std::vector<u8>& d) {
    const u32 h = chain_handle(n);
    u32 off = 0, len = 0;
    // Handle 0 marks a slot without a descriptor, which is also what an unfilled slot reads as,
    // since table blocks are cleared when opened.
    if (!h || !mix_entry(h, &off, &len)) return false;
    d.resize(len);
    mix_get(h, d.data(), len);
    return !d.empty();
}

// Plain codes 0 and 4 are the char and uchar rows of basic_rows, so both spellings of a character
// type count.
bool is_string_target(u32 t) { return t == 0 || t == 4 || t == BT_CHAR || t == BT_UCHAR; }

u32 size_of(u32 chain, int depth) {
    // chain_mcc limits alias walks, but an enum's base type recurses into this function, so a loop
    // through enums needs its own limit.
    if (depth > MAX_ALIAS_DEPTH) return 0;
    const u32 m = chain_mcc(chain);
    if (m == CHAIN_NONE) return 0;
    // For a basic code the pointer bit wins over the row: a pointer to double is 4 bytes, not 8.
    if (m < 256) return (m & BT_POINTER) ? 4 : basic_rows[m & BT_ROW].size;
    if (m < CHAIN_FIRST_DESC || locals.loc_tables_full) return 0;
    std::vector<u8> d;
    if (!load_desc(m, d)) return 0;
    u32 size = 0;
    switch (d[0]) {
    case DT_ARRAY:
    case DT_STRUCT:
        return dim_size(d.data(), static_cast<u32>(d.size()), &size) ? size : 0;
    case DT_FUNCTION:
    case DT_BITFIELD:
        return 0;
    case DT_POINTER:
        // Kinds from POINTER_NEAR_FROM up are 2 bytes wide; a descriptor too short to hold a kind
        // counts as a 4-byte pointer.
        return d.size() >= 2 && d[1] >= POINTER_NEAR_FROM ? 2 : 4;
    case DT_ENUM:
        if (d.size() >= 6 && d[1] == DT_ALIAS) return size_of(get_le32(&d[2]), depth + 1);
        return 4;
    default:
        // The converter gets an exception it can tell apart as bad debug information, instead of
        // the internal error that abandons a command.
        if (sym_options.converter) throw DebugInfoInvalid{};
        internal_error();
        return 0;
    }
}

// A structure descriptor's member count and tag name, within n bytes.
bool struct_header(const u8* d, u32 n, u32* count, u32* tag_at, u32* tag_len) {
    // The header runs: tag byte, size, member count, name marker, name length, name. The count is
    // either a bare byte or a marker followed by 1 or 2 bytes, so tag_at is known only after
    // reading both number fields.
    u32 size = 0;
    const u32 at = dim_size(d, n, &size);
    if (!at) return false;
    desc_reader r{d, n, at};
    switch (int b = r.byte()) {
    case -1:
        return false;
    case DE_NUM8:
        *count = r.le(1);
        break;
    case DE_SIZE16:
    case DE_NUM16:
        *count = r.le(2);
        break;
    default:
        *count = static_cast<u32>(b);
        break;
    }
    if (r.byte() != DE_NAME) return false;
    const int tl = r.byte();
    if (r.bad || r.pos + static_cast<u32>(tl) > n) return false;
    *tag_at = r.pos;
    *tag_len = static_cast<u32>(tl);
    return true;
}

u32 slot_capacity() { return static_cast<u32>(chains.chain_blk_max) * CHAIN_ONE_BLK_CT; }

void note_offs() {
    // The byte offset of the next free slot in the newest block. With 4097 slots used and two
    // blocks open it is (4097 - 4096) * 4 = 4; a full block gives 16384, which is BLK_SIZE.
    chains.chain_offs = (chains.chain_count - static_cast<u32>(chains.chain_blk_max - 1) * CHAIN_ONE_BLK_CT) * 4;
}
}  // namespace

// ---------------------------------------------------------------- the table

u8* chain_getp(u32 n) {
    if (n < CHAIN_FIRST_DESC || n == CHAIN_UNTYPED) return nullptr;
    const u32 k = n - CHAIN_FIRST_DESC;
    if (k >= chains.chain_count) return nullptr;
    // The result points into a mapped block, so it must be read or written before another block is
    // mapped.
    return blk_elem(chains.chain_blk, chains.chain_blk_max, k, CHAIN_ONE_BLK_CT, 4);
}

u32 chain_handle(u32 n) {
    const u8* p = chain_getp(n);
    return p ? get_le32(p) : 0;
}

int chain_desc(u32 n, u8* buf, u32 cap) {
    const u32 h = chain_handle(n);
    u32 off = 0, len = 0;
    if (!h || !mix_entry(h, &off, &len)) return -1;
    // At most cap bytes are asked for, but the full entry length is returned. It can exceed cap,
    // so a caller with a short buffer must bound its parsing itself.
    mix_get(h, buf, cap);
    return static_cast<int>(len);
}

int make_chain_blk() {
    if (chains.chain_blk_max >= chain_block_cap()) return 1;
    // The block is cleared so that slots not yet filled read as handle 0, meaning no descriptor.
    const u32 b = alloc_blk_clr();
    if (!b) return 1;
    chains.chain_blk[chains.chain_blk_max++] = b;
    chains.chain_offs = 0;
    return 0;
}

int inc_chain_count() {
    // Compares the count with the capacity of the open blocks, so a block is opened at slot 4096,
    // 8192 and so on. On failure the count stays unchanged and 3 is returned.
    if (chains.chain_count >= slot_capacity() && make_chain_blk()) return 3;
    ++chains.chain_count;
    note_offs();
    return 0;
}

void chain_start_loading() {
    chains.chain_count = 0;
    // Marks the current block as full. The open blocks are kept, and inc_chain_count goes by the
    // slot count rather than by this offset.
    chains.chain_offs = BLK_SIZE;
}

u32 chain_add(const u8* desc, u32 len) {
    auto fail = [] {
        prs.cmd_err = CE_TABLES_FULL;
        return 0u;
    };
    if (!desc || len == 0) return fail();
    // Only run-time descriptors are searched, from the first one onwards; those from loading are
    // not compared. A match must agree in length and in every byte.
    if (chains.runtime_first) {
        std::vector<u8> d;
        for (u32 n = chains.runtime_first; n < CHAIN_FIRST_DESC + chains.chain_count; ++n)
            if (load_desc(n, d) && d.size() == len && std::memcmp(d.data(), desc, len) == 0) return n;
    }
    if (chains.chain_count == 0) {
        if (chains.chain_blk_max == 0 && make_chain_blk()) return fail();
        // With no program loaded, numbering starts after CHAIN_RUNTIME_SKIP slots, which stay zero
        // and so name no descriptor.
        chains.chain_count = CHAIN_RUNTIME_SKIP;
        note_offs();
    } else if (chains.chain_count >= slot_capacity() && make_chain_blk()) {
        return fail();
    }
    // The pool is written before the count grows, so a refused entry leaves the table's numbering
    // unchanged.
    const u32 h = mix_put(len, desc);
    if (!h) return fail();
    const u32 n = CHAIN_FIRST_DESC + chains.chain_count;
    ++chains.chain_count;
    note_offs();
    // chain_getp refuses numbers beyond the count, so the count has to be raised first. The slot
    // is looked up only after mix_put, which may have mapped other blocks.
    put_le32(chain_getp(n), h);
    if (!chains.runtime_first) chains.runtime_first = n;
    return n;
}

u32 chain_pointer_to(u32 chain, u8 kind) {
    u8 d[DERIVED_DESC_MAX];
    const u32 len = desc_pointer(d, chain);
    // Replaces the default kind written by desc_pointer before the bytes are compared or stored,
    // so pointers of different kinds get separate numbers.
    d[1] = kind;
    return chain_add(d, len);
}

// ---------------------------------------------------------------- readers

u32 chain_mcc(u32 chain) {
    for (int depth = 0; depth < MAX_ALIAS_DEPTH; ++depth) {
        if (chain < 256) return chain;
        if (chain == CHAIN_UNTYPED) return CHAIN_NONE;
        // Five bytes are enough for an alias: the tag and a 4-byte chain number. Other descriptors
        // are only identified by their first byte.
        u8 d[5];
        const int len = chain_desc(chain, d, sizeof d);
        if (len <= 0) return BT_INT;   // declared only, or no such descriptor
        // The walk stops at the first number that is not an alias and returns the number itself,
        // not its contents.
        if (d[0] != DT_ALIAS) return chain;
        if (len < 5) return BT_INT;
        chain = get_le32(d + 1);
    }
    return BT_INT;
}

u32 chain_size(u32 chain) { return size_of(chain, 0); }

u32 dim_size(const u8* desc, u32 len, u32* size) {
    desc_reader r{desc, len, 1};
    u32 bits = 0, at = 0;
    switch (r.byte()) {
    case -1:
        return 0;
    case DE_SIZE16:
    case DE_SIZE16_ALT:
        bits = r.le(2);
        at = 4;
        break;
    case DE_SIZE32:
    case DE_SIZE32_ALT:
        bits = r.le(4);
        at = 6;
        break;
    default:
        // Without a marker the byte itself is the size in bits, so 0x20 means 32 bits, or 4 bytes.
        // The returned position is where the next field starts.
        bits = desc[1];
        at = 2;
        break;
    }
    if (r.bad) return 0;
    if (size) *size = bits / 8;
    return at;
}

int struct_members(const u8* desc, u32 len, u32* first_type, u32* first_name) {
    u32 count = 0, tag_at = 0, tag_len = 0;
    if (!struct_header(desc, len, &count, &tag_at, &tag_len)) return 0;
    const u32 types = tag_at + tag_len;
    // Member types are fixed 5-byte entries placed before the names. With types at 20 and 3
    // members, names start at 20 + 15 = 35. The 64-bit sum keeps a large count from wrapping past
    // the length check.
    const u64 names = u64{types} + u64{count} * 5;
    if (names > len) return 0;
    if (first_type) *first_type = types;
    if (first_name) *first_name = static_cast<u32>(names);
    return static_cast<int>(count);
}

int member_find(eval_value* v, const char* name) {
    if (!v || !name) return 0;
    // Aliases are resolved first, so a typedef of a structure works like the structure itself.
    const u32 m = chain_mcc(v->type);
    std::vector<u8> d;
    if (m < CHAIN_FIRST_DESC || !load_desc(m, d) || d[0] != DT_STRUCT) return 0;
    const u32 len = static_cast<u32>(d.size());
    u32 types = 0, names = 0;
    const int count = struct_members(d.data(), len, &types, &names);
    const size_t want = std::strlen(name);
    // Names vary in length, so the reader must step over each earlier member, while its type is
    // found directly at types + i * 5.
    desc_reader r{d.data(), len, names};
    for (int i = 0; i < count; ++i) {
        const u32 t = types + static_cast<u32>(i) * 5;
        if (d[t] != DT_ALIAS) return 0;
        const u32 member_chain = get_le32(&d[t + 1]);
        if (r.byte() != DE_NAME) return 0;
        const int n = r.byte();
        if (r.bad || r.pos + static_cast<u32>(n) > len) return 0;
        const u8* member = &d[r.pos];
        r.pos += static_cast<u32>(n);
        u32 offset = 0;
        u16 bits = 0;
        // A bit-field entry has an optional 4-byte offset, then width and position; without the
        // offset it counts as 0.
        if (r.pos < len && d[r.pos] == DT_BITFIELD) {
            ++r.pos;
            if (r.pos < len && d[r.pos] == DE_NUM32) {
                ++r.pos;
                offset = r.le(4);
            }
            const int width = r.byte(), position = r.byte();
            if (r.bad) return 0;
            // Width goes in the high byte and position in the low one: width 3 at position 5 gives
            // 0x0305. Ordinary members leave this 0.
            bits = static_cast<u16>(width << 8 | position);
        } else if (!r.number(&offset)) {
            return 0;
        }
        // v is changed only on a match, so a failed lookup leaves the caller's value as it was.
        // The lengths are compared first because stored names have no terminating zero.
        if (static_cast<size_t>(n) == want && std::memcmp(member, name, want) == 0) {
            v->location += offset;
            v->type = member_chain;
            v->bitfield = bits;
            return 1;
        }
    }
    return 0;
}

u32 type_kind(eval_value* v) {
    for (int depth = 0; depth < MAX_ALIAS_DEPTH; ++depth) {
        if (v->type < CHAIN_FIRST_DESC || v->type == CHAIN_UNTYPED) return v->type;
        std::vector<u8> d;
        if (!load_desc(v->type, d)) return BT_INT;
        switch (d[0]) {
        case DT_BITFIELD:
            return TK_BITFIELD;
        case DT_FUNCTION:
            return TK_FUNCTION;
        case DT_ARRAY:
        case DT_STRUCT:
            return TK_AGGREGATE;
        case DT_POINTER: {
            const u32 target = d.size() >= 7 && d[2] == DT_ALIAS ? get_le32(&d[3]) : CHAIN_NONE;
            // The target is resolved through aliases, so a pointer to a typedef of char is shown
            // as a string too.
            return is_string_target(chain_mcc(target)) ? TK_STRING : TK_POINTER;
        }
        case DT_ENUM:
            // A side result for the caller: the low 16 bits of the enum's base chain, or 0 when
            // none is given.
            chains.enum_base = d.size() >= 6 && d[1] == DT_ALIAS ? static_cast<u16>(get_le32(&d[2])) : 0;
            return TK_ENUM;
        case DT_ALIAS:
            if (d.size() < 5) return BT_INT;
            // The value itself moves along the alias chain, so on return its type names the
            // descriptor that was classified.
            v->type = get_le32(&d[1]);
            continue;
        default:
            internal_error();
            return 0;
        }
    }
    v->type = BT_INT;
    return BT_INT;
}

u32 type_basic(eval_value* v) {
    const u32 m = chain_mcc(v->type);
    if (m >= 256) {
        v->type = m;
        return type_kind(v);
    }
    if (m & BT_POINTER) {
        const u32 row = m & BT_ROW;
        // The pointer bit is stripped and the row kept; a pointer to char or uchar gets an extra
        // mark so that callers can treat it as a string.
        return (m & 0x7F) | (row == 0 || row == 4 ? BT_POINTER_TO_CHAR : 0);
    }
    return m;
}

int basic_class(u32 code) {
    const int cls = basic_rows[code & BT_ROW].cls;
    if (!cls) internal_error();
    return cls;
}

u32 basic_of_class(int cls) {
    // The lowest matching row wins. Class 0 marks rows without a class and is not matched; an
    // unknown class falls back to short.
    for (u32 row = 0; row < 16; ++row)
        if (basic_rows[row].cls == cls && cls != 0) return row | BT_BASIC;
    return BT_SHORT;
}

u32 struct_by_tag(const char* tag) {
    if (!tag) return 0;
    const size_t want = std::strlen(tag);
    // Only a prefix is copied, sized for the longest header with a 255-byte tag; the members after
    // it are not needed here.
    u8 d[TAG_PREFIX_MAX];
    for (u32 k = 0; k < chains.chain_count; ++k) {
        const int len = chain_desc(CHAIN_FIRST_DESC + k, d, sizeof d);
        if (len <= 0 || d[0] != DT_STRUCT) continue;
        u32 count = 0, tag_at = 0, tag_len = 0;
        // Parsing stops at the shorter of the entry and the buffer, since len is the full length.
        // An unreadable header is skipped and the search goes on.
        if (!struct_header(d, std::min<u32>(static_cast<u32>(len), sizeof d), &count, &tag_at, &tag_len)) continue;
        if (tag_len == want && std::memcmp(d + tag_at, tag, want) == 0) return CHAIN_FIRST_DESC + k;
    }
    return 0;
}

// ---------------------------------------------------------------- builders

u32 desc_pointer(u8* p, u32 to) {
    p[0] = DT_POINTER;
    p[1] = POINTER_KIND;
    p[2] = DT_ALIAS;
    put_le32(p + 3, to);
    return 7;
}

u32 desc_function(u8* p, u32 returns) {
    p[0] = DT_FUNCTION;
    p[1] = DE_FUNC_RET;
    p[2] = DT_ALIAS;
    put_le32(p + 3, returns);
    p[7] = DE_FUNC_PARAMS;
    // The parameter count starts at 0, at a fixed position where a caller can raise it after
    // appending parameters.
    p[FUNC_PARAM_COUNT] = 0;
    return FUNC_DESC_SIZE;
}

u32 desc_array(u8* p, u32 bytes, u32 elem) {
    u32 len = 0;
    p[len++] = DT_ARRAY;
    // The size field takes 1, 3 or 5 bytes, so the element type has no fixed place. An array of 40
    // bytes needs 1 + 3 + 1 + 4 = 9 bytes.
    len += static_cast<u32>(setlen(p + len, bytes));
    p[len++] = DT_ALIAS;
    put_le32(p + len, elem);
    return len + 4;
}

int setlen(u8* p, u32 bytes) {
    // Sizes are stored in bits: 31 bytes give 248, which still fits one byte, and 8191 bytes give
    // 65528, which fits 16 bits. dim_size divides by 8 again.
    if (bytes < 32) {
        p[0] = static_cast<u8>(bytes * 8);
        return 1;
    }
    if (bytes < 8192) {
        p[0] = DE_SIZE16;
        put_le16(p + 1, static_cast<u16>(bytes * 8));
        return 3;
    }
    p[0] = DE_SIZE32;
    // The product is held at 0xFFFFFFF8, the largest multiple of 8 in 32 bits, instead of wrapping
    // to a small size.
    put_le32(p + 1, static_cast<u32>(std::min<u64>(u64{bytes} * 8, 0xFFFFFFF8u)));
    return 5;
}

int setdata(u8* p, u32 value) {
    // A marker always comes first, even for small values, and the return value tells the caller
    // how far to advance.
    if (value < 256) {
        p[0] = DE_NUM8;
        p[1] = static_cast<u8>(value);
        return 2;
    }
    if (value < 65536) {
        p[0] = DE_NUM16;
        put_le16(p + 1, static_cast<u16>(value));
        return 3;
    }
    p[0] = DE_NUM32;
    put_le32(p + 1, value);
    return 5;
}

int setname(u8* p, const char* name) {
    // The length is stored in one byte, so longer names are cut at 255; a null name is written as
    // an empty one.
    const size_t n = std::min<size_t>(name ? std::strlen(name) : 0, 255);
    p[0] = DE_NAME;
    p[1] = static_cast<u8>(n);
    if (n) std::memcpy(p + 2, name, n);
    return static_cast<int>(n) + 2;
}

// Block addresses are forgotten here, not passed to blk_free.
void chains_reset() { chains = {}; }
