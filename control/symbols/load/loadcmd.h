// The load command: L, LP, LS, LX and LA load the program being debugged.
//
// In ROM-image mode (every L but LX, and not with the -XC toolchain) the
// program's ROM image is copied into the cartridge ROM-emulation memory
// from 0xB0000000 and the monitor booted again, and the object loader reads
// the symbols of the linked file; in object-file mode the object loader
// writes the program's sections itself. A diff-load list (".dld") next to
// the program names ROM segments: when the segment layout is the one of
// the previous load, only those segments are copied. A "gwrite" script next
// to the ROM image makes it a 64DD disk program: the script's LEOWRITE
// lines write the disk.
#pragma once
#include "control/core/msg_no.h"
#include "control/core/qztypes.h"
#include <array>

// Load variants, from the command's last letter.
constexpr u16 LOAD_PLAIN = 0;          // L and LX
constexpr u16 LOAD_PROGRAM = 1;        // LP: the program without symbols
constexpr u16 LOAD_SYMBOLS = 4;        // LS: symbols only
constexpr u16 LOAD_ALL = 16;           // LA: the whole ROM image, no diff load

constexpr int LOAD_NAME_SIZE = 128;    // a program name with its NUL
constexpr int LOAD_ARGS_SIZE = 128;    // the program argument text with its NUL
constexpr int DLD_MAX = 64;            // diff-load entries
constexpr int DLD_NAME_SIZE = 64;
constexpr int SEGTAB_SIZE = 2048;      // segment-table words, the end marker included
constexpr u32 SEGTAB_END = 0x12345678;
constexpr u32 SEGTAB_NONE = 0xFFFFFFFF;   // first word: no layout remembered
constexpr int LBA_ENTRIES = 2048;      // the disk image's logical-block table
constexpr u32 LBA_TABLE_OFFSET = 0x1050;
constexpr int TXT_BUF_SIZE = 1024;     // the line reader's buffer
constexpr u32 ROM_IMAGE_BASE = 0xB0000000;
constexpr u32 LOAD_STATUS = 0x34004003;   // Status for the coming run outside ROM-image mode
constexpr u32 CAUSE_TABLE_SIZE = 32;

struct dld_entry {
    u32 start = 0;                     // ROM offset (64DD: logical block); 0 until found
    u32 end = 0;                       // exclusive; 0 until found
    char name[DLD_NAME_SIZE] = {};
    bool operator==(const dld_entry&) const = default;
};

// The line reader over a host file.
struct txt_reader {
    host_fd fd = HOST_FD_FAIL;
    char* buf = nullptr;
    int size = 0;                      // buffer size, the line's NUL included
    int fill = 0;                      // bytes in the buffer
    int used = 0;                      // bytes the previous line took
    int end = 0;                       // 0 reading, 1 short read seen, 2 last line
    bool operator==(const txt_reader&) const = default;
};

struct loadcmd_state {
    u16 variant = LOAD_PLAIN;
    char last_name[LOAD_NAME_SIZE] = {};
    int name_from_cmdline = 0;         // last_name came from the command line, not used yet
    int cmdline_taken = 0;             // the command line's name was taken over
    char args[LOAD_ARGS_SIZE] = {};
    char load_name[LOAD_NAME_SIZE] = {};   // the file being loaded (with ".out")
    char prog_dir[LOAD_NAME_SIZE] = {};    // the program's directory, without its separator
    char prog_name[LOAD_NAME_SIZE] = {};   // the program's file name
    int line_tables = 0;               // the loaded program has line tables
    u32 main_symbol = 0;               // record of main (1-based) for the first source step; 0 none
    std::array<dld_entry, DLD_MAX> dld{};
    s16 dld_count = -1;                // -1: no diff-load list read
    int dld_overflow = 0;              // lines past the table were reported
    std::array<u32, SEGTAB_SIZE> segtab{SEGTAB_NONE};
    // 64DD disk-image mode.
    int dd_mode = 0;
    char script_dir[LOAD_NAME_SIZE] = {};  // with its separator; "" none
    u32 disk_base = 0;
    std::array<u16, LBA_ENTRIES> lba{};
    int diff_running = 0;              // the script runs as a diff load
    int script_running = 0;            // a script runs (gwrite_run)
    txt_reader rd{};
    bool operator==(const loadcmd_state&) const = default;
};
extern loadcmd_state lcmd;

void load_cmd();                       // the L handler after the running-target test
int load_program(char* name);          // 0 loaded; 1 the command ended early
int rom_image_load(const char* name, int read_list);   // 1 failure, else 0 or the script's error flag
int diff_load();                       // 0 done or not wanted, 1 the whole image is to be loaded
int dd_seg_check();                    // 0, 1 invalid layout, 2 no disk start
s32 dd_addr_lba(u32 address);          // logical block, or -1
int dld_show(u32 lba);
int gwrite_run(host_fd h, char* buffer, int size, int diff);
int path_join(char* name, int cap);    // 1 when the script directory was put in front
void txt_reader_init(host_fd h, char* buffer, int size);
int txt_getline();                     // 1 at the last line or on a read error
void os_causetable_fix();
void segtab_reset();
// INIT's part: the script directory (unless a script runs) and the
// remembered segment layout are forgotten.
void load_init_forget();
// The command result of a loader result: its message (none for 0).
msg_no load_result_msg(int result);

void loadcmd_defaults();
