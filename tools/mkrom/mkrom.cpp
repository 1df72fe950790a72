// mkrom [--plain] [--name TITLE] IN.elf OUT.n64: packs a linked big-endian
// MIPS ELF (our target linker script: everything loads from the entry
// address up) into a ROM image for the simulated cartridge: the header
// with PI word, entry, check words and title; the debugger boot signature
// in the boot area (left out with --plain); the program at 0x1000. The
// image is 0x1000 + 1 MB, padded with 0xFF, so that the check words cover
// exactly what the boot copies.
#include "platform/sim/common/checks.h"
#include "platform/sim/monitor/monimage.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qzsim;

namespace {

constexpr u32 PT_LOAD = 1;
constexpr u32 HEADER_CLOCK = 0x0000000F;

bool read_file(const char* path, std::vector<u8>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    u8 buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "mkrom: %s\n", msg.c_str());
    return 1;
}

struct Segment { u32 vaddr, offset, filesz; };

}  // namespace

int main(int argc, char** argv) {
    bool plain = false;
    std::string title = "QZSIM PROGRAM";
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0) plain = true;
        else if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) title = argv[++i];
        else break;
    }
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: mkrom [--plain] [--name TITLE] IN.elf OUT.n64\n");
        return 2;
    }
    const char* in = argv[i];
    const char* out = argv[i + 1];

    std::vector<u8> elf;
    if (!read_file(in, elf)) return fail(std::string("cannot read ") + in);
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7F" "ELF", 4) != 0 || elf[4] != 1 || elf[5] != 2)
        return fail("not a 32-bit big-endian ELF file");
    if (get_be16(&elf[18]) != 8) return fail("not a MIPS ELF file");
    const u32 entry = get_be32(&elf[24]);
    const u32 phoff = get_be32(&elf[28]);
    const u32 phentsize = get_be16(&elf[42]), phnum = get_be16(&elf[44]);
    if (phentsize < 32 || static_cast<u64>(phoff) + u64{phentsize} * phnum > elf.size())
        return fail("bad program headers");

    // Segments load from the entry up; a part below the entry (the ELF
    // headers that a page-aligned segment carries) is not program.
    std::vector<Segment> segs;
    for (u32 k = 0; k < phnum; ++k) {
        const u8* ph = &elf[phoff + k * phentsize];
        if (get_be32(ph) != PT_LOAD || get_be32(ph + 16) == 0) continue;
        Segment s{get_be32(ph + 8), get_be32(ph + 4), get_be32(ph + 16)};
        if (static_cast<u64>(s.offset) + s.filesz > elf.size()) return fail("segment outside the file");
        if (static_cast<u64>(s.vaddr) + s.filesz <= entry) continue;
        if (s.vaddr < entry) {
            const u32 skip = entry - s.vaddr;
            s = Segment{entry, s.offset + skip, s.filesz - skip};
        }
        segs.push_back(s);
    }
    if (segs.empty()) return fail("nothing to load from the entry up");
    const u32 base = entry;

    std::vector<u8> rom(CART_PROGRAM + CART_COPY_SIZE, 0xFF);
    std::memset(rom.data(), 0, CART_PROGRAM);
    for (const Segment& s : segs) {
        const u64 at = u64{CART_PROGRAM} + (s.vaddr - base);
        if (at + s.filesz > rom.size()) return fail("program larger than 1 MB");
        std::memcpy(&rom[at], &elf[s.offset], s.filesz);
    }
    put_be32(&rom[CART_PI_WORD], CART_DEFAULT_PI);
    put_be32(&rom[0x04], HEADER_CLOCK);
    put_be32(&rom[CART_ENTRY], entry);
    title.resize(20, ' ');
    std::memcpy(&rom[CART_NAME], title.data(), 20);
    if (!plain) std::memcpy(&rom[CART_BOOT], CART_BOOT_SIGNATURE, 16);
    u32 w1 = 0, w2 = 0;
    sim_checksum(&rom[CART_PROGRAM], CART_COPY_SIZE, w1, w2);
    put_be32(&rom[CART_CHECK1], w1);
    put_be32(&rom[CART_CHECK2], w2);

    std::FILE* f = std::fopen(out, "wb");
    if (!f) return fail(std::string("cannot create ") + out);
    const bool ok = std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
    if (std::fclose(f) != 0 || !ok) return fail(std::string("cannot write ") + out);
    return 0;
}
