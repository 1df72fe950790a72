// The ELF and DWARF 1 reader's fuzz target: each input is loaded as a
// program file, with its symbols, into a fresh symbol store on an off-line
// target whose memory writes are dropped; every other input is loaded with
// msc 4 (DWARF 1 expected: sections located first, written after the
// relocated-data globals were looked up). A load may end in any result or in the command
// abort; it must not crash, overrun, leak or hang.
#include "control/core/cmdloop.h"
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/load/dwarf1.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "tests/support/localhost.h"
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string sandbox;

void drop_write(const u8*, u32, u32) {}

void remove_sandbox() {
    if (sandbox.empty()) return;
    unlink((sandbox + "/f.elf").c_str());
    rmdir(sandbox.c_str());
}

void bring_up() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzelffuzzXXXXXX";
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (bring_up(), true);
    (void)ready;
    {
        std::ofstream f(sandbox + "/f.elf", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static unsigned round = 0;
    syminit();
    settings.spare_paras = 0x1000;     // the 64 KB spare block start-up leaves
    const bool dwarf_mode = (round++ & 1) != 0;
    settings.msc = dwarf_mode ? 4 : 16;
    ldr.elf_load_mode = 0;
    char name[16] = "f.elf";
    try {
        four_page_scope pages;
        obj_load(name, sizeof name, 1);
    } catch (const CommandAbort&) {
    } catch (const LocalInputEnd&) {   // the stand-in's key polls ran dry: a stop like Esc
    }
    // Everything the load took is back.
    for (host_fd h : ldr.fd)
        if (h != HOST_FD_FAIL) std::abort();
    if (ldr.preload_used != 0 || ldr.slot_blk_max != 0 || dw1.window != 0) std::abort();
    return 0;
}
