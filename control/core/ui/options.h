// The option record that OPTION and the options popup show and change:
// seven 16-bit entries filled from the settings and written back whole.
// Only entry 4, "Latter Case" (whether global names are looked up with
// exact case), can be changed; the run-mode and model words keep their
// start-up values.
#pragma once
#include "control/core/qztypes.h"
#include <array>

constexpr int OPTION_ENTRIES = 7;
constexpr int OPTION_LATTER_CASE = 4;   // the entry the command and the popup change
using option_record = std::array<u16, OPTION_ENTRIES>;

constexpr u16 RUN_MODE_EXEC = 0x000F;   // exec mode 0, 1 or 2
constexpr u16 RUN_MODE_INTERRUPT = 0x80;
constexpr u16 RUN_MODE_NO_SWAP = 0x40;
constexpr u16 CODE_MODEL_SMALL = 1, CODE_MODEL_LARGE = 2;
constexpr u16 DATA_MODEL_SMALL = 2, DATA_MODEL_LARGE = 4;

struct options_state {
    u16 run_mode = RUN_MODE_NO_SWAP;
    u16 code_model = CODE_MODEL_SMALL;
    u16 data_model = DATA_MODEL_SMALL;
    bool operator==(const options_state&) const = default;
};
extern options_state opts;

void options_get(option_record& r);
void options_put(const option_record& r);
void option_set(option_record& r, int entry, int value);
// The value of the keyword at the argument cursor (case-insensitive
// prefixes, after blanks): its index among kw0..kw2 (null: none); -1 for a
// ',' (the entry is skipped), -2 for anything else (error flag set).
int option_keyword(const char* kw0, const char* kw1, const char* kw2);
// Entry's line in the popup: its label from column 57, up to its " [" in
// the attribute given and the rest normal, the selected value's keyword
// in reverse.
void option_line(int entry, int attribute, int value);
void options_popup();                   // the option key (Shift+f10)
void options_defaults();
