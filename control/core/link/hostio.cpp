// The control program's calls on the workstation, through the installed table.
#include "control/core/link/hostio.h"
#include "common/wire.h"
#include "control/core/console.h"
#include <cstring>

namespace {
// Forwards file, environment, message and clock requests to whichever table host_install last put
// in force, and answers with a failure value or does nothing while none is installed. Opens and
// creates also mark their handle here, h_close unmarks it, and host_files_abandon closes what is
// still marked.
struct hostio_private {
    const host_ops* host = nullptr;    // the table in force
    char env_result[HOST_ENV_MAX + 1] = {};
    bool opened_by_command[NET_FILES + 1] = {};   // handles opened since the running command started
};
hostio_private own;

// Handles index the array directly, so the range test must come before the store; slot 0 stays
// unused.
void track_open(host_fd h) {
    if (h >= 1 && h <= NET_FILES) own.opened_by_command[h] = true;
}
}

// The marks go with the old table, whose handle numbers mean nothing to the new one; no file is
// closed here.
void host_install(const host_ops* ops) {
    own.host = ops;
    for (bool& b : own.opened_by_command) b = false;
}

// Forgets the marks without closing anything. win_fixmode calls this only at the outermost
// bracket, so a nested one keeps the command's files marked.
void host_files_mark() {
    for (bool& b : own.opened_by_command) b = false;
}

// h_close clears each mark as it goes, so a second call closes nothing twice.
void host_files_abandon() {
    for (int h = 1; h <= NET_FILES; ++h)
        if (own.opened_by_command[h]) h_close(static_cast<host_fd>(h));
}
const host_ops* host_current() { return own.host; }

static bool path_ok(const char* path) {
    // The limit excludes the NUL: 293 characters pass, 294 fail.
    return path && std::strlen(path) <= static_cast<size_t>(HOST_PATH_MAX);
}

host_fd h_open(const char* path, int mode) {
    if (!own.host || !path_ok(path)) return HOST_FD_FAIL;
    host_fd h = own.host->open(path, mode);
    track_open(h);
    return h;
}

namespace {
host_fd create_mode(const char* path, int mode) {
    if (!own.host || !path_ok(path)) return HOST_FD_FAIL;
    host_fd h = own.host->create(path, mode);
    track_open(h);
    return h;
}
}  // namespace

host_fd h_create(const char* path) { return create_mode(path, 0); }
host_fd h_create_fresh(const char* path) { return create_mode(path, CREAT_FRESH); }

int h_stat(const char* path, host_stat* out) {
    if (!own.host || !own.host->stat || !path_ok(path) || !out) return -1;
    return own.host->stat(path, out);
}

// h_stat also gives -1 without a table or for an overlong path, so those cases report a file not
// found.
msg_no h_open_failed(const char* path) {
    host_stat st;
    return h_stat(path, &st) == 0 ? MSG_UNABLE_TO_OPEN_FILE : MSG_FILE_NOT_FOUND;
}

int h_close(host_fd h) {
    if (h >= 1 && h <= NET_FILES) own.opened_by_command[h] = false;
    return own.host ? own.host->close(h) : -1;
}

int h_unlink(const char* path) {
    if (!own.host || !path_ok(path)) return -1;
    return own.host->unlink(path);
}

int h_read(host_fd h, void* buf, int n) { return own.host ? own.host->read(h, buf, n) : -1; }
int h_write(host_fd h, const void* buf, int n) { return own.host ? own.host->write(h, buf, n) : -1; }
s32 h_lseek(host_fd h, s32 offset, int whence) { return own.host ? own.host->lseek(h, offset, whence) : -1; }
s32 h_read_long(host_fd h, s32 n) { return own.host ? own.host->read_long(h, n) : -1; }
int h_read_long_data(void* buf, int n) { return own.host ? own.host->read_long_data(buf, n) : 0; }

// The next successful call overwrites the result, so a caller that needs it longer must copy it.
const char* h_getenv(const char* name) {
    if (!own.host || !name) return nullptr;
    if (!own.host->getenv(name, own.env_result, sizeof own.env_result)) return nullptr;
    own.env_result[sizeof own.env_result - 1] = 0;
    return own.env_result;
}

void h_message(const char* text) {
    if (own.host) own.host->message(text);
}

void h_beep() {
    if (own.host) own.host->beep();
}

void time_show() {
    char t[16] = {};
    if (own.host) own.host->time_text(t);
    t[15] = 0;
    con_puts(t);
}

char* lower_str(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}
