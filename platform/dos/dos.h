// The DOS process services the control program expects: its command tail,
// its exit, and the PC's own display for texts printed before the link exists.
#pragma once
#include <cstdint>
#include <string>

constexpr int DOS_TAIL_MAX = 127;

// Builds the command tail from argv (words joined by blanks, as DOS hands
// them over). Returns false when it would exceed the 127-byte DOS limit.
bool cmd_tail_get(int argc, char** argv, std::string* tail);

// The program ends: thrown by dos_exit in unwind mode instead of calling
// exit() (tests run the program in-process).
struct ProgramExit {
    int code;
};

// Ends the process with the low byte of code. In unwind mode (tests) it
// throws ProgramExit{code & 0xFF} instead of calling exit().
[[noreturn]] void dos_exit(int code);
void dos_set_unwind(bool on);

// The PC's own display: text goes to standard error (LF as CR LF is not
// needed on Linux; CR is dropped). A copy is kept for tests.
void int21_putc(int c);
void int21_puts(const char* s);
const std::string& int21_recorded();
void int21_clear();

// The PC's date and time (INT 21h functions 2Ah and 2Ch): the local time
// of the machine's calendar clock; with a start date set (tests), that
// date plus the time of the one clock (platform/clock), so that a virtual
// clock gives a date of the test's choosing.
struct dos_date_time {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
dos_date_time dos_now();
void dos_set_date(std::int64_t start_s);   // seconds since 1970 at clock time 0; < 0: the real date

// Unwind mode off, recorded text dropped, the real date.
void dos_defaults();
