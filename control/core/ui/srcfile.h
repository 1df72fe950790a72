// The reader of the program's source files on the workstation, as the code
// window, the listings, the search and the inspect popup see it: one file
// at a time through the shared file buffer, the offsets of every tenth
// line kept in the file's line-table header (the seek slots), and a cache
// of the last lines the code window drew. The buffered reader under it
// also serves the help viewer.
#pragma once
#include "control/core/console.h"      // FILE_BUF_SIZE, con.cmd_buf
#include "control/core/qztypes.h"

constexpr u16 SRC_LAST_UNKNOWN = 0x7FFF;   // src.last_line until the file's end was seen

// How src_show_line delivers a line.
constexpr int SRC_TO_CONSOLE = 0;      // highlighted "name:nnnn:text" on the console
constexpr int SRC_CODE_ROW = 1;        // a code-window row in source mode (else as 0)
constexpr int SRC_TEXT = 2;            // the text into con.cmd_buf; 0 when the file does not open
constexpr int SRC_TEXT_ALWAYS = 3;     // as 2, a file that does not open gives empty lines

constexpr int SRC_END = 26;            // src_getc at the end of a file (Ctrl-Z)
constexpr int SRC_LINE_MAX = 127;      // columns of a line kept; the rest is read and dropped
constexpr int SRC_NAME_SIZE = 128;
constexpr int SRC_PREFIX_SIZE = 256;
constexpr int SRC_CACHE_LINES = 75;
constexpr int SRC_CACHE_ENTRY = SRC_LINE_MAX + 2;  // length byte, text, NUL
constexpr int SRC_DIGITS = 4;          // a line number's field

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

    // The source file the state belongs to.
    char name[SRC_NAME_SIZE] = {};     // its name, with the default extension
    int point = -1;                    // its line-table header, -1 none
    int cur_line = 0;                  // lines read so far: the 0-based index of the next line
    int seek_lines = 0;                // lines the seek slots cover (+9 for a missing file)
    int missing = 0;                   // it could not be opened
    char prefix[SRC_PREFIX_SIZE] = {}; // the directory of the program loaded last, with its separator

    // The line cache: one run of consecutive lines (first and last line
    // held, 0 and 0 empty; the ring indexes of both).
    int cache_first = 0, cache_last = 0;
    int cache_first_i = 0, cache_last_i = 0;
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
// The reader forgets which line it is at: the next line is read afresh
// (after a line table was made for the file, V).
void src_forget();

// The file opened read-only: the program's directory + name (the name
// alone when no program directory is known), then each directory of the
// workstation's QZSRC (relative ones after the program's directory). A
// path too long for a request is skipped. The handle, or HOST_FD_FAIL.
host_fd src_open(const char* name);

// Line n (1-based, 0 counts as 1) of the file, delivered as show_mode
// says; 1 when delivered, 0 when the line does not exist. Modes 2 and 3
// leave the text in con.cmd_buf.
int src_show_line(const char* name, int line);

// The line number in its field in the attribute given (the attribute in
// force afterwards is the one before): with row_field the four columns of
// a code-window row (the last four digits), else every digit, at least four.
void line_num_out(int n, int attribute, int row_field);

// The line cache of the lines the code window drew.
void src_cache_put(int line, const char* text);
const char* src_cache_get(int line);   // the text, null when the line is not held
void src_cache_reset();

void src_defaults();
