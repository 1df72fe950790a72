// What the screen's full redraw and relayout reach in the code window, the
// right-hand pane, the popup save stack and the soft cursors, in the form
// they take until those modules are in place: nothing is drawn, the pane
// stays hidden, no cursor is shown, the code window never takes the focus
// and shows its title only.
#include "control/core/cmdloop.h"
#include "control/core/keyboard.h"
#include "control/target/target.h"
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

// No cursor is drawn; what the blinking cursor does besides drawing is
// kept: it counts the pacing ticks for the keyboard and polls a running
// target on each, and a stop it sees ends the key wait (the command loop
// then finishes the stop).
void cursor_update() {
    if (!blink_due()) return;
    ++kbd.key_ticks;
    if (run_poll()) abort_to_loop();
}
