// Console output, input characters and the shared command buffers.
#pragma once
#include "control/core/qztypes.h"

// Shared buffers.
constexpr int FILE_BUF_SIZE = 4096;
constexpr int LINE_SIZE = 128;
struct console_state {
    char file_buf[FILE_BUF_SIZE] = {};   // shared 4 KB file buffer, no owner
    char cmd_buf[LINE_SIZE] = {};      // current-command buffer, doubles as scratch line
    char input_line[LINE_SIZE] = {};   // the line being read / executed

    u8 last_con_char = 0;              // last character that reached the command window
    char size_letter = 'B';            // size letter of the current command (B D L S W)
    bool operator==(const console_state&) const = default;
};
extern console_state con;

// Console output.
void con_putc(int c);
void con_puts(const char* s);
void con_puts_from(const char* s, int n);
void con_put_indented(const char* s);
void print_addr(u32 v);
void print_addr_nl(u32 v);

// Console capture: while active, console characters go to the caller's
// buffer (at most columns - 1 of them, always NUL-terminated) and nowhere else.
void capture_begin(char* buf, int size);
void capture_end();
bool capture_active();

// The capture under way (none: a null buffer), to be taken up again after
// a capture inside it.
struct capture_saved {
    char* buf = nullptr;
    int size = 0;
    int count = 0;
};
capture_saved capture_state();
void capture_restore(const capture_saved& s);

// Console capture for a scope: ended however the scope ends; a capture
// under way when it began goes on after it.
class capture_scope {
public:
    capture_scope(char* buf, int size) : outer_(capture_state()) { capture_begin(buf, size); }
    ~capture_scope() { capture_restore(outer_); }
    capture_scope(const capture_scope&) = delete;
    capture_scope& operator=(const capture_scope&) = delete;

private:
    capture_saved outer_;
};

// Input and abort checks.
int con_getc();
int chk_abort();
int pause_prompt();

// Resets this module's state to its load-time values.
void console_defaults();
