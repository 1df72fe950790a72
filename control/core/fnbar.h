// The function-key bar in the image's last row.
#pragma once

extern int fkey_set;                   // label set: 0 plain, 10 CTRL, 20 SHIFT, 30, 40, 0x8000 memos

void fkey_bar();
void fnbar_defaults();
