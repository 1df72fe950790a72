// Start-up, options and exit of the control program.
#pragma once
#include "control/core/qztypes.h"
#include "control/core/settings.h"
#include "platform/signals/hooks.h"   // stop_request, pending_break, break_enable

// Entry: runs start-up and the command loop; never returns (ends through prog_exit).
[[noreturn]] void control_main(int argc, char** argv);

// Parses the command tail in con.cmd_buf (start-up step 5). Sets prs.cmd_err on a bad tail.
void parse_options();
void send_usage();

[[noreturn]] void prog_exit(int code);
// Memory that cannot be had (an allocation that fails anywhere, DOS memory
// for an area): message 36 on the workstation, exit code 255.
[[noreturn]] void memory_full();
void cmd_exit();
void cmd_prompt();
void cmd_radix();
void cmd_ver();
void show_version();
void cmd_time();
int long_names_allowed();              // the L command may append ".out" to another extension
int getenv_dir(const char* name, char* buffer, int size);
void scr_clear_rows(int n);
void delay(u32 ms);
void delay_calibrate();

// The settings and this module's own state back to their load-time values.
void startup_defaults();
