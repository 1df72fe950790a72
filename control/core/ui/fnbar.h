// The function-key bar in the image's last row.
#pragma once

constexpr int FKEY_MEMOS = 0x8000;    // the label set of the memo texts

struct fnbar_state {
    int fkey_set = 0;                  // label set: 0 plain, 10 CTRL, 20 SHIFT, 30, 40, 0x8000 memos
    bool operator==(const fnbar_state&) const = default;
};
extern fnbar_state fnbar;

void fkey_bar();
void fnbar_defaults();
