// What the program readers' fuzz targets share: a sandbox folder served as
// the host's files, a fresh symbol store in EMS on an off-line target whose
// memory writes are dropped, each input written as one program file, a
// load run until its result or its abort, and the check that everything
// the load took is back.
#pragma once
#include "control/core/cmdloop.h"
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "tests/support/localhost.h"
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace load_fuzz {

inline std::string sandbox;

inline void drop_write(const u8*, u32, u32) {}

inline void remove_sandbox() {
    if (sandbox.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(sandbox, ec);
}

// Once per process: the sandbox (named after PREFIX), the store and the
// host's files.
inline void bring_up(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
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

// The input as the sandbox's file NAME.
inline void write_input(const char* name, const uint8_t* data, size_t size) {
    std::ofstream f(sandbox + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// LOAD in the four-page mapping, until its result or its abort (ON_ABORT
// then runs); the stand-in's key polls running dry is a stop like Esc.
template <class Load, class OnAbort>
void run(Load&& load, OnAbort&& on_abort) {
    try {
        four_page_scope pages;
        load();
    } catch (const CommandAbort&) {
        on_abort();
    } catch (const LocalInputEnd&) {
    }
}

template <class Load>
void run(Load&& load) {
    run(load, [] {});
}

// Everything the load took is back: the host's handles, the preload blocks
// and the chain slots.
inline void check_given_back() {
    for (host_fd h : ldr.fd)
        if (h != HOST_FD_FAIL) std::abort();
    if (ldr.preload_used != 0 || ldr.slot_blk_max != 0) std::abort();
}

}  // namespace load_fuzz
