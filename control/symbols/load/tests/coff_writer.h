// A test-only writer of big-endian COFF program files: file and optional
// headers, sections with contents and line numbers, symbols with their
// auxiliary entries, and the string table for names longer than 8.
#pragma once
#include "common/bytes.h"
#include "control/symbols/load/coff.h"
#include <array>
#include <string>
#include <vector>

using coff_aux = std::array<u8, COFF_SYMESZ>;

// Builds COFF images in memory, so that a test can state a program as a few symbols, sections and
// lines. The aux_ functions and coff_type encode single entries and type words, CoffWriter
// collects them in file order, and build() turns the collection into one string: headers, section
// contents, line numbers, symbol table, string table. Multi-byte fields are big-endian. Entries
// refer to each other by table index, so a symbol must be added before its index from sym() can be
// used in another's auxiliary entry.
inline coff_aux aux_fcn(u32 tagndx, u32 fsize, u32 lnnoptr, u32 endndx) {
    coff_aux a{};
    put_be32(&a[0], tagndx);
    put_be32(&a[4], fsize);
    put_be32(&a[8], lnnoptr);
    put_be32(&a[12], endndx);
    return a;
}
// The line number shares its bytes with the upper half of aux_fcn's size field; which reading
// applies depends on the symbol that owns the entry.
inline coff_aux aux_lnno(u16 lnno, u32 endndx = 0) {
    coff_aux a{};
    put_be16(&a[4], lnno);
    put_be32(&a[12], endndx);
    return a;
}
inline coff_aux aux_tag(u16 size, u32 tagndx = 0, std::vector<u16> dims = {}, u32 endndx = 0) {
    coff_aux a{};
    put_be32(&a[0], tagndx);
    put_be16(&a[6], size);
    for (size_t i = 0; i < dims.size() && i < 4; ++i) put_be16(&a[8 + 2 * i], dims[i]);
    // This field overlays the third and fourth dimension at offsets 12 and 14, so it is written
    // only when given, and then replaces them.
    if (endndx) put_be32(&a[12], endndx);
    return a;
}
inline coff_aux aux_file(const std::string& name) {
    coff_aux a{};
    // Longer names are cut at 14 characters; the rest of the entry stays zero and ends the name.
    for (size_t i = 0; i < name.size() && i < 14; ++i) a[i] = static_cast<u8>(name[i]);
    return a;
}

// A type word: derived[0] is the outermost derivation.
inline u16 coff_type(int basic, std::initializer_list<int> derived = {}) {
    u16 v = static_cast<u16>(basic);
    int k = 0;
    // Each derivation takes two bits, from bit 4 upward: basic 4 with {2, 1} gives 4 | 2 << 4 | 1
    // << 6 = 0x64. Six of them fill the word.
    for (int d : derived) v = static_cast<u16>(v | d << (4 + 2 * k++));
    return v;
}

struct CoffWriter {
    struct Sym {
        std::string name;
        u32 value;
        // Counted from 1, so 1 means secs[0]; the tests use negative numbers for symbols that
        // belong to no section.
        s16 scnum;
        u16 type;
        u8 sclass;
        std::vector<coff_aux> aux;
        int lines_from = -1;           // a function: its aux lnnoptr points at this .text line entry
    };
    struct Sec {
        std::string name;
        u32 addr;
        std::string data;
        u32 flags;
        u32 size = 0;                  // for a section without contents (bss)
    };
    std::vector<Sym> syms;
    std::vector<Sec> secs;
    std::vector<std::pair<u32, u16>> lines;   // of section 0
    u16 opthdr = COFF_AOUTSZ;
    bool nsyms_in_opt = false;         // the optional header's offset 48 holds the count

    // The symbol-table index (auxiliary entries counted) the next symbol gets.
    u32 next_index() const {
        u32 n = 0;
        for (const Sym& s : syms) n += 1 + static_cast<u32>(s.aux.size());
        return n;
    }
    u32 sym(const std::string& name, u32 value, s16 scnum, u16 type, u8 sclass, std::vector<coff_aux> aux = {}) {
        // Taken before the push, since afterwards next_index would already count this symbol. A
        // first symbol with one auxiliary entry gets 0 and the next one 2.
        const u32 at = next_index();
        syms.push_back({name, value, scnum, type, sclass, std::move(aux)});
        return at;
    }

    std::string build() const {
        std::string strings;
        std::string symtab;
        auto u8s = [](std::string& out, const u8* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); };
        // Contents start right after the headers: with opthdr 40 and three sections, at 20 + 40 +
        // 3 * 40 = 180.
        const u32 hdr_end = COFF_FILHSZ + opthdr + COFF_SCNHSZ * static_cast<u32>(secs.size());
        std::vector<u32> data_off;
        u32 at = hdr_end;
        for (const Sec& s : secs) {
            // A section without contents gets offset 0 and takes no room in the file.
            data_off.push_back(s.data.empty() ? 0 : at);
            at += static_cast<u32>(s.data.size());
        }
        const u32 lnno_off = at;
        at += static_cast<u32>(lines.size()) * COFF_LINESZ;
        const u32 sym_off = at;
        for (const Sym& s : syms) {
            u8 e[COFF_SYMESZ] = {};
            // A name of exactly 8 characters fills the field and has no NUL after it.
            if (s.name.size() <= 8) {
                for (size_t i = 0; i < s.name.size(); ++i) e[i] = static_cast<u8>(s.name[i]);
            } else {
                // The first four bytes stay zero to mark a long name. Offsets count the table's
                // own 4-byte size word, so the first string is at 4, and the offset must be taken
                // before the string is appended.
                put_be32(e + 4, static_cast<u32>(4 + strings.size()));
                strings += s.name + '\0';
            }
            put_be32(e + 8, s.value);
            put_be16(e + 12, static_cast<u16>(s.scnum));
            put_be16(e + 14, s.type);
            e[16] = s.sclass;
            e[17] = static_cast<u8>(s.aux.size());
            u8s(symtab, e, sizeof e);
            for (size_t k = 0; k < s.aux.size(); ++k) {
                coff_aux a = s.aux[k];
                // The file offset is known only here, so it goes into a copy; the collected symbol
                // stays as it was and build() can be called again after more is added.
                if (k == 0 && s.lines_from >= 0) put_be32(&a[8], lnno_off + COFF_LINESZ * static_cast<u32>(s.lines_from));
                u8s(symtab, a.data(), a.size());
            }
        }
        const u32 nsyms = static_cast<u32>(symtab.size() / COFF_SYMESZ);
        std::string out;
        u8 f[COFF_FILHSZ] = {};
        put_be16(f, 0x0160);
        put_be16(f + 2, static_cast<u16>(secs.size()));
        put_be32(f + 8, sym_off);
        // Zero here makes the reader depend on the count in the optional header, so nsyms_in_opt
        // needs an opthdr of at least 52.
        put_be32(f + 12, nsyms_in_opt ? 0 : nsyms);
        put_be16(f + 16, opthdr);
        u8s(out, f, sizeof f);
        std::string opt(opthdr, '\0');
        put_be16(reinterpret_cast<u8*>(opt.data()), 0x0107);
        if (nsyms_in_opt && opthdr >= 52) put_be32(reinterpret_cast<u8*>(opt.data()) + 48, nsyms);
        out += opt;
        for (size_t i = 0; i < secs.size(); ++i) {
            const Sec& s = secs[i];
            u8 h[COFF_SCNHSZ] = {};
            for (size_t k = 0; k < s.name.size() && k < 8; ++k) h[k] = static_cast<u8>(s.name[k]);
            put_be32(h + 8, s.addr);
            put_be32(h + 12, s.addr);
            put_be32(h + 16, s.data.empty() ? s.size : static_cast<u32>(s.data.size()));
            put_be32(h + 20, data_off[i]);
            if (i == 0 && !lines.empty()) {
                put_be32(h + 28, lnno_off);
                put_be16(h + 34, static_cast<u16>(lines.size()));
            }
            put_be32(h + 36, s.flags);
            u8s(out, h, sizeof h);
        }
        // Contents, lines and symbols must follow in the order in which their offsets were
        // assigned above, with no padding between them.
        for (const Sec& s : secs) out += s.data;
        for (const auto& [addr, line] : lines) {
            u8 l[COFF_LINESZ];
            put_be32(l, addr);
            put_be16(l + 4, line);
            u8s(out, l, sizeof l);
        }
        out += symtab;
        u8 sz[4];
        // The size includes this word itself, so a table without long names has size 4.
        put_be32(sz, static_cast<u32>(4 + strings.size()));
        u8s(out, sz, 4);
        out += strings;
        return out;
    }
};
