// The debug-information converter symcvt: reads one linked program file,
// builds the symbol store from its debug information with the control
// program's own store and readers (in the converter's configuration:
// larger tables, plain memory blocks, names never packed), prints the
// listings asked for and writes the store as a prepared symbol file
// (.dqz) that the control program loads in place of the program's own
// debug information.
//
// Every failure ends the run with a message on standard output and exit
// status -1, and leaves no output file: the file is written under a
// temporary name in the output's folder and renamed only when it is whole.
#pragma once
#include "control/core/qztypes.h"
#include "control/core/settings.h"
#include <csignal>
#include <cstdio>
#include <string>

constexpr int CVT_FAILED = -1;         // the exit status of every failure

struct cvt_state {
    // Options.
    int list_chains = 0;               // -c
    int sizes = 0;                     // -d
    int list_globals = 0;              // -g
    int list_locals = 0;               // -l
    int list_lines = 0;                // -n
    debug_mode msc = MSC_XS;           // MSC_XG (DWARF 1) or MSC_XS (.mdebug)
    std::string in_path, out_path;
    std::string tmp_path;              // the output while it is written; empty when none
    FILE* out = nullptr;               // messages and listings (standard output when null)
    bool operator==(const cvt_state&) const = default;
};
extern cvt_state cvt;
void cvt_defaults();

// The whole run: the exit status, 0 or CVT_FAILED (a failed allocation
// anywhere in it the memory-full message).
int cvt_main(int argc, char** argv);
int cvt_run(int argc, char** argv);   // the same, an allocation failure thrown

// The pieces of the run, for the tests.
//
// The converter's store and block memory, and the host services that read
// program files (read-only) straight from the file system.
void cvt_bring_up();
// The mode that the input's name selects, and the output's name.
debug_mode cvt_mode_of(const std::string& path);
std::string cvt_out_name(const std::string& path);
// The input's ELF header (big-endian ELF32 only) and the debug section of
// the mode: 0, or CVT_FAILED with the message printed.
int cvt_check_input(const std::string& path);
// The store from the input through a reader (a loader's result: 0 or 1
// read, 2 illegal, 3 full, -2 no memory, -7 no file), then the sort, the
// listings and the output file: 0, or CVT_FAILED with the message printed
// and no output file left.
using cvt_reader = int (*)(const char* path);
int cvt_convert(const std::string& path, cvt_reader read);
int cvt_read_elf(const char* path);    // the ELF reader with its .mdebug and DWARF 1 readers

// The store's reset as the converter makes it (the record sizes printed
// with -d); the listings; the output file from the store.
void cvt_store_reset();
void cvt_list_globals();
void cvt_list_locals();
void cvt_list_chains();
void cvt_list_lines();
int cvt_write(const std::string& out_path);

// The program's signals that end it (Ctrl-C among them) remove the
// output's temporary file first; SIGXFSZ is ignored (a write past a size
// limit on files fails instead).
inline constexpr int CVT_ENDING_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,  SIGALRM,
                                             SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
void cvt_cleanup_on_signals();

// Messages and listings go through this (to cvt.out).
void cvt_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The host services of the converter: files opened for reading only.
void cvt_host_install();
