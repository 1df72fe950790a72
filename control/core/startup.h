// Start-up, options and exit of the control program.
#pragma once
#include "control/core/qztypes.h"
#include "platform/signals/hooks.h"   // stop_request, pending_break, break_enable

// Settings of the command tail.
extern int euc_source;
extern int offline_mode;               // 0, 1 (-!, -M), 2 (-!L)
extern int sys_debug_mode;
extern u16 asm_mode;                   // 0, 0x000F -M, 0x800F -ML
extern int load_pending;
extern char load_name[128];
extern int fpga_request;               // 1, -1 with -!FPGA
extern int disp_local;                 // -DISP
extern u16 sym_dos_paras;
extern u16 ems_flags;                  // bit 0 symbol blocks in EMS, 0x80 EMS present
extern int ems_requested;              // -BEMS given
extern u16 macro_paras;
extern int swap_ems;                   // -SEMS; after start-up the reserved handle
extern u32 overlap_paras;
extern char src_ext[5];
extern int tab_width;
extern int msc;
extern int msc_option;                 // the option's msc, restored after the configuration step
extern int frame_arg_offset;
extern int key_play_fd;
extern int key_log_fd;
extern char key_file_name[128];
extern int twirl_keys;                 // -TWIRL

// Program-wide state.
extern char tmp_dir[128];
extern char state_file_name[256];
extern char zoom_file_name[256];
extern int prompt_char;
extern int input_radix;
extern u8* spare_block;
extern u32 spare_paras;

// Entry: runs start-up and the command loop; never returns (ends through prog_exit).
[[noreturn]] void control_main(int argc, char** argv);

// Parses the command tail in cmd_buf (start-up step 5). Sets cmd_err on a bad tail.
void parse_options();
void send_usage();

[[noreturn]] void prog_exit(int code);
void cmd_exit();
void cmd_prompt();
void cmd_radix();
void cmd_ver();
void show_version();
void cmd_time();
int getenv_dir(const char* name, char* buffer, int size);
void scr_clear_rows(int n);
void delay(u32 ms);
void delay_calibrate();
void nop_hook(int code);

// Restores every global of this module to its load-time value.
void startup_defaults();
