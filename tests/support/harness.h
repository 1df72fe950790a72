// The session harness: runs the control program in-process against the
// local workstation (tests/support/localhost.h) and the simulated target
// on the virtual clock, typing keys as a person at the prompt would, and
// returns the screen, the messages and the exit code.
#pragma once
#include "control/core/msg_no.h"
#include "platform/sim/control/settings.h"
#include "tests/support/files.h"
#include "tests/support/keys.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RunResult {
    int code = -1;                     // exit code; -1 when the keys ran out first
    std::string messages;              // message requests, joined
    std::vector<std::string> screen;   // rows 0..lines of the image as text
    std::string display;               // the PC's own display
    int beeps = 0;                     // the terminal's bell
    int window_mode = 0;               // the window mode asked for last (1 fixed)
    unsigned long elapsed_ms = 0;      // time that passed on the virtual clock
    std::string screen_text() const;   // all rows joined with '\n'
};

struct RunSetup {
    std::vector<std::string> args;     // the command tail's words
    // Typed keys ('\n' is Enter). Each line is typed when the program waits
    // for a key with nothing left, as a person types at the prompt; a
    // non-empty `chunks` list gives the pieces explicitly instead. Special
    // keys are written between backquotes (see key_events), "``" is a
    // backquote. A piece that begins with `pause=MS` is typed MS ms of
    // virtual time after the program first waits for it.
    std::string keys;
    std::vector<std::string> chunks;
    int lines = 55, columns = 80;
    bool ems = false;
    int ems_pages = 64;
    unsigned dos_paras = 0;            // 0: the default budget
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::pair<std::string, std::string>> files;   // sandbox files
    // The stand-in system files (kqzn64.cfg, symcvt1.seq, mon_n64.kqz,
    // dd64.drv) are copied from the build's bin folder into the sandbox,
    // except those named here and those that `files` gives; `with` names
    // more of them (ipl4rom).
    std::vector<std::string> without;
    std::vector<std::string> with;
    // false: the target power goes off when the program first waits for a key.
    bool power = true;
    // The simulated target's settings: the test settings, then this.
    std::function<void(qzsim::SimSettings&)> sim;
    // From this virtual time on (ms) the next key poll finds SHIFT+CTRL held; -1: never.
    long break_at_ms = -1;
    // From this virtual time on (ms, after break_at_ms) the next key poll
    // finds no shift held: the break keys let go; -1: never.
    long release_at_ms = -1;
    // Keys (key_events' notation) that the first key poll from this virtual
    // time on (ms) finds waiting, a poll or a wait alike; -1: never.
    long keys_at_ms = -1;
    std::string keys_at;
    std::string prog_dir;              // the terminal's program directory
    // Called when the program has ended, while the simulated target still stands.
    std::function<void()> inspect;
    // Called before the line (chunk) of that index is typed, the program
    // waiting for a key: the test may look at or change the simulation.
    std::function<void(size_t)> before_line;
    // The PC's date and time at virtual time 0, in seconds since 1970.
    std::int64_t date_s = 1704110400;  // 2024-01-01 12:00 UTC
    int pc_shift = 0;                  // BIOS shift flags of the PC's own keyboard
};

// The English text of message n, whatever the language in force.
std::string english(msg_no n);

// A private directory that the control program takes for the
// workstation's files; removed when the object goes.
class Sandbox {
public:
    const std::string& dir() const { return dir_.path(); }
    RunResult run(const RunSetup& s);
private:
    TempDir dir_{"qzsandbox"};
};
