// The PC's own display, BIOS calls and speaker: each request is noted as a
// short text; the display keeps only what a later request reads back.
#include "platform/pcdisplay/pcdisplay.h"
#include <cstdio>
#include <cstring>
#include <deque>

namespace {
// What the display holds; the DOS state is the DOS screen's at load.
struct pc_display_state {
    // Mode 3 is the BIOS's 80 by 25 colour text mode.
    int mode = 3, page = 0;
    int cursor_col = 0, cursor_row = 0;
    std::uint8_t text_page[PC_TEXT_PAGE_BYTES] = {};
    std::uint8_t dos_state[PC_DOS_STATE_BYTES] = {2, 0x80, 0x00, 0x00, 0x00, 0, 0};
};
pc_display_state pcd;
std::vector<std::string> recorded;
std::uint8_t dosv_buffer[PC_DOSV_BYTES];
std::deque<int> kbd_keys;               // scan << 8 | ascii
int kbd_flags = 0;

// A format with one conversion ignores b. Longer text would be cut at 31 characters; "refresh"
// with two 11-character numbers just fits.
void note(const char* fmt, int a, int b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, fmt, a, b);
    recorded.emplace_back(text);
}

// Both ways of a transfer use this: a read copies out of the kept state, a write into it. Both
// areas must hold n bytes and must not overlap.
void noted_copy(const char* what, void* to, const void* from, std::size_t n) {
    recorded.emplace_back(what);
    std::memcpy(to, from, n);
}
}

void pc_mode_set(int mode) {
    note("mode %d", mode);
    // Bit 7 of a BIOS mode number asks to keep the screen contents and is no part of the mode:
    // 0x83 is noted as 131 but read back as 3.
    pcd.mode = mode & 0x7F;
}
void pc_page_set(int page) {
    note("page %d", page);
    pcd.page = page;
}
void pc_cursor_set(int column, int row) {
    note("cursor %d,%d", column, row);
    pcd.cursor_col = column;
    pcd.cursor_row = row;
}
void pc_palette_set() { recorded.emplace_back("palette"); }

int pc_mode_page_get() {
    recorded.emplace_back("mode?");
    return pcd.page << 8 | pcd.mode;
}
void pc_cursor_get(int* column, int* row) {
    recorded.emplace_back("cursor?");
    *column = pcd.cursor_col;
    *row = pcd.cursor_row;
}
void pc_cursor_shape(int hidden) { recorded.emplace_back(hidden ? "cursor hide" : "cursor show"); }
// Only the last byte, the border, goes into the note, yet callers must pass all 17; none of them
// is kept.
void pc_palette_load(const std::uint8_t* registers) { note("palette load %02X", registers[PC_PALETTE_BYTES - 1]); }
void pc_blink_set(int blink) { note("blink %d", blink); }
void pc_text_page_read(std::uint8_t* out) { noted_copy("text read", out, pcd.text_page, PC_TEXT_PAGE_BYTES); }
void pc_text_page_write(const std::uint8_t* in) { noted_copy("text write", pcd.text_page, in, PC_TEXT_PAGE_BYTES); }
void pc_dos_state_save(std::uint8_t* record) { noted_copy("dos save", record, pcd.dos_state, PC_DOS_STATE_BYTES); }
void pc_dos_state_restore(const std::uint8_t* record) {
    noted_copy("dos restore", pcd.dos_state, record, PC_DOS_STATE_BYTES);
}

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

// Packed as INT 16h returns it: scan 0x1E with 'a' (0x61) becomes 0x1E61.
void pc_kbd_type(int ascii, int scan) { kbd_keys.push_back((scan & 0xFF) << 8 | (ascii & 0xFF)); }
void pc_kbd_shift(int flags) { kbd_flags = flags & 0xFF; }

void speaker_beep(int ms) { note("beep %d", ms); }

std::uint8_t* pc_dosv_buffer() { return dosv_buffer; }
void pc_dosv_refresh(int offset, int cells) { note("refresh %d,%d", offset, cells); }

// This is the live list, not a copy: later calls add to it and pc_clear empties it.
const std::vector<std::string>& pc_recorded() { return recorded; }
void pc_clear() {
    // Brings back the initial values above, so the mode is 3 again and not 0.
    pcd = {};
    recorded.clear();
    kbd_keys.clear();
    kbd_flags = 0;
}
