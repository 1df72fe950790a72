// What the screen's full redraw and relayout reach in the code window, the
// right-hand pane, the popup save stack and the soft cursors, in the form
// they take until those modules are in place: nothing is drawn, the pane
// stays hidden, no cursor is shown, the code window never takes the focus
// and shows its title only.
#include "control/core/keyboard.h"
#include "control/core/screen.h"

view_state view;

void view_defaults() { view = {}; }

void code_redraw() { win_title_row(0, 1); }
const char* code_source_name() { return nullptr; }
void code_focus_toggle() {}
void pane_toggle() {}
void pane_redraw() {}
void popup_stack_reset() {}
void cursor_blink_off() {}
void cursor_solid_off() {}

// No cursor is drawn; what the blinking cursor does besides drawing, counting
// the pacing ticks for the keyboard, is kept.
void cursor_update() {
    if (blink_due()) ++kbd.key_ticks;
}
