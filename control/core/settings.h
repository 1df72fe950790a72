// The program's settings: those of the command tail, and those that
// start-up and a few commands set for the whole run.
#pragma once
#include "control/core/qztypes.h"

// The debug-information mode (settings.msc): the toolchain whose debug
// information the loader expects, chosen by the -X options.
enum debug_mode : int {
    MSC_XC = 1,                        // -XC: COFF, arguments at frame_arg_offset
    MSC_XG = 4,                        // -XG: DWARF 1 in ELF (or an ECOFF file's .mdebug)
    MSC_XS = 5,                        // -XS: MIPS symbolic information (.mdebug)
    MSC_ASSEMBLER = 16,                // -X, the default: assembler level
};

struct settings_state {
    // The command tail.
    int euc_source = 0;
    int offline_mode = 0;              // 0, 1 (-!, -M), 2 (-!L)
    int sys_debug_mode = 0;
    u16 asm_mode = 0;                  // 0, 0x000F -M, 0x800F -ML
    int load_pending = 0;
    char load_name[128] = {};
    int fpga_request = 1;              // 1, -1 with -!FPGA
    int disp_local = 0;                // -DISP
    u16 sym_dos_paras = 0x1000;
    u16 ems_flags = 0;                 // bit 0 symbol blocks in EMS, 0x80 EMS present
    int ems_requested = 0;             // -BEMS given
    u16 macro_paras = 192;
    int swap_ems = 0;                  // -SEMS; after start-up the reserved handle
    u32 overlap_paras = 0;
    char src_ext[5] = ".C";
    int tab_width = 8;
    debug_mode msc = MSC_ASSEMBLER;
    debug_mode msc_option = MSC_ASSEMBLER;   // the option's msc, restored after the configuration step
    int frame_arg_offset = 0;
    int key_play_fd = 0;
    int key_log_fd = 0;
    char key_file_name[128] = {};
    int twirl_keys = 0;                // -TWIRL

    // Program-wide.
    char tmp_dir[128] = "./";
    char state_file_name[256] = {};
    char zoom_file_name[256] = {};
    int prompt_char = '>';
    int input_radix = 16;
    u8* spare_block = nullptr;
    u32 spare_paras = 0;

    bool operator==(const settings_state&) const = default;
};
extern settings_state settings;
