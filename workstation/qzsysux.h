// System helpers of the terminal: settings and option parsing, the exit
// path shared by every ending, waits on the shared clock, and stream I/O
// that survives interrupted calls.
#pragma once
#include "common/wire.h"
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qzterm {

// Settings, changed only by options.
struct term_settings {
    std::string host_name;             // server host; empty = the local host
    std::string displayname;
    std::string fg_name = "Gray0", bg_name = "grey", bd_name;
    std::string bn_name = "cyan", gn_name = "green", yn_name = "Yellow2", rn_name = "red";
    std::string font_name = "7x14", jfont_name = "7x14";
    int CRTLIN = LINES_DEFAULT, CRTWID = COLS_DEFAULT;
    int tcp_win_size = -1, tcp_mss_size = -1;   // -1 = not given (sent as 0xFFFF)
    int net_ack_ctl = 0;
    int no_down = 0;
    int fifo_usr = 1;
    int dbg_flg = 0;
    std::string command_line = "qz";   // control program file and its options
    std::string QZDir;                 // the terminal's own directory, with its last '/'
};
extern term_settings opt;

constexpr std::size_t HOST_MAX = 255;
constexpr std::size_t FONT_MAX = 127;
constexpr std::size_t CMDLINE_MAX = 2047;

void settings_defaults();
// Parses the command line (argv[0] excluded). 0, or -1 for a usage error.
int parse_options(int argc, char** argv);
void print_usage();
// The directory part of argv0 up to and including its last '/'; without
// one, the directory of the running executable.
std::string qzdir_from(const char* argv0);
// command_line split at its first blank: the file name and the options,
// the options' words joined by single blanks.
void split_command_line(std::string& name, std::string& options);

// The one ending: runs the cleanup routine that the terminal installed,
// then exits with the status. Interrupt handling: the handler only sets
// the flag. On an interrupted call the I/O loops run interrupt_hook (the
// terminal asks its question there) before they retry.
struct sys_state {
    void (*exit_cleanup)() = nullptr;
    void (*interrupt_hook)() = nullptr;
    volatile std::sig_atomic_t sigint_flag = 0;
};
extern sys_state sys;
[[noreturn]] void qz_exit(int status);
[[noreturn]] void Error(const char* text, const char* detail);
void Lcpuwait(int hundredths);

// SIGINT to the prompt; SIGPIPE and SIGXFSZ ignored (a write past the
// file-size limit fails instead, as on a full disk).
void signals_install();
void open_std_fds();                   // /dev/null on any closed descriptor 0..2

// Waits until one of the descriptors is readable or the time has passed
// on the shared clock. Returns the index of a readable one, or -1.
int fd_wait(const int* fds, int n, std::uint64_t us);
bool fd_readable(int fd);
// Waits until fd takes data or the time has passed on the shared clock: 1 writable, 0 not.
int fd_wait_writable(int fd, std::uint64_t us);
// Exactly n bytes: n, 0 at the end of the stream, or -errno.
long read_full(int fd, void* buf, std::size_t n);
// All n bytes on a socket (no SIGPIPE): n or -errno.
long send_full(int fd, const void* buf, std::size_t n);
// All n bytes to a file or pipe: n or -errno.
long write_full(int fd, const void* buf, std::size_t n);
// Removes a name (a link itself, never what it names); a missing one is
// no failure.
bool remove_name(const char* path);

}  // namespace qzterm
