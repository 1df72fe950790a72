// GNU as as the assemblers' oracle: a source assembled big-endian with
// .set noreorder, noat and nomacro, linked at an address and copied out
// as a flat image (Debian's MIPS cross binutils; tests skip without).
#pragma once
#include "control/core/qztypes.h"
#include "tests/support/files.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef QZ_MIPS_AS
inline const char* const gnu_as_path = QZ_MIPS_AS;
inline const char* const gnu_ld_path = QZ_MIPS_LD;
inline const char* const gnu_objcopy_path = QZ_MIPS_OBJCOPY;
#else
inline const char* const gnu_as_path = nullptr;
inline const char* const gnu_ld_path = nullptr;
inline const char* const gnu_objcopy_path = nullptr;
#endif

inline bool gnu_as_present() {
    return gnu_as_path && file_exists(gnu_as_path) && file_exists(gnu_ld_path) && file_exists(gnu_objcopy_path);
}

// The image of the lines (one statement each) assembled with the ISA
// options (-mips2, -mips4 -mabi=o64, ...) and linked with its text at
// base.
// Empty, with the tools' messages in *err, when anything fails.
inline std::string gnu_image(const std::vector<std::string>& source, const std::string& isa, u32 base,
                             std::string* err) {
    TempDir dir("qzgnuas");
    std::string src = ".set noreorder\n.set noat\n.set nomacro\n.text\n";
    for (const std::string& l : source) src += l + "\n";
    write_text(dir / "a.s", src);
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%x", base);
    const std::string log = dir / "log";
    const std::string cmd = std::string(gnu_as_path) + " -EB " + isa + " " + (dir / "a.s") + " -o " + (dir / "a.o") +
                            " >" + log + " 2>&1 && " + gnu_ld_path + " -EB -Ttext=" + addr + " -e " + addr + " " +
                            (dir / "a.o") + " -o " + (dir / "a.elf") + " >>" + log + " 2>&1 && " + gnu_objcopy_path +
                            " -O binary -j .text " + (dir / "a.elf") + " " + (dir / "a.bin") + " >>" + log + " 2>&1";
    // A statement GNU as takes as a macro would shift every word after it.
    if (std::system(cmd.c_str()) != 0 || file_text(log).find("macro instruction expanded") != std::string::npos) {
        *err = file_text(log) + "\n" + src;
        return {};
    }
    return file_text(dir / "a.bin");
}

// The image's big-endian words (the section may be padded beyond the lines).
inline std::vector<u32> gnu_words(const std::vector<std::string>& source, const std::string& isa, u32 base,
                                  std::string* err) {
    const std::string bin = gnu_image(source, isa, base, err);
    std::vector<u32> w;
    for (size_t i = 0; i + 4 <= bin.size(); i += 4) {
        const auto b = [&](size_t k) { return static_cast<u32>(static_cast<unsigned char>(bin[i + k])); };
        w.push_back(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
    }
    return w;
}
