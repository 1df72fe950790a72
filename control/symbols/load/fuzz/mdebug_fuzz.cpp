// The MIPS symbolic debug information reader's fuzz target: an input that
// is an ELF file has its .mdebug section read as the ELF reader hands it
// over (symbolic header, then the reader); any other input is loaded as an
// ECOFF program file, code and symbols, through the object loader. Each
// goes into a fresh symbol store on an off-line target whose memory writes
// are dropped. A load may end in any result or in the command abort; it
// must not crash, overrun, leak or hang.
#include "control/symbols/load/fuzz/load_fuzz.h"
#include "control/symbols/load/mdebug.h"
#include <cstring>

namespace {

// The .mdebug of an ELF file, as the ELF reader runs it on its open handles.
void read_elf_mdebug() {
    obj_session session;
    char name[16] = "f.out";
    if (obj_open(name)) return;
    settings.msc = MSC_XS;
    if (exf_opt_header() == 0) exf_ecoff();
    sym_sort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (load_fuzz::bring_up("qzmdfuzz"), true);
    (void)ready;
    load_fuzz::write_input("f.out", data, size);
    syminit();
    ldr.elf_load_mode = 0;
    const bool elf = size >= 4 && std::memcmp(data, "\x7F" "ELF", 4) == 0;
    load_fuzz::run(
        [elf] {
            if (elf) {
                read_elf_mdebug();
            } else {
                settings.msc = MSC_XG;
                char name[16] = "f.out";
                obj_load(name, 1);
            }
        },
        [elf] {
            if (elf) sym_clear_all();
        });
    load_fuzz::check_given_back();
    return 0;
}
