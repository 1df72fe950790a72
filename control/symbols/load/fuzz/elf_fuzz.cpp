// The ELF and DWARF 1 reader's fuzz target: each input is loaded as a
// program file, with its symbols, into a fresh symbol store on an off-line
// target whose memory writes are dropped; every other input is loaded with
// msc 4 (DWARF 1 expected: sections located first, written after the
// relocated-data globals were looked up). A load may end in any result or
// in the command abort; it must not crash, overrun, leak or hang.
#include "control/symbols/load/dwarf1.h"
#include "control/symbols/load/fuzz/load_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (load_fuzz::bring_up("qzelffuzz"), true);
    (void)ready;
    load_fuzz::write_input("f.elf", data, size);
    static unsigned round = 0;
    syminit();
    settings.spare_paras = 0x1000;     // the 64 KB spare block start-up leaves
    const bool dwarf_mode = (round++ & 1) != 0;
    settings.msc = dwarf_mode ? MSC_XG : MSC_ASSEMBLER;
    ldr.elf_load_mode = 0;
    load_fuzz::run([] {
        char name[16] = "f.elf";
        obj_load(name, 1);
    });
    load_fuzz::check_given_back();
    if (dw1.window != 0) std::abort();
    return 0;
}
