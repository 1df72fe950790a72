// Runs the control program in-process against the local workstation.
#pragma once
#include "control/core/msg_no.h"
#include "platform/sim/control/settings.h"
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
    // backquote.
    std::string keys;
    std::vector<std::string> chunks;
    int lines = 55, columns = 80;
    bool ems = false;
    int ems_pages = 64;
    unsigned dos_paras = 0;            // 0: the default budget
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::pair<std::string, std::string>> files;   // sandbox files
    // The stand-in system files (kqzn64.cfg, symcvt1.seq, mon_n64.kqz) are
    // copied from the build's bin folder into the sandbox, except those
    // named here and those that `files` gives.
    std::vector<std::string> without;
    // false: the target power goes off when the program first waits for a key.
    bool power = true;
    // The simulated target's settings: the test settings, then this.
    std::function<void(qzsim::SimSettings&)> sim;
    // From this virtual time on (ms) the next key poll finds SHIFT+CTRL held; -1: never.
    long break_at_ms = -1;
    std::string prog_dir;              // the terminal's program directory
    // Called when the program has ended, while the simulated target still stands.
    std::function<void()> inspect;
    int pc_shift = 0;                  // BIOS shift flags of the PC's own keyboard
};

struct key_event;
// The key events of a text with special keys between backquotes:
//   `Up` `Down` `Left` `Right` `PgUp` `PgDn` `Ins` `Del` `Home` `End` `F1`..`F10`
//   `Esc` `BS` `Tab`, with S- (Shift), C- (Ctrl) or SC- (both) in front;
//   `C-x` a control character (^X) typed with Ctrl, `C-5` a digit with Ctrl;
//   `shift=11` a change of the shift state alone (hex).
// Throws std::invalid_argument on a name it does not know.
std::vector<key_event> key_events(const std::string& text);

// The English text of message n, whatever the language in force.
std::string english(msg_no n);

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    const std::string& dir() const { return dir_; }
    RunResult run(const RunSetup& s);
private:
    std::string dir_;
};
