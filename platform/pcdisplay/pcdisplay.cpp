// The PC's own display, BIOS calls and speaker: each request is noted as a
// short text and nothing else happens.
#include "platform/pcdisplay/pcdisplay.h"
#include <cstdio>
#include <deque>

namespace {
std::vector<std::string> recorded;
std::uint8_t dosv_buffer[PC_DOSV_BYTES];
std::deque<int> kbd_keys;               // scan << 8 | ascii
int kbd_flags = 0;

void note(const char* fmt, int a, int b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, fmt, a, b);
    recorded.emplace_back(text);
}
}

void pc_mode_set(int mode) { note("mode %d", mode); }
void pc_page_set(int page) { note("page %d", page); }
void pc_cursor_set(int column, int row) { note("cursor %d,%d", column, row); }
void pc_palette_set() { recorded.emplace_back("palette"); }
void pc_screen_switch(int to_debugger) { note("switch %d", to_debugger); }

int int10_call(int ax) {
    note("int10 %04X", ax & 0xFFFF);
    return 0;
}

// The keyboard is polled in wait loops: answered, not recorded.
int int16_call(int ax) {
    switch ((ax >> 8) & 0xFF) {
    case 0x00: {
        if (kbd_keys.empty()) return 0;
        int k = kbd_keys.front();
        kbd_keys.pop_front();
        return k;
    }
    case 0x01: return kbd_keys.empty() ? 0 : kbd_keys.front();
    case 0x02: return kbd_flags;
    default: return 0;
    }
}

void pc_kbd_type(int ascii, int scan) { kbd_keys.push_back((scan & 0xFF) << 8 | (ascii & 0xFF)); }
void pc_kbd_shift(int flags) { kbd_flags = flags & 0xFF; }

void speaker_beep(int ms) { note("beep %d", ms); }

std::uint8_t* pc_dosv_buffer() { return dosv_buffer; }
void pc_dosv_refresh(int offset, int cells) { note("refresh %d,%d", offset, cells); }

const std::vector<std::string>& pc_recorded() { return recorded; }
void pc_clear() {
    recorded.clear();
    kbd_keys.clear();
    kbd_flags = 0;
}
