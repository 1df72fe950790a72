// Keys by name for the in-process tests, made from the link's key codes
// and shift bits (common/wire.h), as the terminal would send them.
#pragma once
#include "control/core/link/hostio.h"
#include <string>
#include <vector>

// The key events of a text with special keys between backquotes:
//   `Up` `Down` `Left` `Right` `PgUp` `PgDn` `Ins` `Del` `Home` `End` `F1`..`F10`
//   `Esc` `BS` `Tab`, with S- (Shift), C- (Ctrl) or SC- (both) in front;
//   `C-x` a control character (^X) typed with Ctrl, `C-5` a digit with Ctrl;
//   `shift=11` a change of the shift state alone (hex).
// '\n' is Enter (CR); "``" is a backquote. Throws std::invalid_argument on
// a name it does not know.
std::vector<key_event> key_events(const std::string& text);
