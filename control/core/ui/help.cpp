// The help viewer, HELP and the help key.
//
// The file is read through the source reader's buffer (its help handle);
// the viewer counts the bytes it reads to know where each page starts.
//
// Notes on behaviour chosen here:
// - Page offsets are 32-bit, so files over 64 KB page correctly.
// - The path is bounded by the longest path the workstation takes; a HELP
//   directory that does not fit (or that may have been cut on its way from
//   the workstation) is skipped, never cut.
// - A file that ends before a page does shows blank rows for the rest;
//   nothing is read past its end (pages beyond it are blank). A file that
//   ends closes its handle (the reader does so); the viewer opens it again
//   when it goes back to an earlier page.
// - The offsets of pages 1 to 4 are worked out on every call; when they
//   differ from those kept (the file changed), the later offsets kept are
//   forgotten too.
// - Every row the viewer draws, saves or clears lies inside the screen
//   image: on a screen of 22 lines the status row (23) is not shown.
// - A page goes to the terminal whole, when the viewer waits for the next
//   key (not line by line while it is drawn).
// - Headings and the page's first line are padded in their own attribute.
#include "control/core/ui/help.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/commands.h"
#include "control/core/console.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/srcfile.h"
#include "control/core/startup.h"
#include <cstring>

help_state help;

namespace {

constexpr char HELP_FILE_EN[] = "kqzvreg.hlp";
constexpr char HELP_FILE_JP[] = "kqzvrjp.hlp";
constexpr int PATH_SIZE = HOST_PATH_MAX + 1;
constexpr int MENU_PAGE = 0, MENU_STATUS_PAGE = 1, MENU2_PAGE = 2, PAGE_STATUS_PAGE = 3;
constexpr int SAVED_CELLS = 80;        // the part of row 23 kept across the viewer
constexpr int CLEARED_ROWS = 25;       // rows cleared at the end (those the viewer may use)
constexpr int LINE_BUF = 256;

// Key movements (key_wait_move) and characters.
constexpr int MOVE_NEXT_PAGE = 1, MOVE_PREV_PAGE = 2, MOVE_UP = 5, MOVE_LEFT = 6, MOVE_RIGHT = 7,
              MOVE_DOWN = 8, MOVE_FORM = 9;
constexpr int KEY_CR = 13, KEY_FORM = 0x1C;   // Enter; Ctrl+\, the form key's character

constexpr u8 menu_table[HELP_MENU_ROWS][HELP_MENU_COLS] = {
    {1, 1, 1},    {2, 3, 4},    {4, 5, 5},    {6, 7, 7},    {8, 9, 9},
    {10, 11, 12}, {13, 14, 15}, {17, 16, 16}, {17, 17, 18}, {19, 19, 19},
    {20, 22, 22}, {23, 23, 23}, {24, 24, 13}, {25, 25, 26}, {27, 28, 29},
};
constexpr int field_col[HELP_MENU_COLS] = {8, 32, 56};

// The topic of each command code less 0x80.
struct code_topic {
    u8 code;
    u8 topic;
};
constexpr code_topic code_topics[] = {
    {0xE8, 8},  {0xE9, 9},
    {0xA7, 10}, {0xB1, 10}, {0xD5, 10},
    {0xA1, 11}, {0xCD, 11},
    {0xC0, 12}, {0xDF, 12},
    {0xAF, 13}, {0xCE, 13}, {0xCF, 13},
    {0xA3, 14}, {0xA5, 14}, {0xA6, 14}, {0xAB, 14}, {0xB0, 14}, {0xB2, 14},
    {0xB3, 15}, {0xC7, 15}, {0xD8, 15}, {0xDA, 15},
    {0x8C, 16}, {0x95, 16}, {0xA4, 16}, {0xA8, 16},
    {0xB9, 17}, {0xBA, 17}, {0xD6, 17}, {0xD7, 17},
    {0xCB, 18}, {0xB8, 18},
    {0xA0, 19}, {0xA9, 19}, {0xAA, 19}, {0xC8, 19}, {0xC9, 19}, {0xCA, 19}, {0xD3, 19},
    {0xC1, 20}, {0xDB, 20}, {0xDC, 20}, {0xDD, 20},
    {0xC2, 21}, {0xDE, 21},
    {0xC3, 22}, {0xC4, 22},
    {0xAE, 23}, {0xB6, 23}, {0xBD, 23}, {0xC6, 23},
    {0xB5, 24}, {0xBB, 24}, {0xCC, 24},
    {0x9D, 25}, {0x9E, 25}, {0x9F, 25}, {0xAC, 25}, {0xAD, 25},
    {0xB4, 26}, {0xD0, 26},
    {0x8F, 27}, {0x92, 27}, {0x93, 27}, {0x96, 27}, {0x97, 27}, {0x98, 27}, {0x99, 27},
    {0x9A, 27}, {0x9B, 27}, {0x9C, 27}, {0xA2, 27}, {0xD2, 27},
    {0x81, 28}, {0x82, 28}, {0x83, 28}, {0x84, 28}, {0x88, 28}, {0x8B, 28},
    {0x85, 29}, {0x86, 29}, {0x87, 29}, {0x89, 29}, {0x8A, 29},
};

struct help_private {
    char path[PATH_SIZE] = {};         // the file opened
    u32 pos = 0;                       // byte position of the next byte read
    s64 end_pos = -1;                  // where the file ended, -1 not seen
    u8 saved_attr[HELP_FIELD_WIDTH] = {};   // under the highlight
    int hl_col = -1, hl_row = -1;      // the highlight shown, -1 none
};
help_private own;

bool fd_ok(host_fd h) { return h != 0 && h != HOST_FD_FAIL; }

bool row_shown(int row) { return row >= 0 && row <= scr.lines; }

// The help file: its bare name (the workstation's current directory),
// then in the directory that HELP names.
bool help_open() {
    const char* name = msgs.lang ? HELP_FILE_JP : HELP_FILE_EN;
    copy_bounded(own.path, name, sizeof own.path);
    host_fd h = h_open(own.path, 0);
    if (!fd_ok(h)) {
        // A value that fills the environment buffer may have been cut.
        const char* v = h_getenv("HELP");
        if (!v || std::strlen(v) >= static_cast<size_t>(HOST_ENV_MAX)) return false;
        char dir[PATH_SIZE];
        const int room = PATH_SIZE - static_cast<int>(std::strlen(name));
        if (!getenv_dir("HELP", dir, room)) return false;
        std::strcat(dir, name);
        copy_bounded(own.path, dir, sizeof own.path);
        h = h_open(own.path, 0);
        if (!fd_ok(h)) return false;
    }
    src.help_fd = h;
    src_reset();
    own.pos = 0;
    own.end_pos = -1;
    return true;
}

// Reading from a byte offset. False when nothing can be read there.
bool seek_to(u32 off) {
    own.pos = off;
    if (own.end_pos >= 0 && off >= own.end_pos) return false;
    if (!fd_ok(src.help_fd)) {
        const host_fd h = h_open(own.path, 0);
        if (!fd_ok(h)) {
            own.end_pos = off;
            return false;
        }
        src.help_fd = h;
    }
    src_reset();
    if (h_lseek(src.help_fd, static_cast<s32>(off), 0) != static_cast<s32>(off)) {
        own.end_pos = off;
        return false;
    }
    return true;
}

int next_byte() {
    if (own.end_pos >= 0 && own.pos >= own.end_pos) return SRC_END;
    const int c = src_getc(&src.help_fd);
    if (c == SRC_END) {
        own.end_pos = own.pos;
        return SRC_END;
    }
    ++own.pos;
    return c;
}

// One line into out (cut to fit, CR left out); false at the file's end
// with nothing read.
bool read_line(char* out, int cap) {
    int n = 0;
    bool any = false;
    for (;;) {
        const int c = next_byte();
        if (c == SRC_END) break;
        any = true;
        if (c == '\n') break;
        if (c != '\r' && n < cap - 1) out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    return any;
}

// Skips lines from the current position; false when the file ended first.
bool skip_lines(int n) {
    char line[LINE_BUF];
    for (int i = 0; i < n; ++i)
        if (!read_line(line, sizeof line)) return false;
    return true;
}

// The end of the file as the offset of every page from `from` on.
void pages_end_at(int from) {
    for (int p = from; p <= HELP_LAST_PAGE + 1; ++p) help.page_off[p] = own.pos;
    help.known = HELP_LAST_PAGE + 1;
}

// Pages 1 to 4: 23 lines, 1 line, 23 lines and 1 line from the start.
void index_menu_pages() {
    static constexpr int lines[] = {HELP_PAGE_LINES, 1, HELP_PAGE_LINES, 1};
    u32 off[5] = {};
    seek_to(0);
    int p = 0;
    for (; p < 4; ++p) {
        if (!skip_lines(lines[p])) break;
        off[p + 1] = own.pos;
    }
    for (int q = p + 1; q <= 4; ++q) off[q] = own.pos;
    // Offsets kept from an earlier call stay only while these agree.
    const bool same = help.known >= 4 && std::memcmp(off + 1, help.page_off + 1, sizeof off - sizeof off[0]) == 0;
    for (int q = 1; q <= 4; ++q) help.page_off[q] = off[q];
    if (p < 4)
        pages_end_at(p + 1);
    else if (!same)
        help.known = 4;
}

// The offset of page n, from the highest known page on.
u32 page_offset(int n) {
    if (n <= help.known) return help.page_off[n];
    seek_to(help.page_off[help.known]);
    while (help.known < n) {
        if (!skip_lines(HELP_PAGE_LINES)) {
            pages_end_at(help.known + 1);
            break;
        }
        help.page_off[++help.known] = own.pos;
    }
    return help.page_off[n];
}

// A row of text in an attribute, padded with blanks to the row's end.
void draw_row(int row, const char* text, int attr) {
    if (!row_shown(row)) return;
    scr_locate(0, row);
    scr.cur_attr = attr;
    scr_puts(text);
    scr.cur_attr = attr;
    while (scr.win_live.col < scr.cols) scr_putc(' ');
}

// Page n on rows 0 to 22, its first line and its headings (lines that
// begin with a character above blank) in the title attribute; rows the
// file does not fill are blank. Notes the offset of page n + 1.
void draw_page(int n) {
    const u32 off = page_offset(n);
    bool more = seek_to(off);
    char line[LINE_BUF];
    for (int row = 0; row < HELP_PAGE_LINES; ++row) {
        if (more) more = read_line(line, sizeof line);
        if (!more) line[0] = 0;
        const int attr = row == 0 || static_cast<u8>(line[0]) > ' ' ? ATTR_TITLE : ATTR_NORMAL;
        draw_row(row, line, attr);
    }
    if (n < HELP_LAST_PAGE + 1 && help.known == n && more) {
        help.page_off[n + 1] = own.pos;
        help.known = n + 1;
    }
}

// A one-line page (a status line) on row 23.
void draw_status(int page, int attr) {
    char line[LINE_BUF];
    if (!seek_to(page_offset(page)) || !read_line(line, sizeof line)) line[0] = 0;
    draw_row(HELP_STATUS_ROW, line, attr);
}

void highlight_off() {
    if (own.hl_row < 0) return;
    for (int i = 0; i < HELP_FIELD_WIDTH; ++i)
        scr_set_cell(own.hl_col + i, own.hl_row, scr_cell_char(own.hl_col + i, own.hl_row), own.saved_attr[i]);
    own.hl_row = -1;
}

void highlight_on() {
    highlight_off();
    int col = 0, row = 0;
    help_menu_place(help.menu_row, help.menu_col, &col, &row);
    if (!row_shown(row)) return;
    for (int i = 0; i < HELP_FIELD_WIDTH; ++i) {
        own.saved_attr[i] = static_cast<u8>(scr_cell_attr(col + i, row));
        scr_set_cell(col + i, row, scr_cell_char(col + i, row), ATTR_REVERSE);
    }
    own.hl_col = col;
    own.hl_row = row;
}

void draw_menu() {
    own.hl_row = -1;
    draw_page(help.second_form ? MENU2_PAGE : MENU_PAGE);
    draw_status(MENU_STATUS_PAGE, ATTR_TITLE);
    highlight_on();
}

// The character of the key that key_wait_move handed back.
int key_character() { return lnk.key_char; }

// Browses from page n: 0 when left with Enter (the menu follows), 1 with ESC.
int browse(int n) {
    highlight_off();
    draw_status(PAGE_STATUS_PAGE, ATTR_YELLOW);
    for (bool draw = true;; ) {
        if (draw) draw_page(n);
        draw = true;
        const int m = key_wait_move();
        if (m == MOVE_NEXT_PAGE || m == MOVE_DOWN) {
            n = n >= HELP_LAST_PAGE ? HELP_FIRST_TOPIC_PAGE : n + 1;
        } else if (m == MOVE_PREV_PAGE || m == MOVE_UP) {
            n = n <= HELP_FIRST_TOPIC_PAGE ? HELP_LAST_PAGE : n - 1;
        } else if (m == 0 && key_character() == KEY_CR) {
            return 0;
        } else if (m == 0 && key_character() == KEY_ESC) {
            return 1;
        } else {
            draw = false;
        }
    }
}

void menu_move(int m) {
    int& r = help.menu_row;
    int& c = help.menu_col;
    switch (m) {
    case MOVE_UP:
        if (r > 0) --r;
        break;
    case MOVE_DOWN:
        if (r < HELP_MENU_ROWS - 1) ++r;
        break;
    case MOVE_LEFT:
        if (c > 0) {
            --c;
        } else if (r > 0) {
            --r;
            c = HELP_MENU_COLS - 1;
        }
        break;
    case MOVE_RIGHT:
        if (c < HELP_MENU_COLS - 1) {
            ++c;
        } else if (r < HELP_MENU_ROWS - 1) {
            ++r;
            c = 0;
        }
        break;
    default: break;
    }
}

// The menu; back when ESC ends the viewer.
void menu() {
    draw_menu();
    for (;;) {
        const int m = key_wait_move();
        const int ch = m == 0 ? key_character() : 0;
        if (m == MOVE_FORM || (m == 0 && ch == KEY_FORM)) {
            help.second_form ^= 1;
            draw_menu();
        } else if (m == MOVE_UP || m == MOVE_DOWN || m == MOVE_LEFT || m == MOVE_RIGHT) {
            menu_move(m);
            highlight_on();
        } else if (m == 0 && ch == KEY_CR) {
            if (browse(help_menu_topic(help.menu_row, help.menu_col) + HELP_TOPIC_PAGE_BIAS)) return;
            draw_menu();
        } else if (m == 0 && ch == KEY_ESC) {
            return;
        }
    }
}

}  // namespace

void help_defaults() {
    help = {};
    own = {};
}

int help_topic(int code) {
    for (const code_topic& t : code_topics)
        if (t.code - CMD_CODE_BIAS == code) return t.topic;
    return 0;
}

int help_menu_topic(int row, int col) {
    if (row < 0 || row >= HELP_MENU_ROWS || col < 0 || col >= HELP_MENU_COLS) return 0;
    return menu_table[row][col];
}

void help_menu_place(int row, int col, int* screen_col, int* screen_row) {
    // Row 0 is one item; on rows 3 and 4 the third column shows as the second.
    if (row == 0) col = 0;
    if ((row == 3 || row == 4) && col == 2) col = 1;
    *screen_col = field_col[col];
    *screen_row = row == 0 ? 2 : row <= 4 ? row + 5 : row + 8;
}

int help_view(int code) {
    // The reader's buffer is the help file's now: a source file it held goes.
    src_close();
    if (!help_open()) return 1;
    fixed_window fixed;
    // The part of row 23 that is put back at the end.
    u8 saved[SAVED_CELLS][2] = {};
    const int keep = row_shown(HELP_STATUS_ROW) ? (scr.cols < SAVED_CELLS ? scr.cols : SAVED_CELLS) : 0;
    for (int c = 0; c < keep; ++c) {
        saved[c][0] = static_cast<u8>(scr_cell_char(c, HELP_STATUS_ROW));
        saved[c][1] = static_cast<u8>(scr_cell_attr(c, HELP_STATUS_ROW));
    }
    const bool entered = popup_state(ATTR_NORMAL, 0) == 0;
    scope_exit end([&] {
        src_close();
        if (entered) popup_state(0, 1);
        own.hl_row = -1;
        for (int r = 0; r < CLEARED_ROWS && row_shown(r); ++r)
            for (int c = 0; c < scr.cols; ++c) scr_set_cell(c, r, 0, ATTR_NORMAL);
        screen_redraw_all();
        for (int c = 0; c < keep; ++c) scr_set_cell(c, HELP_STATUS_ROW, saved[c][0], saved[c][1]);
        dirty_rect(0, HELP_STATUS_ROW, keep, HELP_STATUS_ROW + 1);
    });
    index_menu_pages();
    const int topic = (code & 0x7F) ? help_topic(cmdloop.cmd_code) : 0;
    if (topic && browse(topic + HELP_TOPIC_PAGE_BIAS)) return 0;
    menu();
    return 0;
}

int help_run(int code) { return help_view(code); }

void cmd_help() {
    skip_blanks();
    int code = 0;
    if (*prs.arg_cursor) {
        const int slot = macro_find_prefix(prs.arg_cursor);
        const u8* body = slot < 0 ? nullptr : macro_body_at(slot);
        if (!body || !(body[0] & 0x80)) {
            error_msg(MSG_NO_SUCH_COMMAND);
            return;
        }
        code = body[0];
        cmdloop.cmd_code = code - CMD_CODE_BIAS;
    }
    if (help_run(code)) print_msg(MSG_NO_HELP_FILE);
}
