// The macro input file ("<") and the console redirect file (">" and ">>").
#include "control/core/macro.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/link/hostio.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include <cstring>

namespace {

// Ends the macro input wherever it is read. In the redirect file it is a trailing mark, written
// when another redirect command ends the current one and overwritten when output is appended.
constexpr u8 CTRL_Z = 0x1A;
constexpr int REDIRECT_BUF_SIZE = 256;
constexpr int SEEK_FROM_START = 0;
constexpr int SEEK_FROM_HERE = 1;
constexpr int SEEK_FROM_END = 2;
constexpr char INIT_LINE[] = "INIT\r\n";
// init_pending doubles as the index into INIT_LINE: 2 supplies 'I', 7 supplies the LF, and 8
// (INIT_DONE) means the line is used up.
constexpr int INIT_FIRST = 2;          // init_pending while "INIT" CR LF is supplied: 2..7
constexpr int INIT_DONE = INIT_FIRST + 6;

struct macro_file_private {
    // Macro input file.
    int macro_last_char = 0;           // last byte read from the file
    // Position and count are both zeroed on open and close, which forces the next read to refill
    // the block.
    int macro_blk_pos = 0;             // monitor-assemble mode: position in con.file_buf
    int macro_blk_count = 0;           // bytes held in con.file_buf

    // Redirect file.
    u8 redirect_buf[REDIRECT_BUF_SIZE] = {};
    int redirect_count = 0;
    int redirect_sjis_next = 0;        // the previous character was a Shift-JIS lead byte
};
macro_file_private own;

// Both 0 and HOST_FD_FAIL count as "not open", so callers need only this one test.
bool fd_valid(host_fd fd) { return fd != 0 && fd != HOST_FD_FAIL; }

// The file name at the argument cursor: blanks skipped, trailing blanks cut.
void arg_file_name(char* out, int size) {
    const char* p = prs.arg_cursor ? prs.arg_cursor : "";
    while (*p == ' ' || *p == '\t') ++p;
    int n = 0;
    while (p[n] && n < size - 1) {
        out[n] = p[n];
        ++n;
    }
    while (n > 0 && static_cast<u8>(p[n - 1]) <= ' ') --n;
    out[n] = 0;
}

// The next byte of the macro input file, -1 at its end.
int macro_file_byte() {
    // Here the host's file offset runs ahead of the byte handed out, by up to a whole block.
    // Otherwise bytes are read singly and the offset stays exact, which macro_file_next_line()
    // relies on.
    if (settings.asm_mode) {
        if (own.macro_blk_pos >= own.macro_blk_count) {
            const int got = h_read(mac.macro_fd, con.file_buf, FILE_BUF_SIZE);
            if (got <= 0) return -1;
            own.macro_blk_count = got > FILE_BUF_SIZE ? FILE_BUF_SIZE : got;
            own.macro_blk_pos = 0;
        }
        return static_cast<u8>(con.file_buf[own.macro_blk_pos++]);
    }
    u8 b = 0;
    if (h_read(mac.macro_fd, &b, 1) != 1) return -1;
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Macro input file.

void macro_file_open() {
    char name[LINE_SIZE];
    arg_file_name(name, LINE_SIZE);
    // The old input is closed before the new name is tried, so a failed open leaves no macro input
    // at all.
    macro_file_close();
    src_close();                       // monitor-assemble mode reads through the file buffer
    const host_fd fd = name[0] ? h_open(name, 0) : HOST_FD_FAIL;
    if (!fd_valid(fd)) {
        if (cmdloop.builtin_def_ptr) return;   // start-up definitions: a missing file is no error
        cmd_error(name[0] ? h_open_failed(name) : MSG_FILE_NOT_FOUND);
        return;
    }
    mac.macro_fd = fd;
    own.macro_last_char = 0;
    own.macro_blk_pos = 0;
    own.macro_blk_count = 0;
    // An exact, case-sensitive match: a name with a path or in capitals does not arm the INIT
    // rule.
    const bool init_file = std::strcmp(name, "init.mcr") == 0;
    if (settings.asm_mode) {
        if (init_file) macro_file_close();
        return;
    }
    if (init_file) mac.init_pending = 1;
}

int macro_file_getc() {
    if (mac.init_pending >= INIT_FIRST && mac.init_pending < INIT_DONE)
        return static_cast<u8>(INIT_LINE[mac.init_pending++ - INIT_FIRST]);
    // The call after the LF closes the file and reports the end.
    if (mac.init_pending == INIT_DONE) {
        mac.init_pending = 0;
        macro_file_close();
        return 0;
    }
    if (!fd_valid(mac.macro_fd)) return 0;
    const int b = macro_file_byte();
    if (b < 0 || b == CTRL_Z) {
        // At the end of the armed file this call returns 'I' itself, so the state moves on to 3
        // and the next call supplies 'N'.
        if (mac.init_pending == 1) {
            mac.init_pending = INIT_FIRST + 1;
            return static_cast<u8>(INIT_LINE[0]);
        }
        macro_file_close();
        return 0;
    }
    int c = b;
    // A lone LF becomes CR, while the LF of a CR LF pair passes unchanged.
    if (!settings.asm_mode && c == '\n' && own.macro_last_char != '\r') c = '\r';
    // Keeps the raw byte, not the converted one: with LF LF, a stored CR would make the second LF
    // look like half of a pair.
    own.macro_last_char = b;
    return c;
}

int macro_file_next_line(char* out, int size) {
    if (size <= 0) return 0;
    out[0] = 0;
    // Seeking back cannot undo block reads, and from INIT_FIRST on the text comes from INIT_LINE
    // instead of the file.
    if (!fd_valid(mac.macro_fd) || settings.asm_mode || mac.init_pending >= INIT_FIRST) return 0;
    const s32 here = h_lseek(mac.macro_fd, 0, SEEK_FROM_HERE);
    if (here < 0) return 0;
    int b;
    do b = macro_file_byte();
    while (b == '\r' || b == '\n');
    if (b < 0 || b == CTRL_Z) {
        macro_file_close();
        return 0;
    }
    int n = 0;
    while (b >= 0 && b != CTRL_Z && b != '\r' && b != '\n') {
        // An overlong line is cut to size - 1 characters; the rest is read but dropped.
        if (n < size - 1) out[n++] = static_cast<char>(b);
        b = macro_file_byte();
    }
    out[n] = 0;
    // Goes back to before the skipped line ends too, so macro_file_getc() still sees them.
    // macro_last_char was not touched.
    h_lseek(mac.macro_fd, here, SEEK_FROM_START);
    return 1;
}

void macro_file_close() {
    const host_fd fd = mac.macro_fd;
    mac.macro_fd = 0;
    own.macro_blk_pos = 0;
    own.macro_blk_count = 0;
    if (fd_valid(fd)) h_close(fd);
}

// ---------------------------------------------------------------------------
// Redirect file.

int redirect_open_name(const char* name, int append) {
    // redirect_close() adds no end mark itself, so it must be put into the buffer first.
    if (mac.redirect_fd) {
        redirect_buf_put(CTRL_Z);
        redirect_close();
    }
    // An empty name just ends the current redirection, without a report.
    if (!name || !name[0]) return 0;
    host_fd fd = HOST_FD_FAIL;
    if (append) {
        fd = h_open(name, 2);
        if (fd_valid(fd)) {
            const s32 end = h_lseek(fd, 0, SEEK_FROM_END);
            // With 100 bytes ending in Ctrl-Z, pos becomes 99 and new output replaces the mark;
            // without it, pos stays 100.
            s32 pos = end > 0 ? end : 0;
            if (end > 0) {
                u8 last = 0;
                if (h_lseek(fd, end - 1, SEEK_FROM_START) == end - 1 && h_read(fd, &last, 1) == 1 && last == CTRL_Z)
                    pos = end - 1;
            }
            h_lseek(fd, pos, SEEK_FROM_START);
        }
    }
    // Also reached when appending to a file that could not be opened.
    if (!fd_valid(fd)) fd = h_create(name);
    if (!fd_valid(fd)) {
        cmd_error(MSG_UNABLE_TO_CREATE_FILE);
        return 0;
    }
    mac.redirect_fd = fd;
    own.redirect_count = 0;
    own.redirect_sjis_next = 0;
    return 1;
}

void redirect_open(int append) {
    char name[LINE_SIZE];
    arg_file_name(name, LINE_SIZE);
    redirect_open_name(name, append);
}

void redirect_close() {
    const host_fd fd = mac.redirect_fd;
    const int n = own.redirect_count;
    mac.redirect_fd = 0;                   // reports below must not come back into the file
    own.redirect_count = 0;
    own.redirect_sjis_next = 0;
    if (!fd_valid(fd)) return;
    const int written = n ? h_write(fd, own.redirect_buf, n) : 0;
    h_close(fd);
    if (written != n) error_msg(MSG_DISK_FULL);
}

void redirect_buf_put(int c) {
    if (!fd_valid(mac.redirect_fd)) return;
    c &= 0xFF;
    // A backspace takes back the last buffered byte. With the buffer empty, it moves the file
    // position back one, so the next write covers that byte.
    if (c == '\b') {
        if (own.redirect_count > 0) {
            --own.redirect_count;
        } else {
            const s32 pos = h_lseek(mac.redirect_fd, 0, SEEK_FROM_HERE);
            if (pos > 0) h_lseek(mac.redirect_fd, pos - 1, SEEK_FROM_START);
        }
        return;
    }
    // The full buffer is written only when byte 257 arrives, so a backspace can still remove byte
    // 256 in memory.
    if (own.redirect_count >= REDIRECT_BUF_SIZE) {
        const host_fd fd = mac.redirect_fd;
        const int written = h_write(fd, own.redirect_buf, own.redirect_count);
        if (written != own.redirect_count) {
            // Cleared before the report, so that the message cannot come back into the failed
            // file.
            mac.redirect_fd = 0;
            own.redirect_count = 0;
            own.redirect_sjis_next = 0;
            h_close(fd);
            cmd_error(MSG_DISK_FULL);
            return;
        }
        own.redirect_count = 0;
    }
    own.redirect_buf[own.redirect_count++] = static_cast<u8>(c);
}

void redirect_putc(int c) {
    if (!fd_valid(mac.redirect_fd)) return;
    c &= 0xFF;
    // A trail byte skips the lead test: one such as 0x83 would otherwise pass for a new lead byte
    // and let the next control character through unfiltered.
    if (own.redirect_sjis_next) {
        own.redirect_sjis_next = 0;
        redirect_buf_put(c);
        return;
    }
    if (is_sjis_lead(c)) {
        own.redirect_sjis_next = 1;
        redirect_buf_put(c);
        return;
    }
    // Other control characters, CR among them, are dropped.
    if (c == '\n' || c == '\t' || c == '\b' || c >= 0x20) redirect_buf_put(c);
}

// Unlike redirect_putc(), this turns CR into LF and filters nothing.
void redirect_puts(const char* s) {
    if (!s) return;
    for (; *s; ++s) redirect_buf_put(*s == '\r' ? '\n' : static_cast<u8>(*s));
}

// Drops unwritten redirect bytes and closes nothing; the handles in mac stay as they are.
void macro_io_defaults() { own = {}; }
