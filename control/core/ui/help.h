// The help viewer: full-screen pages of the help file on the workstation,
// a command's page or a menu of topics. The file is plain text in pages of
// 23 lines: page 0 the menu (first form), page 1 its status line, page 2
// the menu's second form, page 3 the status line under a help page, and
// pages 4 to 32 the topics (topic k is page k + 3).
#pragma once
#include "control/core/qztypes.h"

constexpr int HELP_PAGE_LINES = 23;
constexpr int HELP_LAST_PAGE = 32;
constexpr int HELP_FIRST_TOPIC_PAGE = 4;
constexpr int HELP_TOPIC_PAGE_BIAS = 3; // topic k is page k + 3
constexpr int HELP_MENU_ROWS = 15, HELP_MENU_COLS = 3;
constexpr int HELP_FIELD_WIDTH = 24;    // a menu item's highlight
constexpr int HELP_STATUS_ROW = 23;

struct help_state {
    u32 page_off[HELP_LAST_PAGE + 2] = {};   // byte offsets of pages 0 to 33
    int known = 0;                     // the offsets of pages 0 to known are known
    int menu_row = 0, menu_col = 0;    // the menu cursor, kept between calls
    int second_form = 0;               // the menu's second form is shown
    bool operator==(const help_state&) const = default;
};
extern help_state help;

// The viewer: the page of the current cmd_code when code (its low seven
// bits) is not 0 and the command has a topic, else the menu. 1 when the
// help file could not be opened, else 0.
int help_view(int code);
int help_run(int code);                // the help key: help_view(code)
int help_topic(int cmd_code);          // the topic of a command code less 0x80, 0 none
// The menu table's topic at a cursor position, and the screen place of
// its highlight (the column and row its 24 cells start at).
int help_menu_topic(int row, int col);
void help_menu_place(int row, int col, int* screen_col, int* screen_row);
void help_defaults();
