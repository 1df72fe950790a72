// The PC's own display, BIOS calls and speaker: each request is noted as a
// short text and nothing else happens.
#include "platform/pcdisplay/pcdisplay.h"
#include <cstdio>

namespace {
std::vector<std::string> recorded;
std::uint8_t dosv_buffer[PC_DOSV_BYTES];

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

// The shift-flag query is polled in wait loops: answered, not recorded.
int int16_call(int) { return 0; }

void speaker_beep(int ms) { note("beep %d", ms); }

std::uint8_t* pc_dosv_buffer() { return dosv_buffer; }
void pc_dosv_refresh(int offset, int cells) { note("refresh %d,%d", offset, cells); }

const std::vector<std::string>& pc_recorded() { return recorded; }
void pc_clear() { recorded.clear(); }
