// A test-only writer of big-endian ELF32 program files (sections with
// their headers, .symtab/.strtab and .shstrtab) and of DWARF 1 entries
// for their .debug and .line sections.
#pragma once
#include "common/bytes.h"
#include <string>
#include <vector>

// Lays out a big-endian ELF32 file in memory from sections and symbols that a test fills in, and
// encodes DWARF 1 bytes to put in those sections. The caller fills secs and syms, then calls
// build(), which appends the symbol and name tables, writes the section data, then the section
// headers, and fills in the file header last. The dw1w functions return plain byte strings, so
// attributes are concatenated, wrapped by entry() and placed in a section's data. Nothing is
// validated, and the override fields let a header disagree with the bytes behind it.
struct ElfWriter {
    struct Sec {
        std::string name;
        u32 type = 1;                  // PROGBITS
        u32 flags = 0;
        u32 addr = 0;
        std::string data;
        u32 size_override = 0;         // a size that is not the data's
        u32 offset_override = 0;       // an offset that is not where the data is
        Sec(std::string n, u32 t, u32 f = 0, u32 a = 0, std::string d = {}, u32 size = 0, u32 offset = 0)
            : name(std::move(n)), type(t), flags(f), addr(a), data(std::move(d)), size_override(size),
              offset_override(offset) {}
    };
    struct Sym {
        std::string name;
        u32 value;
        u8 info;                       // binding << 4 | type
    };
    std::vector<Sec> secs;
    std::vector<Sym> syms;
    u8 ei_class = 1, ei_data = 2;
    // Changes only the file header's field; build() still writes 40-byte section headers.
    u16 shentsize = 40;
    // Negative means the real index; zero or more is written as given.
    int shstrndx_override = -1;

    static void be32(std::string& s, u32 v) {
        u8 b[4];
        put_be32(b, v);
        s.append(reinterpret_cast<char*>(b), 4);
    }
    static void be16(std::string& s, u16 v) {
        u8 b[2];
        put_be16(b, v);
        s.append(reinterpret_cast<char*>(b), 2);
    }

    // Works on a copy of secs, so repeated calls add no tables twice.
    std::string build() const {
        std::vector<Sec> all = secs;
        if (!syms.empty()) {
            Sec strtab{".strtab", 3};
            Sec symtab{".symtab", 2};
            strtab.data.push_back('\0');
            // Symbol 0 is the reserved null symbol, 16 zero bytes.
            symtab.data.append(16, '\0');
            for (const Sym& s : syms) {
                // Taken before the name is appended, so it is where the name starts: 1 for the
                // first, then 6 if that was "main".
                be32(symtab.data, static_cast<u32>(strtab.data.size()));
                be32(symtab.data, s.value);
                be32(symtab.data, 0);
                symtab.data.push_back(static_cast<char>(s.info));
                symtab.data.push_back('\0');
                // Every symbol claims section 1, the first of secs, whatever its value.
                be16(symtab.data, 1);
                strtab.data += s.name;
                strtab.data.push_back('\0');
            }
            all.push_back(symtab);
            all.push_back(strtab);
        }
        Sec shstr{".shstrtab", 3};
        all.push_back(shstr);
        std::string names(1, '\0');
        std::vector<u32> name_ofs;
        for (const Sec& s : all) {
            name_ofs.push_back(static_cast<u32>(names.size()));
            names += s.name;
            names.push_back('\0');
        }
        // Filled only now because the table holds its own name too; it must still be the last
        // section.
        all.back().data = names;
        // Room for the file header, whose section table offset is not known yet.
        std::string out(52, '\0');
        std::vector<u32> ofs;
        for (const Sec& s : all) {
            while (out.size() % 4) out.push_back('\0');
            ofs.push_back(static_cast<u32>(out.size()));
            out += s.data;
        }
        while (out.size() % 4) out.push_back('\0');
        const u32 shoff = static_cast<u32>(out.size());
        out.append(40, '\0');          // the null section
        for (size_t i = 0; i < all.size(); ++i) {
            const Sec& s = all[i];
            be32(out, name_ofs[i]);
            be32(out, s.type);
            be32(out, s.flags);
            be32(out, s.addr);
            // Zero means no override, so an offset or size of 0 cannot be forced this way.
            be32(out, s.offset_override ? s.offset_override : ofs[i]);
            be32(out, s.size_override ? s.size_override : static_cast<u32>(s.data.size()));
            be32(out, 0);
            be32(out, 0);
            be32(out, 1);
            be32(out, s.type == 2 ? 16 : 0);
        }
        std::string h;
        h += "\x7F" "ELF";
        h.push_back(static_cast<char>(ei_class));
        h.push_back(static_cast<char>(ei_data));
        h.push_back(1);
        h.append(9, '\0');
        be16(h, 2);                    // executable
        be16(h, 8);                    // MIPS
        be32(h, 1);
        be32(h, 0x80000400);           // entry
        be32(h, 0);
        be32(h, shoff);
        be32(h, 0);
        be16(h, 52);
        be16(h, 32);
        be16(h, 0);
        be16(h, shentsize);
        // One more than all holds, for the null header; all[i] is section i + 1, so the last,
        // .shstrtab, has index all.size().
        be16(h, static_cast<u16>(all.size() + 1));
        be16(h, static_cast<u16>(shstrndx_override >= 0 ? shstrndx_override : static_cast<int>(all.size())));
        // h is exactly 52 bytes, so the offsets already recorded stay right.
        out.replace(0, 52, h);
        return out;
    }
};

// DWARF 1 entries: each entry() returns its bytes; the caller lays them out.
namespace dw1w {
inline std::string u32be(u32 v) {
    std::string s;
    ElfWriter::be32(s, v);
    return s;
}
inline std::string u16be(u16 v) {
    std::string s;
    ElfWriter::be16(s, v);
    return s;
}
// The length counts its own 4 bytes and the 2-byte tag: 4 bytes of attributes give 10.
inline std::string entry(u16 tag, const std::string& attrs) { return u32be(static_cast<u32>(6 + attrs.size())) + u16be(tag) + attrs; }
inline std::string null_entry() { return u32be(4); }
inline std::string name(const std::string& n) { return u16be(0x38) + n + std::string(1, '\0'); }
// The low four bits of a DWARF 1 attribute code name its form, so the code passed must suit the
// helper's value size.
inline std::string a32(u16 at, u32 v) { return u16be(at) + u32be(v); }
inline std::string a16(u16 at, u16 v) { return u16be(at) + u16be(v); }
inline std::string block2(u16 at, const std::string& b) { return u16be(at) + u16be(static_cast<u16>(b.size())) + b; }
inline std::string block4(u16 at, const std::string& b) { return u16be(at) + u32be(static_cast<u32>(b.size())) + b; }
inline std::string fund(u16 code) { return a16(0x55, code); }
inline std::string user(u32 ref) { return a32(0x72, ref); }
// Base register 30, constant, add; a negative offset goes out as two's complement, -8 as FFFFFFF8.
inline std::string loc_frame(s32 off) {
    return block2(0x23, std::string(1, '\x02') + u32be(30) + std::string(1, '\x04') + u32be(static_cast<u32>(off)) +
                            std::string(1, '\x07'));
}
inline std::string loc_addr(u32 a) { return block2(0x23, std::string(1, '\x03') + u32be(a)); }
// Pushes no base: the add needs the structure's address already on the stack.
inline std::string loc_member(u32 off) { return block2(0x23, std::string(1, '\x04') + u32be(off) + std::string(1, '\x07')); }
// A .line unit: base address and (line, delta) pairs, ended by line 0.
inline std::string line_unit(u32 base, const std::vector<std::pair<u32, u32>>& rows) {
    std::string body;
    for (const auto& [line, delta] : rows) body += u32be(line) + u16be(0xFFFF) + u32be(delta);
    // The closing row lies 4 bytes past the last delta, or at 0 without rows.
    body += u32be(0) + u16be(0xFFFF) + u32be(rows.empty() ? 0 : rows.back().second + 4);
    // The length includes itself and the base: one row makes a 20-byte body and a length of 28.
    return u32be(static_cast<u32>(8 + body.size())) + u32be(base) + body;
}
}  // namespace dw1w
