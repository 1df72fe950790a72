// The COFF reader: symbols by storage class, type words to chains,
// structure, union and enumeration descriptors, and line numbers.
//
// Notes on behaviour chosen here:
// - Every index, count and offset from the file is checked: a symbol whose
//   auxiliary entries pass the window (more than 39) or the table, a
//   string or line entry outside the file, or definitions nested deeper
//   than COFF_TAG_DEPTH give result 2.
// - A structure's members are kept as they are read and its descriptor is
//   written whole at its end symbol (types first, then names and places),
//   which is what reading the members twice gives.
// - A module record is added with the first symbol after its file symbol,
//   so that a file symbol followed by none leaves no record; the module
//   starts at its first function's address.
// - A function's line entries start after its own entry (symbol index,
//   line 0) when the pointer names that entry.
// - Names are cut at OBJ_NAME_MAX characters, the added '_' counted.
// - Every block of a function gets its scope record, however deep it nests
//   (up to MAX_BLOCK_DEPTH, beyond which the file is refused): a local is
//   listed only where its own block's range holds the PC, never in an
//   enclosing block's range.
#include "control/symbols/load/coff.h"
#include "control/core/cmdloop.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/target/config.h"
#include "control/target/memaccess.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Basic type codes to chains and sizes.
constexpr u32 basic_chain[16] = {0, 0x82, 0x80, 0x81, 0x82, 0x82, 0x88, 0x89, 0, 0, 0, 0, 0x84, 0x85, 0x86, 0x86};
// Indexed by the same four bits as basic_chain. Codes 8 to 10 hold 0 in both tables because
// convert works out structures, unions and enumerations from the auxiliary entry instead.
constexpr u32 basic_size[16] = {0, 0, 1, 2, 4, 4, 4, 8, 0, 0, 0, 0, 1, 2, 4, 4};
// A type word has 16 bits: four for the basic type, then six derivation fields of two bits each.
constexpr int MAX_DERIVED = 6;
constexpr size_t MAX_BLOCK_DEPTH = 1024;
// tag_end writes the member count as two bytes, so a definition may not grow past what they hold.
constexpr u32 MAX_MEMBERS = 0xFFFF;

// One member as read, kept until tag_end. The value is a byte offset for ordinary members and the
// constant for enumerators, which keep chain 0 because no type is converted for them. The width is
// in bits and set only for bit fields.
struct member {
    std::string name;
    u32 chain = 0;
    int sclass = 0;
    u32 value = 0;
    u32 size = 0;
    u32 width = 0;
};

// A definition whose end symbol has not been reached. Its chain exists from the start, so members
// can point back to the structure that holds them before its descriptor is written.
struct tag_def {
    u32 chain = 0;
    bool is_enum = false;
    u32 size = 0;
    std::string name;
    std::vector<member> members;
};

// A type word with its auxiliary entry to a chain and the size of its type.
int convert(u32 type, const u8* aux, u32* chain, u32* size) {
    const u32 basic = type & 15;
    u32 c = basic_chain[basic];
    u32 sz = basic_size[basic];
    if (basic == T_STRUCT || basic == T_UNION || basic == T_ENUM) {
        if (!aux) {
            c = BT_INT;
            sz = 4;
        } else {
            // The tag index is halved to get a slot, as in tag_start. A tag with an auxiliary
            // entry takes at least two table indexes, so two such tags never share a slot.
            const u32 slot = swap_long(aux) / 2;
            c = xf_chain_get(slot);
            // The tag may be defined later in the table. An empty chain is then reserved in its
            // slot, and tag_start picks up the same chain, so types built before the definition
            // refer to it too.
            if (!c && xf_chain_getp(slot)) {
                if (chain_new(&c)) return LOAD_FULL;
                xf_chain_set(slot, c);
            }
            if (!c) c = BT_INT;
            // The auxiliary entry's size is the type's own only without derivations.
            sz = basic == T_ENUM ? 4 : !(type >> 4) && swap_short(aux + 6) ? swap_short(aux + 6) : chain_size(c);
        }
    }
    int top = -1;
    for (int k = 0; k < MAX_DERIVED; ++k)
        if ((type >> (4 + 2 * k)) & 3) top = k;
    // The lowest field is the outermost derivation, so the chain is built from the highest used
    // field down. For 0x74 (int, array in field 0, pointer in field 1) the pointer to int comes
    // first with size 4, then the array of those pointers.
    for (int k = top; k >= 0; --k) {
        const u32 d = (type >> (4 + 2 * k)) & 3;
        u8 desc[DERIVED_DESC_MAX];
        u32 len = 0;
        if (d == DT_PTR) {
            len = desc_pointer(desc, c);
            sz = 4;
        } else if (d == DT_FCN) {
            len = desc_function(desc, c);
            sz = 0;
        } else if (d == DT_ARY) {
            int dim = 0;
            // Dimensions are stored outermost first, so the arrays in lower fields are counted to
            // find this one's. For int a[2][3], field 1 takes dimension 1 (3 elements, 12 bytes),
            // then field 0 takes dimension 0 (2 elements, 24 bytes).
            for (int j = 0; j < k; ++j)
                if (((type >> (4 + 2 * j)) & 3) == DT_ARY) ++dim;
            const u32 n = aux && dim < 4 ? swap_short(aux + 8 + 2 * dim) : 0;
            const u64 bytes = u64{sz} * n;
            // An array without a known dimension or element size gives chain 0 and still counts as
            // success. Callers must expect that: tag_member and the type definition case put
            // BT_INT in its place.
            if (bytes == 0) {
                *chain = 0;
                *size = 0;
                return 0;
            }
            sz = static_cast<u32>(std::min<u64>(bytes, 0xFFFFFFFF));
            len = desc_array(desc, sz, c);
        }
        u32 n = 0;
        if (chain_new(&n) || chain_store(n, desc, len)) return LOAD_FULL;
        c = n;
    }
    *chain = c;
    *size = sz;
    return 0;
}

// Reads the symbol table once, front to back. run makes each symbol current through entry and
// names, then hands it on by storage class; the handlers take the symbol from e_, aux_, raw_ and
// name_ and keep the open file, function, blocks and definitions in the other fields. Results go
// to the shared symbol store, so records must be added in table order.
class coff_reader {
public:
    int run();

private:
    // The symbol window.
    std::vector<u8> win_ = std::vector<u8>(COFF_SYM_WINDOW * COFF_SYMESZ);
    u32 win_first_ = 0, win_count_ = 0;
    u32 nsyms_ = 0;

    // The current symbol.
    u32 idx_ = 0;
    // Both point into win_, so they hold only until the next call of entry, which may read other
    // symbols over them. aux_ is null when the symbol has no auxiliary entry.
    const u8* e_ = nullptr;
    const u8* aux_ = nullptr;
    // The name with its leading '.' is kept because block_symbol tells begin from end symbols by
    // the character after it.
    char raw_[OBJ_NAME_MAX + 2] = {};
    char name_[OBJ_NAME_MAX + 2] = {};

    // Files and modules.
    std::string file_;
    bool module_pending_ = false;
    // Stays 0 until module_now has added the record, so the functions' address updates test it
    // first.
    u32 module_rec_ = 0;               // 1-based, 0 none
    bool lines_started_ = false;
    u32 last_line_ = 0;

    // Functions and scopes.
    bool func_ = false;                // a function is pending
    bool in_body_ = false;             // between its begin and end symbols
    // Set by the function's own symbol and used later: the address and line pointer at its begin
    // symbol, the chain at its end symbol, when the parameters have been counted.
    u32 func_addr_ = 0, func_lnno_ = 0, func_chain_ = 0;
    u32 args_ = 0;
    std::vector<u32> scopes_;          // the open scopes: record number + 1
    u32 func_scope_ = 0;               // the function's scope record + 1, open until closed

    std::vector<tag_def> tags_;

    int entry(u32 idx);
    int names();
    int file_symbol();
    int module_now();
    void close_scope();
    int tag_start(bool is_enum);
    int tag_member();
    int tag_end();
    int block_symbol(bool is_function, u32* next);
    int lines_of_function(u32 first_line);
    void close_lines();
};

// Makes symbol idx and its auxiliary entries current.
int coff_reader::entry(u32 idx) {
    auto have = [&](u32 i, u32 n) { return i >= win_first_ && i + n <= win_first_ + win_count_; };
    // The symbol itself must be in the window before its auxiliary count, its last byte, can be
    // read. Only then is it known how many entries are needed.
    if (!have(idx, 1)) {
        win_first_ = idx;
        win_count_ = std::min<u32>(COFF_SYM_WINDOW, nsyms_ - idx);
        lseek_xf(CUR_SYMS, ldr.hdr.symptr, idx * COFF_SYMESZ);
        if (read_xf_all(CUR_SYMS, win_.data(), win_count_ * COFF_SYMESZ)) return LOAD_ILLEGAL;
    }
    const u32 naux = win_[(idx - win_first_) * COFF_SYMESZ + 17];
    // At most 39 auxiliary entries fit behind the symbol in a window of 40. The second test keeps
    // them inside the table, so the read below is sure to bring them all in.
    if (naux >= COFF_SYM_WINDOW || u64{idx} + 1 + naux > nsyms_) return LOAD_ILLEGAL;
    // A symbol near the window's end may have its auxiliary entries beyond it. With entries 0 to
    // 39 loaded, symbol 39 with one auxiliary entry needs entry 40, so the window is read again
    // from 39.
    if (!have(idx, 1 + naux)) {
        win_first_ = idx;
        win_count_ = std::min<u32>(COFF_SYM_WINDOW, nsyms_ - idx);
        lseek_xf(CUR_SYMS, ldr.hdr.symptr, idx * COFF_SYMESZ);
        if (read_xf_all(CUR_SYMS, win_.data(), win_count_ * COFF_SYMESZ)) return LOAD_ILLEGAL;
    }
    idx_ = idx;
    e_ = win_.data() + (idx - win_first_) * COFF_SYMESZ;
    aux_ = naux ? e_ + COFF_SYMESZ : nullptr;
    return 0;
}

// The symbol's name as written (raw_) and as entered (name_: empty for a
// name that begins with '.').
int coff_reader::names() {
    // Four zero bytes mean that the next four are an offset into the string table. Otherwise the
    // name is in the entry's eight bytes, with no terminator when it fills them, so one is added.
    if (swap_long(e_) == 0) {
        if (swap_long(e_ + 4) >= ldr.str_size) return LOAD_ILLEGAL;
        std::snprintf(raw_, OBJ_NAME_MAX, "%s", Qj_get_name(swap_long(e_ + 4)));
    } else {
        std::memcpy(raw_, e_, 8);
        raw_[8] = 0;
    }
    std::snprintf(name_, sizeof name_, "%s", raw_[0] == '.' ? "" : raw_);
    return 0;
}

void coff_reader::close_lines() {
    // Seek slots stand for every tenth line, so a last line of 237 asks for 23 of them. This
    // closes the table opened by srcfname and has to happen before another file's table is begun.
    if (lines_started_) setfpoint(last_line_ / 10);
    lines_started_ = false;
    last_line_ = 0;
}

// A function's scope ends with the records that follow it.
void coff_reader::close_scope() {
    if (!func_scope_) return;
    if (u8* p = local_getp(func_scope_ - 1)) {
        l_symbol s = lsym_decode(p);
        // The record count is also the 0-based number of the next record to be added, so the link
        // points just past the scope's own records. With the scope as record 5 and locals 6 to 8,
        // the link is 8.
        s.link = static_cast<u16>(std::min<u32>(locals.local_count, 0xFFFF));
        lsym_encode(local_getp(func_scope_ - 1), s);
    }
    func_scope_ = 0;
}

int coff_reader::file_symbol() {
    // The previous file's line table and last function scope are closed before its name is
    // replaced, so nothing that follows is counted as theirs.
    close_lines();
    close_scope();
    if (aux_) {
        if (swap_long(aux_) == 0) {
            if (swap_long(aux_ + 4) >= ldr.str_size) return LOAD_ILLEGAL;
            file_ = Qj_get_name(swap_long(aux_ + 4));
        } else {
            // A name inside the auxiliary entry may use all 14 bytes; the fifteenth stays zero as
            // its terminator.
            char n[15] = {};
            std::memcpy(n, aux_, 14);
            file_ = n;
        }
    } else {
        file_ = name_;
    }
    module_pending_ = true;
    module_rec_ = 0;
    return 0;
}

int coff_reader::module_now() {
    if (!module_pending_) return 0;
    module_pending_ = false;
    const u32 h = mix_put_string(file_.c_str());
    if (!h) return LOAD_FULL;
    l_symbol m;
    m.kind = LK_MODULE;
    m.name = h;
    if (setlocal(m)) return LOAD_FULL;
    // After setlocal the count equals the new record's 1-based number. Its address and size are
    // still 0 and are filled in by block_symbol as functions begin and end.
    module_rec_ = locals.local_count;
    return 0;
}

int coff_reader::tag_start(bool is_enum) {
    if (tags_.size() >= COFF_TAG_DEPTH) return LOAD_ILLEGAL;
    tag_def t;
    t.is_enum = is_enum;
    t.size = aux_ ? swap_short(aux_ + 6) : 0;
    t.name = name_;
    const u32 slot = idx_ / 2;
    // A chain is already here when an earlier symbol referred to this tag. It must be reused, or
    // those earlier types would be left with a chain that has no descriptor.
    t.chain = xf_chain_get(slot);
    if (!t.chain) {
        if (chain_new(&t.chain)) return LOAD_FULL;
        xf_chain_set(slot, t.chain);
    }
    tags_.push_back(std::move(t));
    return 0;
}

int coff_reader::tag_member() {
    if (tags_.empty()) return 0;       // a member outside any definition
    tag_def& t = tags_.back();
    if (t.members.size() >= MAX_MEMBERS) return LOAD_ILLEGAL;
    member m;
    m.name = name_;
    m.sclass = e_[16];
    m.value = swap_long(e_ + 8);
    if (m.sclass != C_MOE) {
        if (int r = convert(swap_short(e_ + 14), aux_, &m.chain, &m.size)) return r;
        if (!m.chain) m.chain = BT_INT;
        // A derived member's size is the larger of the computed and the stated one, since tag_end
        // takes the end of a member as the place where following bit fields may start.
        if (aux_ && (swap_short(e_ + 14) >> 4)) m.size = std::max<u32>(m.size, swap_short(aux_ + 6));
        if (m.sclass == C_FIELD) m.width = aux_ ? swap_short(aux_ + 6) : 0;
    }
    t.members.push_back(std::move(m));
    return 0;
}

int coff_reader::tag_end() {
    if (tags_.empty()) return 0;
    // The definition leaves the stack before it is written, so an enclosing one becomes the
    // current definition again and receives the members that follow.
    tag_def t = std::move(tags_.back());
    tags_.pop_back();
    std::vector<u8> d;
    u8 tmp[8 + 255];
    auto put = [&](const u8* p, int n) { d.insert(d.end(), p, p + n); };
    if (t.is_enum) {
        d.push_back(DT_ENUM);
        put(tmp, setname(tmp, t.name.c_str()));
        for (const member& m : t.members) {
            put(tmp, setname(tmp, m.name.c_str()));
            put(tmp, setdata(tmp, m.value));
        }
    } else {
        d.push_back(DT_STRUCT);
        put(tmp, setlen(tmp, t.size));
        d.push_back(DE_SIZE16);
        const u16 count = static_cast<u16>(t.members.size());
        d.push_back(static_cast<u8>(count & 0xFF));
        d.push_back(static_cast<u8>(count >> 8));
        put(tmp, setname(tmp, t.name.c_str()));
        // Each member takes five bytes in this pass, an alias code and its chain. The second pass
        // must go through the members in the same order, as only the position ties a name to its
        // type.
        for (const member& m : t.members) {
            d.push_back(DT_ALIAS);
            put_le32(tmp, m.chain ? m.chain : BT_INT);
            put(tmp, 4);
        }
        // Places: members by their offsets, bit fields laid out here.
        const bool big = tcfg.byte_swap != 0;
        // Bit fields are packed into 32-bit units from the first 4-byte boundary after the last
        // ordinary member. If that ends at 6, the unit is at 8; fields of 5 and 3 bits get
        // positions 0 and 5, or 27 and 24 with byte_swap set. A field that does not fit in the
        // bits left opens the next unit.
        u32 running = 0, unit = 0, left = 0;
        bool in_unit = false;
        for (const member& m : t.members) {
            put(tmp, setname(tmp, m.name.c_str()));
            if (m.sclass == C_FIELD) {
                const u32 w = std::min<u32>(m.width, 32);
                if (!in_unit) {
                    unit = (running + 3) & ~3u;
                    left = 32;
                    in_unit = true;
                } else if (w > left) {
                    unit += 4;
                    left = 32;
                }
                const u32 pos = big ? left - w : 32 - left;
                left -= w;
                d.push_back(DT_BITFIELD);
                if (unit) {
                    d.push_back(DE_NUM32);
                    put_le32(tmp, unit);
                    put(tmp, 4);
                }
                d.push_back(static_cast<u8>(w));
                d.push_back(static_cast<u8>(pos));
            } else {
                put(tmp, setdata(tmp, m.value));
                running = m.value + m.size;
                // An ordinary member ends the run of bit fields, so the next field starts a new
                // unit behind it.
                in_unit = false;
            }
        }
    }
    if (d.size() > POOL_MAX_LEN) return LOAD_FULL;
    return chain_store(t.chain, d.data(), static_cast<u32>(d.size()));
}

int coff_reader::lines_of_function(u32 first_line) {
    const coff_line_range* range = nullptr;
    for (int i = 0; i < coff.range_count; ++i)
        if (func_lnno_ >= coff.ranges[i].first && func_lnno_ < coff.ranges[i].end) range = &coff.ranges[i];
    // A function whose line pointer lies in no recorded range has no line numbers. That is no
    // error, and no line table is opened for its sake.
    if (!range) return 0;
    if (!lines_started_) {
        if (srcfname(file_.c_str())) return LOAD_FULL;
        lines_started_ = true;
    }
    // The function's first line is entered at its start address. Entries for that same address are
    // therefore skipped below.
    if (setnum(first_line, func_addr_)) return LOAD_FULL;
    last_line_ = first_line;
    const u32 end = range->end;
    u32 at = func_lnno_;
    u8 e[COFF_LINESZ];
    lseek_xf(CUR_LINES, at, 0);
    if (at + COFF_LINESZ <= end && read_xf_all(CUR_LINES, e, COFF_LINESZ) == 0 && swap_short(e + 4) == 0)
        at += COFF_LINESZ;   // the function's own entry
    // Entries in windows of COFF_LINE_WINDOW, one more read ahead for the next address.
    std::vector<u8> w(static_cast<size_t>(COFF_LINE_WINDOW + 1) * COFF_LINESZ);
    u32 count = 0;
    bool done = false;
    while (!done && at + COFF_LINESZ <= end) {
        count = std::min<u32>(COFF_LINE_WINDOW + 1, (end - at) / COFF_LINESZ);
        lseek_xf(CUR_LINES, at, 0);
        if (read_xf_all(CUR_LINES, w.data(), count * COFF_LINESZ)) return LOAD_ILLEGAL;
        // A full read of 128 entries uses 127, and the last is read again as the first of the next
        // window. With 300 entries left the rounds use 127, 127 and 46; a shorter read has nothing
        // after it and is used whole.
        const u32 use = count == COFF_LINE_WINDOW + 1 ? COFF_LINE_WINDOW : count;
        for (u32 i = 0; i < use; ++i) {
            const u8* p = w.data() + i * COFF_LINESZ;
            const u32 line = swap_short(p + 4), addr = swap_long(p);
            if (line == 0) {
                done = true;
                break;
            }
            const bool has_next = i + 1 < count && swap_short(p + COFF_LINESZ + 4) != 0;
            // Of several neighbouring entries with one address only the last is entered.
            if (addr == func_addr_ || (has_next && swap_long(p + COFF_LINESZ) == addr)) continue;
            const u32 abs = line + first_line - 1;
            if (setnum(abs, addr)) return LOAD_FULL;
            last_line_ = abs;
        }
        at += use * COFF_LINESZ;
    }
    return 0;
}

int coff_reader::block_symbol(bool is_function, u32* next) {
    const bool begin = raw_[1] == 'b';
    const u32 value = swap_long(e_ + 8);
    if (begin) {
        if (!func_) {
            if (is_function || !aux_) return 0;
            // A block outside any function: passed over up to its end.
            const u32 endndx = swap_long(aux_ + 12);
            // The jump is taken only forward and within the table, so a wrong index in the file
            // cannot make run go round in circles.
            if (endndx > *next && endndx <= nsyms_) *next = endndx;
            return 0;
        }
        if (scopes_.size() >= MAX_BLOCK_DEPTH) return LOAD_ILLEGAL;
        if (is_function && in_body_) return 0;   // a second begin inside the body
        l_symbol s;
        s.kind = LK_SCOPE;
        s.name = SCOPE_NAME;
        // The begin symbol may lie behind the entry code. Starting the scope at the function's
        // address keeps its names visible there as well.
        s.value = is_function ? std::min(value, func_addr_) : value;
        if (setlocal(s)) return LOAD_FULL;
        const u32 rec = locals.local_count;
        scopes_.push_back(rec);
        if (is_function) {
            in_body_ = true;
            args_ = 0;
            func_scope_ = rec;
            // The lowest function address is collected here, with 0 standing for not yet set. The
            // highest goes to dsegadr, which the end symbol may raise further.
            if (!store.csegadr || func_addr_ < store.csegadr) store.csegadr = func_addr_;
            if (func_addr_ > store.dsegadr) store.dsegadr = func_addr_;
            if (module_rec_) {
                if (u8* p = local_getp(module_rec_ - 1)) {
                    l_symbol m = lsym_decode(p);
                    if (m.value == 0) {
                        m.value = func_addr_;
                        lsym_encode(local_getp(module_rec_ - 1), m);
                    }
                }
            }
            if (int r = lines_of_function(aux_ ? swap_short(aux_ + 4) : 1)) return r;
        }
        return 0;
    }
    // An end symbol.
    if (!func_ || scopes_.empty()) return 0;
    const u32 rec = scopes_.back();
    scopes_.pop_back();
    if (rec) {
        if (u8* p = local_getp(rec - 1)) {
            l_symbol s = lsym_decode(p);
            // The end symbol's address counts as inside the scope: from 0x100 to 0x110 the size is
            // 0x11. An end before the start gives an empty range.
            s.size = value >= s.value ? value + 1 - s.value : 0;
            lsym_encode(local_getp(rec - 1), s);
        }
    }
    if (is_function) {
        if (module_rec_) {
            if (u8* p = local_getp(module_rec_ - 1)) {
                l_symbol m = lsym_decode(p);
                // Recomputed at the end of each function, so the module finally reaches to the end
                // of its last one.
                m.size = value >= m.value ? value + 1 - m.value : 0;
                lsym_encode(local_getp(module_rec_ - 1), m);
            }
        }
        if (value > store.dsegadr) store.dsegadr = value;
        // The number of parameters is known only now, so it is written into the function
        // descriptor made earlier. The length and the descriptor's code are checked first, and the
        // count is held to one byte.
        const u32 h = chain_handle(func_chain_);
        u32 off = 0, len = 0;
        if (h && mix_entry(h, &off, &len) && len >= FUNC_DESC_SIZE) {
            u8* p = mix_getp(h);
            if (p[off] == DT_FUNCTION) p[off + FUNC_PARAM_COUNT] = static_cast<u8>(std::min<u32>(args_, 255));
        }
        func_ = in_body_ = false;
        // Blocks without an end symbol are dropped with the function, so they cannot be matched
        // with ends in the next one.
        scopes_.clear();
    }
    return 0;
}

int coff_reader::run() {
    const coff_file_header& f = ldr.hdr;
    nsyms_ = f.nsyms;
    if (!nsyms_ || !f.symptr) return LOAD_NO_DEBUG;
    if (coff.bad_lines) return LOAD_ILLEGAL;
    if (u64{f.symptr} + u64{nsyms_} * COFF_SYMESZ > ldr.file_size) return LOAD_ILLEGAL;
    u8 sz[4] = {};
    u32 str_size = 0;
    // A file may end without a string table; its size is then taken as 0.
    if (u64{coff.strtab} + 4 <= ldr.file_size) {
        lseek_xf(CUR_STRINGS, coff.strtab, 0);
        if (read_xf_all(CUR_STRINGS, sz, 4) == 0) str_size = swap_long(sz);
    }
    str_window_at(coff.strtab, str_size);
    // One slot for two symbols, as tags are looked up by half their index: 9 symbols take 5 slots,
    // and the last index, 8, uses slot 4.
    if (chain_slots_take(nsyms_ / 2 + 1)) return LOAD_FULL;

    loop_pacer pace;
    for (u32 idx = 0; idx < nsyms_;) {
        if (idx && pace.stop(COFF_SYMESZ)) abort_to_loop();
        if (int r = entry(idx)) return r;
        if (int r = names()) return r;
        const int sclass = e_[16];
        const u32 value = swap_long(e_ + 8);
        const u32 type = swap_short(e_ + 14);
        // The auxiliary entries are stepped over here; block_symbol may move the target further.
        u32 next = idx + 1 + e_[17];
        if (sclass != C_FILE)
            if (int r = module_now()) return r;
        int r = 0;
        switch (sclass) {
        case C_FILE:
            r = file_symbol();
            break;
        case C_EXT:
        case C_STAT: {
            // Section symbols are static with type 0 and describe no variable.
            if (sclass == C_STAT && type == 0) break;
            u32 chain = 0, size = 0;
            if ((r = convert(type, aux_, &chain, &size))) break;
            // Only the outermost derivation counts, so a pointer to a function is treated as data.
            const bool function = ((type >> 4) & 3) == DT_FCN;
            // A nonzero size word marks a function with a body here. A mere declaration leaves the
            // pending function as it is.
            if (function && aux_ && swap_long(aux_ + 4)) {
                func_ = true;
                in_body_ = false;
                func_addr_ = value;
                func_lnno_ = swap_long(aux_ + 8);
                if (func_lnno_ >= ldr.file_size) {
                    r = LOAD_ILLEGAL;
                    break;
                }
                func_chain_ = chain;
                scopes_.clear();
            }
            if (sclass == C_EXT) {
                char g[OBJ_NAME_MAX + 2];
                std::snprintf(g, sizeof g, "_%.*s", OBJ_NAME_MAX - 1, name_);
                if (*name_ && symset(g, value, chain)) r = LOAD_FULL;
            } else {
                // A static outside a body belongs to the module. The last function's scope is
                // closed first, or its link would take this record in.
                if (!in_body_) close_scope();
                if (mcc_loc_sym(LK_STATIC, chain, value, name_)) r = LOAD_FULL;
            }
            break;
        }
        case C_AUTO:
        case C_ARG:
        case C_REG:
        case C_REGPARM: {
            // Parameters and locals are taken only after the function's begin symbol, when the
            // scope record they follow exists.
            if (!in_body_) break;
            u32 chain = 0, size = 0;
            if ((r = convert(type, aux_, &chain, &size))) break;
            if (sclass == C_ARG || sclass == C_REGPARM) ++args_;
            const u16 kind = sclass == C_AUTO || sclass == C_ARG ? LK_FRAME : LK_REGISTER;
            if (mcc_loc_sym(kind, chain, value, name_)) r = LOAD_FULL;
            break;
        }
        case C_STRTAG:
        case C_UNTAG:
            if ((type & 15) == T_STRUCT || (type & 15) == T_UNION) r = tag_start(false);
            break;
        case C_ENTAG:
            r = tag_start(true);
            break;
        case C_MOS:
        case C_MOU:
        case C_FIELD:
        case C_MOE:
            r = tag_member();
            break;
        case C_EOS:
            r = tag_end();
            break;
        case C_TPDEF: {
            u32 chain = 0, size = 0, n = 0;
            if ((r = convert(type, aux_, &chain, &size))) break;
            u8 d[5] = {DT_ALIAS};
            put_le32(d + 1, chain ? chain : BT_INT);
            if (chain_new(&n) || chain_store(n, d, sizeof d)) r = LOAD_FULL;
            break;
        }
        case C_BLOCK:
        case C_FCN:
            r = block_symbol(sclass == C_FCN, &next);
            break;
        default:
            break;
        }
        if (r) return r;
        idx = next;
    }
    close_lines();
    close_scope();
    // The innermost definition is written first, with the members read so far, so that chains
    // already referred to get a descriptor.
    while (!tags_.empty())   // definitions the table leaves open
        if (int r = tag_end()) return r;
    return LOAD_OK;
}

}  // namespace

int coff_symbols_read() {
    coff_reader reader;
    return reader.run();
}

int coff_type_chain(u32 type, const u8* aux, u32* chain) {
    u32 size = 0;
    return convert(type, aux, chain, &size);
}
