// The ELF reader.
//
// Notes on behaviour chosen here:
// - The header must be ELF32 (class 1) in the target's byte order, with
//   40-byte section headers, a section-name table inside the table, and
//   every header, section and table inside the file; otherwise 2.
// - A section reaches the target only when it is PROGBITS, SHF_ALLOC and
//   not empty; .pdr, .mdebug, .comment and .reginfo never do.
// - An ELF whose only debug information is .mdebug (no .debug) is read by
//   the .mdebug reader whatever msc says, after its sections were written
//   as for any object load; msc becomes 5, as the loaded information is,
//   and the PC is set from its start symbol as after any object load.
// - A file with neither .symtab nor debug information gives 1.
// - The index is sorted at the end of a load with symbols, as for COFF.
#include "control/symbols/load/elf.h"
#include "control/core/cmdloop.h"
#include "control/core/settings.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/dwarf1.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/target/config.h"
#include "control/target/memaccess.h"
#include "control/target/target_state.h"
#include <algorithm>
#include <cstring>
#include <string>

elf_state elf;

namespace {

bool inside_file(u32 ofs, u64 size) { return u64{ofs} + size <= ldr.file_size; }

bool is_never_loaded(const char* name) {
    static const char* const names[] = {".pdr", ".mdebug", ".comment", ".reginfo"};
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// A section's contents into the target at addr, in pieces.
int write_section(u32 ofs, u32 size, u32 addr) {
    if (!inside_file(ofs, size)) return LOAD_ILLEGAL;
    tgt.access_error = ACC_OK;
    return obj_copy_section(ofs, size, addr, ELF_PIECE);
}

int locate(elf_range& r, u32 ofs, u32 size) {
    if (!inside_file(ofs, size)) return LOAD_ILLEGAL;
    r = {ofs, size, 1};
    return 0;
}

u32 global_value(const char* name) {
    u32 v = 0;
    return sym_value_by_name(name, &v) ? v : 0;
}

}  // namespace

int elf_header() {
    u8 h[ELF_EHSIZE];
    lseek_xf(0, 0, 0);
    if (read_xf_all(0, h, sizeof h)) return LOAD_ILLEGAL;
    if (std::memcmp(h + 1, "ELF", 3) != 0 || h[4] != ELF_CLASS32) return LOAD_ILLEGAL;
    const u32 want = tcfg.byte_swap ? ELF_DATA_MSB : ELF_DATA_LSB;
    if (h[5] != want) return LOAD_ILLEGAL;
    elf.shoff = swap_long(h + 32);
    elf.shnum = swap_short(h + 48);
    elf.shstrndx = swap_short(h + 50);
    if (!elf.shnum) return 0;
    if (swap_short(h + 46) != ELF_SHENTSIZE || elf.shstrndx >= elf.shnum) return LOAD_ILLEGAL;
    if (!inside_file(elf.shoff, u64{elf.shnum} * ELF_SHENTSIZE)) return LOAD_ILLEGAL;
    return 0;
}

int elf_section_header(int load) {
    elf.debug = elf.line = elf.symtab = elf.strtab = elf.mdebug = {};
    elf.debug_passed = 0;
    if (!elf.shnum) return 0;
    u8 s[ELF_SHENTSIZE];
    lseek_xf(0, elf.shoff, elf.shstrndx * ELF_SHENTSIZE);
    if (read_xf_all(0, s, sizeof s)) return LOAD_ILLEGAL;
    const u32 str_ofs = swap_long(s + 16), str_size = swap_long(s + 20);
    if (!inside_file(str_ofs, str_size)) return LOAD_ILLEGAL;
    const bool mdebug_only = settings.msc == MSC_XS;
    str_window_at(str_ofs, str_size);
    for (u32 i = 0; i < elf.shnum; ++i) {
        lseek_xf(0, elf.shoff, i * ELF_SHENTSIZE);
        if (read_xf_all(0, s, sizeof s)) return LOAD_ILLEGAL;
        const std::string name = Qj_get_name(swap_long(s));
        const u32 type = swap_long(s + 4), flags = swap_long(s + 8), addr = swap_long(s + 12);
        const u32 ofs = swap_long(s + 16), size = swap_long(s + 20);
        if (name == ".mdebug") {
            if (int r = locate(elf.mdebug, ofs, size)) return r;
            if (mdebug_only) break;
            continue;
        }
        if (mdebug_only) continue;
        if (type == ELF_SHT_PROGBITS) {
            if (name == ".vline" || name == ".line") {
                if (int r = locate(elf.line, ofs, size)) return r;
            } else if (name == ".vdebug" || name == ".debug") {
                if (int r = locate(elf.debug, ofs, size)) return r;
                elf.debug_passed = 1;
            } else if (load && !ldr.elf_load_mode && !(settings.msc == MSC_XG && elf.debug_passed) &&
                       (flags & ELF_SHF_ALLOC) && size && !is_never_loaded(name.c_str())) {
                u32 at = addr;
                if (settings.msc == MSC_XG && elf.xfer && addr >= elf.data && addr < elf.edata)
                    at = elf.erdata + (addr - elf.data);
                if (int r = write_section(ofs, size, at)) return r;
            }
        } else if (type == ELF_SHT_SYMTAB) {
            if (int r = locate(elf.symtab, ofs, size)) return r;
        } else if (type == ELF_SHT_STRTAB && name == ".strtab") {
            if (int r = locate(elf.strtab, ofs, size)) return r;
        }
    }
    return 0;
}

int elf_symset() {
    if (!elf.symtab.found || !elf.strtab.found) return 0;
    str_window_at(elf.strtab.ofs, elf.strtab.size);
    const u32 count = elf.symtab.size / ELF_SYMSIZE;
    u8 group[ELF_SYM_GROUP * ELF_SYMSIZE];
    loop_pacer pace;
    for (u32 first = 0; first < count; first += ELF_SYM_GROUP) {
        if (first && pace.stop(ELF_SYM_GROUP * ELF_SYMSIZE)) abort_to_loop();
        const u32 n = std::min(count - first, ELF_SYM_GROUP);
        lseek_xf(0, elf.symtab.ofs, first * ELF_SYMSIZE);
        if (read_xf_all(0, group, n * ELF_SYMSIZE)) return LOAD_ILLEGAL;
        for (u32 k = 0; k < n; ++k) {
            const u8* e = group + k * ELF_SYMSIZE;
            if ((e[12] >> 4) != ELF_STB_GLOBAL) continue;
            const char* name = Qj_get_name(swap_long(e));
            if (!*name) continue;
            if (settings.msc == MSC_XC && name[0] == '.' && name[1] == '.') continue;
            char g[OBJ_NAME_MAX + 2];
            std::snprintf(g, sizeof g, "_%.*s", OBJ_NAME_MAX - 1, name);
            if (symset(g, swap_long(e + 4), 0)) return LOAD_FULL;
        }
    }
    return 0;
}

namespace {

// The PC from the global "__start", else "_start", when the store has one.
void set_pc() {
    int rec = ser_global("__start", SER_EVAL);
    if (rec <= 0) rec = ser_global("_start", SER_EVAL);
    if (rec > 0) reg_copy.gpr[REG_PC] = sym_record(static_cast<u32>(rec - 1)).value;
}

int mdebug_read() {
    if (!elf.mdebug.found) return LOAD_NO_DEBUG;
    locals.dwarf_flag = 0;
    ldr.hdr = {};
    ldr.hdr.symptr = elf.mdebug.ofs;
    if (int r = exf_opt_header()) return r;
    const int r = exf_ecoff();
    sym_sort();
    return r;
}

int elf_read(int with_symbols) {
    locals.dwarf_flag = 1;
    elf = {};
    if (int r = dbgbuf_alloc()) return r;
    if (int r = elf_header()) return r;
    const bool locate_first = settings.msc == MSC_XG && with_symbols;
    if (int r = elf_section_header(!locate_first)) return r;
    if (with_symbols && settings.msc == MSC_XS) return mdebug_read();
    if (with_symbols && !elf.debug.found && elf.mdebug.found) {
        // .mdebug is the file's debug information.
        if (locate_first)
            if (int r = elf_section_header(1)) return r;
        settings.msc = MSC_XS;
        const int r = mdebug_read();
        if (r == LOAD_OK) set_pc();   // the code was loaded: it starts at its entry
        return r;
    }
    int result = LOAD_OK;
    if (with_symbols) {
        result = elf_symset();
        if (settings.msc == MSC_XG) {
            elf.xfer = global_value("__xfer");
            elf.erdata = global_value("__erdata");
            elf.data = global_value("__data");
            elf.edata = global_value("__edata");
            if (int r = elf_section_header(1)) return r;
        }
        if (result == LOAD_OK) {
            if (!elf.debug.found && !elf.symtab.found) result = LOAD_NO_DEBUG;
            else result = Welf_deb_info();
        }
        sym_sort();
    }
    if (result == LOAD_OK) set_pc();
    return result;
}

}  // namespace

int elf_load(char* name, int flags) {
    const int with_symbols = flags & ELF_WITH_SYMBOLS;
    if (flags & ELF_FILES_OPEN) {
        // obj_load holds the handles and gives them back.
        struct window_guard {
            ~window_guard() { dbgbuf_free(); }
        } window;
        return elf_read(with_symbols);
    }
    obj_session session;
    struct window_guard {
        ~window_guard() { dbgbuf_free(); }
    } window;
    if (ldr.elf_load_mode) settings.msc = MSC_XG;
    if (const int r = obj_open_companion(name)) return r;
    try {
        return elf_read(with_symbols);
    } catch (const CommandAbort&) {
        obj_close_all();
        if (with_symbols) sym_clear_all();
        throw;
    }
}

void elf_defaults() {
    elf = {};
    dwarf1_defaults();
}
