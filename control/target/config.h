// Target settings, the configuration file, the start-up messages, the
// system-file search and the monitor start.
#pragma once
#include "control/core/qztypes.h"
#include "control/target/start_msg_no.h"

// The memory map: inclusive ranges; an empty table allows every address.
struct mem_range_entry {
    u32 start, end;
};
constexpr int MEM_RANGE_MAX = 20;
extern mem_range_entry mem_range[MEM_RANGE_MAX];
extern int mem_range_count;

// Target settings. The monitor area's start and size are monitor_area and
// monitor_size, the emulation RAM size emu_ram_mb (target.h).
struct target_cfg {
    u32 phys_mask;          // 0x1FFFFFFF
    int byte_swap;          // 1: big-endian target
    u32 rom_start, rom_end; // ROM-emulation area (masked addresses, inclusive)
    u32 area2_start, area2_end;   // second area; start 0xFFFFFFFF: none
    u32 init_sp;
    int cpu_class;          // CPU_R4000
    int tlb_entries;
    int start_int;          // interrupt to enable at start (none: 0)
    // Kept from program start; the settings reset leaves them alone.
    u32 rom_speed, mon_speed;
    int mon_area_ram;       // MONITOR AREA: 0 ROM, 1 RAM
    u32 debug_param;        // DEBUG PARAMATER address, 0: off
    int vector_mode;        // BREAK VECTOR: 1 LOW, 2 HIGH, 3 BOTH, 4 USER0, 11 USER1
    int bev_clear;          // LOW: clear BEV in every Status copy
    u32 break_exc;          // BREAK EXCEPTION flags by exception code
    u32 mon_entry;          // monitor entry address, 0 until the first start
};
extern target_cfg tcfg;
constexpr int CPU_R4000 = 1;

// Start-up messages: 26 entries per language, named by start_msg_no.
constexpr int START_MSG_COUNT = 26;
extern const char* const start_msg_en[START_MSG_COUNT];
extern const char* const start_msg_jp[START_MSG_COUNT];   // Shift JIS
void start_msg_print(start_msg_no n, int where);   // where 0: workstation, 1: command window
[[noreturn]] void hw_trouble_exit();

// System files: the name, the terminal's program directory, PATH.
host_fd sysfile_open(const char* name);
// Directory lists of a workstation variable.
int path_list_begin(const char* name);    // 0 when unset
char* path_list_next(char* buffer);       // end of the directory text, null at the end
const char* find_char(const char* text, int c);

void cfg_defaults();                      // the target-settings reset
void cfg_read();
int cfg_key(char* line);                  // 0: no key matched

void monitor_boot_at(int where);
int alive_test();
void os_context_init(u32 sp);
void vectors_set(int mode);
void boot_header_set(u32* cache);         // cache: two checksum words, or null
void asm_image_save(const char* name);

void target_reinit();                     // INIT's re-initialisation of the target
void status_put(u32 value);               // CP0 Status through the monitor

// Register and boot state kept by the monitor start.
extern u32 reg_copy_cp0[32];              // CP0 0-31 as the monitor start found them
extern u32 status_sent;                   // the Status last sent
extern u8 boot_header[4096];              // kept copy of target 0xB0000000-0xB0000FFF
extern int boot_header_valid;
extern u32 asm_image_end;                 // end of the image of monitor-assemble mode
extern u32 disasm_addr;                   // disassembly address
extern int boot_flags;                    // 1 after each monitor start, bit 1: OS handler patched

void config_program_defaults();           // program-start values of every setting
void monboot_defaults();
