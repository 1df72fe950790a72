// Type chains: every type is a 32-bit chain, a basic type code or the
// number of a descriptor in the chain table. The readers build the
// descriptors while they read a program's types, the evaluator adds
// pointer and array descriptors at run time, and the evaluator and the
// displays read them. Descriptors are pool entries; multi-byte numbers in
// them are little-endian. Every reader is bounded by the entry's length
// and every alias walk by a depth: a malformed descriptor is an error
// result, never a read past its entry or a loop.
#pragma once
#include "common/bytes.h"
#include "control/core/qztypes.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/expr/eval.h"
#include <array>
#include <string>

// Chain numbers.
constexpr u32 CHAIN_NONE = 0;
constexpr u32 CHAIN_FIRST_DESC = 512;
constexpr u32 CHAIN_UNTYPED = 0xFFFFFFFF;
constexpr u32 CHAIN_RUNTIME_SKIP = 32;   // run-time numbering starts at 544 in an empty table
constexpr u32 CHAIN_ONE_BLK_CT = BLK_SIZE / 4;
constexpr int MAX_CHAIN_BLOCKS = 1024;
constexpr int MAX_ALIAS_DEPTH = 32;

// Basic type codes.
constexpr u32 BT_BASIC = 0x80;
constexpr u32 BT_POINTER = 0x60;
constexpr u32 BT_CHAR = 0x80;
constexpr u32 BT_SHORT = 0x81;
constexpr u32 BT_INT = 0x82;
constexpr u32 BT_UCHAR = 0x84;
constexpr u32 BT_USHORT = 0x85;
constexpr u32 BT_UINT = 0x86;
constexpr u32 BT_FLOAT = 0x88;
constexpr u32 BT_DOUBLE = 0x89;
constexpr u32 BT_ROW = 0x0F;
constexpr u32 BT_POINTER_TO_CHAR = 0x100;   // type_basic: a pointer to (unsigned) char

struct basic_row {
    const char* name;
    u32 size;
    int cls;                           // arithmetic class, 0 none
};
extern const basic_row basic_rows[16];

// Descriptor tags and encodings.
constexpr u8 DT_ALIAS = 0x83;          // also: a chain reference inside a descriptor
constexpr u8 DT_POINTER = 'z';
constexpr u8 DT_FUNCTION = 'u';
constexpr u8 DT_ARRAY = 'x';
constexpr u8 DT_STRUCT = 'y';
constexpr u8 DT_ENUM = '{';
constexpr u8 DT_BITFIELD = 0x5C;
constexpr u8 DE_NAME = 0x82;
constexpr u8 DE_SIZE16 = 0x85, DE_SIZE16_ALT = 0x89;
constexpr u8 DE_SIZE32 = 0x86, DE_SIZE32_ALT = 0x8A;
constexpr u8 DE_NUM8 = 0x88, DE_NUM16 = 0x89, DE_NUM32 = 0x90;
constexpr u8 DE_FUNC_RET = 0x80, DE_FUNC_PARAMS = 'd';
constexpr u8 POINTER_NEAR_FROM = 't';  // a pointer kind from here on is 2 bytes, below 4
constexpr u8 POINTER_KIND = 's';       // what every builder writes
constexpr u32 FUNC_DESC_SIZE = 9;
constexpr u32 FUNC_PARAM_COUNT = 8;    // the parameter count's byte
constexpr u32 CHAIN_BUF_SIZE = 2048;   // the readers' descriptor buffer
constexpr u32 CHAIN_BUF_FLUSH = 1920;

// Display kinds (type_kind).
constexpr u32 TK_BITFIELD = 134;
constexpr u32 TK_FUNCTION = 0xFFFFFFFF;
constexpr u32 TK_AGGREGATE = 192;
constexpr u32 TK_POINTER = 64;
constexpr u32 TK_STRING = 320;
constexpr u32 TK_ENUM = 0xFFFFFFFE;

// Bounded reading of a descriptor.
struct desc_reader {
    const u8* d;
    u32 n;
    u32 pos = 0;
    bool bad = false;
    int byte() {
        if (pos >= n) {
            bad = true;
            return -1;
        }
        return d[pos++];
    }
    u32 le(int width) {
        if (pos + static_cast<u32>(width) > n) {
            bad = true;
            pos = n;
            return 0;
        }
        u32 v = static_cast<u32>(get_le(d + pos, width));
        pos += static_cast<u32>(width);
        return v;
    }
    // A number in the 0x88 / 0x89 / 0x90 forms.
    bool number(u32* v) {
        switch (byte()) {
        case DE_NUM8: *v = le(1); break;
        case DE_NUM16: *v = le(2); break;
        case DE_NUM32: *v = le(4); break;
        default: return false;
        }
        return !bad;
    }
    // A name (0x82, length, bytes): its text.
    bool name(std::string* s) {
        if (byte() != DE_NAME) return false;
        const int len = byte();
        if (bad || pos + static_cast<u32>(len) > n) return false;
        s->assign(reinterpret_cast<const char*>(d + pos), static_cast<size_t>(len));
        pos += static_cast<u32>(len);
        return true;
    }
};

struct chains_state {
    std::array<u32, MAX_CHAIN_BLOCKS> chain_blk{};
    int chain_blk_max = 0;
    u32 chain_count = 0;
    u32 chain_offs = 0;                // byte offset of the next free slot in the last block
    u32 runtime_first = 0;             // the first chain added by chain_add, 0 none
    u16 enum_base = 0;                 // type_kind: low 16 bits of an enumeration's base type
    bool operator==(const chains_state&) const = default;
};
extern chains_state chains;

u8* chain_getp(u32 n);                 // the slot of descriptor n (512 and above), null outside
u32 chain_handle(u32 n);               // its pool handle, 0 declared only or outside
int chain_desc(u32 n, u8* buf, u32 cap);   // copies the descriptor; its length, or -1 none
int make_chain_blk();                  // 0, or 1 at the limit or without a block
int inc_chain_count();                 // 0, or 3 (tables full)
void chain_start_loading();            // a reader fills the emptied store from 512
u32 chain_add(const u8* desc, u32 len);    // chain number, or 0 with cmd_err CE_TABLES_FULL
u32 chain_pointer_to(u32 chain, u8 kind);
u32 chain_mcc(u32 chain);
u32 chain_size(u32 chain);
// Thrown in the converter's store when a size is asked of a descriptor
// whose first byte is no known kind (the control program abandons the
// command with an internal error instead).
struct DebugInfoInvalid {};
u32 dim_size(const u8* desc, u32 len, u32* size);   // offset past the size field, 0 when malformed
int struct_members(const u8* desc, u32 len, u32* first_type, u32* first_name);
int member_find(eval_value* v, const char* name);
u32 type_kind(eval_value* v);
u32 type_basic(eval_value* v);
int basic_class(u32 code);
u32 basic_of_class(int cls);
u32 struct_by_tag(const char* tag);

// Builders: each writes its encoding at p and returns its length.
int setlen(u8* p, u32 bytes);          // at most 5 bytes
int setdata(u8* p, u32 value);         // at most 5 bytes
int setname(u8* p, const char* name);  // 2 + at most 255 bytes (longer names are cut)
// The derived descriptors every reader and the evaluator build, at p
// (DERIVED_DESC_MAX bytes); each returns its length.
constexpr u32 DERIVED_DESC_MAX = 16;
u32 desc_pointer(u8* p, u32 to);       // a pointer to the chain to
u32 desc_function(u8* p, u32 returns); // a function returning the chain, no parameters counted
u32 desc_array(u8* p, u32 bytes, u32 elem);   // an array of bytes in all, of the chain elem

void chains_reset();
