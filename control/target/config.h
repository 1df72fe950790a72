// Target settings, the configuration file, the start-up messages, the
// system-file search and the monitor start.
#pragma once
#include "control/core/qztypes.h"
#include "control/target/start_msg_no.h"

// The memory map: inclusive ranges; an empty table allows every address.
struct mem_range_entry {
    u32 start = 0, end = 0;
    bool operator==(const mem_range_entry&) const = default;
};
constexpr int MEM_RANGE_MAX = 20;
constexpr int CPU_R4000 = 1;

// Target settings: first those that the target-settings reset gives their
// defaults (cfg_defaults), ...
struct target_settings {
    u32 phys_mask = 0x1FFFFFFF;
    int byte_swap = 1;                 // 1: big-endian target
    u32 rom_start = 0x10000000, rom_end = 0x10FFFFFF;   // ROM-emulation area (masked, inclusive)
    u32 area2_start = 0xFFFFFFFF, area2_end = 0xFFFFFFFF;   // second area; start 0xFFFFFFFF: none
    u32 monitor_area = 0x1FF00000;     // start of the monitor area
    u32 monitor_size = 0x2000;
    u32 init_sp = 0x80200000;
    int cpu_class = CPU_R4000;
    int tlb_entries = 32;
    int start_int = 0;                 // interrupt to enable at start (none: 0)
    bool operator==(const target_settings&) const = default;
};
// The break vector modes of BREAK VECTOR.
enum break_vector_mode : int {
    BV_LOW = 1,
    BV_HIGH = 2,
    BV_BOTH = 3,
    BV_USER0 = 4,
    BV_USER1 = 11,
};

// ... then those kept from program start, which the reset leaves alone.
struct target_cfg : target_settings {
    u32 rom_speed = 0, mon_speed = 0;
    int mon_area_ram = 0;              // MONITOR AREA: 0 ROM, 1 RAM
    u32 debug_param = 0;               // DEBUG PARAMATER address, 0: off
    mem_range_entry mem_range[MEM_RANGE_MAX] = {};
    int mem_range_count = 0;
    int vector_mode = BV_HIGH;         // BREAK VECTOR, a break_vector_mode
    int bev_clear = 0;                 // LOW: clear BEV in every Status copy
    u32 break_exc = 0;                 // BREAK EXCEPTION flags by exception code
    u32 mon_entry = 0;                 // monitor entry address, 0 until the first start
    bool operator==(const target_cfg&) const = default;
};
extern target_cfg tcfg;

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
// The exception vectors around runs (vector modes 4's user-0 stubs, and the
// trampoline once after each monitor start).
enum vectors_mode : int {
    VEC_STOPPED = 0,                   // the target stopped: the stubs in place
    VEC_RUN = 2,                       // a run begins: the program's own vectors back
};
void vectors_set(vectors_mode mode);
void boot_header_set(u32* cache);         // cache: two checksum words, or null
// Its last step alone: the two checksum words (command 126, or the cache's
// when it holds two words not both 0; fetched words go into the cache).
void boot_checksum_set(u32* cache);
void asm_image_save(const char* name);

void target_reinit();                     // INIT's re-initialisation of the target

void config_defaults();                   // program-start values of every setting
void monboot_defaults();
