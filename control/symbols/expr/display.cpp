// The C type and value display: type names and casts, values in the full,
// short and fetch forms, structure and array bodies, strings, the
// variable listings, the DEF text macros and the paged line end.
//
// Notes on behaviour chosen here:
// - A value whose target read fails prints "????" in place of its number
//   (the reals and enumerations too), and a string stops, without its
//   closing quote, at the first byte that cannot be read: a failed read is
//   never shown as a value.
// - A signed char prints as a signed number in the short form (-1, not
//   255), as the full form does.
// - A string without its NUL, and a body, end where the output row ends;
//   while the console is captured, turned off or written to a file they
//   also end after as many characters as a screen row holds, which never
//   cuts what the screen shows.
// - A window row (a watch row, a row of the pane's views) ends at the
//   screen's last column, as a console row does, whether or not the
//   right-hand pane covers its end: the writer cuts it at the pane's frame,
//   so that it shows what the whole row shows up to there, never a
//   character from further along the text.
// - The listing of a scope shows the variables of that scope up to its
//   first inner block, as the name lookup finds them.
// - A listing with the back trace's parameter count (the argument-list
//   form) shows the parameters where the frame has them at its PC, as "?"
//   and K read them, not as a0 to a3: one rule for every reader of a
//   variable (param_place).
// - An array whose elements have no size prints an empty body "{}".
// - Enumerator names longer than 63 characters are shown cut to 63.
// - A type of no chain (0) prints as "void ".
// - An expansion of DEF text macros that would pass 127 characters fails
//   the expression; it is never cut.
// - The DEF slots are emptied when the symbol store is reset, since their
//   texts live in its pool.
// - DEF with an empty name is a syntax error.
#include "control/symbols/expr/display.h"

#include "common/bytes.h"
#include "common/mips_regs.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "control/symbols/expr/reals.h"
#include "control/target/backtrace.h"
#include "control/target/target_state.h"

#include <cstring>
#include <string>
#include <vector>

// Turns evaluated C expressions and symbol records into text: type casts, values, structure and
// array bodies, strings and variable listings. Values funnel into print_value, which classifies
// the type, reads the target or a register, and recurses through struct_body and array_body.
// name_put leaves array sizes and a function mark in disp, and type_cast_put consumes them, so a
// type name must be finished before the next one starts. The listings all pass through
// var_list_entry, where disp.list_form and disp.window_drawn choose the layout. DEF macros live as
// pool strings in disp.def_slot and are applied by def_expand.
display_state disp;

namespace {

constexpr int NAME_BUF = 256;
constexpr int ENUM_NAME_MAX = 63;
// Bounds the recursion of name_put, so that a type chain leading back to itself ends in
// internal_error instead of exhausting the stack.
constexpr int MAX_TYPE_DEPTH = 32;
constexpr int MAX_VALUE_DEPTH = 16;    // bodies inside bodies
constexpr u32 STRING_COUNT_MAX = 256;  // the inspect capture counts a string up to this

struct display_private {
    int emitted = 0;                   // characters of the value being printed
    int depth = 0;                     // value_print nesting
    int shown = 0;                     // lines of the current ?/VAL listing
    // Result buffer of def_expand, shared by all its calls: the next expansion overwrites the text
    // the last one returned. The extra byte is for the NUL.
    char expanded[DEF_TEXT_MAX + 1] = {};
};
display_private own;

// ---------------------------------------------------------------- output

void out(int c) {
    // Characters of a value must come through here, since room() measures the value by
    // own.emitted. Text sent straight to con_puts, such as a cast or a listing's variable name, is
    // not counted.
    con_putc(c);
    ++own.emitted;
}

void outs(const char* s) {
    while (*s) out(static_cast<u8>(*s++));
}

template <class... A>
void outf(const char* fmt, A... a) {
    // Enough for the numbers formatted here. Text whose length comes from the symbols goes through
    // outs instead, which has no buffer.
    char b[64];
    buf_format(b, sizeof b, fmt, a...);
    outs(b);
}

void out_hex8(u32 v) {
    static const char digits[] = "0123456789ABCDEF";
    // Takes the nibbles from the top down: i = 0 shifts by 28, i = 7 by 0, so leading zeros are
    // kept and a pointer always takes eight digits.
    for (int i = 0; i < 8; ++i) out(digits[(v >> (28 - 4 * i)) & 0xF]);
}

// Whether a string or a body may go on: the output row has room, up to
// the screen's last column in a window row too (the writer stops at the
// pane's frame, the shadow image keeps the whole row).
bool room() {
    if (own.emitted >= scr.cols) {
        // Nothing a row shows is lost beyond this; it bounds what goes to
        // a capture, a file or a console that is off.
        return false;
    }
    // Captured output, and console output with mac.con_output_on clear, is not measured by the
    // live column; for these the character count above is the one bound.
    if (capture_active()) return true;
    if (scr.cur_win == 0 && !disp.window_drawn && !mac.con_output_on) return true;
    return scr.win_live.col < scr.cols;
}

// ---------------------------------------------------------------- descriptors

bool desc_read(u32 chain, std::vector<u8>& d) {
    // Basic type codes and the untyped mark have no descriptor bytes. Callers must handle these
    // before, or take false as "no descriptor".
    if (chain < CHAIN_FIRST_DESC || chain == CHAIN_UNTYPED) return false;
    u8 first[1];
    // Asks twice: the first call, with a one-byte buffer, is made for the length, the second fills
    // the vector sized from it. A length of 0 or less is a failure, so after true d[0] may be read
    // without a size check.
    const int len = chain_desc(chain, first, sizeof first);
    if (len <= 0) return false;
    d.resize(static_cast<size_t>(len));
    chain_desc(chain, d.data(), static_cast<u32>(len));
    return true;
}

}  // namespace

// A structure member at name_pos: its name, byte offset and bit field;
// the position after it, 0 when malformed.
u32 member_at(const std::vector<u8>& d, u32 name_pos, std::string* name, u32* offset, u16* bits) {
    // The name comes first, then either a plain number (the offset) or a bit-field mark with its
    // own layout. Names vary in length, so the members cannot be indexed: each call starts where
    // the previous one ended.
    desc_reader r{d.data(), static_cast<u32>(d.size()), name_pos};
    if (!r.name(name)) return 0;
    *offset = 0;
    *bits = 0;
    if (r.pos < d.size() && d[r.pos] == DT_BITFIELD) {
        ++r.pos;
        // The byte offset of a bit field is optional; without the DE_NUM32 mark it stays 0.
        if (r.pos < d.size() && d[r.pos] == DE_NUM32) {
            ++r.pos;
            *offset = r.le(4);
        }
        // Width and bit position are one byte each and are packed as width in the high byte,
        // position in the low: a 3-bit field at bit 5 becomes 0x0305. print_value unpacks them the
        // same way, and a result of 0 means no bit field.
        const int width = r.byte(), position = r.byte();
        if (r.bad) return 0;
        *bits = static_cast<u16>(width << 8 | position);
    } else if (!r.number(offset)) {
        return 0;
    }
    return r.pos;
}

namespace {

// Whether a structure descriptor is shown as a union: two members or more,
// every one at offset 0 and none a bit field.
bool is_union(const std::vector<u8>& d) {
    u32 types = 0, names = 0;
    const int count = struct_members(d.data(), static_cast<u32>(d.size()), &types, &names);
    // A single member at offset 0 looks the same for a structure and a union, so it counts as a
    // structure; so does a descriptor whose members cannot be counted.
    if (count < 2) return false;
    u32 pos = names;
    for (int i = 0; i < count; ++i) {
        std::string name;
        u32 offset = 0;
        u16 bits = 0;
        pos = member_at(d, pos, &name, &offset, &bits);
        if (!pos || offset != 0 || bits != 0) return false;
    }
    return true;
}

// The tag of a structure or enumeration descriptor.
std::string struct_tag(const std::vector<u8>& d) {
    u32 size = 0;
    // The tag follows the size, whose encoded length varies, so dim_size is needed for its end
    // position. An optional one- or two-byte number may stand between the two and is skipped by
    // its mark.
    u32 at = dim_size(d.data(), static_cast<u32>(d.size()), &size);
    if (!at) return {};
    desc_reader r{d.data(), static_cast<u32>(d.size()), at};
    const int b = r.byte();
    if (b == DE_NUM8) r.le(1);
    else if (b == DE_SIZE16 || b == DE_NUM16) r.le(2);
    std::string tag;
    return r.name(&tag) ? tag : std::string{};
}

// An enumeration: its tag and the position of its first enumerator.
std::string enum_tag(const std::vector<u8>& d, u32* first) {
    // The tag normally starts right behind the type byte, at 1. With an alias to a base type it
    // comes after the mark at 1 and the four chain bytes at 2 to 5, hence position 6.
    desc_reader r{d.data(), static_cast<u32>(d.size()), 1};
    std::string tag;
    if (d.size() > 1 && d[1] == DT_ALIAS) r.pos = 6;
    if (!r.name(&tag)) tag.clear();
    *first = r.pos;
    return tag;
}

// ---------------------------------------------------------------- type names

void dim_push(u32 size, u32 elem) {
    // Dimensions beyond the table are dropped without an error. As name_put pushes on the way out
    // of its recursion, the innermost ones are those kept.
    if (disp.dim_count >= MAX_PENDING_DIMS) return;
    disp.dim_size[disp.dim_count] = size;
    disp.dim_elem[disp.dim_count] = elem;
    ++disp.dim_count;
}

// Prints the base type first and then adds what lies around it while the recursion unwinds. The
// return value is the type's size in bytes (0 if unknown or none), which the enclosing array needs
// to work out its element count. Brackets and the closing of a function are not printed here but
// left in disp for type_cast_put.
u32 name_put(u32 chain, int depth) {
    if (depth > MAX_TYPE_DEPTH) {
        internal_error();
        return 0;
    }
    const u32 m = chain_mcc(chain);
    if (m == CHAIN_NONE) {
        con_puts("void ");
        return 0;
    }
    // Codes below 256 are basic types, complete in the code itself: a row of basic_rows and
    // possibly the pointer flag, which makes the size 4 whatever the row says.
    if (m < 256) {
        con_puts(basic_rows[m & BT_ROW].name);
        con_putc(' ');
        if (m & BT_POINTER) {
            con_putc('*');
            return 4;
        }
        return basic_rows[m & BT_ROW].size;
    }
    std::vector<u8> d;
    if (!desc_read(m, d)) {
        con_puts("int ");
        return 4;
    }
    switch (d[0]) {
    case DT_POINTER: {
        const u32 target = d.size() >= 7 && d[2] == DT_ALIAS ? get_le32(&d[3]) : CHAIN_NONE;
        // The target is named before the star. For a pointer to a function returning void this
        // gives "void (" from the target, then "*", and type_cast_put adds ")()": void (*)().
        name_put(target, depth + 1);
        if (disp.dim_count == 0) con_putc('*');
        return d.size() >= 2 && d[1] >= POINTER_NEAR_FROM ? 2 : 4;
    }
    case DT_ARRAY: {
        u32 size = 0;
        const u32 at = dim_size(d.data(), static_cast<u32>(d.size()), &size);
        const u32 elem = at && at + 5 <= d.size() && d[at] == DT_ALIAS ? get_le32(&d[at + 1]) : CHAIN_NONE;
        // The element is named first, because its size is only known from that call. For a 24-byte
        // array of 12-byte arrays of 4-byte elements the pushes are (12, 4) and then (24, 12).
        const u32 elem_size = name_put(elem, depth + 1);
        dim_push(size, elem_size);
        return size;
    }
    case DT_FUNCTION:
        if (d.size() >= 3 && d[2] == BT_SHORT) con_puts("void ");
        else if (d.size() >= 7 && d[2] == DT_ALIAS) name_put(get_le32(&d[3]), depth + 1);
        con_putc('(');
        // Only marks that a bracket is open. The star of an enclosing pointer still has to come
        // before type_cast_put closes it.
        disp.func_flag = 1;
        return 0;
    case DT_STRUCT: {
        con_puts(is_union(d) ? "union " : "struct ");
        const std::string tag = struct_tag(d);
        if (!tag.empty()) {
            con_puts(tag.c_str());
            con_putc(' ');
        }
        u32 size = 0;
        return dim_size(d.data(), static_cast<u32>(d.size()), &size) ? size : 0;
    }
    case DT_ENUM: {
        con_puts("enum ");
        u32 first = 0;
        const std::string tag = enum_tag(d, &first);
        if (!tag.empty()) {
            con_puts(tag.c_str());
            con_putc(' ');
        }
        // An enumeration with an alias has the size of its base type; without one it counts as a
        // word.
        return d.size() >= 6 && d[1] == DT_ALIAS ? chain_size(get_le32(&d[2])) : 4;
    }
    case DT_BITFIELD:
        con_puts("uint ");
        return 0;
    default:
        internal_error();
        return 0;
    }
}

// ---------------------------------------------------------------- values

u32 size_mask(int index) {
    // Index 1 is a byte, 2 a halfword, 3 the mask print_value last left in disp.mask3 (a signed
    // bit field's own width, otherwise all bits). Any other index masks nothing.
    switch (index) {
    case 1: return 0xFF;
    case 2: return 0xFFFF;
    case 3: return disp.mask3;
    default: return 0xFFFFFFFF;
    }
}

void print_value(eval_value* v, int form);

// Records for the inspect view what the first value printed after inspect_capture_arm was. Members
// and elements printed inside it come here as well, but by then cap_kind is set and they change
// nothing, so print_value must call this before it prints a body.
void capture_first(const eval_value* v, u32 kind, const std::vector<u8>& d, u32 place, u32 pointer_value) {
    if (!disp.cap_armed) return;
    if (!disp.cap_place_set) {
        disp.cap_place_set = 1;
        const bool reg = (v->cls & VC_KIND) == SK_REGISTER;
        disp.cap_place_is_reg = reg ? 1 : 0;
        // For a register variable the place is the register's location field, not an address;
        // cap_place_is_reg tells the two apart.
        disp.cap_place = reg ? v->location : place;
    }
    if (disp.cap_kind) return;
    disp.cap_value = *v;
    if (kind == TK_AGGREGATE && !d.empty() && d[0] == DT_STRUCT) {
        disp.cap_kind = IC_STRUCT;
        u32 types = 0, names = 0;
        disp.cap_count = static_cast<u32>(struct_members(d.data(), static_cast<u32>(d.size()), &types, &names));
        disp.cap_types = types;
        disp.cap_names = names;
    } else if (kind == TK_AGGREGATE && !d.empty() && d[0] == DT_ARRAY) {
        disp.cap_kind = IC_ARRAY;
        // The captured value is turned into one element: the class keeps only its storage kind, so
        // an address the evaluator had put in the value is not taken for the element's own, and
        // the type becomes the element's.
        disp.cap_value.cls = v->cls & VC_KIND;
        u32 size = 0;
        const u32 at = dim_size(d.data(), static_cast<u32>(d.size()), &size);
        const u32 elem = at && at + 5 <= d.size() ? get_le32(&d[at + 1]) : CHAIN_NONE;
        disp.cap_value.type = elem;
        disp.cap_size = size;
        disp.cap_elem = chain_size(elem);
    } else if (kind == TK_STRING || kind == TK_POINTER || ((kind & BT_POINTER) && kind < 0x200)) {
        disp.cap_kind = IC_POINTER;
        disp.cap_count = 1;
        // A character pointer is counted as the pointer plus its characters before the NUL: "abc"
        // stops at n = 3 and gives 4. A null pointer is not followed and stays at 1; a failed read
        // ends the count as a NUL does.
        if ((kind == TK_STRING || (kind & BT_POINTER_TO_CHAR)) && pointer_value) {
            access_probe g;
            u32 n = 0;
            while (n < STRING_COUNT_MAX && eval_mem().read_byte(pointer_value + n) != 0 && !g.failed()) ++n;
            disp.cap_count = 1 + n;
        }
    } else {
        disp.cap_kind = IC_SCALAR;
    }
}

// The enumerators are name and number pairs from the end of the tag to the end of the descriptor.
// The first one with the value wins where several share it; a value with no name is shown as a
// bare number, which also covers a list that breaks off.
void enum_print(const std::vector<u8>& d, u32 value, int form) {
    u32 pos = 0;
    enum_tag(d, &pos);
    desc_reader r{d.data(), static_cast<u32>(d.size()), pos};
    while (r.pos < d.size()) {
        std::string name;
        u32 n = 0;
        if (!r.name(&name) || !r.number(&n)) break;
        if (n == value) {
            if (name.size() > ENUM_NAME_MAX) name.resize(ENUM_NAME_MAX);
            outs(name.c_str());
            if (form == VF_FULL) {
                out(' ');
                outf(" (%ld)", value);
            }
            return;
        }
    }
    outf(" (%ld)", value);
}

void struct_body(u32 place, const std::vector<u8>& d) {
    out('{');
    u32 types = 0, names = 0;
    const int count = struct_members(d.data(), static_cast<u32>(d.size()), &types, &names);
    u32 pos = names;
    // Not the same as i == 0: unnamed members are skipped without output, so the comma depends on
    // whether anything has been printed.
    int first = 1;
    for (int i = 0; i < count && pos; ++i) {
        std::string name;
        u32 offset = 0;
        u16 bits = 0;
        // The types lie in their own table of fixed 5-byte entries, an alias mark and a 32-bit
        // chain, and can be indexed. The names vary in length and have to be walked alongside.
        const u32 t = types + static_cast<u32>(i) * 5;
        const u32 next = member_at(d, pos, &name, &offset, &bits);
        // A malformed member ends the body at once without "}", as running out of room does: the
        // missing bracket shows that the body is not complete.
        if (!next || d[t] != DT_ALIAS) return;
        pos = next;
        if (name.empty()) continue;
        if (!first) out(',');
        first = 0;
        outs(name.c_str());
        out('=');
        if (!room()) return;
        eval_value m;
        // With no fetched value in the class, print_value reads the member from memory at the
        // structure's address plus its offset.
        m.cls = SK_MEMORY;
        m.location = place + offset;
        m.type = get_le32(&d[t + 1]);
        m.bitfield = bits;
        print_value(&m, VF_SHORT);
    }
    out('}');
}

void array_body(u32 place, const std::vector<u8>& d) {
    u32 size = 0;
    const u32 at = dim_size(d.data(), static_cast<u32>(d.size()), &size);
    const u32 elem = at && at + 5 <= d.size() && d[at] == DT_ALIAS ? get_le32(&d[at + 1]) : CHAIN_NONE;
    const u32 esize = chain_size(elem);
    // One-byte elements print as a string with the array's size as the byte count, so a NUL in the
    // middle does not end it. A size of 0 is cstring_put's mark for "up to the NUL".
    if (esize == 1) {
        cstring_put(place, size);
        return;
    }
    out('{');
    // An element of unknown size would divide by zero below. With a size, a 16-byte array of
    // 4-byte elements gives indexes 0 to 3.
    if (esize != 0) {
        for (u32 i = 0; i < size / esize; ++i) {
            if (i) out(',');
            if (!room()) return;
            eval_value e;
            e.cls = SK_MEMORY;
            e.location = place + i * esize;
            e.type = elem;
            print_value(&e, VF_SHORT);
        }
    }
    out('}');
}

// Prints one value, or with VF_FETCH prints nothing and leaves the number in expr.fetch_value. It
// sorts the type into functions, enumerations, pointers and aggregates, bit fields, and basic
// types, in that order; each later step relies on the earlier ones having returned.
void print_value(eval_value* v, int form) {
    if (own.depth >= MAX_VALUE_DEPTH) return;
    ++own.depth;
    // Only the outermost value restarts the count, so that nested bodies share one row's
    // allowance.
    if (own.depth == 1) own.emitted = 0;
    access_probe probe;
    scope_exit back([] { --own.depth; });
    if (form == VF_FETCH) {
        // Stays 0 for what cannot be fetched as a number, such as a function, a structure or a
        // real. Further down 1 marks a plain number and 2 an address.
        expr.fetch_kind = 0;
        expr.fetch_value = 0;
    }
    const eval_memory& mem = eval_mem();
    eval_value copy = *v;
    // An integer result without a type is shown as int. Only the copy is changed, so the caller's
    // value keeps its missing type.
    if (form != VF_FETCH && (copy.type == CHAIN_UNTYPED || copy.type == CHAIN_NONE) && (copy.cls & VC_INT))
        copy.type = BT_INT;
    const u32 r = type_basic(&copy);
    std::vector<u8> d;
    if (r == TK_ENUM || r == TK_AGGREGATE || r == TK_FUNCTION) desc_read(copy.type, d);
    u32 regv = 0;
    const u32 place = var_address(v, &regv);
    const bool in_reg = (v->cls & VC_KIND) == SK_REGISTER;
    bool failed = false;
    // One reader for both storage classes: a register value is cut to the asked size, memory is
    // read at that width. A failure is remembered in failed and not reported here, so the caller
    // can go on and test once before printing.
    auto read = [&](u32 size) -> u32 {
        if (in_reg) return size == 1 ? regv & 0xFF : size == 2 ? regv & 0xFFFF : regv;
        access_probe g;
        const u32 x = size == 1 ? mem.read_byte(place) : size == 2 ? mem.read_half(place) : mem.read_word(place);
        if (g.failed()) failed = true;
        return x;
    };
    // The row's class decides width and sign: a byte 0xFF becomes 0xFFFFFFFF (-1) in class 2 but
    // 255 in class 8, and classes 4 and 10 do the same for halfwords. Everything else is read as a
    // word.
    auto basic_read = [&](u32 code) -> u32 {
        switch (basic_rows[code & BT_ROW].cls) {
        case 2: return static_cast<u32>(static_cast<s32>(static_cast<s8>(read(1))));
        case 8: return read(1);
        case 4: return static_cast<u32>(static_cast<s32>(static_cast<s16>(read(2))));
        case 10: return read(2);
        default: return read(4);
        }
    };
    auto unreadable = [&] {
        if (!failed) return false;
        outs("????");
        return true;
    };
    if (!v->bitfield) disp.mask3 = 0xFFFFFFFF;
    if (form != VF_FETCH && (v->cls & (VC_INT | VC_ADDR)) && !in_reg) {
        // A value the evaluator fetched: whether its place can be read.
        const u16 k = v->cls & VC_KIND;
        // Only these kinds have a memory address to test. A constant or a computed result has
        // none, and reading at its place would mark a good value as failed.
        if (k == SK_STATIC || k == SK_FRAME || k == SK_MEMORY) {
            access_probe g;
            mem.read_byte(place);
            if (g.failed()) failed = true;
        }
    }

    // 1. Functions.
    if (r == TK_FUNCTION) {
        if (form == VF_FETCH) return;
        capture_first(v, r, d, place, 0);
        outf("fnction @%lx", (v->cls & VC_ADDR) ? v->value : place);
        return;
    }
    // 2. Enumerations.
    if (r == TK_ENUM) {
        if (form == VF_FETCH) {
            const u32 base = chains.enum_base;
            expr.fetch_value = base >= BT_BASIC && base < 256 && !(base & BT_POINTER) ? basic_read(base) : read(4);
            expr.fetch_kind = 1;
            return;
        }
        capture_first(v, r, d, place, 0);
        const u32 value = (v->cls & VC_INT) ? v->value : read(4);
        if (unreadable()) return;
        enum_print(d, value, form);
        return;
    }
    // 3. Pointers, arrays and structures.
    if (!v->bitfield && ((r & BT_POINTER) || r == TK_POINTER || r == TK_STRING || r == TK_AGGREGATE)) {
        if (r == TK_AGGREGATE) {
            const bool array = !d.empty() && d[0] == DT_ARRAY;
            // If the evaluator has already worked out the address it is in the value; otherwise
            // the variable's own place is the start of the aggregate.
            const u32 addr = (v->cls & VC_ADDR) ? v->value : place;
            if (form == VF_FETCH) {
                if (array) {
                    // An array fetched as a number is its address, as an array name is in a C
                    // expression. A structure has no such number, so its fetch_kind stays 0.
                    expr.fetch_value = place;
                    expr.fetch_kind = 2;
                }
                return;
            }
            capture_first(v, r, d, addr, 0);
            if (form == VF_FULL) {
                out('@');
                outf("%08lx", addr);
            }
            out(' ');
            if (d.empty()) return;
            if (array) array_body(addr, d);
            else if (d[0] == DT_STRUCT) struct_body(addr, d);
            return;
        }
        const u32 value = (v->cls & VC_ADDR) ? v->value : read(4);
        if (form == VF_FETCH) {
            expr.fetch_value = value;
            expr.fetch_kind = 2;
            return;
        }
        // Comes before the failure test, so that a pointer that cannot be read is still captured
        // with its place.
        capture_first(v, r, d, place, value);
        if (unreadable()) return;
        out('*');
        out_hex8(value);
        // A null pointer is not followed. For a character pointer the text is read from the target
        // up to its NUL, and cstring_put deals with an address that cannot be read.
        if (value != 0 && (r == TK_STRING || (r & BT_POINTER_TO_CHAR))) {
            out(' ');
            cstring_put(value, 0);
        }
        return;
    }
    if (form != VF_FETCH) capture_first(v, r, d, place, 0);
    // 4. Bit fields.
    u32 value = 0;
    bool have = false;
    u32 code = r;
    if (v->bitfield) {
        const u32 width = v->bitfield >> 8, pos = v->bitfield & 0xFF;
        // Shifting a 32-bit value by 32 is undefined in C++, so a width of 32 or more takes the
        // full mask. The test on pos below is there for the same reason.
        const u32 mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        if (v->cls & VC_INT) {
            value = v->value & mask;
        } else {
            u32 word = regv;
            if (!in_reg) {
                access_probe g;
                // Reads the aligned word around the field and shifts the byte part away. For a
                // place ending in 2, position 3 and width 5, the word 2 bytes lower is shifted by
                // 16, then by 3, and masked with 0x1F.
                word = mem.read_word(place & ~3u) >> (8 * (place & 3));
                if (g.failed()) failed = true;
            }
            value = pos >= 32 ? 0 : (word >> pos) & mask;
        }
        if ((chain_mcc(v->type) & 0x7F) == 2) {
            // Sign-extends the field: width 3 with bits 101 has mask 7 and its top bit set, so 5
            // becomes 0xFFFFFFFD, which is -3. The width limits keep both shifts defined.
            if (width > 0 && width < 32 && (value >> (width - 1) & 1)) value |= ~mask;
            // Lets the hexadecimal part show only the field's own bits: the -3 above reads "-3
            // (0x5)" in the full form when it prints through size index 3.
            disp.mask3 = mask;
        }
        // A field without a usable basic type of its own is printed as an unsigned integer.
        if (r == TK_BITFIELD || (r & BT_POINTER) || r >= 256) code = BT_UINT;
        have = true;
    }
    // 5. Basic types.
    const int cls = r < 256 || r == TK_BITFIELD ? basic_rows[code & BT_ROW].cls : 0;
    // No printable class. A fetch just reports nothing, through fetch_kind 0; when printing it
    // counts as an internal error.
    if (cls == 0) {
        if (form != VF_FETCH) internal_error();
        return;
    }
    if (cls == 14 || cls == 15) {
        if (form == VF_FETCH) return;
        u8 dbl[8];
        {
            access_probe g;
            value_read_real(v, cls, dbl);
            if (g.failed()) failed = true;
        }
        if (unreadable()) return;
        char text[real_text_size(15)];
        // Class 14 is shown with 6 digits and class 15 with 15. The buffer is sized for the longer
        // one.
        dbl_to_text(dbl, text, cls == 14 ? 6 : 15);
        outs(text);
        return;
    }
    if (!have) {
        // A fetched value may carry sign bits above its type: for an unsigned halfword 0xFFFFFFFF
        // is cut to 65535.
        if (v->cls & VC_INT) value = cls == 10 ? v->value & 0xFFFF : v->value;
        else value = basic_read(code);
    }
    if (form == VF_FETCH) {
        expr.fetch_value = value;
        expr.fetch_kind = 1;
        return;
    }
    if (unreadable()) return;
    switch (cls) {
    case 2:
    case 8:
        if (form == VF_FULL) {
            out('\'');
            const int w = char_escape_put(static_cast<u8>(value));
            out('\'');
            // Pads the character to five columns so that the numbers line up: 'A' is followed by
            // four blanks, an escape such as \x9f by one.
            for (int i = w; i < 5; ++i) out(' ');
            if (cls == 2) outf("%3d (0x%x)", static_cast<s32>(static_cast<s8>(value)), value & 0xFF);
            else outf("%3u (0x%x)", value & 0xFF, value & 0xFF);
        } else if (cls == 2) {
            int_value_put(static_cast<u32>(static_cast<s32>(static_cast<s8>(value))), 1, 1, form);
        } else {
            int_value_put(value & 0xFF, 0, 0, form);
        }
        break;
    case 4: int_value_put(value, 2, 1, form); break;
    case 6: int_value_put(value, 3, 1, form); break;
    default: int_value_put(value, 0, 0, form); break;
    }
}

// ---------------------------------------------------------------- listings

// The variables of one scope record's own records (first_count: the back
// trace's parameter count, 0 the whole scope), each where the frame has it
// at its PC (param_place), as every reader of a variable takes it.
int scope_records_show(u32 sr, const char* pattern, int first_count) {
    const l_symbol scope = local_record(sr);
    // The scope's link is taken as its end only if it lies ahead; otherwise the records run on to
    // the end of the table. The clamp below keeps a link past the table from reading records that
    // do not exist.
    u32 end = scope.link > sr ? scope.link : locals.local_count;
    if (end > locals.local_count) end = locals.local_count;
    // For the parameters alone: with the scope at record 10 and a count of 2, end becomes 13 and
    // records 11 and 12 are listed.
    if (first_count > 0 && sr + 1 + static_cast<u32>(first_count) < end) end = sr + 1 + static_cast<u32>(first_count);
    int result = 0;
    char name[NAME_BUF];
    // Collected before printing, because the argument-list form needs to know whether another
    // variable follows to place its comma.
    std::vector<u32> list;
    for (u32 r = sr + 1; r < end; ++r) {
        const l_symbol s = local_record(r);
        if (s.kind == LK_MODULE || s.kind == LK_SCOPE || s.kind == LK_END) break;
        if (s.kind < LK_STATIC || s.kind > LK_LISTED || chain_size(s.type) == 0) continue;
        list.push_back(r);
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const u32 r = list[i];
        l_symbol s = local_record(r);
        // May change the record's kind and value to where the variable is at the frame's PC, so v
        // must be filled from s after this call and not from the stored record.
        param_place(sr, r, &s, unwind_at_entry());
        const u8* p = local_getp(r);
        if (!p) break;
        eval_value v = eval_value_decode(p);
        v.cls = s.kind;
        v.location = s.value;
        v.type = s.type;
        v.bitfield = 0;
        mix_get_string(s.name, name, sizeof name);
        result = var_list_entry(&v, pattern, name);
        if (disp.list_form == LF_ARGS && i + 1 < list.size()) con_putc(',');
        if (result == 1) return 1;
    }
    return result;
}

}  // namespace

// Clears the DEF slots along with everything else in disp, as well as the private counters.
void display_defaults() {
    disp = {};
    own = {};
}

// Ends a line of a listing and stops for the user when a window of lines is full. A result of 1
// means the listing is to be broken off, and every caller has to pass it up.
int page_newline() {
    if (mac.redirect_fd != 0) {
        // Into a file: no page stops, only the abort check.
        if (chk_abort()) return 1;
        con_putc('\n');
        return 0;
    }
    const int h = scr.win_state[0].bottom - scr.win_state[0].top - 1;
    // Page count 0 is let through because 0 % h is 0 and would prompt before the first line. A
    // window with no usable height never pages, which also keeps the remainder from dividing by
    // zero. With h = 23 the first stop comes at count 23.
    if (expr.page_count == 0 || h <= 0 || expr.page_count % h != 0) {
        con_putc('\n');
    } else if (pause_prompt()) {
        // The counter stays at the stop, so the listing's next line stops too.
        con.last_con_char = '\n';
        return 1;
    }
    expr.page_count++;
    return 0;
}

int list_newline() {
    if (disp.list_form == LF_ARGS) return 0;
    if (disp.window_drawn) {
        con_putc('\n');
        return 0;
    }
    return page_newline();
}

// 0 is no match, 1 an exact match and 2 a match through a wildcard. "*" accepts at once whatever
// follows it in the pattern, so "ab*z" matches "abc"; "?" needs one character to be there. The
// listings use the difference: 1 ends the search, 2 lets it go on.
int wild_match(const char* pattern, const char* name) {
    int through = 0;
    for (;; ++pattern, ++name) {
        const u8 p = static_cast<u8>(*pattern), n = static_cast<u8>(*name);
        if (p == '*') return 2;
        if (p == '?') {
            if (!n) return 0;
            through = 1;
            continue;
        }
        const bool same = sym_options.exact_case ? p == n : to_upper(p) == to_upper(n);
        if (!same) return 0;
        if (!p) return through ? 2 : 1;
    }
}

// ---------------------------------------------------------------- types

u32 type_name_put(u32 chain) { return name_put(chain, 0); }

void type_cast_put(const eval_value* v) {
    // Cleared before as well as after, because name_put tests dim_count to decide on the star: a
    // leftover dimension would swallow it.
    disp.dim_count = 0;
    disp.func_flag = 0;
    const u32 type = (v->type == CHAIN_UNTYPED || v->type == CHAIN_NONE) && (v->cls & VC_INT) ? BT_INT : v->type;
    con_putc('(');
    type_name_put(type);
    // Backwards, since the innermost dimension was pushed first: the pushes (12, 4) and (24, 12)
    // print as 24/12 and then 12/4, "[2][3]". An unknown size on either side prints "[]" and
    // avoids a division by zero.
    for (int i = disp.dim_count - 1; i >= 0; --i) {
        if (disp.dim_size[i] == 0 || disp.dim_elem[i] == 0) con_puts("[]");
        else put_format("[%lu]", disp.dim_size[i] / disp.dim_elem[i]);
    }
    if (disp.func_flag) con_puts(")()");
    con_putc(')');
    disp.dim_count = 0;
    disp.func_flag = 0;
}

// ---------------------------------------------------------------- values

void value_print(eval_value* v, int form) { print_value(v, form); }

// The argument-list form puts all variables on one line, so it takes the short form without the
// hexadecimal part.
void value_show(eval_value* v) { value_print(v, disp.list_form == LF_ARGS ? VF_SHORT : VF_FULL); }

// The full form shows decimal and hexadecimal together: -1 with size index 1 reads "-1 (0xff)".
// The short form is decimal only when the input radix is 10; any other radix gives hexadecimal.
int int_value_put(u32 value, int size_index, int is_signed, int form) {
    if (form == VF_FETCH) {
        expr.fetch_value = value;
        expr.fetch_kind = 1;
        return 0;
    }
    const u32 masked = value & size_mask(size_index);
    if (form == VF_FULL) outf(is_signed ? "%ld (0x%lx)" : "%lu (0x%lx)", value, masked);
    else if (settings.input_radix == 10) outf(is_signed ? "%ld" : "%lu", value);
    else outf("%lx", masked);
    return 0;
}

// Returns the number of characters written, which print_value uses for its padding. Bytes 0xA0 to
// 0xDF go out as they are, being single-byte characters in Shift-JIS.
int char_escape_put(u8 c) {
    static const char letters[] = "abtnvfr";
    if (c == '\\') {
        outs("\\\\");
        return 2;
    }
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF)) {
        out(c);
        return 1;
    }
    if (c >= 7 && c <= 13) {
        out('\\');
        // The table covers 7 to 13 in order: 7 is "a", 10 is index 3 and so "n", 13 is "r".
        out(letters[c - 7]);
        return 2;
    }
    if (c == 0) {
        outs("\\0");
        return 2;
    }
    outf("\\x%02x", c);
    return 4;
}

// With a count it prints that many bytes, NULs included; with count 0 it goes on through the first
// NUL, which is itself shown as \0. Running out of room or a failed read returns without the
// closing quote.
void cstring_put(u32 addr, u32 count) {
    if (own.depth == 0) own.emitted = 0;   // called on its own, not inside a value
    out('"');
    const eval_memory& mem = eval_mem();
    // A Shift-JIS lead byte is held back until the next byte is known. A valid pair is written as
    // it is; otherwise both bytes are escaped separately, so that half a character does not reach
    // the screen.
    int lead = -1;
    for (u32 n = 0;;) {
        if (count != 0 && n >= count) break;
        if (!room()) return;
        u8 b;
        {
            access_probe g;
            b = mem.read_byte(addr + n);
            if (g.failed()) return;
        }
        ++n;
        if (lead >= 0) {
            if (is_sjis_trail(b)) {
                out(lead);
                out(b);
            } else {
                char_escape_put(static_cast<u8>(lead));
                char_escape_put(b);
            }
            lead = -1;
        } else if (is_sjis_lead(b)) {
            lead = b;
            continue;
        } else {
            char_escape_put(b);
        }
        if (count == 0 && b == 0) break;
    }
    // A counted string may end on a lead byte whose partner lies outside it; it is still shown, as
    // an escape.
    if (lead >= 0) char_escape_put(static_cast<u8>(lead));
    out('"');
}

// Shows one member and returns the position of the next name, or 0 to stop, be it for bad data, a
// full row or the user. The caller steps type_pos itself, 5 bytes for each member. An unnamed
// member prints nothing but still returns the next position.
u32 members_show(const eval_value* st, u32 type_pos, u32 name_pos, int form, int first) {
    if (own.depth == 0) own.emitted = 0;
    eval_value copy = *st;
    type_basic(&copy);
    std::vector<u8> d;
    if (!desc_read(copy.type, d) || d[0] != DT_STRUCT) return 0;
    std::string name;
    u32 offset = 0;
    u16 bits = 0;
    const u32 next = member_at(d, name_pos, &name, &offset, &bits);
    if (!next || type_pos + 5 > d.size() || d[type_pos] != DT_ALIAS) return 0;
    if (name.empty()) return next;
    u32 regv = 0;
    eval_value m;
    m.cls = SK_MEMORY;
    m.location = ((st->cls & VC_ADDR) ? st->value : var_address(st, &regv)) + offset;
    m.type = get_le32(&d[type_pos + 1]);
    m.bitfield = bits;
    if (form == VF_FULL) {
        if (list_newline()) return 0;
        con_puts("  ");
        type_cast_put(&m);
        con_puts(name.c_str());
        con_puts(" = ");
        value_print(&m, VF_FULL);
        return next;
    }
    if (!first) con_putc(',');
    con_puts(name.c_str());
    con_putc('=');
    if (!room()) return 0;
    value_print(&m, VF_SHORT);
    return next;
}

// Arms the capture for the next value printed. Clearing cap_kind and cap_place_set is what lets
// capture_first record again after an earlier one.
void inspect_capture_arm() {
    disp.cap_armed = 1;
    disp.cap_kind = 0;
    disp.cap_place_set = 0;
}

// ---------------------------------------------------------------- listings

int var_list_entry(eval_value* v, const char* pattern, const char* name) {
    if (disp.list_form == LF_ARGS) {
        con_puts(name);
        con_putc('=');
        value_show(v);
        ++own.shown;
        return 0;
    }
    // In the pane every variable is shown: the pattern is not looked at.
    if (disp.window_drawn) {
        ++own.shown;
        return var_line_show(v, name, 0, 1);
    }
    int match = 2;
    if (pattern && *pattern) {
        match = wild_match(pattern, name);
        if (!match) return 0;
    }
    if (list_newline()) return 1;
    type_cast_put(v);
    con_puts(name);
    con_puts(" = ");
    value_show(v);
    ++own.shown;
    return match;
}

int var_line_show(eval_value* v, const char* name, int row_mode, int readable) {
    // A failed read while a window is redrawn must not stay behind as the target's access error,
    // so the old state is put back on every way out.
    const int saved_error = tgt.access_error;
    const int saved_form = disp.list_form;
    scope_exit back([saved_error, saved_form] {
        tgt.access_error = saved_error;
        disp.list_form = LF_CONSOLE;
        (void)saved_form;
    });
    disp.list_form = LF_CONSOLE;
    // Row mode 1 continues the row its caller began (a watch row's number).
    const int row = row_mode == 1 ? scr.win_live.row : disp.window_row;
    if (row_mode == 1) disp.window_row = row;
    // The last screen row is not written. With 25 lines, rows up to 23 are used, and after row 23
    // the result is 1, so the listing ends.
    if (row >= scr.lines - 1) return 1;
    if (row_mode == 0) {
        scr_locate(scr.pane_col + 1, row);
        scr_putc(' ');
    } else {
        type_cast_put(v);
    }
    con_puts(name);
    con_puts(" = ");
    if (readable) value_show(v);
    else con_puts("????");
    // Clears what an earlier, longer line left on the row.
    scr_clear_eol(scr.win_live.col, row);
    ++disp.window_row;
    return disp.window_row >= scr.lines - 1 ? 1 : 0;
}

int scope_vars_show(int scope, const char* pattern) {
    // Scope numbers start at 1, so that 0 can mean none; the record index is one less.
    if (scope <= 0 || static_cast<u32>(scope) > locals.local_count) return 0;
    return scope_records_show(static_cast<u32>(scope - 1), pattern, disp.bt_param_count);
}

int scopes_vars_show(u32 addr, const char* pattern) {
    int scope = frame_find(addr);
    if (!scope) return 2;
    int result = 0;
    // Goes from the innermost scope outward, so inner variables come first. The depth limit ends
    // the walk if the parent links form a loop.
    for (int depth = 0; scope > 0 && depth < MAX_SCOPE_WALK; ++depth) {
        result = scope_vars_show(scope, pattern);
        if (result == 1) return 1;
        scope = scope_parent(scope);
    }
    return result;
}

int statics_show(u32 addr, const char* pattern) {
    int m = scope_find(0, LK_MODULE, addr);
    if (!m) return 0;
    char name[NAME_BUF];
    // The number is used without taking one off, unlike in scope_vars_show.
    u32 r = static_cast<u32>(m);
    for (u32 steps = 0; r < locals.local_count && steps <= locals.local_count; ++steps) {
        const l_symbol s = local_record(r);
        if (s.kind == LK_STATIC) {
            if (chain_size(s.type) != 0) {
                eval_value v;
                v.cls = SK_STATIC;
                v.location = s.value;
                v.type = s.type;
                mix_get_string(s.name, name, sizeof name);
                if (var_list_entry(&v, pattern, name) == 1) return 1;
            }
            ++r;
        } else if (s.kind == LK_SCOPE) {
            const u32 next = scope_step_over(r);
            // The variables of nested scopes are stepped over as a whole. A step that does not
            // lead forward would loop for ever, so it ends the listing.
            if (next <= r) return 0;
            r = next;
        } else if (s.kind == LK_END) {
            ++r;
        } else {
            return 0;
        }
        if (chk_abort()) return 1;
    }
    return 0;
}

int globals_show(const char* pattern) {
    char name[NAME_BUF];
    for (u32 pos = 0; pos < store.sym_count; ++pos) {
        // Only every 4096th symbol, first at 4095, since most of a large table may print nothing
        // and polling each time would be slow.
        if ((pos & 0xFFF) == 0xFFF && chk_abort()) return 1;
        const g_symbol g = sym_record(sym_index(pos));
        if (g.value == NO_VALUE && g.type == NO_VALUE) continue;
        if (g.type == CHAIN_UNTYPED || chain_size(g.type) == 0) continue;
        mix_get_string(g.name, name, sizeof name);
        if (!name[0]) continue;
        eval_value v;
        v.cls = SK_MEMORY;
        v.location = g.value;
        v.type = g.type;
        // The first character of a stored name is left off, both for the pattern and on the
        // screen; the empty-name test above makes sure it is there.
        if (var_list_entry(&v, pattern, name + 1) == 1) return 1;
    }
    return 0;
}

void locals_show() {
    const int saved_win = disp.window_drawn;
    scope_exit back([saved_win] {
        disp.window_drawn = saved_win;
        disp.window_row = 0;
    });
    // Routes var_list_entry to the pane rows of var_line_show. The guard above restores the old
    // value, so later listings go to the console again.
    disp.window_drawn = 1;
    disp.window_row = 1;
    scopes_vars_show(reg_copy.gpr[REG_PC], "");
    // The rest of the pane, right of its divider, down to its last row.
    for (; disp.window_row < scr.lines; ++disp.window_row) scr_clear_eol(scr.pane_col + 1, disp.window_row);
}

// ---------------------------------------------------------------- DEF

namespace {

// A stored text's name length (up to its first blank).
size_t def_name_len(const char* text) {
    const char* b = std::strchr(text, ' ');
    return b ? static_cast<size_t>(b - text) : std::strlen(text);
}

// Relies on the slots being filled from the front without gaps: the first 0 is both the count and
// the next free slot.
int def_used() {
    int n = 0;
    while (n < DEF_SLOTS && disp.def_slot[n]) ++n;
    return n;
}

// The slot of a name, or -1.
int def_find(const char* name, size_t len) {
    // Lengths are compared before the bytes, so that "MAX" does not find a macro called "MAXLEN".
    char text[NAME_BUF];
    for (int i = 0; i < def_used(); ++i) {
        mix_get_string(disp.def_slot[i], text, sizeof text);
        if (def_name_len(text) == len && std::memcmp(text, name, len) == 0) return i;
    }
    return -1;
}

void def_delete(int slot) {
    // Moves the later slots down instead of leaving a hole, which def_used and def_expand would
    // take for the end of the list.
    for (int i = slot; i + 1 < DEF_SLOTS; ++i) disp.def_slot[i] = disp.def_slot[i + 1];
    disp.def_slot[DEF_SLOTS - 1] = 0;
}

bool is_word_char(u8 c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

int def_text(int i, char* buf, int cap) {
    if (i < 0 || i >= DEF_SLOTS || !disp.def_slot[i]) return 0;
    return mix_get_string(disp.def_slot[i], buf, cap);
}

int def_text_add(const char* text) {
    const size_t len = def_name_len(text);
    int slot = def_find(text, len);
    // An existing name is replaced in place and a new one goes into the first free slot. When all
    // are taken, the last slot is overwritten.
    if (slot < 0) slot = def_used() < DEF_SLOTS ? def_used() : DEF_SLOTS - 1;
    const u32 h = mix_put_string(text);
    // Tested before the slot is changed, so a full pool leaves the earlier definition as it was.
    if (!h) return 1;
    disp.def_slot[slot] = h;
    return 0;
}

void def_forget() {
    for (u32& s : disp.def_slot) s = 0;
}

// Replaces whole words in a single pass; a body put in is not searched for further macros. Without
// macros the caller's own pointer comes back, otherwise the shared buffer, and nullptr means the
// result is too long or there was no text.
const char* def_expand(const char* text) {
    if (!text) return nullptr;
    if (!disp.def_slot[0]) return text;
    // The macros' names and bodies, read once.
    struct macro {
        std::string name, body;
    };
    std::vector<macro> macros;
    char t[NAME_BUF];
    for (int i = 0; i < def_used(); ++i) {
        mix_get_string(disp.def_slot[i], t, sizeof t);
        const size_t n = def_name_len(t);
        macros.push_back({std::string(t, n), t[n] ? std::string(t + n + 1) : std::string()});
    }
    std::string outp;
    const u8* p = reinterpret_cast<const u8*>(text);
    while (*p) {
        if (is_word_char(*p) || (is_sjis_lead(*p) && p[1])) {
            const u8* start = p;
            // Digits count as word characters from the start, so a macro "x" leaves "0x10" and
            // "max" alone. Two-byte characters are taken in pairs, so that a trail byte is not
            // read as a letter or an operator.
            while (*p) {
                if (is_word_char(*p)) ++p;
                else if (is_sjis_lead(*p) && p[1]) p += 2;
                else break;
            }
            const std::string word(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
            const std::string* put = &word;
            for (const auto& m : macros)
                if (m.name == word) {
                    put = &m.body;
                    break;
                }
            outp += *put;
        } else {
            outp += static_cast<char>(*p++);
        }
        // Checked after every piece, which also guarantees that the copy below fits with its NUL.
        if (outp.size() > static_cast<size_t>(DEF_TEXT_MAX)) return nullptr;
    }
    std::memcpy(own.expanded, outp.c_str(), outp.size() + 1);
    return own.expanded;
}

// ---------------------------------------------------------------- to_dec

void to_dec(char* buf, u16 value) {
    char tmp[6];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<u16>(value / 10);
    } while (value);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
}

// ---------------------------------------------------------------- commands

// The "," that ends the expression of ?/VAL: outside quotes and brackets.
char* scope_comma(char* p) {
    bool quoted = false;
    int depth = 0;
    for (; *p; ++p) {
        const u8 c = static_cast<u8>(*p);
        // The second byte of a Shift-JIS character can have the value of "[" or "]", so the pair
        // is passed over as a whole. Commas within brackets belong to the expression: in
        // "f(a,b),main" the second one is returned.
        if (is_sjis_lead(c) && p[1]) {
            ++p;
            continue;
        }
        if (c == '\'' || c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(' || c == '[') ++depth;
        else if ((c == ')' || c == ']') && depth > 0) --depth;
        else if (c == ',' && depth == 0) return p;
    }
    return nullptr;
}

void trim_end(char* s) {
    // Compared as unsigned, so that bytes from 0x80 up are not taken for blanks and cut off.
    for (size_t n = std::strlen(s); n > 0 && static_cast<u8>(s[n - 1]) <= ' ';) s[--n] = 0;
}

u32 scope_addr_arg(char* after_comma, int* ok) {
    *ok = 1;
    if (!after_comma) return reg_copy.gpr[REG_PC];
    // Borrows the command parser: its error and cursor are set aside and put back, so a bad scope
    // address shows only in ok. Without a comma the scope is the current PC.
    const int saved = prs.cmd_err;
    prs.cmd_err = 0;
    char* saved_cursor = prs.arg_cursor;
    prs.arg_cursor = after_comma;
    const u32 a = parse_addr();
    prs.arg_cursor = saved_cursor;
    if (prs.cmd_err) *ok = 0;
    prs.cmd_err = saved;
    return a;
}

u32 expr_and_scope(char* text, int* ok) {
    skip_blanks();
    // Works on a copy because the comma is overwritten with a NUL to split the text. The caller's
    // buffer must hold LINE_SIZE bytes.
    copy_bounded(text, prs.arg_cursor, LINE_SIZE);
    char* comma = scope_comma(text);
    if (comma) *comma = 0;
    trim_end(text);
    return scope_addr_arg(comma ? comma + 1 : nullptr, ok);
}

void cmd_val() {
    // Both commands come here: VAL lets the expression change the target, while "?" refuses such
    // operators with an error.
    const bool side_effects = to_upper(static_cast<u8>(*skip_blanks_at(con.cmd_buf))) == 'V';
    char text[LINE_SIZE];
    int ok = 1;
    const u32 pc = reg_copy.gpr[REG_PC];
    const u32 scope = expr_and_scope(text, &ok);
    if (!ok) cmd_error(MSG_ILLEGAL_ADDRESS);
    disp.list_form = LF_CONSOLE;
    if (text[0]) {
        eval_value v;
        prs.cmd_err = 0;
        eval_c(&v, scope, text, side_effects ? 1 : 0);
        // Taken and cleared straight away, because a failed evaluation is often no error here: the
        // text may be a name pattern, which is tried next.
        const int code = prs.cmd_err;
        prs.cmd_err = 0;
        if (code == 0) {
            con_putc('\n');
            type_cast_put(&v);
            con_putc(' ');
            value_show(&v);
            pane_redraw();
            return;
        }
        if (code == CE_TABLES_FULL) return error_msg(MSG_DEBUG_INFO_FULL);
        if (code == CE_SIDE_EFFECT) return error_msg(MSG_SIDE_EFFECT_OPERATOR);
    }
    // Not an expression: the variables whose names the text matches.
    expr.page_count = 0;
    own.shown = 0;
    int r = scopes_vars_show(scope, text);
    // Statics and globals are searched only if no exact match or user stop came from the scopes, a
    // pattern was given, and the scope is the current PC. A bare "?" thus lists only the scopes'
    // variables.
    if (r != 1 && text[0] && scope == pc) {
        r = statics_show(pc, text);
        if (r != 1) globals_show(text);
    }
    // Counted in var_list_entry, as the results above do not tell whether anything was printed.
    if (own.shown == 0) error_msg(MSG_NO_SUCH_VARIABLE);
}

void cmd_def() {
    skip_blanks();
    const char* p = prs.arg_cursor;
    if (*p == 0) {
        char t[NAME_BUF];
        for (int i = 0; i < DEF_SLOTS; ++i) {
            if (!def_text(i, t, sizeof t)) continue;
            con_puts("\n#define ");
            con_puts(t);
        }
        return;
    }
    if (*p == '*' && *skip_blanks_at(p + 1) == 0) {
        def_forget();
        return;
    }
    const char* name = p;
    while (static_cast<u8>(*p) > ' ' && *p != ',') ++p;
    const size_t len = static_cast<size_t>(p - name);
    if (len == 0) cmd_error(MSG_ILLEGAL_SYNTAX);
    if (*p) ++p;
    p = skip_blanks_at(p);
    std::string body(p);
    if (const size_t c = body.find("/*"); c != std::string::npos) body.resize(c);
    while (!body.empty() && static_cast<u8>(body.back()) <= ' ') body.pop_back();
    std::string text(name, len);
    const int slot = def_find(name, len);
    // A name alone deletes its macro if there is one. If there is none it is stored without a
    // body, and def_expand then removes the word from the text.
    if (body.empty() && slot >= 0) {
        def_delete(slot);
        return;
    }
    if (!body.empty()) text += " " + body;
    if (def_text_add(text.c_str())) error_msg(MSG_DEBUG_INFO_FULL);
}
