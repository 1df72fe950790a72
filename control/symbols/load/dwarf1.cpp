// The DWARF 1 reader.
//
// Notes on behaviour chosen here:
// - The spare block limits the window as before (under 8 KB: -2), but the
//   whole .debug section is read into memory, so that an entry of any
//   length (an enumeration of hundreds of members) is read whole.
// - Entries of length 4 to 7 are null entries: each ends the current list
//   of children. A length below 4 or past the section is illegal (2).
// - Whether an entry has children is told by its sibling reference when it
//   has one (pointing past the entry: children follow), else by its tag
//   (units, functions, subroutine types, blocks and sized structures and
//   unions have them). A sibling reference that does not point forward, or
//   past the section, is illegal.
// - The compile unit is entered when it carries a statement list anywhere
//   among its attributes. Functions, their scopes and locals, and file
//   statics of a unit that is not entered are passed over; its types and
//   the types of its globals are still read.
// - Chain slots are kept by the exact offset of the defining entry, so two
//   small entries within 12 bytes never share one; the 12-byte rule stays
//   the limit of the tables (more than the chain-slot blocks: 3).
// - A reference outside .debug is untyped (int).
// - Bit fields get the store's position, counted from the low bit of the
//   32-bit unit that holds them (DWARF 1 counts from the high bit of the
//   member's storage unit); the unit's byte offset is that of its word.
// - Sizes of array elements are taken from the entries themselves, so that
//   an array of a structure defined further on has its true size.
// - A bit size (AT_bit_size) is read as such.
#include "control/symbols/load/dwarf1.h"
#include "control/core/cmdloop.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/elf.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/target/memaccess.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

dwarf1_state dw1;

namespace {

constexpr int CUR_DEBUG = 3;
constexpr int MAX_TYPE_DEPTH = 32;

struct dwarf1_private {
    std::vector<u8> debug_bytes;       // the .debug section while a walk runs
};
dwarf1_private own;

// The fundamental type codes to chains.
u32 fund_chain(u32 code) {
    switch (code) {
    case 1:
    case 2: return BT_CHAR;
    case 3: return BT_UCHAR;
    case 4:
    case 5: return BT_SHORT;
    case 6: return BT_USHORT;
    case 7:
    case 8:
    case 10:
    case 11: return BT_INT;
    case 9:
    case 12: return BT_UINT;
    case 14: return BT_FLOAT;
    case 15: return BT_DOUBLE;
    default: return code >= 24 ? BT_CHAR : 0;
    }
}

u32 fund_size(u32 code) {
    if (code == 0x8008 || code == 0x8208) return 8;   // long long
    const u32 c = fund_chain(code);
    return c ? basic_rows[c & BT_ROW].size : 0;
}

// A type attribute as found: its code and its value's bytes.
struct type_ref {
    u16 attr = 0;                      // 0 none
    const u8* p = nullptr;
    u32 n = 0;
};

// The scratch record of one entry.
struct entry_attrs {
    const char* name = "";
    const u8* loc = nullptr;
    u32 loc_len = 0;
    int has_loc = 0;
    type_ref type;
    const u8* subscr = nullptr;
    u32 subscr_len = 0;
    int has_subscr = 0;
    const u8* elements = nullptr;
    u32 elements_len = 0;
    u32 byte_size = 0;
    int has_byte_size = 0;
    u32 bit_offset = 0, bit_size = 0;
    int has_bit_size = 0;
    u32 low_pc = 0, high_pc = 0;
    int has_low = 0, has_high = 0;
    u32 stmt_list = 0;
    int has_stmt_list = 0;
    u32 sibling = 0;
    int has_sibling = 0;
};

// The entry at ofs of the section: its length and tag. 0, or LOAD_ILLEGAL.
int entry_at(const std::vector<u8>& d, u32 ofs, u32* len, u16* tag) {
    const u32 size = static_cast<u32>(d.size());
    if (ofs > size || size - ofs < 4) return LOAD_ILLEGAL;
    *len = get_be32(&d[ofs]);
    if (*len < 4 || *len > size - ofs) return LOAD_ILLEGAL;
    *tag = *len >= 8 ? get_be16(&d[ofs + 4]) : 0;
    return 0;
}

// Decodes the attributes of an entry (WTag_data_chk): 0, or LOAD_ILLEGAL
// for one that runs past its entry. Forms 0 and 9 to 15 end the decoding.
int decode_attrs(const u8* p, u32 n, entry_attrs* a) {
    u32 i = 0;
    while (n - i >= 2) {
        const u16 attr = get_be16(p + i);
        i += 2;
        const u8* v = p + i;
        u32 vlen = 0;
        switch (attr & 15) {
        case 1:
        case 2:
        case 6: vlen = 4; break;
        case 5: vlen = 2; break;
        case 7: vlen = 8; break;
        case 3:
            if (n - i < 2) return LOAD_ILLEGAL;
            vlen = get_be16(v);
            v += 2;
            i += 2;
            break;
        case 4:
            if (n - i < 4) return LOAD_ILLEGAL;
            vlen = get_be32(v);
            v += 4;
            i += 4;
            break;
        case 8: {
            const void* z = std::memchr(v, 0, n - i);
            if (!z) return LOAD_ILLEGAL;
            vlen = static_cast<u32>(static_cast<const u8*>(z) - v) + 1;
            break;
        }
        default: return 0;
        }
        if (vlen > n - i) return LOAD_ILLEGAL;
        i += vlen;
        switch (attr) {
        case DW1_AT_NAME: a->name = reinterpret_cast<const char*>(v); break;
        case DW1_AT_LOCATION:
            a->loc = v;
            a->loc_len = vlen;
            a->has_loc = 1;
            break;
        case DW1_AT_FUND_TYPE:
        case DW1_AT_MOD_FUND_TYPE:
        case DW1_AT_USER_TYPE:
        case DW1_AT_MOD_USER_TYPE: a->type = {attr, v, vlen}; break;
        case DW1_AT_SUBSCR_DATA:
            a->subscr = v;
            a->subscr_len = vlen;
            a->has_subscr = 1;
            break;
        case DW1_AT_ELEMENT_LIST:
            a->elements = v;
            a->elements_len = vlen;
            break;
        case DW1_AT_BYTE_SIZE:
            a->byte_size = get_be32(v);
            a->has_byte_size = 1;
            break;
        case DW1_AT_BIT_OFFSET: a->bit_offset = get_be16(v); break;
        case DW1_AT_BIT_SIZE:
            a->bit_size = get_be32(v);
            a->has_bit_size = 1;
            break;
        case DW1_AT_LOW_PC:
            a->low_pc = get_be32(v);
            a->has_low = 1;
            break;
        case DW1_AT_HIGH_PC:
            a->high_pc = get_be32(v);
            a->has_high = 1;
            break;
        case DW1_AT_STMT_LIST:
            a->stmt_list = get_be32(v);
            a->has_stmt_list = 1;
            break;
        case DW1_AT_SIBLING:
            a->sibling = get_be32(v);
            a->has_sibling = 1;
            break;
        default: break;
        }
    }
    return 0;
}

// A location expression (wat_location): kind 3 static, 4 frame, 5
// register, 0 a plain constant (a member's offset). 0, or LOAD_ILLEGAL.
int location(const u8* p, u32 n, u16* kind, u32* value) {
    *kind = 0;
    *value = 0;
    for (u32 i = 0; i < n;) {
        const u8 op = p[i];
        if (op < DW1_OP_REG || op > DW1_OP_CONST) {
            ++i;                       // an operation without operand
            continue;
        }
        if (n - i < 5) return LOAD_ILLEGAL;
        const u32 v = get_be32(p + i + 1);
        i += 5;
        switch (op) {
        case DW1_OP_REG:
            *kind = LK_REGISTER;
            *value = v;
            break;
        case DW1_OP_BASEREG:
            *kind = LK_FRAME;
            *value = 0;
            break;
        case DW1_OP_ADDR:
            *kind = LK_STATIC;
            *value = v;
            break;
        default: *value = v; break;
        }
    }
    return 0;
}

const char* no_underscore(const char* s) { return s[0] == '_' ? s + 1 : s; }

// A subscript's parts.
struct dims {
    u32 n = 0;
    u32 dim[DW1_MAX_DIMS] = {};
    type_ref elem;
};

// Subscript data: formats 0 (two constant bounds) and 1 (an upper bound
// that is an expression: dimension 1) add dimensions; format 8 gives the
// element type and ends them. 0, or LOAD_ILLEGAL.
int subscripts(const u8* p, u32 n, dims* out) {
    u32 i = 0;
    while (i < n) {
        const u8 fmt = p[i++];
        if (fmt == 8) {
            if (n - i < 2) return LOAD_ILLEGAL;
            const u16 attr = get_be16(p + i);
            i += 2;
            u32 vlen = 0;
            const u8* v = p + i;
            if (attr == DW1_AT_FUND_TYPE) {
                vlen = 2;
            } else if (attr == DW1_AT_USER_TYPE) {
                vlen = 4;
            } else if (attr == DW1_AT_MOD_FUND_TYPE || attr == DW1_AT_MOD_USER_TYPE) {
                if (n - i < 2) return LOAD_ILLEGAL;
                vlen = get_be16(v);
                v += 2;
                i += 2;
            } else {
                return LOAD_ILLEGAL;
            }
            if (vlen > n - i) return LOAD_ILLEGAL;
            out->elem = {attr, v, vlen};
            return 0;
        }
        if (fmt != 0 && fmt != 1) return LOAD_ILLEGAL;
        if (out->n >= DW1_MAX_DIMS) return LOAD_ILLEGAL;
        if (n - i < 2 + 4) return LOAD_ILLEGAL;
        const u16 index_type = get_be16(p + i);
        i += 2 + 4;                    // index type, lower bound
        if (index_type < 7 || index_type > 9) return LOAD_ILLEGAL;
        if (fmt == 0) {
            if (n - i < 4) return LOAD_ILLEGAL;
            const s32 upper = static_cast<s32>(get_be32(p + i));
            i += 4;
            out->dim[out->n++] = upper < 0 ? 0 : static_cast<u32>(upper) + 1;
        } else {
            if (n - i < 2) return LOAD_ILLEGAL;
            const u32 len = get_be16(p + i);
            i += 2;
            if (len > n - i) return LOAD_ILLEGAL;
            i += len;
            out->dim[out->n++] = 1;
        }
    }
    return LOAD_ILLEGAL;               // no element type
}

// What the walk keeps of an open entry.
struct open_entry {
    u16 tag = 0;
    u32 ofs = 0;
    int entered = 0;                   // a unit or function whose contents are entered
    u32 chain = 0;                     // a function's descriptor, a structure's chain
    u32 params = 0;
    int def = -1;                      // a structure's definition
};

struct member {
    std::string name;
    u32 chain = 0;
    u32 offset = 0;
    int has_bits = 0;
    u32 bit_offset = 0, bit_size = 0;
};

struct struct_def {
    u32 chain = 0;
    u32 size = 0;
    std::string name;
    std::vector<member> members;
};

class dw1_reader {
public:
    explicit dw1_reader(const std::vector<u8>& d) : d_(d), size_(static_cast<u32>(d.size())) {}
    int run();

private:
    const std::vector<u8>& d_;
    u32 size_;
    std::vector<open_entry> stack_;
    std::vector<struct_def> defs_;
    std::unordered_map<u32, u32> slots_;

    int slot_chain(u32 ofs, u32* chain);
    int type_chain(const type_ref& t, u32* chain);
    int pointers(u32 count, u32* chain);
    int type_size(const type_ref& t, int depth, u32* size);
    int entry_size(u32 ofs, int depth, u32* size);
    int array(u32 ofs, const entry_attrs& a);
    int enumeration(u32 ofs, const entry_attrs& a);
    int finish_struct(int def);
    int close_entry();
    bool close_scope();
    bool entered() const;
    open_entry* innermost_function();

    int entry(u32 ofs, u32 len, u16 tag);
};

// The chain of the type defined at ofs: the slot's, a new one when empty.
int dw1_reader::slot_chain(u32 ofs, u32* chain) {
    if (ofs >= size_) {
        *chain = BT_INT;
        return 0;
    }
    auto it = slots_.find(ofs);
    if (it != slots_.end()) {
        *chain = it->second;
        return 0;
    }
    if (chain_new(chain)) return LOAD_FULL;
    slots_.emplace(ofs, *chain);
    return 0;
}

// Wraps a chain in count pointer descriptors (elf_pointer_set).
int dw1_reader::pointers(u32 count, u32* chain) {
    for (u32 k = 0; k < count; ++k) {
        u8 desc[DERIVED_DESC_MAX];
        const u32 len = desc_pointer(desc, *chain);
        u32 n = 0;
        if (chain_new(&n) || chain_store(n, desc, len)) return LOAD_FULL;
        *chain = n;
    }
    return 0;
}

// A type attribute to its chain (wmod_type for the modified forms).
int dw1_reader::type_chain(const type_ref& t, u32* chain) {
    *chain = 0;
    switch (t.attr) {
    case 0: return 0;
    case DW1_AT_FUND_TYPE: *chain = fund_chain(get_be16(t.p)); return 0;
    case DW1_AT_USER_TYPE: return slot_chain(get_be32(t.p), chain);
    case DW1_AT_MOD_FUND_TYPE:
    case DW1_AT_MOD_USER_TYPE: {
        const u32 tail = t.attr == DW1_AT_MOD_FUND_TYPE ? 2 : 4;
        if (t.n < tail) return LOAD_ILLEGAL;
        u32 count = 0;
        for (u32 i = 0; i < t.n - tail; ++i)
            if (t.p[i] == 1) ++count;
        const u8* v = t.p + t.n - tail;
        if (tail == 2) {
            *chain = fund_chain(get_be16(v));
        } else if (int r = slot_chain(get_be32(v), chain)) {
            return r;
        }
        return pointers(count, chain);
    }
    default: return 0;
    }
}

// The size of a type attribute's type, from the entries themselves.
int dw1_reader::type_size(const type_ref& t, int depth, u32* size) {
    *size = 0;
    switch (t.attr) {
    case DW1_AT_FUND_TYPE: *size = fund_size(get_be16(t.p)); return 0;
    case DW1_AT_USER_TYPE: return entry_size(get_be32(t.p), depth + 1, size);
    case DW1_AT_MOD_FUND_TYPE:
    case DW1_AT_MOD_USER_TYPE: {
        const u32 tail = t.attr == DW1_AT_MOD_FUND_TYPE ? 2 : 4;
        if (t.n < tail) return LOAD_ILLEGAL;
        for (u32 i = 0; i < t.n - tail; ++i)
            if (t.p[i] == 1) {
                *size = 4;
                return 0;
            }
        const u8* v = t.p + t.n - tail;
        if (tail == 2) {
            *size = fund_size(get_be16(v));
            return 0;
        }
        return entry_size(get_be32(v), depth + 1, size);
    }
    default: return 0;
    }
}

int dw1_reader::entry_size(u32 ofs, int depth, u32* size) {
    *size = 0;
    if (depth > MAX_TYPE_DEPTH || ofs >= size_) return 0;
    u32 len = 0;
    u16 tag = 0;
    if (entry_at(d_, ofs, &len, &tag) || len < 6) return 0;
    entry_attrs a;
    if (int r = decode_attrs(&d_[ofs + 6], len - 6, &a)) return r;
    switch (tag) {
    case DW1_TAG_STRUCT:
    case DW1_TAG_UNION: *size = a.byte_size; return 0;
    case DW1_TAG_ENUM: *size = a.has_byte_size ? a.byte_size : 4; return 0;
    case DW1_TAG_TYPEDEF: return type_size(a.type, depth + 1, size);
    case DW1_TAG_ARRAY: {
        if (!a.has_subscr) return 0;
        dims ds;
        if (int r = subscripts(a.subscr, a.subscr_len, &ds)) return r;
        u32 es = 0;
        if (int r = type_size(ds.elem, depth + 1, &es)) return r;
        u64 total = es;
        for (u32 k = 0; k < ds.n; ++k) total = std::min<u64>(total * ds.dim[k], 0xFFFFFFFF);
        *size = static_cast<u32>(total);
        return 0;
    }
    default: return 0;
    }
}

// An array entry's descriptors (warray_type), from the last dimension out.
int dw1_reader::array(u32 ofs, const entry_attrs& a) {
    if (!a.has_subscr) return 0;
    dims ds;
    if (int r = subscripts(a.subscr, a.subscr_len, &ds)) return r;
    if (ds.n == 0) return LOAD_ILLEGAL;
    u32 inner = 0, es = 0;
    if (int r = type_chain(ds.elem, &inner)) return r;
    if (int r = type_size(ds.elem, 0, &es)) return r;
    u64 size = es;
    for (u32 k = ds.n; k-- > 0;) {
        size = std::min<u64>(size * ds.dim[k], 0xFFFFFFFF);
        u8 desc[DERIVED_DESC_MAX];
        const u32 len = desc_array(desc, static_cast<u32>(size), inner);
        u32 c = 0;
        if (k == 0) {
            if (int r = slot_chain(ofs, &c)) return r;
        } else if (chain_new(&c)) {
            return LOAD_FULL;
        }
        if (chain_store(c, desc, len)) return LOAD_FULL;
        inner = c;
    }
    return 0;
}

int dw1_reader::enumeration(u32 ofs, const entry_attrs& a) {
    std::vector<u8> d{DT_ENUM};
    u8 tmp[2 + 255];
    auto put = [&](int n) { d.insert(d.end(), tmp, tmp + n); };
    put(setname(tmp, no_underscore(a.name)));
    for (u32 i = 0; i < a.elements_len;) {
        if (a.elements_len - i < 4) return LOAD_ILLEGAL;
        const u32 value = get_be32(a.elements + i);
        i += 4;
        const void* z = std::memchr(a.elements + i, 0, a.elements_len - i);
        if (!z) return LOAD_ILLEGAL;
        const char* name = reinterpret_cast<const char*>(a.elements + i);
        i += static_cast<u32>(static_cast<const u8*>(z) - (a.elements + i)) + 1;
        put(setname(tmp, no_underscore(name)));
        put(setdata(tmp, value));
        if (d.size() > POOL_MAX_LEN) return LOAD_FULL;
    }
    u32 c = 0;
    if (int r = slot_chain(ofs, &c)) return r;
    return chain_store(c, d.data(), static_cast<u32>(d.size()));
}

int dw1_reader::finish_struct(int def) {
    if (def < 0 || def >= static_cast<int>(defs_.size())) return 0;
    struct_def& s = defs_[static_cast<size_t>(def)];
    std::vector<u8> d{DT_STRUCT};
    u8 tmp[2 + 255];
    auto put = [&](int n) { d.insert(d.end(), tmp, tmp + n); };
    put(setlen(tmp, s.size));
    const u16 count = static_cast<u16>(std::min<size_t>(s.members.size(), 0xFFFF));
    d.push_back(DE_SIZE16);
    d.push_back(static_cast<u8>(count & 0xFF));
    d.push_back(static_cast<u8>(count >> 8));
    put(setname(tmp, s.name.c_str()));
    for (u32 k = 0; k < count; ++k) {
        d.push_back(DT_ALIAS);
        put_le32(tmp, s.members[k].chain);
        put(4);
    }
    for (u32 k = 0; k < count; ++k) {
        const member& m = s.members[k];
        put(setname(tmp, m.name.c_str()));
        if (m.has_bits) {
            // The high-bit-first offset within the structure, to the
            // low-bit-first position in its 32-bit word.
            const u64 abs = u64{m.offset} * 8 + m.bit_offset;
            const u32 word = static_cast<u32>(std::min<u64>(abs / 32 * 4, 0xFFFFFFFF));
            const u32 width = std::min<u32>(m.bit_size, 32);
            const u32 in_word = static_cast<u32>(abs % 32);
            const u32 pos = in_word + width <= 32 ? 32 - in_word - width : 0;
            d.push_back(DT_BITFIELD);
            if (word) {
                d.push_back(DE_NUM32);
                put_le32(tmp, word);
                put(4);
            }
            d.push_back(static_cast<u8>(width));
            d.push_back(static_cast<u8>(pos));
        } else {
            put(setdata(tmp, m.offset));
        }
        if (d.size() > POOL_MAX_LEN) return LOAD_FULL;
    }
    s.members.clear();
    s.members.shrink_to_fit();
    return chain_store(s.chain, d.data(), static_cast<u32>(d.size()));
}

bool dw1_reader::entered() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->tag == DW1_TAG_CU || it->tag == DW1_TAG_GLOBAL_SUB || it->tag == DW1_TAG_SUB ||
            it->tag == DW1_TAG_SUB_TYPE)
            return it->entered;
    }
    return false;
}

open_entry* dw1_reader::innermost_function() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (it->tag == DW1_TAG_GLOBAL_SUB || it->tag == DW1_TAG_SUB || it->tag == DW1_TAG_SUB_TYPE) return &*it;
    return nullptr;
}

// The open scope (the last scope record) ends with the records so far;
// a scope that follows does not extend it again. True when one was open.
bool dw1_reader::close_scope() {
    if (!locals.chain_scope) return false;
    if (u8* p = local_getp(locals.chain_scope - 1u)) {
        l_symbol s = lsym_decode(p);
        s.link = static_cast<u16>(std::min<u32>(locals.local_count, 0xFFFF));
        lsym_encode(local_getp(locals.chain_scope - 1u), s);
    }
    locals.chain_scope = 0;
    return true;
}

// A null entry: the innermost open entry ends.
int dw1_reader::close_entry() {
    if (stack_.empty()) return 0;
    const open_entry e = stack_.back();
    stack_.pop_back();
    switch (e.tag) {
    case DW1_TAG_STRUCT:
    case DW1_TAG_UNION: return finish_struct(e.def);
    case DW1_TAG_GLOBAL_SUB:
    case DW1_TAG_SUB:
        if (e.entered && e.chain) {
            const u32 h = chain_handle(e.chain);
            u32 off = 0, len = 0;
            if (h && mix_entry(h, &off, &len) && len >= FUNC_DESC_SIZE) {
                u8* p = mix_getp(h);
                if (p[off] == DT_FUNCTION) p[off + FUNC_PARAM_COUNT] = static_cast<u8>(std::min<u32>(e.params, 255));
            }
        }
        return 0;
    case DW1_TAG_CU:
        if (e.entered) close_scope();
        return 0;
    default: return 0;
    }
}

int dw1_reader::entry(u32 ofs, u32 len, u16 tag) {
    entry_attrs a;
    if (int r = decode_attrs(&d_[ofs + 6], len - 6, &a)) return r;
    if (a.has_sibling && (a.sibling <= ofs || a.sibling > size_)) return LOAD_ILLEGAL;
    const size_t level = stack_.size();
    open_entry e;
    e.tag = tag;
    e.ofs = ofs;
    bool children = false;
    switch (tag) {
    case DW1_TAG_CU: {
        children = true;
        if (level != 0) break;
        if (a.has_stmt_list) {
            const char* base = a.name;
            for (const char* s = a.name; *s; ++s)
                if (*s == '/' || *s == '\\') base = s + 1;
            const u32 h = mix_put_string(base);
            if (!h) return LOAD_FULL;
            l_symbol m;
            m.kind = LK_MODULE;
            m.name = h;
            m.value = a.low_pc;
            m.size = a.high_pc > a.low_pc ? a.high_pc - a.low_pc : 0;
            if (setlocal(m)) return LOAD_FULL;
            if (a.high_pc > a.low_pc) {
                if (!store.csegadr || a.low_pc < store.csegadr) store.csegadr = a.low_pc;
                if (a.high_pc - 1 > store.dsegadr) store.dsegadr = a.high_pc - 1;
            }
            if (int r = Wsrc_line(a.stmt_list, a.name)) return r;
            e.entered = 1;
        }
        break;
    }
    case DW1_TAG_GLOBAL_SUB:
    case DW1_TAG_SUB:
    case DW1_TAG_SUB_TYPE: {
        children = true;
        if (!entered()) break;
        if (tag != DW1_TAG_SUB_TYPE && innermost_function() && innermost_function()->tag == DW1_TAG_SUB_TYPE) break;
        e.entered = 1;
        u32 ret = 0;
        if (int r = type_chain(a.type, &ret)) return r;
        u8 desc[DERIVED_DESC_MAX];
        const u32 desc_len = desc_function(desc, ret);
        if (tag == DW1_TAG_SUB_TYPE) {
            if (int r = slot_chain(ofs, &e.chain)) return r;
        } else if (chain_new(&e.chain)) {
            return LOAD_FULL;
        }
        if (chain_store(e.chain, desc, desc_len)) return LOAD_FULL;
        if (tag == DW1_TAG_SUB_TYPE) break;
        if (tag == DW1_TAG_SUB) {
            close_scope();
            if (mcc_loc_sym(LK_STATIC, e.chain, a.low_pc, no_underscore(a.name))) return LOAD_FULL;
        } else {
            Qj_global_var(e.chain, a.low_pc, a.name);
        }
        l_symbol s;
        s.kind = LK_SCOPE;
        s.name = SCOPE_NAME;
        s.value = a.low_pc;
        s.size = a.high_pc > a.low_pc ? a.high_pc - a.low_pc : 0;
        if (setlocal(s)) return LOAD_FULL;
        break;
    }
    case DW1_TAG_BLOCK:
    case DW1_TAG_INLINED: {
        children = true;
        e.entered = entered();
        if (level == 0 || !e.entered) break;
        l_symbol s;
        s.kind = LK_SCOPE;
        s.name = SCOPE_NAME;
        s.value = a.low_pc;
        s.size = a.high_pc > a.low_pc ? a.high_pc - a.low_pc : 0;
        if (setlocal(s)) return LOAD_FULL;
        break;
    }
    case DW1_TAG_PARAM:
    case DW1_TAG_LOCAL_VAR: {
        open_entry* f = innermost_function();
        if (f && f->tag == DW1_TAG_SUB_TYPE) break;   // a parameter of a function type
        if (!entered()) break;
        if (tag == DW1_TAG_PARAM && f) ++f->params;
        if (!a.has_loc) break;
        u16 kind = 0;
        u32 value = 0;
        if (int r = location(a.loc, a.loc_len, &kind, &value)) return r;
        if (!kind) break;
        u32 chain = 0;
        if (int r = type_chain(a.type, &chain)) return r;
        const char* name = no_underscore(a.name);
        if (level == 1) {
            const size_t n = std::strlen(name);
            if (n > 6 && std::strcmp(name + n - 6, "Thread") == 0) {
                char g[OBJ_NAME_MAX + 2];
                std::snprintf(g, sizeof g, "_%.*s", OBJ_NAME_MAX - 1, name);
                const int full = (store.sym_sort_flg & SORT_NEEDED) ? symset(g, value, chain)
                                                                    : sym_insert_sorted(g, value, chain);
                if (full) return LOAD_FULL;
            }
            if (close_scope()) {
                l_symbol end;
                end.kind = LK_END;
                if (setlocal(end)) return LOAD_FULL;
            }
        }
        if (mcc_loc_sym(kind, chain, value, name)) return LOAD_FULL;
        break;
    }
    case DW1_TAG_GLOBAL_VAR: {
        if (!a.has_loc) break;
        u16 kind = 0;
        u32 value = 0;
        if (int r = location(a.loc, a.loc_len, &kind, &value)) return r;
        u32 chain = 0;
        if (int r = type_chain(a.type, &chain)) return r;
        std::string name = a.name;
        if (settings.msc == MSC_XG && name[0] == '_') name.insert(name.begin(), '_');
        Qj_global_var(chain, value, name.c_str());
        break;
    }
    case DW1_TAG_STRUCT:
    case DW1_TAG_UNION: {
        u32 c = 0;
        if (int r = slot_chain(ofs, &c)) return r;
        if (!a.has_byte_size) {
            u8 alias[5] = {DT_ALIAS};
            put_le32(alias + 1, BT_UINT);
            if (chain_store(c, alias, sizeof alias)) return LOAD_FULL;
            break;
        }
        children = true;
        struct_def s;
        s.chain = c;
        s.size = a.byte_size;
        s.name = a.name;
        defs_.push_back(std::move(s));
        e.def = static_cast<int>(defs_.size() - 1);
        e.chain = c;
        break;
    }
    case DW1_TAG_MEMBER: {
        if (stack_.empty() || stack_.back().def < 0) break;
        member m;
        m.name = a.name;
        if (int r = type_chain(a.type, &m.chain)) return r;
        if (!m.chain) m.chain = BT_INT;
        if (a.has_loc) {
            u16 kind = 0;
            if (int r = location(a.loc, a.loc_len, &kind, &m.offset)) return r;
        }
        m.has_bits = a.has_bit_size;
        m.bit_offset = a.bit_offset;
        m.bit_size = a.bit_size;
        defs_[static_cast<size_t>(stack_.back().def)].members.push_back(std::move(m));
        if (defs_[static_cast<size_t>(stack_.back().def)].members.size() > 0xFFFF) return LOAD_ILLEGAL;
        break;
    }
    case DW1_TAG_TYPEDEF: {
        u32 c = 0, to = 0;
        if (int r = slot_chain(ofs, &c)) return r;
        if (int r = type_chain(a.type, &to)) return r;
        u8 alias[5] = {DT_ALIAS};
        put_le32(alias + 1, to);
        if (chain_store(c, alias, sizeof alias)) return LOAD_FULL;
        break;
    }
    case DW1_TAG_ENUM:
        if (int r = enumeration(ofs, a)) return r;
        break;
    case DW1_TAG_ARRAY:
        if (int r = array(ofs, a)) return r;
        break;
    default: break;
    }
    // The sibling reference, when there is one, tells whether children follow.
    if (a.has_sibling) children = a.sibling > ofs + len;
    if (!children) {
        if (e.def >= 0) return finish_struct(e.def);
        return 0;
    }
    if (stack_.size() >= static_cast<size_t>(DW1_MAX_DEPTH)) return LOAD_ILLEGAL;
    stack_.push_back(e);
    return 0;
}

int dw1_reader::run() {
    const u64 slots = u64{size_} / DW1_SLOT_BYTES + 1;
    const int cap = std::min(sym_options.limits.chain_slot_blocks, MAX_SLOT_BLOCKS);
    if ((slots + SLOTS_PER_BLK - 1) / SLOTS_PER_BLK > static_cast<u64>(cap)) return LOAD_FULL;
    loop_pacer pace;
    for (u32 ofs = 0; ofs < size_;) {
        if (ofs && pace.stop(64)) abort_to_loop();
        u32 len = 0;
        u16 tag = 0;
        if (int r = entry_at(d_, ofs, &len, &tag)) return r;
        if (len < 8) {
            if (int r = close_entry()) return r;
            ofs += len;
            continue;
        }
        if (stack_.empty() && tag != DW1_TAG_CU && tag != 0) break;
        if (int r = entry(ofs, len, tag)) return r;
        ofs += len;
    }
    while (!stack_.empty())   // lists the section leaves open
        if (int r = close_entry()) return r;
    return LOAD_OK;
}

}  // namespace

// ---------------------------------------------------------------- window

int dbgbuf_alloc() {
    const u64 spare = u64{settings.spare_paras} * 16;
    const u32 window = static_cast<u32>(std::min<u64>(spare, DW1_WINDOW_MAX)) / DW1_WINDOW_UNIT * DW1_WINDOW_UNIT;
    if (window < DW1_WINDOW_MIN) return LOAD_WINDOW_SMALL;
    dw1.window = window;
    return 0;
}

void dbgbuf_free() {
    dw1.window = 0;
    std::vector<u8>().swap(own.debug_bytes);
}

int file_readfar(u32 ofs, u8* out, u32 n) {
    lseek_xf(CUR_DEBUG, ofs, 0);
    for (u32 done = 0; done < n;) {
        const u32 piece = std::min(n - done, DW1_READ_PIECE);
        const u32 got = read_xf(CUR_DEBUG, out + done, piece);
        if (got == 0) return -1;
        done += got;
    }
    return 0;
}

// ---------------------------------------------------------------- walk

int Welf_deb_info() {
    if (!elf.debug.found || elf.debug.size == 0) return LOAD_OK;
    if (u64{elf.debug.ofs} + elf.debug.size > ldr.file_size) return LOAD_ILLEGAL;
    own.debug_bytes.assign(elf.debug.size, 0);
    if (file_readfar(elf.debug.ofs, own.debug_bytes.data(), elf.debug.size)) return LOAD_ILLEGAL;
    dw1_reader reader(own.debug_bytes);
    const int r = reader.run();
    std::vector<u8>().swap(own.debug_bytes);
    return r;
}

int Wsrc_line(u32 line_ofs, const char* file) {
    if (!elf.line.found) return 0;
    if (line_ofs > elf.line.size || elf.line.size - line_ofs < DW1_LINE_HEADER) return LOAD_ILLEGAL;
    u8 h[DW1_LINE_HEADER];
    lseek_xf(CUR_LINES, elf.line.ofs, line_ofs);
    if (read_xf_all(CUR_LINES, h, sizeof h)) return LOAD_ILLEGAL;
    const u32 len = get_be32(h), base = get_be32(h + 4);
    if (len < DW1_LINE_HEADER || len > elf.line.size - line_ofs) return LOAD_ILLEGAL;
    std::vector<u8> body(len - DW1_LINE_HEADER);
    if (!body.empty() && read_xf_all(CUR_LINES, body.data(), static_cast<u32>(body.size()))) return LOAD_ILLEGAL;
    if (srcfname(file)) return LOAD_FULL;
    lines.smode = 2;
    u32 highest = 0;
    for (size_t i = 0; i + DW1_LINE_ENTRY <= body.size(); i += DW1_LINE_ENTRY) {
        const u32 line = get_be32(&body[i]);
        if (line == 0) break;
        if (setnum(line, base + get_be32(&body[i + 6]))) return LOAD_FULL;
        highest = std::max(highest, line);
    }
    if (setfpoint(std::min<u32>(highest, MAX_LINE_NUMBER) / SEEK_LINES)) return LOAD_FULL;
    return 0;
}

void Qj_global_var(u32 chain, u32 value, const char* name) {
    if (!name || !*name) return;
    const int rec = ser_global(name, SER_EVAL);
    if (rec <= 0) return;
    g_symbol g = sym_record(static_cast<u32>(rec - 1));
    if (g.value != value) return;
    g.type = chain;
    sym_record_put(static_cast<u32>(rec - 1), g);
}

void dwarf1_defaults() {
    dw1 = {};
    std::vector<u8>().swap(own.debug_bytes);
}
