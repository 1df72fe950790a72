// The PC's own display, BIOS keyboard and speaker. Nothing is shown here:
// every call is recorded (as a short text) so that tests can see what the
// program asked for, in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

void pc_mode_set(int mode);            // INT 10h mode set
void pc_page_set(int page);
void pc_cursor_set(int column, int row);
void pc_palette_set();                 // entries 0-7 and 38h-3Fh, border 0
// What the display switch asks of the PC's display (INT 10h AH=0Fh, 02h,
// 03h, the cursor shape's bit 5, AX=1002h and 1003h, the 4 KB text page
// of B800h) and of DOS (the 7-byte state: drive, transfer address, break
// and verify flags). The stand-in keeps the mode, page, cursor, text page
// and DOS state it was given, so that a switch back finds them.
constexpr int PC_TEXT_PAGE_BYTES = 4096;
constexpr int PC_PALETTE_BYTES = 17;   // 16 palette registers and the border
constexpr int PC_DOS_STATE_BYTES = 7;
int pc_mode_page_get();                // page << 8 | mode
void pc_cursor_get(int* column, int* row);
void pc_cursor_shape(int hidden);      // bit 5 of the cursor start line
void pc_palette_load(const std::uint8_t* registers);   // PC_PALETTE_BYTES
void pc_blink_set(int blink);
void pc_text_page_read(std::uint8_t* out);             // PC_TEXT_PAGE_BYTES
void pc_text_page_write(const std::uint8_t* in);
void pc_dos_state_save(std::uint8_t* record);          // PC_DOS_STATE_BYTES
void pc_dos_state_restore(const std::uint8_t* record);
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
