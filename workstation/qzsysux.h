// System helpers of the terminal: settings and option parsing, the exit
// path shared by every ending, waits on the shared clock, and stream I/O
// that survives interrupted calls.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qzterm {

// Settings, changed only by options.
extern std::string host_name;          // server host; empty = the local host
extern std::string displayname;
extern std::string fg_name, bg_name, bd_name;
extern std::string bn_name, gn_name, yn_name, rn_name;
extern std::string font_name, jfont_name;
extern int CRTLIN, CRTWID;
extern int tcp_win_size, tcp_mss_size; // -1 = not given (sent as 0xFFFF)
extern int net_ack_ctl;
extern int no_down;
extern int fifo_usr;
extern int dbg_flg;
extern std::string command_line;       // control program file and its options
extern std::string QZDir;              // the terminal's own directory, with its last '/'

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
// then exits with the status.
extern void (*exit_cleanup)();
[[noreturn]] void qz_exit(int status);
[[noreturn]] void Error(const char* text, const char* detail);
void Lcpuwait(int hundredths);

// Interrupt handling: the handler only sets the flag. On an interrupted
// call the I/O loops run interrupt_hook (the terminal asks its question
// there) before they retry.
extern volatile std::sig_atomic_t sigint_flag;
extern void (*interrupt_hook)();
void signals_install();
void open_std_fds();                   // /dev/null on any closed descriptor 0..2

// Waits until one of the descriptors is readable or the time has passed
// on the shared clock. Returns the index of a readable one, or -1.
int fd_wait(const int* fds, int n, std::uint64_t us);
bool fd_readable(int fd);
// Exactly n bytes: n, 0 at the end of the stream, or -errno.
long read_full(int fd, void* buf, std::size_t n);
// All n bytes on a socket (no SIGPIPE): n or -errno.
long send_full(int fd, const void* buf, std::size_t n);
// All n bytes to a file or pipe: n or -errno.
long write_full(int fd, const void* buf, std::size_t n);

}  // namespace qzterm
