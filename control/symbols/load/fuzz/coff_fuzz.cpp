// The COFF reader's fuzz target: each input is loaded as a program file,
// with its symbols, into a fresh symbol store on an off-line target whose
// memory writes are dropped. A load may end in any result or in the
// command abort; it must not crash, overrun, leak or hang.
#include "control/symbols/load/fuzz/load_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (load_fuzz::bring_up("qzcofffuzz"), true);
    (void)ready;
    load_fuzz::write_input("f.out", data, size);
    syminit();
    settings.msc = MSC_ASSEMBLER;
    ldr.elf_load_mode = 0;
    load_fuzz::run([] {
        char name[16] = "f.out";
        obj_load(name, 1);
    });
    load_fuzz::check_given_back();
    return 0;
}
