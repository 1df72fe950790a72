// Host file and environment services, and the rest of what the control
// program asks of the workstation. Every call goes through one table of
// operations: the link-backed table talks to the terminal, a local table
// serves the tests.
#pragma once
#include "control/core/msg_no.h"
#include "control/core/qztypes.h"

// A key event as the terminal delivers it.
struct key_event {
    int character = 0;
    int key_code = 0;
    int key_shift = 0;
};

// What a stat of a path gives (the terminal's values cut to its reply's
// 16 bits).
struct host_stat {
    u16 dev = 0;
    u16 ino = 0;
    u16 mode = 0;
    u32 size = 0;
    bool operator==(const host_stat&) const = default;
};

struct host_ops {
    // Hello: the terminal's geometry, acknowledgement port and program directory.
    int (*hello)(int* lines, int* columns, char* prog_dir, int dir_size);
    host_fd (*open)(const char* path, int mode);           // 0 read, 1 write, 2 read/write
    host_fd (*create)(const char* path, int mode);        // 0, or CREAT_FRESH (common/wire.h)
    int (*close)(host_fd h);
    int (*unlink)(const char* path);
    int (*read)(host_fd h, void* buf, int n);              // count, 0 at end, -1 error
    int (*write)(host_fd h, const void* buf, int n);
    s32 (*lseek)(host_fd h, s32 offset, int whence);
    s32 (*read_long)(host_fd h, s32 n);                    // count; the data wait in the stream
    int (*read_long_data)(void* buf, int n);
    // Environment: copies the value into out (size bytes); 1 set, 0 unset.
    int (*getenv)(const char* name, char* out, int size);
    void (*message)(const char* text);                     // shown on the terminal's error output
    void (*beep)();
    void (*time_text)(char out[16]);                       // "\nHH:MM:SS" style, NUL-terminated
    void (*resize_mode)(int mode);                         // window fixed (1) or resizable (0)
    // 1 when a key event was taken. wait = 1: the program has nothing else to
    // do until a key arrives (a pacing hint; the caller keeps polling).
    int (*getkey)(key_event* ev, int wait);
    void (*screen)(int offset, const u8* cells, int ncells);  // changed cells of the image
    void (*end)();                                         // the end request at program exit
    int (*stat)(const char* path, host_stat* out);         // 0, or -1 when the path names nothing
};

void host_install(const host_ops* ops);
const host_ops* host_current();

constexpr int HOST_PATH_MAX = 293;     // longest path a request can carry

host_fd h_open(const char* path, int mode);
host_fd h_create(const char* path);
// A file of this program's own: the old name removed first, then made anew
// (exclusive, owner only), so that a link planted at the name is never
// written through.
host_fd h_create_fresh(const char* path);
int h_stat(const char* path, host_stat* out);   // 0, or -1
// The report of an open of path that failed: " Not found file" when
// nothing is there, " Unable to open file" when something is (no
// descriptor left, no permission, not a file the terminal reads).
msg_no h_open_failed(const char* path);
int h_close(host_fd h);
int h_unlink(const char* path);
int h_read(host_fd h, void* buf, int n);
int h_write(host_fd h, const void* buf, int n);
s32 h_lseek(host_fd h, s32 offset, int whence);
s32 h_read_long(host_fd h, s32 n);
int h_read_long_data(void* buf, int n);
// The value of a workstation's environment variable in a shared buffer,
// null when unset; a value of HOST_ENV_MAX characters may have been cut.
constexpr int HOST_ENV_MAX = 255;
const char* h_getenv(const char* name);
void h_message(const char* text);
void h_beep();
void time_show();
char* lower_str(char* text);

// Closes a host file when the scope ends, on every path.
struct host_file {
    host_fd fd = HOST_FD_FAIL;
    explicit host_file(host_fd h) : fd(h) {}
    ~host_file() { close(); }
    host_file(const host_file&) = delete;
    host_file& operator=(const host_file&) = delete;
    void close() {
        if (fd != HOST_FD_FAIL) h_close(fd);
        fd = HOST_FD_FAIL;
    }
    bool ok() const { return fd != HOST_FD_FAIL; }
};

// Host files opened by the running command: a command that is abandoned
// closes them (the terminal has 30 slots only).
void host_files_mark();                // a command starts: earlier files stay open
void host_files_abandon();             // closes the files opened since the mark
