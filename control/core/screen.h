// The screen image and its windows.
#pragma once
#include "control/core/qztypes.h"

constexpr int MAX_CELLS = 12000 + 150;

struct win_rec {
    int col = 0, row = 0, top = 0, bottom = 0;
};
extern win_rec win_state[4];           // 0 command, 1 code, 2 watch, 3 popup
extern int cur_win;                    // current window number
extern int scr_lines;                  // L (hello / resize)
extern int scr_cols;                   // C
extern int pane_col;                   // right-hand pane column
extern int cur_attr;                   // current attribute
extern u8 vram[MAX_CELLS * 2];         // (lines + 1) x columns cells: character, attribute

void screen_init();
void screen_layout();                  // applies the layout rule for scr_lines x scr_cols
void scr_locate(int column, int row);
void scr_putc(int c);
void scr_puts(const char* s);
void scr_putc_log(int c);
void scr_set_cell(int column, int row, int c, int attr);
void row_fill(int row, int attr);
void row_clear(int row);
void win_title_row(int row, int n);
void win_to_console();
void dirty_flush();
int scr_cell_char(int column, int row);
int scr_cell_attr(int column, int row);
void scr_row_text(int row, char* out, int size);   // the row's characters, trailing blanks cut

void screen_defaults();
