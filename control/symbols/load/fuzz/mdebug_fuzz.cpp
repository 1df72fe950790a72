// The MIPS symbolic debug information reader's fuzz target: an input that
// is an ELF file has its .mdebug section read as the ELF reader hands it
// over (symbolic header, then the reader); any other input is loaded as an
// ECOFF program file, code and symbols, through the object loader. Each
// goes into a fresh symbol store on an off-line target whose memory writes
// are dropped. A load may end in any result or in the command abort; it
// must not crash, overrun, leak or hang.
#include "control/core/cmdloop.h"
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/load/mdebug.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "tests/support/localhost.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string sandbox;

void drop_write(const u8*, u32, u32) {}

void remove_sandbox() {
    if (sandbox.empty()) return;
    unlink((sandbox + "/f.out").c_str());
    unlink((sandbox + "/f.dqz").c_str());
    rmdir(sandbox.c_str());
}

void bring_up() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzmdfuzzXXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    sandbox = dir;
    std::atexit(remove_sandbox);
    all_defaults();
    cmdloop.line_seen = 1;             // an internal error abandons the load, not the program
    settings.offline_mode = 1;
    dosmem_defaults();
    blkmem_defaults();
    symbols_defaults();
    ems_sim_configure(true, 256);      // 4 MB of blocks: enough for the fixtures, small enough to fill
    settings.ems_flags = ems_detect();
    if (settings.ems_flags & EMS_PRESENT) settings.ems_flags |= EMS_BLOCKS;
    ems_frame_init();
    mem_areas_init();
    localhost_setup(sandbox);
    obj_set_target_writer(drop_write);
}

// The .mdebug of an ELF file, as the ELF reader runs it on its open handles.
void read_elf_mdebug() {
    obj_session session;
    char name[16] = "f.out";
    if (obj_open(name)) return;
    settings.msc = 5;
    if (exf_opt_header() == 0) exf_ecoff();
    sym_sort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (bring_up(), true);
    (void)ready;
    {
        std::ofstream f(sandbox + "/f.out", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    syminit();
    ldr.elf_load_mode = 0;
    const bool elf = size >= 4 && std::memcmp(data, "\x7F" "ELF", 4) == 0;
    try {
        four_page_scope pages;
        if (elf) {
            read_elf_mdebug();
        } else {
            settings.msc = 4;
            char name[16] = "f.out";
            obj_load(name, sizeof name, 1);
        }
    } catch (const CommandAbort&) {
        if (elf) sym_clear_all();
    } catch (const LocalInputEnd&) {   // the stand-in's key polls ran dry: a stop like Esc
    }
    // Everything the load took is back.
    for (host_fd h : ldr.fd)
        if (h != HOST_FD_FAIL) std::abort();
    if (ldr.preload_used != 0 || ldr.slot_blk_max != 0) std::abort();
    return 0;
}
