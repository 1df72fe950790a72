// The reader of the program's source files on the workstation, as the code
// window and the listings see it: one file at a time through the shared
// file buffer, and a cache of the last lines the code window drew. Its
// module (srcfile.cpp) is still to come; until then every file reads as
// one that cannot be opened (unbuilt.cpp).
#pragma once
#include "control/core/qztypes.h"

constexpr u16 SRC_LAST_UNKNOWN = 0x7FFF;   // src.last_line until the file's end was seen

// How src_show_line delivers a line.
constexpr int SRC_TO_CONSOLE = 0;      // highlighted "name:nnnn:text" on the console
constexpr int SRC_CODE_ROW = 1;        // a code-window row in source mode (else as 0)
constexpr int SRC_TEXT = 2;            // the text into the command buffer; 0 when the file does not open
constexpr int SRC_TEXT_ALWAYS = 3;     // as 2, a file that does not open gives empty lines

struct src_state {
    int show_mode = SRC_CODE_ROW;      // restored to 1 before every command
    u16 last_line = SRC_LAST_UNKNOWN;  // lines of the file once its end was seen
    bool operator==(const src_state&) const = default;
};
extern src_state src;

// Line n (1-based, 0 counts as 1) of the file, delivered as show_mode
// says; 1 when delivered, 0 when the line does not exist.
int src_show_line(const char* name, int line);
// The cached text of a line the code window drew, null when not held.
const char* src_cache_get(int line);
void src_defaults();
