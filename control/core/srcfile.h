// The reader of the program's source files on the workstation, as the code
// window and the listings see it: one file at a time through the shared
// file buffer, and a cache of the last lines the code window drew. The
// buffered reader under it (srcfile.cpp) also serves the help viewer; the
// lines, the source path and the cache are still to come, and until then
// every source file reads as one that cannot be opened (unbuilt.cpp).
#pragma once
#include "control/core/console.h"      // FILE_BUF_SIZE
#include "control/core/qztypes.h"

constexpr u16 SRC_LAST_UNKNOWN = 0x7FFF;   // src.last_line until the file's end was seen

// How src_show_line delivers a line.
constexpr int SRC_TO_CONSOLE = 0;      // highlighted "name:nnnn:text" on the console
constexpr int SRC_CODE_ROW = 1;        // a code-window row in source mode (else as 0)
constexpr int SRC_TEXT = 2;            // the text into the command buffer; 0 when the file does not open
constexpr int SRC_TEXT_ALWAYS = 3;     // as 2, a file that does not open gives empty lines

constexpr int SRC_END = 26;            // src_getc at the end of a file (Ctrl-Z)

struct src_state {
    int show_mode = SRC_CODE_ROW;      // restored to 1 before every command
    u16 last_line = SRC_LAST_UNKNOWN;  // lines of the file once its end was seen
    // The buffered reader: one source file and the help file, read through
    // con.file_buf, which holds nothing else while either is open.
    host_fd fd = 0;                    // the source file held open, 0 none
    host_fd help_fd = 0;               // the help file, 0 none
    int buf_pos = FILE_BUF_SIZE;       // next byte in con.file_buf; at buf_count: empty
    int buf_count = 0;                 // bytes the last read gave
    int eof = 0;                       // the end of the file was reached
    bool operator==(const src_state&) const = default;
};
extern src_state src;

// The next byte of the file open on handle (src.fd or src.help_fd)
// through the shared buffer; SRC_END at its end, where the handle is
// closed and set to 0 (also at a Ctrl-Z byte, and at a failed read).
int src_getc(host_fd* handle);
// The buffer emptied (after a seek), the end not reached.
void src_reset();
// The source file and the help file closed. Every other user of the
// shared file buffer calls it first.
void src_close();

// Line n (1-based, 0 counts as 1) of the file, delivered as show_mode
// says; 1 when delivered, 0 when the line does not exist.
int src_show_line(const char* name, int line);
// The cached text of a line the code window drew, null when not held.
const char* src_cache_get(int line);
void src_defaults();
