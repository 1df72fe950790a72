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
// INT 16h: AH=00h reads a key (scan << 8 | ascii), AH=01h answers it
// without taking it (0 when none), AH=02h the shift flags. Not recorded.
int int16_call(int ax);
// The PC's keyboard for tests: keys typed on it and the shift keys held.
void pc_kbd_type(int ascii, int scan);
void pc_kbd_shift(int flags);          // BIOS layout: 1 right Shift, 2 left Shift, 4 Ctrl, 8 Alt
void speaker_beep(int ms);

// The DOS/V shadow buffer of the PC's display (text cells, character then
// attribute), which the PC redraws from on request.
constexpr int PC_DOSV_BYTES = 24000;
std::uint8_t* pc_dosv_buffer();
void pc_dosv_refresh(int offset, int cells);   // noted as "refresh offset,cells"

const std::vector<std::string>& pc_recorded();
void pc_clear();                       // the module's reset: forgets what was recorded, no keys
