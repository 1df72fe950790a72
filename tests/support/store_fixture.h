// The symbol store on its own: DOS memory and the EMS driver stand-ins,
// the block memory brought up as start-up does, and the store reset.
// A fixture runs its tests with blocks in DOS memory, in EMS behind the
// aliasing frame and in EMS behind the strict frame (which poisons what a
// remap replaces, so that a pointer kept past a mapping is caught).
#pragma once
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/parse.h"
#include "control/core/console.h"
#include "control/core/ui/screen.h"
#include "control/core/startup.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "control/symbols/xsym.h"
#include "control/symbols/expr/display.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

enum class Blocks { dos, ems, ems_strict };

inline std::string blocks_name(const ::testing::TestParamInfo<Blocks>& info) {
    switch (info.param) {
    case Blocks::dos: return "Dos";
    case Blocks::ems: return "Ems";
    case Blocks::ems_strict: return "EmsStrict";
    }
    return "?";
}

// Brings up block memory and the store; ems_pages 0 means no driver.
inline void store_bring_up(Blocks where, int ems_pages = EMS_DEFAULT_PAGES, u16 dos_paras = 0x1000) {
    dosmem_defaults();
    blkmem_defaults();
    symbols_defaults();
    ems_sim_configure(where != Blocks::dos, ems_pages);
    ems_sim_strict(where == Blocks::ems_strict);
    settings.ems_flags = 0;
    settings.sym_dos_paras = dos_paras;
    settings.ems_flags = ems_detect();
    if (settings.ems_flags & EMS_PRESENT) settings.ems_flags |= EMS_BLOCKS;
    ems_frame_init();
    mem_areas_init();
    syminit();
}

inline void store_tear_down() {
    blkmem_defaults();
    symbols_defaults();
    ems_sim_defaults();
    dosmem_defaults();
    settings.ems_flags = 0;
    settings.sym_dos_paras = 0x1000;
}

class StoreTest : public ::testing::TestWithParam<Blocks> {
protected:
    void SetUp() override {
        cmdloop.line_seen = 1;                 // an internal error abandons the command, not the program
        store_bring_up(GetParam(), EMS_DEFAULT_PAGES, dos_paras());
    }
    void TearDown() override {
        store_tear_down();
        cmdloop.line_seen = 0;
    }
    // DOS mode gets the largest block area the arena allows.
    virtual u16 dos_paras() const { return static_cast<u16>(DOSMEM_DEFAULT_PARAS - 0x1000); }
};

// The console output of f, without page stops.
template <class F>
std::string console_of(F f) {
    static std::vector<char> buf(1 << 20);
    const int cols = scr.cols;
    const win_rec w = scr.win_state[0];
    scr.cols = static_cast<int>(buf.size()) + 1;
    scr.win_state[0].top = 0;
    scr.win_state[0].bottom = 30000;
    capture_begin(buf.data(), static_cast<int>(buf.size()));
    f();
    capture_end();
    scr.cols = cols;
    scr.win_state[0] = w;
    return buf.data();
}

// The X command with an argument text.
inline std::string run_x(const char* args) {
    static char line[LINE_SIZE];
    copy_bounded(line, args, sizeof line);
    return console_of([] {
        prs.arg_cursor = line;
        dumpsym();
    });
}
