// The PC's own display, BIOS keyboard and speaker. Nothing is shown here:
// every call is recorded so that tests can see what the program asked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

void pc_mode_set(int mode);            // INT 10h mode set
void pc_page_set(int page);
void pc_cursor_set(int column, int row);
void pc_palette_set();                 // entries 0-7 and 38h-3Fh, border 0
void pc_screen_switch(int to_debugger);
int int10_call(int ax);
int int16_call(int ax);                // shift flags: always 0, not recorded
void speaker_beep(int ms);

// The DOS/V shadow buffer of the PC's display (text cells, character then
// attribute), which the PC redraws from on request.
constexpr int PC_DOSV_BYTES = 24000;
std::uint8_t* pc_dosv_buffer();
void pc_dosv_refresh(int offset, int cells);   // noted as "refresh offset,cells"

const std::vector<std::string>& pc_recorded();
void pc_clear();                       // the module's reset: forgets what was recorded
